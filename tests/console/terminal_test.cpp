// The real program at a terminal: a status line shows each face coming in,
// and the screen ends up holding exactly what the program prints through
// pipes, where no status line is drawn at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sample_service.h"
#include "testing/converter_stub.h"
#include "testing/files.h"
#include "testing/http_server.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "testing/terminal.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;
using testing::HttpReply;
using testing::HttpRequest;
using testing::ProgramRun;

class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest() : server_([this](const HttpRequest& r) { return Serve(r); }) {
    fs::create_directories(dir_.path() / "output");
    testing::InstallRecordingTools(dir_.path(), dir_.path() / "bin");
  }

  // The sample service, with the front face of the first sub-scene held back
  // for a while after its headers, so that its status line has time to show.
  HttpReply Serve(const HttpRequest& r) {
    HttpReply reply = service_.Handle(r);
    if (r.path == "/panos/1001/f/l1_f_1_1.jpg") {
      reply.stallAfterHeaders = std::chrono::milliseconds(1500);
    }
    return reply;
  }

  testing::ProgramSpec Spec() {
    testing::ProgramSpec spec;
    spec.program = PANOFETCH_TEST_PROGRAM;
    spec.input = "http://viewer.pano.example/view/sample.html\n1\n\n";
    spec.cwd = dir_.path();
    spec.env = testing::RecordingToolsEnvironment(dir_.path() / "bin", dir_.path() / "opened.txt");
    spec.env.insert({{"HTTP_PROXY", server_.ProxyAddress()},
                     {"http_proxy", std::nullopt},
                     {"NO_PROXY", std::nullopt},
                     {"no_proxy", std::nullopt},
                     {"TERM", "xterm"}});
    return spec;
  }

  const sample::SampleService service_{64};
  testing::HttpServer server_;
  testing::TempDir dir_;
};

const std::string kAddressPrompt = "请输入全景图地址：";
const std::string kChoicePrompt = "请输入导出方式：";
const std::string kAddress = "http://viewer.pano.example/view/sample.html";

// `text` with `answer` and a line end put in behind the first `prompt`, as a
// terminal shows what a person types there.
std::string Typed(std::string text, const std::string& prompt, const std::string& answer) {
  const std::size_t at = text.find(prompt);
  if (at != std::string::npos) text.insert(at + prompt.size(), answer + "\n");
  return text;
}

// Both channels through one pipe, in the order written.
ProgramRun RunPiped(testing::ProgramSpec spec) {
  spec.args = {"-c", "exec \"$0\" 2>&1", spec.program.string()};
  spec.program = "/bin/sh";
  return testing::RunProgram(spec);
}

TEST_F(TerminalTest, StatusLineShowsWhileAFaceComesInAndLeavesNoTrace) {
  testing::ProgramSpec spec = Spec();
  spec.input = kAddress + "\n1\n\n";
  const ProgramRun pipe = RunPiped(spec);
  ASSERT_EQ(pipe.exitCode, 0) << pipe.out;
  EXPECT_EQ(pipe.out.find("l1_f_1_1.jpg  "), std::string::npos) << "no status line in a pipe";
  EXPECT_EQ(pipe.out.find('\r'), std::string::npos);
  EXPECT_EQ(pipe.out.find('\x1b'), std::string::npos);

  const ProgramRun tty = testing::RunInTerminal(
      Spec(), {{kAddressPrompt, kAddress}, {kChoicePrompt, "1"}, {"preview.pano.example/", ""}});
  ASSERT_EQ(tty.exitCode, 0) << tty.out;
  // The stalled face drew its line: its name, nothing received yet of the
  // size announced, no rate; and the line was erased from its start.
  EXPECT_NE(tty.out.find("\r  l1_f_1_1.jpg  0 B / "), std::string::npos) << tty.out;
  EXPECT_NE(tty.out.find("  0 B/s\x1b[K"), std::string::npos) << tty.out;
  EXPECT_NE(tty.out.find("\r\x1b[K"), std::string::npos) << tty.out;

  // The screen holds what the pipe got, with the answers as they were typed
  // (the last one an empty line).
  std::string typed = Typed(Typed(pipe.out, kAddressPrompt, kAddress), kChoicePrompt, "1") + "\n";
  EXPECT_EQ(testing::ScreenLines(tty.out), testing::ScreenLines(typed));
}

// Answers from a pipe leave each prompt's line open: a status line must not
// be drawn over it, and once the line is closed it may show.
TEST_F(TerminalTest, StatusLineKeepsOffALineLeftOpen) {
  for (const char* choice : {"1", "0"}) {
    SCOPED_TRACE(choice);
    testing::ProgramSpec spec = Spec();
    spec.input = kAddress + "\n" + choice + "\n\n";
    const ProgramRun pipe = RunPiped(spec);
    ASSERT_EQ(pipe.exitCode, 0) << pipe.out;

    testing::ProgramSpec answered = Spec();
    answered.args = {"-c", "printf '%s\\n%s\\n\\n' \"$1\" \"$2\" | exec \"$0\"",
                     answered.program.string(), kAddress, choice};
    answered.program = "/bin/sh";
    const ProgramRun tty = testing::RunInTerminal(answered, {});
    ASSERT_EQ(tty.exitCode, 0) << tty.out;
    // Choice 1 leaves the prompt's line open through the whole export; choice
    // 0 closes it with the first progress line before any face comes in.
    EXPECT_EQ(tty.out.find("l1_f_1_1.jpg  0 B / ") != std::string::npos, *choice == '0') << tty.out;
    EXPECT_EQ(testing::ScreenLines(tty.out), testing::ScreenLines(pipe.out));
  }
}

// Ctrl+C while a face comes in: the status line goes from the screen before
// the program ends as Ctrl+C ends it; at a prompt, nothing is exported.
TEST_F(TerminalTest, CtrlCErasesTheStatusLineAndEndsTheProgram) {
  const std::string kCtrlC = "\x03";
  const struct {
    std::vector<testing::TypedAnswer> answers;
    std::string lastLine;  // on the screen at the end
    bool exported;         // the scene folder was made
  } cases[] = {
      {{{kAddressPrompt, kAddress},
        {kChoicePrompt, "1"},
        {"\r  l1_f_1_1.jpg  0 B / ", kCtrlC, false}},
       kChoicePrompt + "1",
       true},
      {{{kAddressPrompt, kAddress}, {kChoicePrompt, kCtrlC, false}}, kChoicePrompt, false},
      {{{kAddressPrompt, kCtrlC, false}}, kAddressPrompt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lastLine);
    fs::remove_all(dir_.path() / "output");
    fs::create_directories(dir_.path() / "output");
    const ProgramRun tty = testing::RunInTerminal(Spec(), c.answers);
    EXPECT_FALSE(tty.timedOut);
    EXPECT_EQ(tty.exitCode, -1) << "not ended by the signal: " << tty.out;
    // The terminal echoes the Ctrl+C it turns into a signal, as it likes.
    std::string shown = tty.out;
    std::erase(shown, '\x03');
    const std::vector<std::string> screen = testing::ScreenLines(shown);
    ASSERT_FALSE(screen.empty());
    EXPECT_EQ(screen.back(), c.lastLine) << tty.out;
    EXPECT_EQ(!testing::Entries(dir_.path() / "output").empty(), c.exported);
  }
}

TEST(ScreenLinesTest, FollowsReturnsAndErasures) {
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"\r  status\x1b[K\r\x1b[Kline\n", {"line"}},
      {"abc\rX\n", {"Xbc"}},
      {"abc\rX\x1b[K\n", {"X"}},
      {"prompt：\r  status\x1b[K", {"  status"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::ScreenLines(c.bytes), c.lines) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace panofetch

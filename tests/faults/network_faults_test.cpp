// Servers that misbehave while the scene page or a face is read: every fault
// ends the read with an error, in bounded time and memory. A broken page stops
// the program; a broken face is reported and fetched from the backup host,
// and a good face file left by an earlier export is never damaged.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "console/dialogue.h"
#include "export/scene_export.h"
#include "sample_service.h"
#include "testing/fake_clock.h"
#include "testing/fake_console.h"
#include "testing/fake_process_runner.h"
#include "testing/files.h"
#include "testing/http_server.h"
#include "testing/peak_memory.h"
#include "testing/system_words.h"
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;
using testing::HttpReply;
using testing::HttpRequest;
using testing::ReadFile;

constexpr std::uint64_t kBodyLimit = 1 << 20;

// A gzip member that inflates to `size` zero bytes, made without ever holding
// them all.
std::string GzipOfZeros(std::size_t size) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string zeros(1 << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  for (std::size_t left = size;;) {
    const std::size_t n = std::min(left, zeros.size());
    left -= n;
    stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
    stream.avail_in = static_cast<uInt>(n);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
    if (left == 0) break;
  }
  deflateEnd(&stream);
  return out;
}

// 256 MiB once inflated, a few hundred KiB on the wire.
const std::string& GzipBomb() {
  static const std::string bomb = GzipOfZeros(std::size_t{256} << 20);
  return bomb;
}

struct Fault {
  const char* name;
  std::function<void(HttpReply&, const HttpRequest&)> apply;
  const char* cause;  // a part of the error text
  // Also fetched alone with the process's peak memory measured: a body that
  // is small on the wire and only grows when inflated.
  bool measurePeakMemory = false;
};

const Fault kFaults[] = {
    {"connection reset mid-body",
     [](HttpReply& r, const HttpRequest&) {
       r.cutAfter = r.body.size() / 2;
       r.reset = true;
     },
     ""},
    {"stall after the headers",
     [](HttpReply& r, const HttpRequest&) { r.stallAfterHeaders = std::chrono::seconds(30); },
     "no data received for 1 s"},
    {"damaged gzip data",
     [](HttpReply& r, const HttpRequest&) {
       r.body = testing::Gzip(r.body);
       for (std::size_t i = r.body.size() / 3; i < r.body.size() / 3 + 16; ++i) r.body[i] ^= 0x5a;
       r.headers.emplace_back("Content-Encoding", "gzip");
     },
     "ontent"},  // curl's words on the content encoding
    {"gzip bomb",
     [](HttpReply& r, const HttpRequest&) {
       r.body = GzipBomb();
       r.headers.emplace_back("Content-Encoding", "gzip");
     },
     "body larger than 1048576 bytes", true},
    {"body over the limit",
     [](HttpReply& r, const HttpRequest&) { r.body.resize(2 * kBodyLimit, 'x'); },
     "body larger than 1048576 bytes"},
    {"redirect loop",
     [](HttpReply& r, const HttpRequest& request) { r = testing::Redirect(request.path); },
     "stopped after 10 redirects"},
    {"endless chunked body",
     [](HttpReply& r, const HttpRequest&) {
       r.body.assign(64 << 10, 'z');
       r.chunked = r.endless = true;
     },
     "body larger than 1048576 bytes"},
    {"a drip that stops for longer than the stall limit",
     [](HttpReply& r, const HttpRequest&) { r.dripEvery = std::chrono::seconds(3); },
     "no data received for 1 s"},
};

HttpOptions ShortLimits() {
  HttpOptions options;
  options.stallTimeout = std::chrono::seconds(1);
  options.maxBodyBytes = kBodyLimit;
  return options;
}

// The error of a failed GET of `url`: the operation, the address, the cause.
void ExpectReadError(const std::string& message, const std::string& url, const Fault& fault) {
  const bool request = message.rfind("Get \"" + url + "\": ", 0) == 0;
  const bool read = message.rfind("read body of \"" + url + "\": ", 0) == 0;
  EXPECT_TRUE(request || read) << message;
  EXPECT_NE(message.find(fault.cause), std::string::npos) << message;
}

class NetworkFaultTest : public ::testing::Test {
 protected:
  NetworkFaultTest() : server_([this](const HttpRequest& r) { return Serve(r); }) {}

  // Made before any server needs it, so that no reply waits for it.
  static void SetUpTestSuite() { GzipBomb(); }

  HttpReply Serve(const HttpRequest& r) {
    HttpReply reply;
    if (r.path == "/view/sample.html") {
      reply.body = sample_.page();
    } else if (r.path.size() > 9) {
      reply.body = sample_.Face(0, r.path[r.path.size() - 9]);  // ".../l1_X_1_1.jpg"
    }
    if (faulty_.count(r.path) != 0) fault_->apply(reply, r);
    return reply;
  }

  static inline const sample::SampleService sample_{64};
  const Fault* fault_ = nullptr;
  std::set<std::string> faulty_;  // paths that get the fault
  testing::HttpServer server_;
  testing::FakeConsole console_;
  testing::FakeProcessRunner runner_;
  testing::FakeClock clock_{{2026, 12, 31}};
};

TEST_F(NetworkFaultTest, ABrokenScenePageStopsTheProgram) {
  const std::string url = server_.BaseUrl() + "/view/sample.html";
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    fault_ = &fault;
    faulty_ = {"/view/sample.html"};
    testing::FakeConsole console;
    console.lines = {url, "0", ""};
    auto http = NewHttpClient(ShortLimits());
    Runtime runtime{console, *http, clock_, runner_};
    const Settings settings{"http://img/", "http://backup/", "https://v/view/x.html",
                            "https://preview/", "t"};

    EXPECT_EQ(RunDialogue(settings, runtime), kExitStopped);
    // The error is the last line; neither the list nor the closing lines follow.
    const std::string prompt = "请输入全景图地址：";
    const std::size_t after = console.err.find(prompt);
    ASSERT_NE(after, std::string::npos);
    std::string error = console.err.substr(after + prompt.size());
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
    error.pop_back();
    ExpectReadError(error, url, fault);
    EXPECT_EQ(console.out, "");
    EXPECT_TRUE(runner_.runs.empty());
  }
}

TEST_F(NetworkFaultTest, ABrokenFaceIsReportedAndFetchedFromTheBackup) {
  const std::string primary = server_.BaseUrl() + "/primary/";
  const ImageHosts hosts{primary, server_.BaseUrl() + "/backup/"};
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    fault_ = &fault;
    faulty_ = {"/primary/p/d/l1_d_1_1.jpg", "/primary/p/f/l1_f_1_1.jpg"};
    testing::TempDir dir;
    testing::ScopedCurrentDir cwd(dir.path());
    const fs::path folder = dir.path() / "output" / "N20261231";
    fs::create_directories(folder);
    // A good face of the same day, from an earlier export, for the face d.
    const std::string earlier = sample_.Face(1, 'd');
    testing::WriteFile(folder / "l1_d_1_1.jpg", earlier);

    testing::FakeConsole console;
    auto http = NewHttpClient(ShortLimits());
    Runtime runtime{console, *http, clock_, runner_};
    ASSERT_TRUE(ParserData(runtime, hosts, "N", "p/thumb.jpg").ok());

    std::vector<std::string> lines;
    std::istringstream out(console.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << console.out;
    const std::string failed = "下载失败： ";
    ASSERT_EQ(lines[0].rfind("N:/l1_d_1_1.jpg" + failed, 0), 0u) << lines[0];
    ExpectReadError(lines[0].substr(lines[0].find(failed) + failed.size()),
                    primary + "p/d/l1_d_1_1.jpg", fault);
    ASSERT_EQ(lines[1].rfind("N:/l1_f_1_1.jpg" + failed, 0), 0u) << lines[1];
    ExpectReadError(lines[1].substr(lines[1].find(failed) + failed.size()),
                    primary + "p/f/l1_f_1_1.jpg", fault);
    EXPECT_EQ(lines[2],
              "N:/l1_f_1_1.jpg，文件验证失败，将尝试备用地址下载， 无法打开文件: open "
              "./output/N20261231/l1_f_1_1.jpg: " +
                  testing::SystemWords(testing::FileFailure::kNoSuchFile));
    EXPECT_EQ(lines[3], "N:/l1_f_1_1.jpg下载成功，备用地址下载成功。");

    // The earlier face is whole; the rest came from the hosts; nothing else.
    EXPECT_EQ(testing::Entries(folder),
              (std::set<std::string>{"l1_b_1_1.jpg", "l1_d_1_1.jpg", "l1_f_1_1.jpg", "l1_l_1_1.jpg",
                                     "l1_r_1_1.jpg", "l1_u_1_1.jpg"}));
    for (char letter : {'b', 'd', 'f', 'l', 'r', 'u'}) {
      EXPECT_EQ(ReadFile(folder / (std::string("l1_") + letter + "_1_1.jpg")),
                letter == 'd' ? earlier : sample_.Face(0, letter))
          << letter;
    }
  }
  EXPECT_EQ(runner_.runs.size(), std::size(kFaults));
}

TEST_F(NetworkFaultTest, AGzipBombIsRefusedWithinBoundedMemory) {
  for (const Fault& fault : kFaults) {
    if (!fault.measurePeakMemory) continue;
    SCOPED_TRACE(fault.name);
    HttpReply onTheWire;
    fault.apply(onTheWire, HttpRequest{});
    ASSERT_LT(onTheWire.body.size(), kBodyLimit);  // small on the wire: only inflating makes it big
    const std::uint64_t before = testing::PeakMemoryBytes();
    ASSERT_GT(before, 0u) << "the peak memory cannot be measured";

    auto http = NewHttpClient(ShortLimits());
    fault_ = &fault;
    faulty_ = {"/bomb"};
    const std::string url = server_.BaseUrl() + "/bomb";
    const Result<HttpResponse> got = http->Get(url);
    ASSERT_TRUE(got.error.failed());
    ExpectReadError(got.error.message(), url, fault);

    const std::uint64_t grownMiB = (testing::PeakMemoryBytes() - before) >> 20;
    EXPECT_LT(grownMiB, 64u) << "peak memory grew by " << grownMiB << " MiB";
  }
}

}  // namespace
}  // namespace panofetch

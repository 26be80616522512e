// What the console's progress line costs a download: one 64 MiB body over
// loopback, fetched with no progress at all (as when standard error is no
// terminal) and with the status line drawn as on a terminal, into a console
// that throws its text away. The run ends with the ratio of the two.
//
//   cmake --preset bench && cmake --build --preset bench --target progress_bench
//   build/bench/bench/http/progress_bench

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "export/progress.h"
#include "net/http.h"
#include "ratio_reporter.h"
#include "testing/http_server.h"

namespace {

using panofetch::testing::HttpReply;
using panofetch::testing::HttpRequest;
using panofetch::testing::HttpServer;

const std::string& Body() {
  static const std::string body(std::size_t{64} << 20, 'x');
  return body;
}

HttpServer& Server() {
  static HttpServer server([](const HttpRequest&) {
    HttpReply reply;
    reply.body = Body();
    return reply;
  });
  return server;
}

// A terminal that nobody reads: every status line is made and dropped.
class DroppingConsole : public panofetch::Console {
 public:
  std::size_t drawn = 0;
  void Out(std::string_view) override {}
  void Err(std::string_view) override {}
  std::optional<std::string> ReadLine() override { return std::nullopt; }
  bool ShowsStatus() const override { return true; }
  void Status(std::string_view line) override { drawn += !line.empty(); }
};

void Download(benchmark::State& state, bool withStatus) {
  auto http = panofetch::NewHttpClient();
  DroppingConsole console;
  const std::string url = Server().BaseUrl() + "/face.jpg";
  for (auto _ : state) {
    panofetch::TransferProgress progress;
    if (withStatus) progress = panofetch::FaceProgress(console, "l1_f_1_1.jpg");
    const auto reply = http->Get(url, progress);
    if (reply.error.failed()) state.SkipWithError(reply.error.message().c_str());
    benchmark::DoNotOptimize(reply.value.body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Body().size()));
}
BENCHMARK_CAPTURE(Download, quiet, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Download, status_line, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  panofetch::bench::RatioReporter reporter(
      {{"with status line / without", "Download/status_line/real_time",
        "Download/quiet/real_time"}},
      /*cpuTime=*/false);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

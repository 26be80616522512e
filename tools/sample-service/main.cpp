// panofetch-sample-service: serves the sample scene page and its faces on
// 127.0.0.1 until it is stopped (SIGINT or SIGTERM). Point HTTP_PROXY at the
// address it prints, then open http://viewer.pano.example/view/sample.html.
//
//   panofetch-sample-service [--port-file FILE]
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "sample_service.h"

int main(int argc, char** argv) {
  std::string portFile;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port-file") == 0 && i + 1 < argc) {
      portFile = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--port-file FILE]\n", argv[0]);
      return 2;
    }
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before the server's threads start

  panofetch::sample::SampleService service;
  panofetch::testing::HttpServer server(
      [&service](const panofetch::testing::HttpRequest& r) { return service.Handle(r); });
  std::printf("sample service on %s (use it as HTTP_PROXY); scene page: http://%s%s\n",
              server.BaseUrl().c_str(), panofetch::sample::kViewerHost,
              panofetch::sample::kScenePath);
  std::fflush(stdout);
  if (!portFile.empty()) {
    std::ofstream(portFile) << server.port() << "\n";
  }
  int signal = 0;
  sigwait(&stopSignals, &signal);
  return 0;
}

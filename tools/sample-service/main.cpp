// panofetch-sample-service: serves the sample scene page and its faces on
// 127.0.0.1 until it is stopped (SIGINT or SIGTERM). Point HTTP_PROXY at the
// address it prints, then open http://viewer.pano.example/view/sample.html.
//
// With --tls-ca it answers HTTPS too: it makes a CA, writes its certificate
// to FILE, and serves https://viewer.pano.example/view/sample.html and the
// https faces to a client that trusts that CA and has HTTPS_PROXY (and
// HTTP_PROXY) pointing at the address it prints.
//
// With --face-delay MS it holds each face back that long after its headers,
// so that the faces can be watched coming in.
//
// With --request-log FILE it appends a line to FILE for each request that
// reaches it, the requests inside the TLS front's tunnel included (see
// RequestLog in sample_service.h): what a test reads to show which headers
// got past a proxy.
//
//   panofetch-sample-service [--port-file FILE] [--tls-ca FILE] [--face-delay MS]
//                            [--request-log FILE]
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "sample_service.h"
#include "tls_front.h"

int main(int argc, char** argv) {
  std::string portFile, caFile, requestLogFile;
  int faceDelay = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port-file") == 0 && i + 1 < argc) {
      portFile = argv[++i];
    } else if (std::strcmp(argv[i], "--tls-ca") == 0 && i + 1 < argc) {
      caFile = argv[++i];
    } else if (std::strcmp(argv[i], "--face-delay") == 0 && i + 1 < argc) {
      faceDelay = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--request-log") == 0 && i + 1 < argc) {
      requestLogFile = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s [--port-file FILE] [--tls-ca FILE] [--face-delay MS] "
                   "[--request-log FILE]\n",
                   argv[0]);
      return 2;
    }
  }
  std::unique_ptr<panofetch::sample::RequestLog> requestLog;
  if (!requestLogFile.empty()) {
    requestLog = std::make_unique<panofetch::sample::RequestLog>(requestLogFile);
    if (!requestLog->opened()) {
      std::fprintf(stderr, "%s: cannot open %s\n", argv[0], requestLogFile.c_str());
      return 2;
    }
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before the server's threads start

  panofetch::sample::SampleService service;
  panofetch::testing::HttpServer server([&](const panofetch::testing::HttpRequest& r) {
    if (requestLog) requestLog->Write(r);
    panofetch::testing::HttpReply reply = service.Handle(r);
    if (r.path.ends_with("_1_1.jpg"))
      reply.stallAfterHeaders = std::chrono::milliseconds(faceDelay);
    return reply;
  });
  std::unique_ptr<panofetch::sample::TlsFront> front;
  int port = server.port();
  if (!caFile.empty()) {
    front = std::make_unique<panofetch::sample::TlsFront>(server.port());
    std::ofstream(caFile) << front->caPem();
    port = front->port();
  }
  const char* scheme = front ? "https" : "http";
  std::printf("sample service on http://127.0.0.1:%d (use it as %s); scene page: %s://%s%s\n", port,
              front ? "HTTP_PROXY and HTTPS_PROXY" : "HTTP_PROXY", scheme,
              panofetch::sample::kViewerHost, panofetch::sample::kScenePath);
  std::fflush(stdout);
  if (!portFile.empty()) {
    std::ofstream(portFile) << port << "\n";
  }
  int signal = 0;
  sigwait(&stopSignals, &signal);
  return 0;
}

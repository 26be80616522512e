// A small HTTP/1.1 server on 127.0.0.1 for tests. It answers requests through
// a handler, records what it was asked, and serves as a plain HTTP proxy too:
// a request whose target is an absolute "http://host/path" is handed to the
// same handler, so a test can stand in for any number of fake hosts.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/socket.h"

namespace panofetch::testing {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: a path, or an absolute URL through a proxy
  std::string host;    // from the Host header
  std::string path;    // the path part of the target
  std::map<std::string, std::string> headers;  // names in lower case

  // "http://" + host + path.
  std::string Url() const { return "http://" + host + path; }
  bool proxied() const { return target.rfind("http://", 0) == 0; }
};

struct HttpReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool gzip = false;  // send the body gzip-compressed, with Content-Encoding
  // Faults. Content-Length always announces the whole body.
  std::size_t cutAfter = std::string::npos;        // close after this many body bytes
  std::chrono::milliseconds stallAfterHeaders{0};  // sleep before the body
  bool reset = false;                      // end a cut body with a TCP reset instead of a close
  std::chrono::milliseconds dripEvery{0};  // send the body one byte at a time, this far apart
  // Send the body in chunks (Transfer-Encoding: chunked, no Content-Length);
  // `endless` repeats it as one chunk after another until the client leaves
  // (or 1 GiB has gone out, so that a test cannot run forever).
  bool chunked = false;
  bool endless = false;
};

using Handler = std::function<HttpReply(const HttpRequest&)>;

class HttpServer {
 public:
  explicit HttpServer(Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  std::string BaseUrl() const;  // "http://127.0.0.1:<port>"
  std::string ProxyAddress() const { return BaseUrl(); }

  std::vector<HttpRequest> Requests() const;
  int Connections() const { return connections_.load(); }

 private:
  void AcceptLoop();
  void Serve(Socket connection);
  bool Sleep(std::chrono::milliseconds span) const;  // false when stopping
  // Sends all of `data`; false when the connection failed or the server stops.
  bool SendAll(Socket connection, const char* data, std::size_t size) const;
  bool SendBody(Socket connection, const std::string& body,
                const HttpReply& reply);  // false: close

  Handler handler_;
  Socket listener_ = kNoSocket;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::vector<Socket> open_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A gzip member holding `data`.
std::string Gzip(const std::string& data);

// A reply that redirects to `location` with the given status.
HttpReply Redirect(const std::string& location, int status = 302);

}  // namespace panofetch::testing

#include "testing/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

namespace panofetch::testing {
namespace {

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Parses the head of a request; false when it is malformed.
bool ParseHead(const std::string& head, HttpRequest& request) {
  std::size_t lineEnd = head.find("\r\n");
  std::string first = head.substr(0, lineEnd);
  std::size_t sp1 = first.find(' ');
  std::size_t sp2 = first.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  request.method = first.substr(0, sp1);
  request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t pos = lineEnd + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      request.headers[Lower(line.substr(0, colon))] = value;
    }
    pos = end + 2;
  }
  request.host = request.headers["host"];
  request.path = request.target;
  if (request.proxied()) {
    std::size_t slash = request.target.find('/', 7);
    request.path = slash == std::string::npos ? "/" : request.target.substr(slash);
  }
  return true;
}

}  // namespace

std::string Gzip(const std::string& data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

HttpReply Redirect(const std::string& location, int status) {
  HttpReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", location);
  return reply;
}

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 64) != 0) {
    ::close(listener_);
    throw std::runtime_error("bind/listen on loopback");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpServer::~HttpServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  acceptor_.join();
  for (std::thread& t : threads_) t.join();
  ::close(listener_);
}

std::string HttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<HttpRequest> HttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool HttpServer::Sleep(std::chrono::milliseconds span) const {
  auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    if (stopping_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !stopping_;
}

void HttpServer::AcceptLoop() {
  while (!stopping_) {
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    ++connections_;
    int one = 1;  // head and body go out in separate writes; don't let Nagle hold the body
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_.push_back(fd);
    threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

bool HttpServer::SendBody(int fd, const std::string& body, const HttpReply& reply) {
  const std::size_t length = std::min(body.size(), reply.cutAfter);
  if (reply.dripEvery.count() > 0) {
    for (std::size_t i = 0; i < length; ++i) {
      if (!SendAll(fd, body.data() + i, 1) || !Sleep(reply.dripEvery)) return false;
    }
    return length == body.size();
  }
  if (!reply.chunked) return SendAll(fd, body.data(), length) && length == body.size();

  constexpr std::size_t kEndlessCap = std::size_t{1} << 30;
  const std::string chunk = [&] {
    std::ostringstream size;
    size << std::hex << length << "\r\n";
    return size.str() + body.substr(0, length) + "\r\n";
  }();
  std::size_t sent = 0;
  do {
    if (stopping_ || !SendAll(fd, chunk.data(), chunk.size())) return false;
    sent += length;
  } while (reply.endless && length > 0 && sent < kEndlessCap);
  if (length < body.size()) return false;
  return SendAll(fd, "0\r\n\r\n", 5);
}

void HttpServer::Serve(int fd) {
  std::string buffer;
  char chunk[4096];
  while (!stopping_) {
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) goto done;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    {
      HttpRequest request;
      bool parsed = ParseHead(buffer.substr(0, headEnd), request);
      buffer.erase(0, headEnd + 4);
      if (!parsed) goto done;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      HttpReply reply = handler_(request);
      std::string body = reply.gzip ? Gzip(reply.body) : reply.body;
      std::string head =
          "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
      head += reply.chunked ? "Transfer-Encoding: chunked\r\n"
                            : "Content-Length: " + std::to_string(body.size()) + "\r\n";
      if (reply.gzip) head += "Content-Encoding: gzip\r\n";
      for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
      head += "\r\n";
      if (!SendAll(fd, head.data(), head.size())) goto done;
      if (reply.stallAfterHeaders.count() > 0 && !Sleep(reply.stallAfterHeaders)) goto done;
      if (!SendBody(fd, body, reply)) {
        if (reply.reset) {
          linger abort{1, 0};  // close() then sends RST instead of FIN
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        goto done;
      }
    }
  }
done:
  std::lock_guard<std::mutex> lock(mutex_);
  open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
  ::close(fd);
}

}  // namespace panofetch::testing

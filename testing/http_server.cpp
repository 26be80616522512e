/*
 * Runs one accepting thread and one thread per connection; their waits are short, so that they
 * soon notice stopping_. A connection's bytes gather in a buffer until a request head is complete;
 * the head is parsed, recorded and passed to the handler, and the reply goes out with the faults
 * it asks for. The mutex guards the recorded requests, the open sockets and the list of threads.
 * The handler runs outside it, possibly on several threads at once.
 */
#include "testing/http_server.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

namespace panofetch::testing {
namespace {

// How long a waiting thread sleeps before it looks whether the server stops.
constexpr std::chrono::milliseconds kWakeEvery{20};

std::string Lower(std::string s) {
  // The inner cast matters: tolower is undefined for a negative char, which bytes above 0x7f can
  // be.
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
  // The target lies between the first and the last space: "GET /a HTTP/1.1" has them at 3 and 6,
  // which gives "/a". With a single space both searches meet and the head is refused.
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
      // A value of nothing but blanks becomes empty, since the search then gives npos and erase
      // takes everything.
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
  // 15 is the largest window; adding 16 makes zlib write a gzip wrapper instead of its own.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // The output must fit whole, because deflate is called just once with Z_FINISH; anything short
  // of the stream's end throws, after the stream is freed.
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

bool HttpServer::SendAll(Socket connection, const char* data, std::size_t size) const {
  while (size > 0) {
    const long n = Send(connection, data, size);
    if (n < 0) return false;
    // Zero means no room to send yet, not a failure, so the same bytes are tried again after a
    // wait.
    if (n == 0) {
      if (stopping_) return false;
      WaitWritable(connection, kWakeEvery);
      continue;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ListenOnLoopback(port_);
  if (listener_ == kNoSocket) throw std::runtime_error("cannot listen on loopback");
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpServer::~HttpServer() {
  stopping_ = true;
  Shutdown(listener_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Socket socket : open_) Shutdown(socket);
  }
  // The acceptor goes first because it adds to threads_; once it has ended, the list can be walked
  // without the lock. Holding the lock here would deadlock, as each connection thread takes it on
  // its way out.
  acceptor_.join();
  for (std::thread& t : threads_) t.join();
  Close(listener_);
}

std::string HttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<HttpRequest> HttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// Sleeps in steps of 5 ms, so that a long stall in a reply does not hold up the destructor.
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
    if (!WaitReadable(listener_, kWakeEvery)) continue;
    const Socket socket = Accept(listener_);
    if (socket == kNoSocket) continue;
    ++connections_;
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked at again under the lock: either the socket is in open_ before the destructor walks
    // the list, or the flag is already seen here and the socket is closed at once.
    if (stopping_) {
      Close(socket);
      return;
    }
    open_.push_back(socket);
    threads_.emplace_back([this, socket] { Serve(socket); });
  }
}

bool HttpServer::SendBody(Socket connection, const std::string& body, const HttpReply& reply) {
  // For a body of 10 bytes and a cutAfter of 4, 4 bytes go out and the result is false, so the
  // connection closes short of the announced length. By default the whole body is sent.
  const std::size_t length = std::min(body.size(), reply.cutAfter);
  if (reply.dripEvery.count() > 0) {
    for (std::size_t i = 0; i < length; ++i) {
      if (!SendAll(connection, body.data() + i, 1) || !Sleep(reply.dripEvery)) return false;
    }
    return length == body.size();
  }
  if (!reply.chunked) return SendAll(connection, body.data(), length) && length == body.size();

  constexpr std::size_t kEndlessCap = std::size_t{1} << 30;
  const std::string chunk = [&] {
    std::ostringstream size;
    // A chunk's size is written in hexadecimal: 26 bytes are announced as "1a".
    size << std::hex << length << "\r\n";
    return size.str() + body.substr(0, length) + "\r\n";
  }();
  std::size_t sent = 0;
  do {
    if (stopping_ || !SendAll(connection, chunk.data(), chunk.size())) return false;
    // Without `endless` the chunk goes out once. The cap counts body bytes, not the chunk framing.
    sent += length;
  } while (reply.endless && length > 0 && sent < kEndlessCap);
  if (length < body.size()) return false;
  return SendAll(connection, "0\r\n\r\n", 5);
}

void HttpServer::Serve(Socket connection) {
  std::string buffer;
  char chunk[4096];
  bool reset = false;
  while (!stopping_) {
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!WaitReadable(connection, kWakeEvery)) {
        if (stopping_) goto done;
        continue;
      }
      const long n = Receive(connection, chunk, sizeof chunk);
      // Has to be told apart from the end or failure of the connection, which the next line
      // handles by leaving.
      if (n == kNothingYet) continue;
      if (n <= 0) goto done;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    {
      HttpRequest request;
      bool parsed = ParseHead(buffer.substr(0, headEnd), request);
      // Bytes after the blank line stay in the buffer for the next turn, so requests sent back to
      // back are answered in order.
      buffer.erase(0, headEnd + 4);
      if (!parsed) goto done;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the handler runs, so a client that has its reply finds the request in
        // Requests().
        requests_.push_back(request);
      }
      HttpReply reply = handler_(request);
      std::string body = reply.gzip ? Gzip(reply.body) : reply.body;
      std::string head =
          "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
      // The length is that of the body as sent, after compression; cutAfter counts those bytes
      // too.
      head += reply.chunked ? "Transfer-Encoding: chunked\r\n"
                            : "Content-Length: " + std::to_string(body.size()) + "\r\n";
      if (reply.gzip) head += "Content-Encoding: gzip\r\n";
      for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
      head += "\r\n";
      if (!SendAll(connection, head.data(), head.size())) goto done;
      if (reply.stallAfterHeaders.count() > 0 && !Sleep(reply.stallAfterHeaders)) goto done;
      if (!SendBody(connection, body, reply)) {
        reset = reply.reset;
        goto done;
      }
    }
  }
done:
  // Removing and closing happen under one lock, so the destructor cannot shut down a socket number
  // that was already closed and perhaps given to something else.
  std::lock_guard<std::mutex> lock(mutex_);
  open_.erase(std::remove(open_.begin(), open_.end(), connection), open_.end());
  Close(connection, reset);
}

}  // namespace panofetch::testing

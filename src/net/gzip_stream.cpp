#include "net/gzip_stream.h"

#include <zlib.h>

namespace panofetch {

struct GzipStream::State {
  z_stream z{};
  bool open = false;      // inflateInit2 succeeded
  bool inMember = false;  // bytes of a member seen, its end not yet
  bool ended = false;     // a member has ended
  bool trailer = false;   // what follows the last member is not gzip: ignored
};

GzipStream::GzipStream(std::uint64_t limit) : state_(std::make_unique<State>()), limit_(limit) {
  // 16 + MAX_WBITS: a gzip wrapper, not zlib's own or raw deflate.
  state_->open = inflateInit2(&state_->z, 16 + MAX_WBITS) == Z_OK;
}

GzipStream::~GzipStream() {
  if (state_->open) inflateEnd(&state_->z);
}

Error GzipStream::Feed(std::string_view bytes, std::string& out) {
  z_stream& z = state_->z;
  if (!state_->open) return Error::Fail("damaged gzip content: cannot start inflating");
  // zlib's interface is not const-correct; it never writes the input.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  unsigned char buffer[64 * 1024];
  while (z.avail_in > 0 && !state_->trailer) {
    if (state_->ended && !state_->inMember && *z.next_in != 0x1f) {
      // Some servers put bytes behind the data; like other clients, ignore them.
      state_->trailer = true;
      break;
    }
    state_->inMember = true;
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t got = sizeof buffer - z.avail_out;
    produced_ += got;
    if (produced_ > limit_) {
      overLimit_ = true;
      return Error::Fail("body larger than " + std::to_string(limit_) + " bytes");
    }
    out.append(reinterpret_cast<const char*>(buffer), got);
    if (rc == Z_STREAM_END) {
      state_->inMember = false;
      state_->ended = true;
      inflateReset(&z);  // another member may follow
    } else if (rc != Z_OK) {
      return Error::Fail(std::string("damaged gzip content: ") +
                         (z.msg != nullptr ? z.msg : "invalid data"));
    }
  }
  return {};
}

Error GzipStream::Finish() const {
  if (state_->inMember) return Error::Fail("damaged gzip content: the data ends inside a member");
  return {};
}

}  // namespace panofetch

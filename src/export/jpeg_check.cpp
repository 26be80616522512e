#include "export/jpeg_check.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
// And jerror.h comes after it.
#include <jerror.h>

#include "platform/files.h"

namespace panofetch {
namespace {

// Everything the decoder's callbacks touch. The decode below leaves through
// longjmp, so the frames it skips hold nothing that needs a destructor: the
// reason is kept in a plain buffer and the file is owned by isValidJPEG.
struct Check {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  jpeg_source_mgr source;
  jpeg_progress_mgr progress;
  int maxScans = 0;
  std::jmp_buf failed;
  InputFile* file = nullptr;
  std::size_t delivered = 0;  // bytes handed to the decoder so far
  std::size_t next = 0;       // the first byte in `buffer` not yet handed over
  std::size_t end = 0;        // the end of what `buffer` holds
  char reason[JMSG_LENGTH_MAX + 256] = {};
  JOCTET buffer[64 * 1024];
};

Check& Of(j_common_ptr cinfo) { return *static_cast<Check*>(cinfo->client_data); }

[[noreturn]] void Fail(Check& check) { std::longjmp(check.failed, 1); }

[[noreturn]] void FailWith(Check& check, const char* reason) {
  std::snprintf(check.reason, sizeof check.reason, "%s", reason);
  Fail(check);
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  Check& check = Of(cinfo);
  cinfo->err->format_message(cinfo, check.reason);
  Fail(check);
}

// Warnings that do not mean damaged or incomplete data: a newer JFIF revision
// and an unknown Adobe colour transform code still decode like any image.
bool Harmless(int code) { return code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM; }

// Level -1 is a warning, higher levels are trace output.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  cinfo->err->num_warnings++;
  if (!Harmless(cinfo->err->msg_code)) ErrorExit(cinfo);
}

void OutputMessage(j_common_ptr) {}  // nothing is ever printed

// Called between the steps of the decode: ends it once the image has more
// scans than allowed.
void CountScans(j_common_ptr cinfo) {
  Check& check = Of(cinfo);
  const int scans = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
  if (scans > check.maxScans) {
    std::snprintf(check.reason, sizeof check.reason, "more than %d scans", check.maxScans);
    Fail(check);
  }
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// libjpeg-turbo's Huffman decoder takes a fast path while at least 512 bytes
// for each block of an MCU are buffered, and that path turns a bad code into
// zeros without a word; only the careful path warns. So the decoder is never
// handed more than this at a time, and takes the careful path everywhere,
// whether a file arrives in one read or in many.
constexpr std::size_t kMaxFill = 511;

// Reads the next chunk into the buffer: false with the reason set when the
// read failed. Kept apart from FillInput so that the error value is gone
// before FillInput may longjmp.
bool ReadChunk(Check& check) {
  const Result<std::size_t> n = check.file->Read(check.buffer, sizeof check.buffer);
  if (n.error.failed()) {
    std::snprintf(check.reason, sizeof check.reason, "%s", n.error.message().c_str());
    return false;
  }
  check.next = 0;
  check.end = n.value;
  return true;
}

boolean FillInput(j_decompress_ptr cinfo) {
  Check& check = Of(reinterpret_cast<j_common_ptr>(cinfo));
  if (check.next == check.end && !ReadChunk(check)) Fail(check);
  if (check.next == check.end) {
    if (check.delivered == 0) FailWith(check, "Not a JPEG file: the file is empty");
    if (check.delivered == 1) FailWith(check, "Not a JPEG file: the file holds one byte");
    // Running out before the end-of-image marker is always a failure.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    FailWith(check, "Premature end of JPEG file");
  }
  const std::size_t n = std::min(kMaxFill, check.end - check.next);
  check.source.next_input_byte = check.buffer + check.next;
  check.source.bytes_in_buffer = n;
  check.next += n;
  check.delivered += n;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr& source = *cinfo->src;
  while (count > static_cast<long>(source.bytes_in_buffer)) {
    count -= static_cast<long>(source.bytes_in_buffer);
    FillInput(cinfo);
  }
  if (count > 0) {
    source.next_input_byte += count;
    source.bytes_in_buffer -= static_cast<std::size_t>(count);
  }
}

// Reads every scan into coefficients, up to the end-of-image marker. This
// runs the entropy decoder over all the data, which is where damage shows,
// and leaves out the inverse DCT, upsampling and colour conversion. True when
// the image is whole; otherwise check.reason says why.
bool Decode(Check& check, std::size_t maxMemoryBytes) {
  jpeg_decompress_struct* cinfo = &check.cinfo;
  if (setjmp(check.failed) != 0) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  cinfo->client_data = &check;  // kept by jpeg_create_decompress
  jpeg_create_decompress(cinfo);
  // Past this the decoder would need a backing store, which it does not have,
  // and fails with its own reason.
  cinfo->mem->max_memory_to_use =
      static_cast<long>(std::min<std::size_t>(maxMemoryBytes, std::numeric_limits<long>::max()));
  cinfo->src = &check.source;
  cinfo->progress = &check.progress;
  jpeg_read_header(cinfo, TRUE);
  if (jpeg_read_coefficients(cinfo) == nullptr) FailWith(check, "JPEG image holds no data");
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  return true;
}

}  // namespace

Result<bool> CheckJpegStream(InputFile& file, const JpegCheckLimits& limits) {
  auto check = std::make_unique<Check>();
  check->cinfo.err = jpeg_std_error(&check->errors);
  check->errors.error_exit = ErrorExit;
  check->errors.emit_message = EmitMessage;
  check->errors.output_message = OutputMessage;
  check->source.init_source = InitSource;
  check->source.fill_input_buffer = FillInput;
  check->source.skip_input_data = SkipInput;
  check->source.resync_to_restart = jpeg_resync_to_restart;
  check->source.term_source = TermSource;
  check->progress.progress_monitor = CountScans;
  check->maxScans = limits.maxScans;
  check->file = &file;

  if (!Decode(*check, limits.maxMemoryBytes)) {
    return {false, Error::Fail(std::string("JPEG文件损坏或格式不正确: ") + check->reason)};
  }
  return {true, {}};
}

Result<bool> isValidJPEG(const std::string& filename) {
  Result<std::unique_ptr<InputFile>> file = OpenForReading(filename);
  if (file.error.failed()) return {false, Error::Fail("无法打开文件: " + file.error.message())};
  return CheckJpegStream(*file.value);
}

}  // namespace panofetch

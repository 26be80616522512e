/*
 * Streams Y'CbCr bands into a JPEG through libjpeg's compressor and a destination manager that
 * collects output in one buffer and passes it to fwrite. Open creates the file and emits headers
 * and XMP, WriteBand then takes the bands from top to bottom, and Finish flushes and closes.
 * Abandon, which the destructor also runs while the file is still open, deletes the partial image.
 * Starting, writing and finishing each sit in a bool function with its own setjmp, so a fatal
 * error comes back as false and WriteError supplies the text.
 */
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include <jerror.h>

#include "jpeg_errors.h"
#include "jpeg_io.h"

namespace cube2sphere {

std::FILE* OpenFile(const std::filesystem::path& path, bool write) {
#if defined(_WIN32)
  // A viewer, a virus scanner or an indexer may hold the sphere of an earlier
  // run open for a moment without sharing it for writing; such a file is
  // tried again for about two seconds before the failure counts. A folder in
  // the way is no such moment.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    FILE* file = nullptr;
    const errno_t code = _wfopen_s(&file, path.c_str(), write ? L"wb" : L"rb");
    if (code == 0) return file;
    std::error_code ignored;
    if (!write || code != EACCES || std::filesystem::is_directory(path, ignored) ||
        std::chrono::steady_clock::now() >= deadline) {
      // Callers read errno for the cause, just as after fopen.
      errno = code;
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
#else
  return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

std::string PanoramaXmp(int width, int height) {
  // The cropped area repeats the full size at offset 0, 0, which tells viewers that the image
  // covers the whole sphere.
  const std::string w = std::to_string(width), h = std::to_string(height);
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "  <rdf:Description rdf:about=\"\"\n"
         "    xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\"\n"
         "    GPano:UsePanoramaViewer=\"True\"\n"
         "    GPano:ProjectionType=\"equirectangular\"\n"
         "    GPano:FullPanoWidthPixels=\"" +
         w +
         "\"\n"
         "    GPano:FullPanoHeightPixels=\"" +
         h +
         "\"\n"
         "    GPano:CroppedAreaImageWidthPixels=\"" +
         w +
         "\"\n"
         "    GPano:CroppedAreaImageHeightPixels=\"" +
         h +
         "\"\n"
         "    GPano:CroppedAreaLeftPixels=\"0\"\n"
         "    GPano:CroppedAreaTopPixels=\"0\"/>\n"
         " </rdf:RDF>\n"
         "</x:xmpmeta>\n"
         "<?xpacket end=\"w\"?>";
}

namespace {
constexpr std::size_t kOutBuffer = 256 * 1024;
constexpr char kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";
}  // namespace

// Must stay at one address once set up: cinfo points at err and dest inside it, and client_data at
// the State itself, which is how the callbacks find it.
struct SphereWriter::State {
  jpeg_compress_struct cinfo;
  jpeg_destination_mgr dest;
  ErrorManager err;
  std::FILE* file = nullptr;
  // The errno of a failed write, saved before ERREXIT jumps away; 0 means libjpeg's own message
  // tells the cause.
  int writeErrno = 0;
  bool started = false;
  Sampling sampling = Sampling::k420;
  std::filesystem::path path;
  std::vector<JOCTET> buffer;
  std::string xmp;
};

namespace {

SphereWriter::State* StateOf(j_compress_ptr cinfo) {
  return static_cast<SphereWriter::State*>(cinfo->client_data);
}

void InitDestination(j_compress_ptr cinfo) {
  auto* s = StateOf(cinfo);
  cinfo->dest->next_output_byte = s->buffer.data();
  cinfo->dest->free_in_buffer = s->buffer.size();
}

boolean EmptyBuffer(j_compress_ptr cinfo) {
  auto* s = StateOf(cinfo);
  // Writes the whole buffer without looking at free_in_buffer: libjpeg calls this only when the
  // buffer is to be emptied completely.
  if (std::fwrite(s->buffer.data(), 1, s->buffer.size(), s->file) != s->buffer.size()) {
    s->writeErrno = errno;
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
  InitDestination(cinfo);
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* s = StateOf(cinfo);
  // Only the filled part goes out: with 200000 of the 262144 bytes free, n is 62144.
  const std::size_t n = s->buffer.size() - cinfo->dest->free_in_buffer;
  // The flush makes a failure in stdio's own buffer show up here, where it can still be reported
  // through the error jump.
  if (std::fwrite(s->buffer.data(), 1, n, s->file) != n || std::fflush(s->file) != 0) {
    s->writeErrno = errno;
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
}

std::string WriteError(const SphereWriter::State& s) {
  if (s.writeErrno != 0) return std::error_code(s.writeErrno, std::generic_category()).message();
  return s.err.message;
}

bool StartCompress(SphereWriter::State& s, int width, int height, int quality) {
  // Armed anew in each such function, because a jump into a frame that has already returned is
  // undefined.
  if (setjmp(s.err.jump)) return false;
  jpeg_compress_struct& c = s.cinfo;
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  // Must precede jpeg_set_defaults, which chooses the file's colour space from it. The sampling
  // factors below must follow that call, as it sets its own.
  c.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor =
      s.sampling == Sampling::k444 ? 1 : 2;
  for (int i = 1; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  c.raw_data_in = TRUE;
  jpeg_start_compress(&c, TRUE);
  s.started = true;
  // Markers are accepted only between jpeg_start_compress and the first image data.
  jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(s.xmp.data()),
                    static_cast<unsigned>(s.xmp.size()));
  return true;
}

bool WriteRaw(SphereWriter::State& s, JSAMPARRAY planes[3]) {
  if (setjmp(s.err.jump)) return false;
  if (s.sampling == Sampling::k444) {
    // One iMCU row is 8 rows of every plane.
    jpeg_write_raw_data(&s.cinfo, planes, 8);
    // Rows 8 to 15 of the band make the second iMCU row. If the image ends within the first, as
    // with 1000 rows and a last band starting at 992, libjpeg answers this call with a warning and
    // takes nothing.
    JSAMPARRAY lower[3] = {planes[0] + 8, planes[1] + 8, planes[2] + 8};
    jpeg_write_raw_data(&s.cinfo, lower, 8);
  } else {
    jpeg_write_raw_data(&s.cinfo, planes, 16);
  }
  return true;
}

bool FinishCompress(SphereWriter::State& s) {
  if (setjmp(s.err.jump)) return false;
  // Runs TermDestination inside, so a failed last write also lands in the setjmp above.
  jpeg_finish_compress(&s.cinfo);
  return true;
}

}  // namespace

SphereWriter::SphereWriter() : state_(std::make_unique<State>()) {
  InitErrors(state_->err);
  // Needed before jpeg_create_compress, which can already report errors through it; dest is set
  // afterwards because that call clears it.
  state_->cinfo.err = &state_->err.pub;
  jpeg_create_compress(&state_->cinfo);
  state_->cinfo.client_data = state_.get();
  state_->dest.init_destination = InitDestination;
  state_->dest.empty_output_buffer = EmptyBuffer;
  state_->dest.term_destination = TermDestination;
  state_->cinfo.dest = &state_->dest;
}

SphereWriter::~SphereWriter() {
  if (state_->file != nullptr) Abandon();
  jpeg_destroy_compress(&state_->cinfo);
}

std::string SphereWriter::Open(const std::filesystem::path& path, int width, int height,
                               int quality, Sampling sampling) {
  State& s = *state_;
  s.path = path;
  s.sampling = sampling;
  s.file = OpenFile(path, true);
  if (s.file == nullptr) return std::error_code(errno, std::generic_category()).message();
  // Sized before StartCompress, whose headers already go into it.
  s.buffer.resize(kOutBuffer);
  s.xmp.assign(kXmpNamespace, sizeof kXmpNamespace);  // the namespace ends with its NUL
  s.xmp += PanoramaXmp(width, height);
  if (!StartCompress(s, width, height, quality)) return WriteError(s);
  return {};
}

std::string SphereWriter::WriteBand(std::uint8_t* const* luma, std::uint8_t* const* cb,
                                    std::uint8_t* const* cr) {
  // libjpeg's signature wants non-const row pointers, but the compressor only reads the rows.
  JSAMPARRAY planes[3] = {const_cast<JSAMPARRAY>(luma), const_cast<JSAMPARRAY>(cb),
                          const_cast<JSAMPARRAY>(cr)};
  return WriteRaw(*state_, planes) ? std::string() : WriteError(*state_);
}

std::string SphereWriter::Finish() {
  State& s = *state_;
  if (!FinishCompress(s)) return WriteError(s);
  const int closed = std::fclose(s.file);
  // Cleared even when fclose fails, since the stream is gone either way and Abandon must not close
  // it again.
  s.file = nullptr;
  if (closed != 0) return std::error_code(errno, std::generic_category()).message();
  return {};
}

void SphereWriter::Abandon() {
  State& s = *state_;
  if (s.started) jpeg_abort_compress(&s.cinfo);
  s.started = false;
  if (s.file != nullptr) {
    // Closed before removal, because Windows refuses to delete a file opened this way.
    std::fclose(s.file);
    s.file = nullptr;
    std::error_code ignored;
    std::filesystem::remove(s.path, ignored);
  }
}

}  // namespace cube2sphere

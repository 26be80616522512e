#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include <jerror.h>

#include "jpeg_errors.h"
#include "jpeg_io.h"
#include "sampler.h"

namespace cube2sphere {

namespace {

// Feeds libjpeg from an open file through a buffer of our own. (Not
// jpeg_stdio_src: a FILE must not cross into a library that may have been
// built against another C runtime.) A file that ends early gets an end
// marker and a warning, as libjpeg's own sources do.
struct FileSource {
  jpeg_source_mgr pub;
  std::FILE* file;
  JOCTET* buffer;
  std::size_t size;
  bool started;
};

void StartFile(j_decompress_ptr) {}
void EndFile(j_decompress_ptr) {}

boolean FillFromFile(j_decompress_ptr cinfo) {
  auto* s = reinterpret_cast<FileSource*>(cinfo->src);
  std::size_t n = std::fread(s->buffer, 1, s->size, s->file);
  if (n == 0) {
    if (std::ferror(s->file)) ERREXIT(cinfo, JERR_FILE_READ);
    if (!s->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    s->buffer[0] = 0xFF;
    s->buffer[1] = JPEG_EOI;
    n = 2;
  }
  s->pub.next_input_byte = s->buffer;
  s->pub.bytes_in_buffer = n;
  s->started = true;
  return TRUE;
}

void SkipInFile(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr* src = cinfo->src;
  if (count <= 0) return;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    src->fill_input_buffer(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

// A source reading `file` from where it stands, through `buffer`.
FileSource SourceOf(std::FILE* file, std::vector<JOCTET>& buffer) {
  FileSource s{};
  s.pub.init_source = StartFile;
  s.pub.fill_input_buffer = FillFromFile;
  s.pub.skip_input_data = SkipInFile;
  s.pub.resync_to_restart = jpeg_resync_to_restart;
  s.pub.term_source = EndFile;
  s.file = file;
  s.buffer = buffer.data();
  s.size = buffer.size();
  return s;
}

// Runs `read` on a decompressor over `source` whose header has been read.
// False when libjpeg gave up on the way, with the cause in `err`; the
// decompressor is destroyed either way. The error jump lands in this frame,
// which `read` runs inside of.
template <typename Read>
bool WithHeader(FileSource& source, ErrorManager& err, Read read) {
  jpeg_decompress_struct cinfo;
  cinfo.err = &err.pub;
  jpeg_create_decompress(&cinfo);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.src = &source.pub;
  jpeg_read_header(&cinfo, TRUE);
  read(cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool ReadHeader(FileSource& source, ErrorManager& err, int& width, int& height) {
  return WithHeader(source, err, [&](jpeg_decompress_struct& cinfo) {
    width = static_cast<int>(cinfo.image_width);
    height = static_cast<int>(cinfo.image_height);
  });
}

}  // namespace

FaceFile ReadFaceFile(const std::filesystem::path& path) {
  FaceFile file;
  file.file.reset(OpenFile(path, false));
  std::FILE* f = file.file.get();
  if (f == nullptr) {
    file.error = std::error_code(errno, std::generic_category()).message();
    return file;
  }
  const bool seekable = std::fseek(f, 0, SEEK_END) == 0;
  const long size = seekable ? std::ftell(f) : -1;
  if (size <= 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    file.error = size == 0 ? "empty file" : "cannot read";
    return file;
  }
  std::vector<JOCTET> buffer(4096);
  FileSource source = SourceOf(f, buffer);
  ErrorManager err;
  InitErrors(err);
  if (!ReadHeader(source, err, file.width, file.height)) file.error = err.message;
  if (std::fseek(f, 0, SEEK_SET) != 0 && file.error.empty()) file.error = "cannot read";
  return file;
}

namespace {

// Where decoded samples go: three planes of width x height (chroma rounded up
// to half), of 8-bit samples (a face decoded on its own) or stored ones (a
// cube plane).
template <typename T>
struct Target {
  T* origin[3];
  std::ptrdiff_t stride[3];
  int width;
  int height;
};

inline void Put(std::uint8_t& to, std::uint8_t value) { to = value; }
inline void Put(Sample& to, std::uint8_t value) { to = static_cast<Sample>(value * kSampleScale); }

// Scratch memory for one decode, allocated before any libjpeg call.
struct Scratch {
  explicit Scratch(int width)
      : lumaStride((width + 15) / 16 * 16 + 16),
        chromaStride(lumaStride / 2),
        rows(static_cast<std::size_t>(width) * 6 + 64),
        band(static_cast<std::size_t>(lumaStride) * 16 +
             static_cast<std::size_t>(chromaStride) * 16),
        input(64 * 1024) {}
  int lumaStride, chromaStride;
  std::vector<std::uint8_t> rows;  // two decoded rows of up to 3 components
  std::vector<std::uint8_t> band;  // 16 rows of luma, 8 of each chroma, as whole DCT blocks
  std::vector<JOCTET> input;       // the file, a piece at a time
};

bool IsYcc420(const jpeg_decompress_struct& cinfo) {
  const jpeg_component_info* c = cinfo.comp_info;
  return cinfo.num_components == 3 && cinfo.jpeg_color_space == JCS_YCbCr &&
         c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2 && c[1].h_samp_factor == 1 &&
         c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
}

// 4:2:0 as it is coded: whole DCT blocks into a band, then into the planes.
template <typename T>
void DecodeRaw(jpeg_decompress_struct& cinfo, const Target<T>& t, Scratch& s) {
  cinfo.raw_data_out = TRUE;
  jpeg_start_decompress(&cinfo);
  JSAMPROW lumaRows[16], cbRows[8], crRows[8];
  JSAMPARRAY planes[3] = {lumaRows, cbRows, crRows};
  std::uint8_t* const chroma = s.band.data() + static_cast<std::size_t>(s.lumaStride) * 16;
  for (int i = 0; i < 16; ++i) lumaRows[i] = s.band.data() + i * s.lumaStride;
  for (int i = 0; i < 8; ++i) {
    cbRows[i] = chroma + i * s.chromaStride;
    crRows[i] = chroma + (8 + i) * s.chromaStride;
  }
  const int chromaWidth = (t.width + 1) / 2, chromaHeight = (t.height + 1) / 2;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y0 = static_cast<int>(cinfo.output_scanline);
    jpeg_read_raw_data(&cinfo, planes, 16);
    for (int i = 0; i < 16 && y0 + i < t.height; ++i) {
      T* out = t.origin[0] + (y0 + i) * t.stride[0];
      for (int x = 0; x < t.width; ++x) Put(out[x], lumaRows[i][x]);
    }
    for (int c = 1; c < 3; ++c) {
      for (int i = 0; i < 8 && y0 / 2 + i < chromaHeight; ++i) {
        T* out = t.origin[c] + (y0 / 2 + i) * t.stride[c];
        for (int x = 0; x < chromaWidth; ++x) Put(out[x], planes[c][i][x]);
      }
    }
  }
}

// Any other layout: whole rows in Y'CbCr (or grey), chroma box-filtered to half size.
template <typename T>
void DecodeRows(jpeg_decompress_struct& cinfo, const Target<T>& t, Scratch& s) {
  const bool grey = cinfo.num_components == 1;
  cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_YCbCr;
  jpeg_start_decompress(&cinfo);
  const int n = grey ? 1 : 3;
  const int w = t.width;
  const int cw = (w + 1) / 2;
  JSAMPROW rows[2] = {s.rows.data(), s.rows.data() + static_cast<std::size_t>(w) * 3};
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    jpeg_read_scanlines(&cinfo, rows, 1);
    if (cinfo.output_scanline < cinfo.output_height)
      jpeg_read_scanlines(&cinfo, rows + 1, 1);
    else
      std::memcpy(rows[1], rows[0], static_cast<std::size_t>(w) * n);
    for (int r = 0; r < 2 && y + r < t.height; ++r) {
      T* out = t.origin[0] + (y + r) * t.stride[0];
      for (int x = 0; x < w; ++x) Put(out[x], rows[r][x * n]);
    }
    for (int c = 1; c < 3; ++c) {
      T* out = t.origin[c] + (y / 2) * t.stride[c];
      if (grey) {
        for (int x = 0; x < cw; ++x) Put(out[x], 128);
        continue;
      }
      for (int x = 0; x < cw; ++x) {
        const int x1 = std::min(2 * x + 1, w - 1);
        const int sum = rows[0][2 * x * 3 + c] + rows[0][x1 * 3 + c] + rows[1][2 * x * 3 + c] +
                        rows[1][x1 * 3 + c];
        Put(out[x], static_cast<std::uint8_t>((sum + 2) / 4));
      }
    }
  }
}

template <typename T>
bool Decode(FileSource& source, const Target<T>& t, Scratch& s, ErrorManager& err) {
  return WithHeader(source, err, [&](jpeg_decompress_struct& cinfo) {
    if (IsYcc420(cinfo))
      DecodeRaw(cinfo, t, s);
    else
      DecodeRows(cinfo, t, s);
    jpeg_finish_decompress(&cinfo);
  });
}

// A face of another size than the cube's, decoded on its own first.
struct LooseFace {
  LooseFace(int w, int h) : width(w), height(h) {
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    stride[0] = w;
    stride[1] = stride[2] = cw;
    data[0].assign(static_cast<std::size_t>(stride[0]) * h, 0);
    data[1].assign(static_cast<std::size_t>(stride[1]) * ch, 0);
    data[2].assign(data[1].size(), 0);
  }
  Target<std::uint8_t> target() {
    return {{data[0].data(), data[1].data(), data[2].data()},
            {stride[0], stride[1], stride[2]},
            width,
            height};
  }
  int width, height;
  std::ptrdiff_t stride[3];
  std::vector<std::uint8_t> data[3];
};

// Resamples one plane of a loose face onto a cube plane, four-point cubic,
// edges clamped.
void ResamplePlane(const LooseFace& from, int c, const Plane& to) {
  const int w = c == kLuma ? from.width : (from.width + 1) / 2;
  const int h = c == kLuma ? from.height : (from.height + 1) / 2;
  const float sx = (c == kLuma ? from.width : from.width * 0.5f) / to.extent;
  const float sy = (c == kLuma ? from.height : from.height * 0.5f) / to.extent;
  for (int y = 0; y < to.size; ++y) {
    const float py = std::clamp((y + 0.5f) * sy - 0.5f, 0.0f, h - 1.0f);
    const float fy = std::floor(py);
    float wy[4];
    LagrangeWeights(py - fy, wy);
    Sample* out = to.row(y);
    for (int x = 0; x < to.size; ++x) {
      const float px = std::clamp((x + 0.5f) * sx - 0.5f, 0.0f, w - 1.0f);
      const float fx = std::floor(px);
      float wx[4];
      LagrangeWeights(px - fx, wx);
      float sum = 0.0f;
      for (int j = 0; j < 4; ++j) {
        const int row = std::clamp(static_cast<int>(fy) - 1 + j, 0, h - 1);
        const std::uint8_t* in = from.data[c].data() + row * from.stride[c];
        float acc = 0.0f;
        for (int i = 0; i < 4; ++i)
          acc += wx[i] * in[std::clamp(static_cast<int>(fx) - 1 + i, 0, w - 1)];
        sum += wy[j] * acc;
      }
      out[x] = ToStored(sum * kSampleScale);
    }
  }
}

}  // namespace

std::string DecodeFace(const FaceFile& file, Cube& cube, Face face, std::string& warning) {
  ErrorManager err;
  InitErrors(err);
  Scratch scratch(file.width);
  FileSource source = SourceOf(file.file.get(), scratch.input);
  bool ok;
  if (file.width == cube.faceSize() && file.height == cube.faceSize()) {
    const Plane* p[3] = {&cube.plane(face, kLuma), &cube.plane(face, kCb), &cube.plane(face, kCr)};
    const Target<Sample> t{{p[0]->origin, p[1]->origin, p[2]->origin},
                           {p[0]->stride, p[1]->stride, p[2]->stride},
                           file.width,
                           file.height};
    ok = Decode(source, t, scratch, err);
  } else {
    LooseFace loose(file.width, file.height);
    ok = Decode(source, loose.target(), scratch, err);
    if (ok) {
      for (int c = 0; c < 3; ++c) ResamplePlane(loose, c, cube.plane(face, c));
    }
  }
  warning = err.warning;
  return ok ? std::string() : std::string(err.message);
}

}  // namespace cube2sphere

// JPEG in and out through libjpeg's API, in the JPEG's own Y'CbCr planes so
// that no colour conversion or chroma resampling happens on the way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cube.h"

namespace cube2sphere {

// A face file, open, with the size from its header. `error` is empty when
// the file could be opened and its header parsed. The file is read a piece
// at a time when it is decoded, never whole into memory.
struct FaceFile {
  struct Close {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Close> file;
  int width = 0;
  int height = 0;
  std::string error;
};

FaceFile ReadFaceFile(const std::filesystem::path& path);

// Decodes `file` into `face` of `cube`, resampled when its size is not the
// cube's. Returns an error text, empty on success; `warning` receives the
// decoder's first complaint about data it could still decode.
// REQUIRES: file.error is empty; DecodeFace has not been called on it yet.
std::string DecodeFace(const FaceFile& file, Cube& cube, Face face, std::string& warning);

// The XMP packet that marks an image as a full 360° equirectangular panorama.
std::string PanoramaXmp(int width, int height);

// Chroma resolution of the output: half across and down (4:2:0), or full (4:4:4).
enum class Sampling { k420, k444 };

// Streams a JPEG to a file one band at a time. A band is 16 luma rows and 8
// (4:2:0) or 16 (4:4:4) rows of each chroma plane; rows must be padded to
// lumaStride() and chromaStride() samples by repeating the last sample, and
// the last band to its full height by repeating the last row.
class SphereWriter {
 public:
  SphereWriter();
  ~SphereWriter();
  SphereWriter(const SphereWriter&) = delete;
  SphereWriter& operator=(const SphereWriter&) = delete;

  // Creates the file and writes the headers. Returns an error text, empty on success.
  std::string Open(const std::filesystem::path& path, int width, int height, int quality,
                   Sampling sampling = Sampling::k420);
  std::string WriteBand(std::uint8_t* const* luma, std::uint8_t* const* cb,
                        std::uint8_t* const* cr);
  // Completes and closes the file.
  std::string Finish();
  // Gives up on the file and removes it.
  void Abandon();

  static int LumaStride(int width) { return (width + 15) / 16 * 16; }
  static int ChromaStride(int width, Sampling sampling = Sampling::k420) {
    return sampling == Sampling::k444 ? LumaStride(width) : ((width + 1) / 2 + 7) / 8 * 8;
  }
  static int ChromaRows(Sampling sampling) { return sampling == Sampling::k444 ? 16 : 8; }

  struct State;  // libjpeg's objects, in the source file

 private:
  std::unique_ptr<State> state_;
};

// Opens a file by a path that may hold any characters the system allows.
std::FILE* OpenFile(const std::filesystem::path& path, bool write);

}  // namespace cube2sphere

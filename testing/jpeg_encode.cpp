/*
 * Compresses RGB rows into memory with libjpeg. Defaults come first, since they would overwrite
 * the quality, restart and scan settings made after them; then the rows are fed one by one and the
 * result is copied into a string.
 */
#include "testing/jpeg_encode.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace panofetch::testing {

std::string EncodeRgbJpeg(const std::vector<unsigned char>& rgb, int width, int height,
                          const JpegEncoding& encoding) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // Set before the compressor is created, because creation already reports its errors through it.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* data = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &data, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);  // YCbCr with 2x2 luma sampling: 4:2:0
  jpeg_set_quality(&cinfo, encoding.quality, TRUE);
  cinfo.restart_interval = encoding.restartInterval;
  std::vector<jpeg_scan_info> scans;
  if (encoding.scanPerCoefficient) {
    scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int component = 0; component < 3; ++component) {
      // A progressive AC scan may hold only one component. With the DC scan this makes 1 + 3 * 63
      // = 190.
      for (int k = 1; k < 64; ++k) scans.push_back({1, {component, 0, 0, 0}, k, k, 0, 0});
    }
    // libjpeg is given a pointer into the vector, so `scans` must stay alive and unchanged during
    // compression.
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  } else if (encoding.progressive) {
    jpeg_simple_progression(&cinfo);
  }
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row[1] = {const_cast<unsigned char*>(&rgb[cinfo.next_scanline * stride])};
    jpeg_write_scanlines(&cinfo, row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  jpeg_destroy_compress(&cinfo);
  // The buffer from jpeg_mem_dest belongs to the caller; destroying the compressor does not free
  // it.
  std::free(data);
  return bytes;
}

}  // namespace panofetch::testing

/*
 * Renders the sphere in bands of kBandRows luma rows with their chroma rows, and hands them to a
 * sink in order from top to bottom. The calling thread and its workers claim bands from one
 * counter and render them into a ring of reused buffers; the sink runs on the calling thread
 * alone. One mutex guards the counters and ready flags, while pixels are written and read outside
 * it. A second entry point uses the same path to collect whole planes in memory.
 */
#include "render.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "jpeg_io.h"
#include "remap.h"

namespace cube2sphere {

namespace {

// The row pointers point into the struct's own vectors, so a copy would still point at the
// source's samples; the ring holds each buffer by unique_ptr.
struct BandBuffer {
  BandBuffer(int lumaStride, int chromaStride, int chromaRows)
      : luma(static_cast<std::size_t>(lumaStride) * kBandRows),
        cb(static_cast<std::size_t>(chromaStride) * chromaRows),
        cr(cb.size()) {
    for (int i = 0; i < kBandRows; ++i) lumaRows[i] = luma.data() + i * lumaStride;
    for (int i = 0; i < chromaRows; ++i) {
      cbRows[i] = cb.data() + i * chromaStride;
      crRows[i] = cr.data() + i * chromaStride;
    }
  }
  std::vector<std::uint8_t> luma, cb, cr;
  std::uint8_t* lumaRows[kBandRows];
  std::uint8_t* cbRows[kBandRows];
  std::uint8_t* crRows[kBandRows];
};

// Repeats the last real sample of each row to the stride, and the last real
// row down to the end of the band.
void PadRows(std::uint8_t* const* rows, int count, int real, int width, int stride) {
  // Needs 1 <= width <= stride: a negative difference would turn into a huge size.
  for (int i = 0; i < real; ++i) {
    std::memset(rows[i] + width, rows[i][width - 1], static_cast<std::size_t>(stride - width));
  }
  // With no real rows, row 0 stays as it is and is repeated; starting at 1 also keeps the source
  // index from becoming -1.
  for (int i = std::max(real, 1); i < count; ++i) {
    std::memcpy(rows[i], rows[real > 0 ? real - 1 : 0], static_cast<std::size_t>(stride));
  }
}

// Keeps a reference to the cube, which must outlive it. Render changes only the buffer it is
// given, so threads may call it at once with different buffers.
class Renderer {
 public:
  Renderer(const Cube& cube, int width, int height, Interp interp, Sampling sampling)
      : cube_(cube),
        interp_(interp),
        luma_(width, height, 1, cube.plane(Face::kFront, kLuma).extent),
        chroma_(width, height, sampling == Sampling::k444 ? 1 : 2,
                cube.plane(Face::kFront, kCb).extent),
        lumaStride_(SphereWriter::LumaStride(width)),
        chromaStride_(SphereWriter::ChromaStride(width, sampling)),
        chromaRows_(SphereWriter::ChromaRows(sampling)) {}

  int bands() const { return (luma_.height + kBandRows - 1) / kBandRows; }

  void Render(int index, BandBuffer& buffer) const {
    const int row0 = index * kBandRows;
    const int rows = std::min(kBandRows, luma_.height - row0);
    RemapLuma(cube_, luma_, interp_, row0, rows, buffer.lumaRows);
    PadRows(buffer.lumaRows, kBandRows, rows, luma_.width, lumaStride_);
    const int crow0 = index * chromaRows_;
    // Rounding may leave a last band without chroma rows; the clamp keeps the count from going
    // negative.
    const int crows = std::max(0, std::min(chromaRows_, chroma_.height - crow0));
    RemapChroma(cube_, chroma_, interp_, crow0, crows, buffer.cbRows, buffer.crRows);
    PadRows(buffer.cbRows, chromaRows_, crows, chroma_.width, chromaStride_);
    PadRows(buffer.crRows, chromaRows_, crows, chroma_.width, chromaStride_);
  }

  std::unique_ptr<BandBuffer> NewBuffer() const {
    return std::make_unique<BandBuffer>(lumaStride_, chromaStride_, chromaRows_);
  }

 private:
  const Cube& cube_;
  Interp interp_;
  SphereGrid luma_;
  SphereGrid chroma_;
  int lumaStride_;
  int chromaStride_;
  int chromaRows_;
};

}  // namespace

// Returns the sink's first error, or an empty string once all bands are delivered. A cube prepared
// for another kind of interpolation throws instead.
std::string RenderSphere(const Cube& cube, int width, int height, Interp interp, int threads,
                         const BandSink& sink, Sampling sampling) {
  if (cube.prefiltered() != NeedsPrefilter(interp)) {
    throw std::logic_error(cube.prefiltered() ? "the cube holds spline coefficients"
                                              : "the cube holds no spline coefficients");
  }
  const Renderer renderer(cube, width, height, interp, sampling);
  const int bands = renderer.bands();
  // Ring of band buffers: band b lives in slot b % slots, so at most `slots`
  // bands are rendered ahead of the sink.
  const int slots = 2 * threads + 2;
  std::vector<std::unique_ptr<BandBuffer>> ring;
  for (int i = 0; i < slots; ++i) ring.push_back(renderer.NewBuffer());

  std::mutex mutex;
  std::condition_variable changed;
  int nextClaim = 0;
  int consumed = 0;
  bool stop = false;
  std::vector<char> ready(static_cast<std::size_t>(bands), 0);
  // The second test protects slots still in use: with 4 threads there are 10 slots, and after 3
  // consumed bands the last claimable one is 12, in slot 2, which band 2 has left.
  auto claimable = [&] { return nextClaim < bands && nextClaim < consumed + slots; };
  // Renders one claimed band with the lock released, then marks it ready.
  auto renderClaimed = [&](std::unique_lock<std::mutex>& lock) {
    // Claimed under the lock, so no two threads get the same band.
    const int b = nextClaim++;
    lock.unlock();
    renderer.Render(b, *ring[b % slots]);
    lock.lock();
    ready[b] = 1;
    changed.notify_all();
  };

  std::vector<std::thread> workers;
  // Starts at 1 because the calling thread renders too; with one thread it does all the work.
  for (int t = 1; t < threads; ++t) {
    workers.emplace_back([&] {
      std::unique_lock lock(mutex);
      for (;;) {
        changed.wait(lock, [&] { return stop || nextClaim >= bands || claimable(); });
        if (stop || nextClaim >= bands) return;
        renderClaimed(lock);
      }
    });
  }

  std::string error;
  for (int b = 0; b < bands && error.empty(); ++b) {
    {
      std::unique_lock lock(mutex);
      while (!ready[b]) {
        // Here consumed equals b, so if nothing is claimable, band b is already with a worker,
        // whose notify ends the wait.
        if (claimable())
          renderClaimed(lock);
        else
          changed.wait(lock);
      }
    }
    // Read without the lock: the slot can't be claimed again until consumed is raised below.
    const BandBuffer& buffer = *ring[b % slots];
    error = sink(Band{b, buffer.lumaRows, buffer.cbRows, buffer.crRows});
    std::lock_guard lock(mutex);
    ++consumed;
    // Workers finish the band in hand, then leave.
    if (!error.empty()) stop = true;
    changed.notify_all();
  }
  // The workers use this function's locals by reference, so they must end before it returns.
  for (std::thread& w : workers) w.join();
  return error;
}

SpherePlanes RenderSpherePlanes(const Cube& cube, int width, int height, Interp interp, int threads,
                                Sampling sampling) {
  SpherePlanes out;
  out.width = width;
  out.height = height;
  const bool full = sampling == Sampling::k444;
  // Halves round up: a width of 5 gives 3 chroma columns.
  const int cw = full ? width : (width + 1) / 2, ch = full ? height : (height + 1) / 2;
  const int chromaRows = SphereWriter::ChromaRows(sampling);
  out.chromaWidth = cw;
  out.chromaHeight = ch;
  out.luma.resize(static_cast<std::size_t>(width) * height);
  out.cb.resize(static_cast<std::size_t>(cw) * ch);
  out.cr.resize(out.cb.size());
  // The result can be dropped because this sink always returns an empty string.
  RenderSphere(
      cube, width, height, interp, threads,
      [&](const Band& band) {
        for (int i = 0; i < kBandRows; ++i) {
          const int y = band.index * kBandRows + i;
          // Rows past the height are padding, as are columns past the width, which the copy length
          // leaves out.
          if (y < height)
            std::memcpy(&out.luma[static_cast<std::size_t>(y) * width], band.luma[i],
                        static_cast<std::size_t>(width));
        }
        for (int i = 0; i < chromaRows; ++i) {
          const int y = band.index * chromaRows + i;
          if (y >= ch) continue;
          std::memcpy(&out.cb[static_cast<std::size_t>(y) * cw], band.cb[i],
                      static_cast<std::size_t>(cw));
          std::memcpy(&out.cr[static_cast<std::size_t>(y) * cw], band.cr[i],
                      static_cast<std::size_t>(cw));
        }
        return std::string();
      },
      sampling);
  return out;
}

}  // namespace cube2sphere

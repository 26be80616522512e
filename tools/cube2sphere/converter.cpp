/*
 * Turns six cube face images into one sphere image and reports the outcome as an exit code and
 * messages. The command line is parsed into options, then the faces pass through shared cube
 * memory in stages: decode, borders, optional prefilter, render, write. Per-face work is spread
 * over threads, and each stage is joined before the next begins, because later stages read what
 * earlier ones left in neighbouring faces.
 */
#include "converter.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cube.h"
#include "jpeg_io.h"
#include "path_text.h"
#include "render.h"

namespace cube2sphere {

namespace {

int ThreadCount(int requested) {
  if (requested > 0) return requested;
  // hardware_concurrency may return 0 when the count is unknown; one thread is used then.
  return std::max(1u, std::thread::hardware_concurrency());
}

// Runs task(i) for i in [0, count) on up to `threads` threads.
template <typename Task>
void ParallelFor(int count, int threads, const Task& task) {
  std::atomic<int> next{0};
  auto loop = [&] {
    for (int i = next++; i < count; i = next++) task(i);
  };
  std::vector<std::thread> helpers;
  // The calling thread works too, so one helper fewer is started: 6 tasks on 8 threads make 5
  // helpers.
  for (int t = 1; t < std::min(threads, count); ++t) helpers.emplace_back(loop);
  loop();
  for (std::thread& h : helpers) h.join();
}

// Names a face in messages by its role and file name; the folder is left
// out, since the caller looks for the output file's name in what we print.
std::string FaceLabel(const Options& o, int f) {
  return std::string(kFaceNames[f]) + " face " + TextFromPath(o.faces[f].filename());
}

std::filesystem::path OutputPath(const Options& o) {
  if (!o.output.empty()) return o.output;
  return o.faces[0].parent_path() / kSphereFileName;
}

}  // namespace

int Convert(const Options& o, std::ostream& out, std::ostream& err) {
  const int threads = ThreadCount(o.threads);
  std::array<FaceFile, kFaceCount> files;
  int faceSize = 0;
  for (int f = 0; f < kFaceCount; ++f) {
    files[f] = ReadFaceFile(o.faces[f]);
    // The largest side of any readable face sets the cube's size: faces of 1000 x 1000 and 1200 x
    // 1100 give 1200.
    if (files[f].error.empty()) faceSize = std::max({faceSize, files[f].width, files[f].height});
  }
  if (faceSize == 0) {
    for (int f = 0; f < kFaceCount; ++f) {
      err << "cube2sphere: " << FaceLabel(o, f) << ": " << files[f].error << "\n";
    }
    err << "cube2sphere: none of the six faces could be read; no sphere image made\n";
    return kExitDone;
  }

  Cube cube(faceSize);
  // One slot per face lets the threads write without a lock, and the messages are printed
  // afterwards in face order.
  std::array<std::string, kFaceCount> errors, warnings;
  ParallelFor(kFaceCount, threads, [&](int f) {
    if (files[f].error.empty()) {
      errors[f] = DecodeFace(files[f], cube, static_cast<Face>(f), warnings[f]);
    } else {
      errors[f] = files[f].error;
    }
    // A failed face still needs samples, since its neighbours' borders are read from it.
    if (!errors[f].empty()) cube.FillGrey(static_cast<Face>(f));
    files[f].file.reset();
  });
  int decoded = 0;
  for (int f = 0; f < kFaceCount; ++f) {
    if (!errors[f].empty()) {
      err << "cube2sphere: warning: " << FaceLabel(o, f) << ": " << errors[f]
          << "; filled with grey\n";
    } else {
      ++decoded;
      if (!warnings[f].empty())
        err << "cube2sphere: warning: " << FaceLabel(o, f) << ": " << warnings[f] << "\n";
    }
  }
  // Reached when files were read but none decoded; nothing goes to `out`, which tells this from a
  // success with the same exit code.
  if (decoded == 0) {
    err << "cube2sphere: none of the six faces could be read; no sphere image made\n";
    return kExitDone;
  }
  ParallelFor(kFaceCount, threads, [&](int f) { cube.FillBorders(static_cast<Face>(f)); });
  // Prefiltering overwrites samples in place, so it must wait until every border has been taken
  // from the unfiltered ones.
  if (NeedsPrefilter(o.interp))
    ParallelFor(kFaceCount, threads, [&](int f) { cube.Prefilter(static_cast<Face>(f)); });

  const int width = o.width > 0 ? o.width : 4 * faceSize;
  // A face size of 1500 gives 6000 x 3000 by default; a width of 1 would halve to 0, hence the
  // minimum.
  const int height = std::max(1, width / 2);
  const std::filesystem::path path = OutputPath(o);
  SphereWriter writer;
  std::string error = writer.Open(path, width, height, o.quality, o.sampling);
  if (error.empty()) {
    error = RenderSphere(
        cube, width, height, o.interp, threads,
        [&](const Band& band) { return writer.WriteBand(band.luma, band.cb, band.cr); },
        o.sampling);
  }
  // Each step runs only if those before it left no error, so the first failure is the one
  // reported.
  if (error.empty()) error = writer.Finish();
  if (!error.empty()) {
    writer.Abandon();
    err << "cube2sphere: cannot write " << TextFromPath(path) << ": " << error << "\n";
    return kExitWriteFailed;
  }
  out << TextFromPath(path) << "\n";
  return kExitDone;
}

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const ParsedArgs parsed = ParseArgs(args, PathFromText);
  switch (parsed.outcome) {
    case ParseOutcome::kHelp:
      out << HelpText();
      return kExitDone;
    case ParseOutcome::kUsageError:
      err << "cube2sphere: " << parsed.error << "\n" << kUsage << "\n";
      return kExitUsage;
    case ParseOutcome::kRun:
      break;
  }
  try {
    // Exceptions become exit codes here, such as the bad_alloc that Cube throws when its memory
    // cannot be had.
    return Convert(parsed.options, out, err);
  } catch (const std::bad_alloc&) {
    err << "cube2sphere: out of memory\n";
    return kExitWriteFailed;
  } catch (const std::exception& e) {
    err << "cube2sphere: " << e.what() << "\n";
    return kExitWriteFailed;
  }
}

}  // namespace cube2sphere

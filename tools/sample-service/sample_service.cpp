/*
 * Draws a synthetic panorama as JPEG cube faces, builds one HTML page that lists the sub-scenes,
 * and answers requests for either from memory. The constructor does all the rendering and keys the
 * faces by the path that FacePathOf makes, the same function that later lookups go through.
 * Handling a request only reads what the constructor filled in. The request log stands apart from
 * this and has a mutex of its own.
 */
#include "sample_service.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "testing/jpeg_encode.h"

namespace panofetch::sample {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr char kLetters[] = {'b', 'd', 'f', 'l', 'r', 'u'};

struct Rgb {
  double r, g, b;
};

// The direction (x right, y up, z front) through (u, v) of a face, v growing
// downwards in the image: the way the service cuts its cube.
void Direction(char letter, double u, double v, double& x, double& y, double& z) {
  switch (letter) {
    case 'f':
      x = u, y = -v, z = 1;
      break;
    case 'r':
      x = 1, y = -v, z = -u;
      break;
    case 'b':
      x = -u, y = -v, z = -1;
      break;
    case 'l':
      x = -1, y = -v, z = u;
      break;
    case 'u':
      x = u, y = 1, z = v;
      break;
    default:
      x = u, y = -1, z = -v;
      break;  // 'd'
  }
}

// A panorama with a horizon, a sky, a floor, coloured pillars every 45° of
// yaw and a 15° grid, tinted by `hue` so that the sub-scenes differ.
Rgb Panorama(double x, double y, double z, double hue) {
  // Yaw is 0 at the front and grows to the right (x = 1, z = 0 gives 90); hypot is never negative,
  // so pitch stays within -90 to 90.
  const double yaw = std::atan2(x, z) * 180 / kPi;
  const double pitch = std::atan2(y, std::hypot(x, z)) * 180 / kPi;
  Rgb c;
  if (pitch > 0) {
    const double t = pitch / 90;
    // From (210, 230, 235) at the horizon, where t is near 0, to (110, 160, 235) straight up.
    c = {110 + 100 * (1 - t), 160 + 70 * (1 - t), 235};
  } else {
    const double t = -pitch / 90;
    c = {120 - 50 * t + 40 * hue, 100 - 30 * t, 70 + 60 * hue};
  }
  // Adding 360 keeps the fmod argument positive for yaws down to -180. The remainder is 0 at yaw
  // 22.5, so a pillar spans 22.5 to 28.5 and the next begins at 67.5.
  const double pillar = std::fmod(yaw + 360 + 22.5, 45.0);
  if (std::abs(pitch) < 25 && pillar < 6) {
    const double k = (yaw + 180) / 360;
    c = {255 * k, 255 * (1 - k), 128 + 127 * hue};
  }
  // The 0.4 centres each 0.8° line on its multiple of 15: yaw 14.6 gives remainder 0 and 15.4
  // gives 0.8, where the line ends.
  const double gy = std::fmod(std::abs(yaw) + 0.4, 15.0),
               gp = std::fmod(std::abs(pitch) + 0.4, 15.0);
  // Comes last, so that the grid darkens the pillars as well as the sky and floor.
  if (gy < 0.8 || gp < 0.8) c = {c.r * 0.55, c.g * 0.55, c.b * 0.55};
  return c;
}

std::string RenderFace(char letter, int size, double hue) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(size) * size * 3);
  for (int j = 0; j < size; ++j) {
    for (int i = 0; i < size; ++i) {
      double x, y, z;
      // The half pixel samples pixel centres: at size 512 the first is -0.998 and the last 0.998,
      // so neither edge is favoured.
      Direction(letter, 2 * (i + 0.5) / size - 1, 2 * (j + 0.5) / size - 1, x, y, z);
      const Rgb c = Panorama(x, y, z, hue);
      unsigned char* p = &rgb[(static_cast<std::size_t>(j) * size + i) * 3];
      p[0] = static_cast<unsigned char>(std::clamp(c.r, 0.0, 255.0));
      p[1] = static_cast<unsigned char>(std::clamp(c.g, 0.0, 255.0));
      p[2] = static_cast<unsigned char>(std::clamp(c.b, 0.0, 255.0));
    }
  }
  return testing::EncodeRgbJpeg(rgb, size, size, {88});
}

// The face path on the image hosts: the preview path with "thumb.jpg"
// replaced by letter + "/l1_" + letter + "_1_1.jpg".
std::string FacePathOf(const SampleSubScene& s, char letter) {
  std::string path = "/" + s.preview;
  // "panos/1001/thumb.jpg" with 'f' becomes "/panos/1001/f/l1_f_1_1.jpg". A preview without
  // "thumb.jpg" makes replace throw std::out_of_range.
  path.replace(path.find("thumb.jpg"), 9, std::string(1, letter) + "/l1_" + letter + "_1_1.jpg");
  return path;
}

testing::HttpReply NotFound() {
  testing::HttpReply reply;
  reply.status = 404;
  reply.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  reply.body = "<html><body><h1>404 Not Found</h1></body></html>";
  return reply;
}

}  // namespace

SampleService::SampleService(int faceSize) {
  subScenes_ = {{"大厅", "panos/1001/thumb.jpg"},
                {"花园", "panos/1002/thumb.jpg"},
                {"Roof terrace", "panos/1003/thumb.jpg"}};
  std::string son;
  for (std::size_t i = 0; i < subScenes_.size(); ++i) {
    const SampleSubScene& s = subScenes_[i];
    // Name and preview go into the JSON unescaped, so they must hold no quote or backslash.
    son += std::string(i ? "," : "") + "{\"name\":\"" + s.name + "\",\"groupid\":1,\"sceneid\":\"" +
           std::to_string(1001 + i) + "\",\"pano2sceneid\":\"p" + std::to_string(i + 1) +
           "\",\"preview\":\"" + s.preview + "\",\"hide\":0}";
    for (char letter : kLetters) {
      // The hue is 0, 0.5 and 1 for the three sub-scenes.
      faces_[FacePathOf(s, letter)] = RenderFace(letter, faceSize, static_cast<double>(i) / 2);
    }
  }
  page_ =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>样板间</title></head>\n"
      "<body><div id=\"pano\"></div>\n<script>\nvar sceneData={groups:[{\"id\":1}],jsonList:"
      "[{\"id\":1,\"name\":\"样板间\",\"son\":[" +
      son + "]}]};\n</script>\n</body></html>\n";
}

// Throws std::out_of_range for an index or a letter that has no face.
const std::string& SampleService::Face(std::size_t index, char letter) const {
  return faces_.at(FacePathOf(subScenes_.at(index), letter));
}

testing::HttpReply SampleService::Handle(const testing::HttpRequest& request) const {
  // Drops a port; without a colon, find gives npos and the whole host stays.
  const std::string host = request.host.substr(0, request.host.find(':'));
  if ((host == kViewerHost || host == kIdnViewerHost) && request.path == kScenePath) {
    testing::HttpReply reply;
    reply.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    reply.body = page_;
    reply.gzip = request.headers.count("accept-encoding") != 0;
    return reply;
  }
  if (host != kImageHost && host != kBackupImageHost) return NotFound();
  // Has to come before the lookup, because the map does hold this face and the backup host serves
  // it from there.
  if (host == kImageHost && request.path == FacePathOf(subScenes_[1], 'r')) return NotFound();
  auto face = faces_.find(request.path);
  if (face == faces_.end()) return NotFound();
  testing::HttpReply reply;
  reply.headers.emplace_back("Content-Type", "image/jpeg");
  reply.body = face->second;
  return reply;
}

// In append mode each write lands at the file's current end, so a file emptied meanwhile is filled
// from its start again.
RequestLog::RequestLog(const std::string& path) : file_(path, std::ios::app | std::ios::binary) {}

void RequestLog::Write(const testing::HttpRequest& request) {
  const std::string line = RequestLogLine(request) + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  // Flushed under the lock, so that lines don't mix and a reader finds the line once Write has
  // returned.
  file_ << line << std::flush;
}

std::string RequestLogLine(const testing::HttpRequest& request) {
  std::string names;
  // HttpRequest keeps header names in lower case.
  for (const auto& [name, lower] : {std::pair{"Proxy-Authorization", "proxy-authorization"},
                                    std::pair{"Authorization", "authorization"}}) {
    if (request.headers.count(lower) == 0) continue;
    // Appended piece by piece: GCC 12 sees a false overlap in "," + name at -O3.
    if (!names.empty()) names += ',';
    names += name;
  }
  // The "-" keeps an empty field from shifting the ones after it.
  return request.method + " " + request.target + " " + (request.host.empty() ? "-" : request.host) +
         " " + (names.empty() ? "-" : names);
}

}  // namespace panofetch::sample

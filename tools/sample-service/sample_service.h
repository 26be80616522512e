// The bundled sample panorama service: one scene page with three sub-scenes,
// their cube faces on a primary and a backup image host, all served from
// memory on loopback. It stands in for the real service in the demo and in
// the end-to-end tests, reached as an HTTP proxy for its made-up host names.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testing/http_server.h"

namespace panofetch::sample {

inline constexpr char kViewerHost[] = "viewer.pano.example";
inline constexpr char kImageHost[] = "img.pano.example";
inline constexpr char kBackupImageHost[] = "img-backup.pano.example";
inline constexpr char kScenePath[] = "/view/sample.html";

struct SampleSubScene {
  std::string name;
  std::string preview;  // path on the image hosts, without a leading slash
};

class SampleService {
 public:
  // Renders every face at `faceSize` pixels square.
  explicit SampleService(int faceSize = 512);

  const std::vector<SampleSubScene>& subScenes() const { return subScenes_; }
  const std::string& page() const { return page_; }
  // The JPEG of face `letter` of sub-scene `index` (from 0).
  const std::string& Face(std::size_t index, char letter) const;

  // Answers one request; unknown hosts and paths get a 404 page. The primary
  // host serves an error page in place of one face of the second sub-scene,
  // so that the backup host has something to do.
  testing::HttpReply Handle(const testing::HttpRequest& request) const;

 private:
  std::vector<SampleSubScene> subScenes_;
  std::string page_;
  std::map<std::string, std::string> faces_;  // by path on the image hosts
};

}  // namespace panofetch::sample

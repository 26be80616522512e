// The bundled sample panorama service: one scene page with three sub-scenes,
// their cube faces on a primary and a backup image host, all served from
// memory on loopback. It stands in for the real service in the demo and in
// the end-to-end tests, reached as an HTTP proxy for its made-up host names.
#pragma once

#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/http_server.h"

namespace panofetch::sample {

inline constexpr char kViewerHost[] = "viewer.pano.example";
inline constexpr char kImageHost[] = "img.pano.example";
inline constexpr char kBackupImageHost[] = "img-backup.pano.example";
// 例子.测试 in its ASCII form, where the scene page is served too: a host name
// beyond ASCII for the end-to-end tests, reached through a hosts file.
inline constexpr char kIdnViewerHost[] = "xn--fsqu00a.xn--0zwm56d";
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

// A record of the requests that reached the service, a line each, as they
// come in: the method, the target as sent, the Host header, and which of the
// headers Proxy-Authorization and Authorization the request carried, by name
// only ("-" for neither), so that a test can show that a proxy's credentials
// never got this far without the log holding them:
//
//   GET http://img.pano.example/panos/1002/r/l1_r_1_1.jpg img.pano.example -
//   GET /view/sample.html viewer.pano.example Proxy-Authorization,Authorization
//
// Requests that came through the TLS front's tunnel have a path as target.
class RequestLog {
 public:
  // Appends to the file at `path`, which may be emptied while the log writes.
  explicit RequestLog(const std::string& path);
  bool opened() const { return file_.is_open(); }
  void Write(const testing::HttpRequest& request);

 private:
  std::mutex mutex_;
  std::ofstream file_;
};

// The line that RequestLog writes for `request`, without its newline.
std::string RequestLogLine(const testing::HttpRequest& request);

}  // namespace panofetch::sample

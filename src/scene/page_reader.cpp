#include "scene/page_reader.h"

namespace panofetch {

std::optional<std::string_view> CutSceneList(std::string_view) { return std::nullopt; }

std::vector<Scene> DecodeSceneList(std::string_view) { return {}; }

Result<std::vector<Scene>> getAllScene(HttpClient& http, const std::string& url) {
  Result<HttpResponse> page = http.Get(url);
  if (page.error.failed()) return {{}, page.error};
  std::optional<std::string_view> json = CutSceneList(page.value.body);
  if (!json) return {};
  return {DecodeSceneList(*json), {}};
}

}  // namespace panofetch

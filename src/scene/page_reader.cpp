#include "scene/page_reader.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <limits>

#include "scene/json_text.h"

namespace panofetch {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kStartMarker = "}],jsonList:";
constexpr std::string_view kEndMarker = "}]}]};";
constexpr int kMaxNesting = 10000;

// Folds a key for the loose comparison: ASCII letters to lower case, and the
// two non-ASCII letters whose simple case folding is an ASCII letter (KELVIN
// SIGN to k, LONG S to s).
std::string Fold(std::string_view key) {
  std::string folded;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (key.substr(i, 3) == "\xE2\x84\xAA") {
      folded += 'k';
      i += 2;
    } else if (key.substr(i, 2) == "\xC5\xBF") {
      folded += 's';
      i += 1;
    } else {
      folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return folded;
}

// Which of `names` a key means: an exact match first, else a loose one; -1 when none.
template <std::size_t N>
int FieldIndex(const std::string& key, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (key == names[i]) return static_cast<int>(i);
  }
  const std::string folded = Fold(key);
  for (std::size_t i = 0; i < N; ++i) {
    if (folded == names[i]) return static_cast<int>(i);
  }
  return -1;
}

// Values of the wrong kind leave the field at its empty value.
std::int64_t Int64Of(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() <=
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  return 0;
}

std::string TextOf(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

SubScene DecodeSubScene(const Json& v) {
  SubScene s;
  if (!v.is_object()) return s;
  static constexpr std::array<std::string_view, 6> kNames = {"name",         "groupid", "sceneid",
                                                             "pano2sceneid", "preview", "hide"};
  for (const auto& [key, value] : v.items()) {
    switch (FieldIndex(key, kNames)) {
      case 0:
        s.Name = TextOf(value);
        break;
      case 1:
        s.Groupid = Int64Of(value);
        break;
      case 2:
        s.Sceneid = TextOf(value);
        break;
      case 3:
        s.Pano2Sceneid = TextOf(value);
        break;
      case 4:
        s.Preview = TextOf(value);
        break;
      case 5:
        s.Hide = Int64Of(value);
        break;
      default:
        break;
    }
  }
  return s;
}

Scene DecodeScene(const Json& v) {
  Scene scene;
  if (!v.is_object()) return scene;
  static constexpr std::array<std::string_view, 3> kNames = {"id", "name", "son"};
  for (const auto& [key, value] : v.items()) {
    switch (FieldIndex(key, kNames)) {
      case 0:
        scene.Id = Int64Of(value);
        break;
      case 1:
        scene.Name = TextOf(value);
        break;
      case 2:
        scene.Son.clear();
        if (value.is_array()) {
          for (const Json& element : value) scene.Son.push_back(DecodeSubScene(element));
        }
        break;
      default:
        break;
    }
  }
  return scene;
}

}  // namespace

std::optional<std::string_view> CutSceneList(std::string_view page) {
  const std::size_t jsonStartIndex = page.find(kStartMarker);
  if (jsonStartIndex == std::string_view::npos) return std::nullopt;
  // Searching from the start marker's colon on keeps an end marker that stands
  // before the start marker out of reach.
  const std::string_view jsonStart = page.substr(jsonStartIndex + kStartMarker.size() - 1);
  const std::size_t jsonEndIndex = jsonStart.find(kEndMarker);
  if (jsonEndIndex == std::string_view::npos) return std::nullopt;
  // From the byte after the start marker through the first four bytes ("}]}]")
  // of the end marker.
  return page.substr(jsonStartIndex + kStartMarker.size(), jsonEndIndex + 3);
}

std::vector<Scene> DecodeSceneList(std::string_view json) {
  bool tooDeep = false;
  const std::string mended = MendJsonText(json, kMaxNesting, tooDeep);
  if (tooDeep) return {};
  const Json root = Json::parse(mended, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_array()) return {};
  std::vector<Scene> scenes;
  scenes.reserve(root.size());
  for (const Json& element : root) scenes.push_back(DecodeScene(element));
  return scenes;
}

Result<std::vector<Scene>> getAllScene(HttpClient& http, const std::string& url) {
  Result<HttpResponse> page = http.Get(url);
  if (page.error.failed()) return {{}, page.error};
  const std::optional<std::string_view> json = CutSceneList(page.value.body);
  if (!json) return {};
  return {DecodeSceneList(*json), {}};
}

}  // namespace panofetch

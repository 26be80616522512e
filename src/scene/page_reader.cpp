#include "scene/page_reader.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "scene/json_text.h"

namespace panofetch {
namespace {

// A JSON value as the scene list needs it: the kinds that the fields tell
// apart, and every key of an object in document order, repeated keys
// included (the JSON library's own objects keep one value per key).
struct JsonNode {
  enum class Kind { kNull, kBool, kInteger, kOtherNumber, kText, kList, kObject };
  Kind kind = Kind::kNull;
  std::int64_t integer = 0;
  std::string text;
  std::string key;                 // of a member of an object
  std::vector<JsonNode> children;  // the elements of a list, the members of an object
};

// Builds a JsonNode tree from the JSON library's parse events. The tree is
// used only when the whole text turned out to be well formed.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  JsonNode root;

  bool null() override { return Add({}) != nullptr; }
  bool boolean(bool) override { return Add(Leaf(JsonNode::Kind::kBool)) != nullptr; }
  bool number_integer(number_integer_t value) override {
    JsonNode node = Leaf(JsonNode::Kind::kInteger);
    node.integer = value;
    return Add(std::move(node)) != nullptr;
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return Add(Leaf(JsonNode::Kind::kOtherNumber)) != nullptr;
    }
    return number_integer(static_cast<number_integer_t>(value));
  }
  bool number_float(number_float_t, const string_t&) override {
    return Add(Leaf(JsonNode::Kind::kOtherNumber)) != nullptr;
  }
  bool string(string_t& value) override {
    JsonNode node = Leaf(JsonNode::Kind::kText);
    node.text = std::move(value);
    return Add(std::move(node)) != nullptr;
  }
  bool binary(binary_t&) override { return false; }  // not in JSON text
  bool start_object(std::size_t) override { return Open(JsonNode::Kind::kObject); }
  bool key(string_t& name) override {
    key_ = std::move(name);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(JsonNode::Kind::kList); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  static JsonNode Leaf(JsonNode::Kind kind) {
    JsonNode node;
    node.kind = kind;
    return node;
  }

  // Puts `node` where the parse stands and returns where it now lies. A
  // node's address holds while it is open: its parent gets no other child
  // until it is closed.
  JsonNode* Add(JsonNode node) {
    if (open_.empty()) {
      root = std::move(node);
      return &root;
    }
    JsonNode& parent = *open_.back();
    if (parent.kind == JsonNode::Kind::kObject) node.key = std::move(key_);
    parent.children.push_back(std::move(node));
    return &parent.children.back();
  }

  bool Open(JsonNode::Kind kind) {
    open_.push_back(Add(Leaf(kind)));
    return true;
  }

  bool Close() {
    open_.pop_back();
    return true;
  }

  std::vector<JsonNode*> open_;
  std::string key_;
};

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
std::int64_t Int64Of(const JsonNode& v) {
  return v.kind == JsonNode::Kind::kInteger ? v.integer : 0;
}

std::string TextOf(const JsonNode& v) {
  return v.kind == JsonNode::Kind::kText ? v.text : std::string();
}

// Each key sets its field in document order, so of several keys that match
// one field the last one counts.
SubScene DecodeSubScene(const JsonNode& v) {
  SubScene s;
  if (v.kind != JsonNode::Kind::kObject) return s;
  static constexpr std::array<std::string_view, 6> kNames = {"name",         "groupid", "sceneid",
                                                             "pano2sceneid", "preview", "hide"};
  for (const JsonNode& value : v.children) {
    switch (FieldIndex(value.key, kNames)) {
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

Scene DecodeScene(const JsonNode& v) {
  Scene scene;
  if (v.kind != JsonNode::Kind::kObject) return scene;
  static constexpr std::array<std::string_view, 3> kNames = {"id", "name", "son"};
  for (const JsonNode& value : v.children) {
    switch (FieldIndex(value.key, kNames)) {
      case 0:
        scene.Id = Int64Of(value);
        break;
      case 1:
        scene.Name = TextOf(value);
        break;
      case 2:
        scene.Son.clear();
        if (value.kind == JsonNode::Kind::kList) {
          for (const JsonNode& element : value.children) {
            scene.Son.push_back(DecodeSubScene(element));
          }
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
  // The JSON library passes over a byte-order mark at the start; JSON text
  // has none, and here it would follow the start marker.
  if (json.starts_with("\xEF\xBB\xBF")) return {};
  // A NUL is neither white space nor allowed inside a text, so it makes the
  // text malformed wherever it stands; the JSON library would instead take it
  // for the end of its input and accept whatever came before.
  if (json.find('\0') != std::string_view::npos) return {};
  bool tooDeep = false;
  const std::string mended = MendJsonText(json, kMaxNesting, tooDeep);
  if (tooDeep) return {};
  TreeBuilder tree;
  if (!nlohmann::json::sax_parse(mended, &tree) || tree.root.kind != JsonNode::Kind::kList) {
    return {};
  }
  std::vector<Scene> scenes;
  scenes.reserve(tree.root.children.size());
  for (const JsonNode& element : tree.root.children) scenes.push_back(DecodeScene(element));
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

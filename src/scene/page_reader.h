// Reads a scene page: fetches it, cuts out the scene list and decodes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http.h"
#include "platform/error.h"
#include "scene/records.h"

namespace panofetch {

// The JSON text of the scene list inside a page: from the first byte after the
// first "}],jsonList:" up to and including the first "}]}]" of the first
// "}]}]};" behind it. nullopt when either marker is missing.
std::optional<std::string_view> CutSceneList(std::string_view page);

// Decodes the scene list. Never fails: a text that is not one well-formed JSON
// value, or not a list, gives the empty list; fields of the wrong kind stay
// empty while the rest is decoded.
std::vector<Scene> DecodeSceneList(std::string_view json);

// Fetches the page at `url` and returns its scenes (empty when the page holds
// no scene list). A failed request or body read is returned as the error; the
// caller stops the program on it.
Result<std::vector<Scene>> getAllScene(HttpClient& http, const std::string& url);

}  // namespace panofetch

// Mends the things in a JSON text that the JSON library rejects but a scene
// list may carry and the program accepts: byte sequences that are not UTF-8
// and \u escapes of unpaired surrogates, which become U+FFFD, and numbers out
// of the library's range, which become 0.0 (every number that is not an
// integer of the signed 64-bit range does, since none of them can fill a
// field). Nothing else is changed, so a text that was malformed stays
// malformed.
#pragma once

#include <string>
#include <string_view>

namespace panofetch {

// The mended text, or "" with `tooDeep` set when lists and objects nest deeper
// than `maxDepth` (such a text is refused as malformed).
std::string MendJsonText(std::string_view text, int maxDepth, bool& tooDeep);

}  // namespace panofetch

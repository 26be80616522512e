// Mends the two things in a JSON text that the JSON library rejects but a
// scene list may carry and the program accepts: byte sequences that are not
// UTF-8, and \u escapes of unpaired surrogates. Both become U+FFFD. Nothing
// else is changed, so a text that was malformed stays malformed.
#pragma once

#include <string>
#include <string_view>

namespace panofetch {

// The mended text, or "" with `tooDeep` set when lists and objects nest deeper
// than `maxDepth` (such a text is refused as malformed).
std::string MendJsonText(std::string_view text, int maxDepth, bool& tooDeep);

}  // namespace panofetch

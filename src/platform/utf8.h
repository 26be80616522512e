// Decoding UTF-8 text one character at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace panofetch {

// The length (1 to 4) of the well-formed UTF-8 sequence at the start of
// `text`, its value in `codePoint`; 0 when `text` is empty or does not start
// with one. Over-long forms, surrogates and values past U+10FFFF are not well
// formed.
std::size_t Utf8Sequence(std::string_view text, char32_t& codePoint);

}  // namespace panofetch

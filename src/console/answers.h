// The console answers: one word of a line, and the export choice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace panofetch {

// The first word of an answer line, or nullopt when the line holds none.
std::optional<std::string> FirstWord(std::string_view line);

// The integer at the start of `word`, or nullopt when none can be read.
std::optional<std::int64_t> ParseChoice(std::string_view word);

}  // namespace panofetch

#include "console/answers.h"

namespace panofetch {

std::optional<std::string> FirstWord(std::string_view) { return std::nullopt; }
std::optional<std::int64_t> ParseChoice(std::string_view) { return std::nullopt; }

}  // namespace panofetch

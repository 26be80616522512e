/*
 * Makes the console decisions that need no system call: plain values go in, and a verdict or a new
 * input mode comes out.
 */
#include "platform/console.h"

namespace panofetch {

bool OwnsConsoleAlone(const ConsoleAttachment& attachment) {
  return attachment.processCount == 1 && attachment.firstProcess == attachment.self &&
         attachment.inputIsConsole && attachment.errorIsConsole;
}

bool EndsConsoleInput(std::string_view line) { return !line.empty() && line.front() == '\x1A'; }

ConsoleRead ClassifyConsoleRead(bool read, std::size_t count, bool aborted, bool interrupt) {
  if (read && count > 0) return ConsoleRead::kText;
  // Tested before the end of input is concluded, because an aborted read may bring no text either.
  if (aborted) return interrupt ? ConsoleRead::kInterrupted : ConsoleRead::kAgain;
  return ConsoleRead::kEndOfInput;
}

namespace {
constexpr std::uint32_t kQuickEdit = 0x0040;      // ENABLE_QUICK_EDIT_MODE
constexpr std::uint32_t kExtendedFlags = 0x0080;  // ENABLE_EXTENDED_FLAGS
}  // namespace

std::optional<std::uint32_t> WithoutQuickEdit(std::uint32_t mode) {
  if ((mode & kQuickEdit) == 0) return std::nullopt;
  // The extended flag goes in as the QuickEdit bit comes out: 0x0047 becomes 0x0087, with the
  // other bits kept.
  return (mode | kExtendedFlags) & ~kQuickEdit;
}

std::uint32_t RestoredInputMode(std::uint32_t saved) {
  return (saved & kQuickEdit) != 0 ? saved | kExtendedFlags : saved;
}

}  // namespace panofetch

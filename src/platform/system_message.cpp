/*
 * Turns a message template into plain text in one pass: InsertAt measures a placeholder, the loop
 * replaces or drops it, and TrimEnd cuts the tail once all is copied. Nothing is kept between
 * calls.
 */
#include "platform/system_message.h"

namespace panofetch {
namespace {

constexpr std::string_view kIdeographicFullStop = "\xE3\x80\x82";  // "。"

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the insert that `text` starts with ("%1", "%12", "%1!s!"),
// its number in `number`; 0 when it starts with none.
std::size_t InsertAt(std::string_view text, int& number) {
  // "%0" and a lone "%" count as no insert, so the caller copies them as text.
  if (text.size() < 2 || text[0] != '%' || !IsDigit(text[1]) || text[1] == '0') return 0;
  std::size_t end = 2;
  number = text[1] - '0';
  if (end < text.size() && IsDigit(text[end])) number = number * 10 + (text[end++] - '0');
  if (end < text.size() && text[end] == '!') {
    const std::size_t close = text.find('!', end + 1);
    // Without a closing '!' the mark stays text: "%1!s!" has length 5, "%1!" only 2.
    if (close != std::string_view::npos) end = close + 1;
  }
  return end;
}

// Drops the closing full stops, spaces and line breaks.
void TrimEnd(std::string& text) {
  // One ending goes per turn, so mixed ones such as ".\r\n" all go.
  for (;;) {
    if (!text.empty() &&
        (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
      text.pop_back();
    } else if (text.size() >= kIdeographicFullStop.size() &&
               std::string_view(text).substr(text.size() - kIdeographicFullStop.size()) ==
                   kIdeographicFullStop) {
      text.resize(text.size() - kIdeographicFullStop.size());
    } else {
      return;
    }
  }
}

}  // namespace

std::string TidySystemMessage(std::string_view message, std::string_view program) {
  std::string text;
  for (std::size_t i = 0; i < message.size();) {
    int number = 0;
    const std::size_t length = InsertAt(message.substr(i), number);
    if (length == 0) {
      text += message[i++];
      continue;
    }
    i += length;
    if (number == 1 && !program.empty()) {
      text += program;
    } else if (!text.empty() && text.back() == ' ') {
      // Only one neighbouring space goes, the one before first: "run %2 now" becomes "run now".
      text.pop_back();
    } else if (i < message.size() && message[i] == ' ') {
      ++i;
    }
  }
  TrimEnd(text);
  return text;
}

}  // namespace panofetch

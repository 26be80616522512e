// Sub-scene names as a hostile or careless scene page might hold them: what
// cmd.exe, the shell, the C runtime and the file system could take for
// something other than one plain name. Every test of such names draws from
// this one table: the output layout, the folders, the export, the converter
// hand-off, the Windows command lines and the whole program.
#pragma once

#include <string>

#include "platform/host.h"

namespace panofetch::testing {

using std::string_literals::operator""s;

// What a name holds that some channel cannot carry as it is. A test that sends
// the name itself through such a channel leaves these rows out.
enum NameTrait : unsigned {
  kNulByte = 1u << 0,            // a NUL: no command line can hold it
  kUnpassableToBatch = 1u << 1,  // '"', CR, LF or NUL: cmd.exe cannot hand it to a batch script
  kPercent = 1u << 2,            // '%'
  kTooLongForAFileName = 1u << 3,
};

struct HostileName {
  std::string name;  // as the scene page gives it
  // The scene folder's name less its date stamp, "./output/" + this + date,
  // under POSIX and under Windows rules.
  std::string posixFolder;
  std::string windowsFolder;
  unsigned traits = 0;  // NameTrait bits

  bool Has(NameTrait trait) const { return (traits & trait) != 0; }
  // The folder less its date stamp under the rules of `host`.
  const std::string& FolderOn(HostKind host) const {
    return host == HostKind::kWindows ? windowsFolder : posixFolder;
  }
};

inline const HostileName kHostileNames[] = {
    // Plain text and white space.
    {"plain", "plain", "plain"},
    {"two words", "two words", "two words"},
    {" leading and trailing ", " leading and trailing ", " leading and trailing "},
    {"tab\there", "tab_here", "tab_here"},
    // What cmd.exe acts on outside quotes.
    {"amp&calc", "amp&calc", "amp&calc"},
    {"&& del /q *", "&& del _q *", "&& del _q _"},
    {"&& echo hit> hit.txt", "&& echo hit> hit.txt", "&& echo hit_ hit.txt"},
    {"pipe|more", "pipe|more", "pipe_more"},
    {"a<b>c 2>&1", "a<b>c 2>&1", "a_b_c 2_&1"},
    {"x & y | z > w", "x & y | z > w", "x & y _ z _ w"},
    {"amp&pipe|lt<gt>caret^", "amp&pipe|lt<gt>caret^", "amp&pipe_lt_gt_caret^"},
    {"caret^^^", "caret^^^", "caret^^^"},
    {"^&^|^<^>", "^&^|^<^>", "^&^_^_^_"},
    {"(paren)", "(paren)", "(paren)"},
    {") & (", ") & (", ") & ("},
    {"comma,semi;equals=", "comma,semi;equals=", "comma,semi;equals="},
    {"a b,c;d=e", "a b,c;d=e", "a b,c;d=e"},
    {"a b;c&d|e>f<g", "a b;c&d|e>f<g", "a b;c&d_e_f_g"},
    // What cmd.exe expands.
    {"percent%PATH%", "percent%PATH%", "percent%PATH%", kPercent},
    {"%%double%%", "%%double%%", "%%double%%", kPercent},
    {"%cd:~,%", "%cd:~,%", "%cd_~,%", kPercent},
    {"%~dp0%1%*", "%~dp0%1%*", "%~dp0%1%_", kPercent},
    {"%", "%", "%", kPercent},
    {"%PATH% !x! ^ ( )", "%PATH% !x! ^ ( )", "%PATH% !x! ^ ( )", kPercent},
    {"%PATH% %% !HOME! (paren)", "%PATH% %% !HOME! (paren)", "%PATH% %% !HOME! (paren)", kPercent},
    {"bang!USERNAME!", "bang!USERNAME!", "bang!USERNAME!"},
    // Quotes.
    {"quote\"inside", "quote\"inside", "quote_inside", kUnpassableToBatch},
    {"a\"&calc&\"", "a\"&calc&\"", "a_&calc&_", kUnpassableToBatch},
    {"quo\"te'", "quo\"te'", "quo_te'", kUnpassableToBatch},
    {"'\"\\", "'\"_", "'__", kUnpassableToBatch},
    {"q'\"*?[x]\\n%PATH%!^(", "q'\"*?[x]_n%PATH%!^(", "q'___[x]_n%PATH%!^(",
     kUnpassableToBatch | kPercent},
    // Line breaks and other control characters.
    {"line\r\nbreak", "line__break", "line__break", kUnpassableToBatch},
    {"x\ny", "x_y", "x_y", kUnpassableToBatch},
    {"return\rhere", "return_here", "return_here", kUnpassableToBatch},
    {"new\nline\r", "new_line_", "new_line_", kUnpassableToBatch},
    {"tab\tline\nend\x7f", "tab_line_end_", "tab_line_end_", kUnpassableToBatch},
    {"\t\n", "__", "__", kUnpassableToBatch},
    {"nul\0inside"s, "nul_inside", "nul_inside", kNulByte | kUnpassableToBatch},
    // Path separators and dots.
    {"back\\slash", "back_slash", "back_slash"},
    {"trailing\\", "trailing_", "trailing_"},
    {"\\\\", "__", "__"},
    {"../../escape", ".._.._escape", ".._.._escape"},
    {"../x", ".._x", ".._x"},
    {"..\\x", ".._x", ".._x"},
    {"a/b", "a_b", "a_b"},
    {"a\\b", "a_b", "a_b"},
    {"x/../..", "x_.._..", "x_.._.."},
    {"/abs", "_abs", "_abs"},
    {"..", "..", ".."},
    {".", ".", "."},
    {"", "", ""},
    {"...", "...", "..."},
    {". .", ". .", ". ."},
    {"trailing dots...", "trailing dots...", "trailing dots..."},
    {"a. ", "a. ", "a. "},
    // Drives, characters Windows forbids in names, device names.
    {"c:x", "c:x", "c_x"},
    {"c:\\x", "c:_x", "c__x"},
    {"<>:\"|?*", "<>:\"|?*", "_______", kUnpassableToBatch},
    {"*", "*", "_"},
    {"NUL", "NUL", "NUL"},  // the date stamp makes "NUL20261214", no device
    {"con", "con", "con"},
    {"aux.1", "aux.1", "_aux.1"},  // "aux.120261214" still opens the device
    {"CON.", "CON.", "_CON."},
    {"com1 .x", "com1 .x", "_com1 .x"},
    {"lpt9.txt", "lpt9.txt", "_lpt9.txt"},
    {"Console", "Console", "Console"},
    {"COM10", "COM10", "COM10"},
    // What the shell acts on, and options.
    {"$(touch pwned)", "$(touch pwned)", "$(touch pwned)"},
    {"`touch pwned`", "`touch pwned`", "`touch pwned`"},
    {"$(touch pwned) `id` ;", "$(touch pwned) `id` ;", "$(touch pwned) `id` ;"},
    {"$(touch pwned)`touch pwned`${HOME}", "$(touch pwned)`touch pwned`${HOME}",
     "$(touch pwned)`touch pwned`${HOME}"},
    {"a;touch pwned", "a;touch pwned", "a;touch pwned"},
    {"-rf", "-rf", "-rf"},
    {"-rf --help", "-rf --help", "-rf --help"},
    {"-o", "-o", "-o"},
    {"-n", "-n", "-n"},
    // Beyond ASCII.
    {"全景 ü ✓", "全景 ü ✓", "全景 ü ✓"},
    {"山🌄海", "山🌄海", "山🌄海"},
    // Longer than a file name may be: the file system refuses the folder.
    {std::string(300, 'n'), std::string(300, 'n'), std::string(300, 'n'), kTooLongForAFileName},
};

}  // namespace panofetch::testing

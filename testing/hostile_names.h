// Sub-scene names as a hostile or careless scene page might hold them: what
// cmd.exe, the shell, the C runtime and the file system could take for
// something other than one plain name. Tests of the layout, the converter
// hand-off and the whole program draw from this one table.
#pragma once

#include <string>

namespace panofetch::testing {

using std::string_literals::operator""s;

inline const std::string kHostileNames[] = {
    "plain",
    "two words",
    "tab\there",
    " leading and trailing ",
    "amp&calc",
    "&& del /q *",
    "&& echo hit> hit.txt",
    "pipe|more",
    "a<b>c 2>&1",
    "caret^^^",
    "^&^|^<^>",
    "(paren)",
    ") & (",
    "percent%PATH%",
    "%%double%%",
    "%cd:~,%",
    "%~dp0%1%*",
    "%",
    "bang!USERNAME!",
    "comma,semi;equals=",
    "a b,c;d=e",
    "quote\"inside",
    "a\"&calc&\"",
    "line\r\nbreak",
    "nul\0inside"s,
    "back\\slash",
    "trailing\\",
    "\\\\",
    "../../escape",
    "a/b",
    "..",
    ".",
    "",
    "$(touch pwned)",
    "`touch pwned`",
    "-rf",
    "NUL",
    "trailing dots...",
    "全景 ü ✓",
    "山🌄海",
};

}  // namespace panofetch::testing

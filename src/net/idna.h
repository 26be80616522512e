// Host names beyond ASCII in their ASCII form (IDNA), as a request looks them
// up and names them to a server, to a proxy and in a certificate.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace panofetch {

// The ASCII form of the host name `name`, which is well-formed UTF-8:
// "例子.测试" is "xn--fsqu00a.xn--0zwm56d", "BÜCHER.example" is
// "xn--bcher-kva.example". Each build converts by its system's own rules:
// - Linux: libidn2, IDNA 2008 with UTS #46's mapping, non-transitional
//   ("faß.de" is "xn--fa-hia.de"), whatever the locale;
// - Windows: Windows' own IdnToAscii, as Windows' own HTTP stacks convert,
//   by IDNA 2003 on Windows 7 and under Wine ("faß.de" is "fass.de"), by
//   IDNA 2008 with UTS #46's mapping from Windows 8 on; code points that
//   its Unicode leaves unassigned are refused.
// Fails where the rules refuse the name, with the converter's reason
// ("string start/ends with forbidden hyphen").
Result<std::string> IdnaToAscii(std::string_view name);

}  // namespace panofetch

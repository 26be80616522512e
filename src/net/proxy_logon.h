// How the user can answer a proxy that asks who they are: with the user's own
// logon, which needs no password (on Windows the Windows logon, through
// SSPI; on POSIX a Kerberos ticket, through GSS-API), or with a user name and
// password that the user gave. Which schemes each can answer depends on what
// the platform's libcurl has.
#pragma once

#include <string>

namespace panofetch {

struct ProxyLogons {
  unsigned long logonSchemes = 0;     // CURLAUTH_* bits that the logon answers; 0: none
  unsigned long passwordSchemes = 0;  // CURLAUTH_* bits that a given user name and password answer
  std::string logonName;              // how texts name the logon ("the Windows logon")
};

ProxyLogons ThisSystemsProxyLogons();

}  // namespace panofetch

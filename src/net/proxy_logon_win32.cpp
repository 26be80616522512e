#include <curl/curl.h>

#include "net/proxy_logon.h"

namespace panofetch {

// The current Windows logon through SSPI, as the browsers beside the program
// answer: Negotiate (Kerberos, falling back to NTLM) and NTLM. With a given
// user name and password, SSPI runs those two with them instead, and Digest
// and Basic take them as well.
ProxyLogons ThisSystemsProxyLogons() {
  const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  ProxyLogons logons;
  logons.passwordSchemes = CURLAUTH_DIGEST | CURLAUTH_BASIC;
  if ((curl->features & CURL_VERSION_SSPI) == 0) return logons;
  logons.logonSchemes = CURLAUTH_NEGOTIATE | CURLAUTH_NTLM;
  logons.passwordSchemes |= CURLAUTH_NEGOTIATE | CURLAUTH_NTLM;
  logons.logonName = "the Windows logon";
  return logons;
}

}  // namespace panofetch

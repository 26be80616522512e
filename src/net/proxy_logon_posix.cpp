#include <curl/curl.h>

#include "net/proxy_logon.h"

namespace panofetch {

// A Kerberos ticket from the user's credential cache, where libcurl has
// GSS-API. Negotiate takes no password here: GSS-API answers with the ticket
// whatever password is given, so a given password goes to the schemes that
// use it, and a proxy that offers Negotiate and Basic gets Basic.
ProxyLogons ThisSystemsProxyLogons() {
  const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  ProxyLogons logons;
  logons.passwordSchemes = CURLAUTH_DIGEST | CURLAUTH_BASIC;
  if ((curl->features & CURL_VERSION_NTLM) != 0) logons.passwordSchemes |= CURLAUTH_NTLM;
  if ((curl->features & CURL_VERSION_GSSAPI) != 0 && (curl->features & CURL_VERSION_SPNEGO) != 0) {
    logons.logonSchemes = CURLAUTH_NEGOTIATE;
    logons.logonName = "the Kerberos ticket (kinit gets one)";
  }
  return logons;
}

}  // namespace panofetch

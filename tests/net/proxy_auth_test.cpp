// What a request offers a proxy that asks who the user is, and what the user
// is told when the proxy refuses, for the logons of both kinds of system.
#include "net/proxy_auth.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

namespace panofetch {
namespace {

const ProxyLogons kWindows{CURLAUTH_NEGOTIATE | CURLAUTH_NTLM,
                           CURLAUTH_NEGOTIATE | CURLAUTH_DIGEST | CURLAUTH_NTLM | CURLAUTH_BASIC,
                           "the Windows logon"};
const ProxyLogons kKerberos{CURLAUTH_NEGOTIATE, CURLAUTH_DIGEST | CURLAUTH_NTLM | CURLAUTH_BASIC,
                            "the Kerberos ticket (kinit gets one)"};
const ProxyLogons kNoLogon{0, CURLAUTH_DIGEST | CURLAUTH_BASIC, ""};

ProxyAddress At(std::string shown) { return {std::move(shown), std::nullopt}; }
ProxyAddress With(std::string shown, std::string user, std::string password) {
  return {std::move(shown), ProxyCredentials{std::move(user), std::move(password)}};
}

TEST(ProxyAuthForTest, AGivenPasswordElseTheLogonAndNothingSentUnasked) {
  const struct {
    const char* what;
    ProxyAddress proxy;
    ProxyLogons logons;
    unsigned long schemes;
    bool given;
    bool logon;
  } cases[] = {
      {"a password, Windows", With("http://p:8080", "CORP\\u", "pw"), kWindows,
       CURLAUTH_NEGOTIATE | CURLAUTH_DIGEST | CURLAUTH_NTLM | CURLAUTH_BASIC, true, false},
      {"a password, Kerberos", With("http://p:8080", "u", "pw"), kKerberos,
       CURLAUTH_DIGEST | CURLAUTH_NTLM | CURLAUTH_BASIC, true, false},
      {"a user name alone", With("https://p:443", "u", ""), kNoLogon,
       CURLAUTH_DIGEST | CURLAUTH_BASIC, true, false},
      {"the Windows logon", At("http://p:8080"), kWindows, CURLAUTH_NEGOTIATE | CURLAUTH_NTLM,
       false, true},
      {"a Kerberos ticket, which would go out unasked as a single scheme", At("http://p:8080"),
       kKerberos, CURLAUTH_NEGOTIATE | CURLAUTH_ONLY, false, true},
      {"an empty name and password", With("http://p:8080", "", ""), kWindows,
       CURLAUTH_NEGOTIATE | CURLAUTH_NTLM, false, true},
      {"no logon to give", At("http://p:8080"), kNoLogon, 0, false, false},
      {"a SOCKS proxy with a password", With("socks5://s:1080", "u", "pw"), kWindows, 0, true,
       false},
      {"a SOCKS proxy without", At("socks5://s:1080"), kWindows, 0, false, false},
  };
  for (const auto& c : cases) {
    const ProxyAuth auth = ProxyAuthFor(c.proxy, c.logons);
    EXPECT_EQ(auth.schemes, c.schemes) << c.what;
    EXPECT_EQ(auth.given, c.given) << c.what;
    EXPECT_EQ(auth.logon, c.logon) << c.what;
    if (c.given) {
      EXPECT_EQ(auth.credentials.user, c.proxy.credentials->user) << c.what;
      EXPECT_EQ(auth.credentials.password, c.proxy.credentials->password) << c.what;
    }
  }
}

TEST(ProxyRefusalTest, WhatTheProxyAskedForWhatWasTriedAndWhatToDo) {
  const std::string give =
      "give a user name and password in HTTP_PROXY and HTTPS_PROXY as "
      "http://user:password@p:8080, with @ : / % written %40 %3A %2F %25";
  const struct {
    ProxyAddress proxy;
    const char* variable;
    ProxyLogons logons;
    unsigned long offered;
    std::string refusal;
  } cases[] = {
      {At("http://p:8080"), "", kWindows, CURLAUTH_NEGOTIATE | CURLAUTH_NTLM,
       "proxy http://p:8080 asks for authentication (Negotiate, NTLM) and refused the Windows "
       "logon; or " +
           give},
      {At("http://p:8080"), "HTTPS_PROXY", kKerberos, CURLAUTH_NEGOTIATE,
       "proxy http://p:8080 asks for authentication (Negotiate) and refused the Kerberos ticket "
       "(kinit gets one)"},
      {At("http://p:8080"), "HTTPS_PROXY", kKerberos, CURLAUTH_BASIC | CURLAUTH_NEGOTIATE,
       "proxy http://p:8080 asks for authentication (Negotiate, Basic) and refused the Kerberos "
       "ticket (kinit gets one); or " +
           give},
      {At("http://p:8080"), "", kWindows, CURLAUTH_BASIC,
       "proxy http://p:8080 asks for a user name and password (Basic); give them in HTTP_PROXY "
       "and HTTPS_PROXY as http://user:password@p:8080, with @ : / % written %40 %3A %2F %25"},
      {At("https://p:443"), "HTTP_PROXY", kKerberos, CURLAUTH_DIGEST | CURLAUTH_NTLM,
       "proxy https://p:443 asks for a user name and password (Digest, NTLM); give them in "
       "HTTP_PROXY and HTTPS_PROXY as https://user:password@p:443, with @ : / % written %40 %3A "
       "%2F %25"},
      {With("http://p:8080", "u", "secret"), "HTTPS_PROXY", kWindows,
       CURLAUTH_DIGEST | CURLAUTH_BASIC,
       "proxy http://p:8080 refused the user name and password given in HTTPS_PROXY (Digest)"},
      {With("http://p:8080", "u", "secret"), "http_proxy", kKerberos, CURLAUTH_NEGOTIATE,
       "proxy http://p:8080 asks for authentication (Negotiate) that the user name and password "
       "given in http_proxy cannot answer"},
      {At("http://p:8080"), "HTTP_PROXY", kNoLogon, CURLAUTH_NEGOTIATE,
       "proxy http://p:8080 asks for authentication (Negotiate) that panofetch cannot give"},
      {At("http://p:8080"), "HTTP_PROXY", kWindows, CURLAUTH_BEARER,
       "proxy http://p:8080 asks for authentication (Bearer) that panofetch cannot give"},
      {With("http://p:8080", "u", "secret"), "HTTP_PROXY", kWindows, 0,
       "proxy http://p:8080 asks for authentication but names no way to give it"},
  };
  for (const auto& c : cases) {
    const ProxyAuth auth = ProxyAuthFor(c.proxy, c.logons);
    EXPECT_EQ(ProxyRefusal(c.proxy, c.variable, auth, c.logons, c.offered), c.refusal);
  }
}

}  // namespace
}  // namespace panofetch

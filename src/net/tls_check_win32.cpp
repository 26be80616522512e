// The program's check of an https server, and of an https proxy, in the
// handshake's hooks: OpenSSL makes the handshake, by the program's rules,
// and judges nothing; the chain of the certificates that the peer sent is
// judged as WinINet and WinHTTP judge it, then by the program's rules, for
// the host of the request or of the proxy (tls_chain_win32.cpp).
#include "net/tls_check_win32.h"

#include <openssl/x509_vfy.h>

#include <chrono>
#include <string>
#include <utility>

#include "net/curl_url.h"
#include "net/tls_check.h"
#include "net/tls_rules.h"

namespace panofetch {
namespace {

using win32::CertificatePtr;

// The host of the address that `handle` requests, parsed as libcurl parses it
// to connect and to name the server in the handshake: without the brackets
// of an IPv6 address and without a closing dot. Empty when there is none.
std::string RequestHost(CURL* handle) {
  char* address = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &address);
  std::string host;
  if (address != nullptr) {
    const CurlUrl url = ParseCurlUrl(address, CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
    if (url != nullptr) host = CurlUrlPart(url.get(), CURLUPART_HOST).value_or("");
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

// The certificate that the server of `handle`'s connection sent; its store
// holds the others that it sent with it.
CertificatePtr ServerCertificate(CURL* handle) {
  curl_tlssessioninfo* session = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || session == nullptr ||
      session->backend != CURLSSLBACKEND_OPENSSL) {
    return nullptr;
  }
  return win32::PeerCertificate(static_cast<SSL*>(session->internals));
}

// The check of an https proxy, in OpenSSL's handshake with it, in place of
// OpenSSL's own verification: the proxy goes through the same check as a
// server, against the Windows store, the SSL policy and the rules, for its
// host, and a refusal fails the handshake. The host is the name that
// libcurl sent in the handshake (SNI); a proxy given by its IP address gets
// none, and the address that libcurl connected to stands for it. The check
// has what is left of the request's handshake allowance. A refusal that
// Windows names goes to OpenSSL as the verification error nearest to it,
// which libcurl words; any other to the request's checks, in the program's
// words.
int CheckProxyInHandshake(X509_STORE_CTX* context, void* data) {
  auto* checks = static_cast<HandshakeChecks*>(data);
  const auto* ssl = static_cast<const SSL*>(
      X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const std::chrono::steady_clock::time_point deadline = checks->Deadline();
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  char* address = nullptr;
  if (name == nullptr &&
      curl_easy_getinfo(checks->handle, CURLINFO_PRIMARY_IP, &address) == CURLE_OK) {
    name = address;
  }
  CertificatePtr certificate = win32::CryptoApiCopy(X509_STORE_CTX_get0_cert(context),
                                                    X509_STORE_CTX_get0_untrusted(context));
  X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
  if (certificate == nullptr) {
    checks->refusal = Error::Fail("the proxy's certificate could not be read");
    return 0;
  }
  if (name == nullptr || *name == '\0') {
    checks->refusal = Error::Fail("the host of the proxy could not be read");
    return 0;
  }
  HRESULT refusal = S_OK;
  Error judged =
      win32::JudgeServer(std::move(certificate), name, deadline, tls::Party::kProxy, refusal);
  if (judged.ok()) {
    X509_STORE_CTX_set_error(context, X509_V_OK);
    return 1;
  }
  if (refusal != S_OK) {
    X509_STORE_CTX_set_error(context, win32::OpenSslVerifyError(refusal));
  } else if (std::chrono::steady_clock::now() >= deadline) {
    checks->refusal = Error::Fail("TLS handshake not done within " + SpanText(checks->allowance));
  } else {
    checks->refusal = std::move(judged);
  }
  return 0;
}

// Called for each TLS context that libcurl makes, before it uses it: each
// gets the program's rules, and the context of an https proxy, which is to
// verify its peer (below), gets CheckProxyInHandshake as its verification.
CURLcode OnTlsContext(CURL*, void* context, void* checks) {
  auto* ctx = static_cast<SSL_CTX*>(context);
  if (!tls::ApplyHandshakeRules(ctx)) return CURLE_SSL_CIPHER;
  if (tls::PartyOf(ctx) == tls::Party::kProxy) {
    SSL_CTX_set_cert_verify_callback(ctx, CheckProxyInHandshake, checks);
  }
  return CURLE_OK;
}

}  // namespace

void InitTlsLibrary() {
  // Before libcurl initialises OpenSSL, which it would have load its
  // configuration (unless built not to, as the release build is): an
  // openssl.cnf, wherever OPENSSL_CONF or the built-in folder put it, could
  // change what the handshake offers.
  OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  // libcurl reads the variable with GetEnvironmentVariableA.
  const wchar_t* const keyLog = L"SSLKEYLOGFILE";
  std::wstring given(::GetEnvironmentVariableW(keyLog, nullptr, 0), L'\0');
  const bool hidden =
      !given.empty() &&
      ::GetEnvironmentVariableW(keyLog, given.data(), static_cast<DWORD>(given.size())) + 1 ==
          given.size() &&
      ::SetEnvironmentVariableW(keyLog, nullptr);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (hidden) ::SetEnvironmentVariableW(keyLog, given.c_str());
}

void SetServerCheckOptions(CURL* handle, HandshakeChecks* checks) {
  checks->handle = handle;
  // OpenSSL makes the handshake and judges nothing: CheckServerCertificate
  // judges the server before any request goes out to it, on every request,
  // a kept connection's and a resumed session's too. With VERIFYPEER off,
  // OpenSSL's verification decides nothing (libcurl gives it no CA
  // certificates to go by either), and no revocation data is fetched;
  // VERIFYHOST off leaves the name to the check as well. The server's name
  // still goes out in the handshake (SNI).
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  // An https proxy is checked in the handshake with it (the connection to it
  // holds no request to check before): its TLS context is the one whose
  // peer is to be verified, and OnTlsContext gives it the program's own
  // verification; libcurl's check of its name is off, the check makes its
  // own.
  curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYHOST, 0L);
  // TLS 1.2 and 1.3 (the library has no older protocol in it), by the
  // program's rules.
  tls::SetHandshakeOptions(handle, OnTlsContext, checks);
}

Error CheckServerCertificate(CURL* handle, std::chrono::steady_clock::time_point deadline) {
  CertificatePtr certificate = ServerCertificate(handle);
  if (certificate == nullptr) return Error::Fail("the server's certificate could not be read");
  const std::string host = RequestHost(handle);
  if (host.empty()) return Error::Fail("the host of the address could not be read");
  HRESULT refusal = S_OK;
  return win32::JudgeServer(std::move(certificate), host, deadline, tls::Party::kServer, refusal);
}

}  // namespace panofetch

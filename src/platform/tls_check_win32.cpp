// The program's check of an https server: Schannel makes the handshake and
// judges nothing; the chain of the certificates that the server sent is built
// with CryptoAPI against the Windows store and judged by its trust status and
// by the SSL policy for the request's host, as WinINet and WinHTTP judge it.

// CERT_CHAIN_PARA with its fields past RequestedUsage, the URL retrieval
// timeout among them.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include <winsock2.h>  // before windows.h, as curl.h includes it

#include <windows.h>  // with wincrypt.h

#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/tls_check.h"
#include "platform/tls_check_win32.h"
#include "platform/win32_text.h"

namespace panofetch {
namespace win32 {

ChainVerdict JudgeChain(DWORD trustErrors, HRESULT policyError) {
  if (policyError != S_OK) return {policyError};
  trustErrors &=
      ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION |
                          CERT_TRUST_IS_NOT_TIME_NESTED);
  if (trustErrors == 0) return {};
  // Each status with the error that names it; where a chain has several, the
  // first of these speaks for it.
  static constexpr struct {
    DWORD status;
    HRESULT error;
  } kErrors[] = {
      {CERT_TRUST_IS_NOT_SIGNATURE_VALID, TRUST_E_CERT_SIGNATURE},
      {CERT_TRUST_IS_REVOKED, CRYPT_E_REVOKED},
      {CERT_TRUST_IS_EXPLICIT_DISTRUST, TRUST_E_EXPLICIT_DISTRUST},
      {CERT_TRUST_IS_UNTRUSTED_ROOT, CERT_E_UNTRUSTEDROOT},
      {CERT_TRUST_IS_PARTIAL_CHAIN, CERT_E_CHAINING},
      {CERT_TRUST_IS_NOT_TIME_VALID, CERT_E_EXPIRED},
      {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, CERT_E_WRONG_USAGE},
      {CERT_TRUST_INVALID_BASIC_CONSTRAINTS, TRUST_E_BASIC_CONSTRAINTS},
  };
  for (const auto& e : kErrors) {
    if ((trustErrors & e.status) != 0) return {e.error};
  }
  return {TRUST_E_FAIL, trustErrors};
}

}  // namespace win32

namespace {

// Windows' words for the errors that a server's chain can end in, for a
// system whose message table lacks them (Wine's).
constexpr struct {
  HRESULT error;
  const char* text;
} kChainErrorTexts[] = {
    {CERT_E_EXPIRED,
     "A required certificate is not within its validity period when verifying against the "
     "current system clock or the timestamp in the signed file"},
    {CERT_E_ROLE,
     "A certificate that can only be used as an end-entity is being used as a CA or vice versa"},
    {CERT_E_CRITICAL, "A certificate contains an unknown extension that is marked 'critical'"},
    {CERT_E_UNTRUSTEDROOT,
     "A certificate chain processed, but terminated in a root certificate which is not trusted "
     "by the trust provider"},
    {CERT_E_CHAINING, "A certificate chain could not be built to a trusted root authority"},
    {TRUST_E_FAIL, "Generic trust failure"},
    {CERT_E_CN_NO_MATCH, "The certificate's CN name does not match the passed value"},
    {CERT_E_WRONG_USAGE, "The certificate is not valid for the requested usage"},
    {CERT_E_INVALID_NAME,
     "The certificate has an invalid name. The name is not included in the permitted list or is "
     "explicitly excluded"},
    {TRUST_E_CERT_SIGNATURE, "The signature of the certificate cannot be verified"},
    {TRUST_E_BASIC_CONSTRAINTS, "A certificate's basic constraint extension has not been observed"},
    {CRYPT_E_REVOKED, "The certificate is revoked"},
    {TRUST_E_EXPLICIT_DISTRUST, "The certificate was explicitly marked as untrusted by the user"},
};

std::string ChainErrorText(HRESULT error) {
  std::string text = win32::SystemMessage(static_cast<DWORD>(error));
  if (!text.empty()) return text;
  for (const auto& known : kChainErrorTexts) {
    if (known.error == error) return known.text;
  }
  return win32::SystemErrorText(static_cast<DWORD>(error));
}

struct FreeCertificate {
  void operator()(PCCERT_CONTEXT certificate) const { ::CertFreeCertificateContext(certificate); }
};
struct FreeChain {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const { ::CertFreeCertificateChain(chain); }
};
using CertificatePtr = std::unique_ptr<const CERT_CONTEXT, FreeCertificate>;
using ChainPtr = std::unique_ptr<const CERT_CHAIN_CONTEXT, FreeChain>;

// The host of the address that `handle` requests, parsed as libcurl parses it
// to connect and to name the server in the handshake: without the brackets
// of an IPv6 address and without a closing dot. Empty when there is none.
std::string RequestHost(CURL* handle) {
  char* address = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &address);
  CURLU* url = curl_url();
  char* part = nullptr;
  std::string host;
  if (address != nullptr && url != nullptr &&
      curl_url_set(url, CURLUPART_URL, address, CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) ==
          CURLUE_OK &&
      curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    host = part;
  }
  curl_free(part);
  curl_url_cleanup(url);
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
      session->backend != CURLSSLBACKEND_SCHANNEL || session->internals == nullptr) {
    return nullptr;
  }
  PCCERT_CONTEXT certificate = nullptr;
  const SECURITY_STATUS status = ::QueryContextAttributesW(
      static_cast<CtxtHandle*>(session->internals), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
  if (status != SEC_E_OK) return nullptr;
  return CertificatePtr(certificate);
}

// A chain as CertGetCertificateChain built it, or the system's error code.
struct BuiltChain {
  ChainPtr chain;
  DWORD error = ERROR_SUCCESS;
};

// Builds the chain of `certificate` for server authentication, with the
// certificates that came with it (its store), and asks no revocation check:
// only what the stores say counts, the Disallowed store included, and no
// revocation list or responder is fetched. An issuer that the server did not
// send may still be fetched from the address in the certificate, as Schannel
// and browsers fetch it; that fetch gets the time up to `deadline`, and so
// does the wait for the build. Windows stops its fetches there by itself
// (dwUrlRetrievalTimeout), but Wine's chain engine gives them no limit, so the
// build runs on a thread of its own: past the deadline it is left to end on
// its own, with whatever it holds, and nothing comes back.
std::optional<BuiltChain> BuildChain(CertificatePtr certificate,
                                     std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return std::nullopt;
  std::promise<BuiltChain> promise;
  std::future<BuiltChain> built = promise.get_future();
  auto build = [certificate = std::move(certificate), promise = std::move(promise),
                timeout = static_cast<DWORD>(left.count())]() mutable {
    char serverAuthentication[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuthentication};
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    chainPara.dwUrlRetrievalTimeout = timeout;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    BuiltChain result;
    if (!::CertGetCertificateChain(nullptr, certificate.get(), nullptr, certificate->hCertStore,
                                   &chainPara, 0, nullptr, &chain)) {
      result.error = ::GetLastError();
    }
    result.chain.reset(chain);
    promise.set_value(std::move(result));
  };
  std::thread builder;
  try {
    builder = std::thread(std::move(build));
  } catch (const std::system_error&) {  // no thread to be had
    return BuiltChain{nullptr, ERROR_NOT_ENOUGH_MEMORY};
  }
  if (built.wait_until(deadline) != std::future_status::ready) {
    builder.detach();
    return std::nullopt;
  }
  builder.join();
  return built.get();
}

}  // namespace

void SetServerCheckOptions(CURL* handle) {
  // Schannel makes the handshake and judges nothing: CheckServerCertificate
  // judges the server before any request goes out to it. The check is moved
  // into the program, not dropped. Schannel's own validation would come
  // first, and it fetches the revocation data of every certificate straight
  // from the addresses in them (never through HTTPS_PROXY), which a network
  // that only lets its proxy out stalls past the handshake's allowance; and
  // its refusals would reach the user only as libcurl's codes. With
  // VERIFYPEER off, libcurl asks Schannel for manual validation
  // (SCH_CRED_MANUAL_CRED_VALIDATION) and for no revocation check; VERIFYHOST
  // off changes nothing more, but says so. The server's name still goes out
  // in the handshake (SNI). An https proxy's own certificate is still
  // Schannel's to check (CURLOPT_PROXY_SSL_VERIFYPEER is left alone).
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
}

Error CheckServerCertificate(CURL* handle, std::chrono::steady_clock::time_point deadline) {
  CertificatePtr certificate = ServerCertificate(handle);
  if (certificate == nullptr) return Error::Fail("the server's certificate could not be read");
  const std::string host = RequestHost(handle);
  if (host.empty()) return Error::Fail("the host of the address could not be read");

  std::optional<BuiltChain> built = BuildChain(std::move(certificate), deadline);
  if (!built) return Error::Fail("the server's certificate chain was not built in time");
  if (built->chain == nullptr) {
    return Error::Fail("the server's certificate chain could not be built: " +
                       win32::SystemErrorText(built->error));
  }
  const ChainPtr chain = std::move(built->chain);

  std::wstring serverName = win32::WideFromUtf8(host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = serverName.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
    return Error::Fail("the server's certificate chain could not be judged: " +
                       win32::SystemErrorText(::GetLastError()));
  }
  const win32::ChainVerdict verdict =
      win32::JudgeChain(chain->TrustStatus.dwErrorStatus, static_cast<HRESULT>(status.dwError));
  if (verdict.error == S_OK) return {};
  if (verdict.unnamedTrustErrors != 0) {
    return Error::Fail("the server's certificate chain has trust errors " +
                       win32::HexText(verdict.unnamedTrustErrors));
  }
  return Error::Fail(ChainErrorText(verdict.error));
}

}  // namespace panofetch

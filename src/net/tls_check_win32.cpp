// The program's check of an https server: OpenSSL makes the handshake, by
// the program's rules, and judges nothing; the chain of the certificates that
// the server sent is built with CryptoAPI against the Windows store and
// judged by its trust status and by the SSL policy, as WinINet and WinHTTP
// judge it, then by the program's rules, and the request's host is looked for
// among the names of the server's certificate (tls_rules.h).

// CERT_CHAIN_PARA with its fields past RequestedUsage, the URL retrieval
// timeout among them.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include "net/tls_check_win32.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "net/tls_check.h"
#include "net/tls_rules.h"
#include "platform/win32_text.h"

namespace panofetch {
namespace {

// `certificate` in CryptoAPI's form, in a store in memory that holds `sent`
// too; null when one of them is not well formed.
win32::CertificatePtr CryptoApiCopy(X509* certificate, const STACK_OF(X509) * sent) {
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (store == nullptr) return nullptr;
  const auto add = [store](X509* one, PCCERT_CONTEXT* added) {
    unsigned char* der = nullptr;
    const int size = i2d_X509(one, &der);
    if (size <= 0) return false;
    const BOOL done = ::CertAddEncodedCertificateToStore(
        store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der, static_cast<DWORD>(size),
        CERT_STORE_ADD_USE_EXISTING, added);
    OPENSSL_free(der);
    return done != FALSE;
  };
  PCCERT_CONTEXT copy = nullptr;
  bool complete = add(certificate, &copy);
  for (int i = 0; complete && sent != nullptr && i < sk_X509_num(sent); ++i) {
    complete = add(sk_X509_value(sent, i), nullptr);
  }
  win32::CertificatePtr held(copy);
  // The store lives on while a context of it does.
  ::CertCloseStore(store, 0);
  return complete ? std::move(held) : nullptr;
}

}  // namespace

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

CertificatePtr PeerCertificate(SSL* ssl) {
  X509* peer = ssl != nullptr ? SSL_get0_peer_certificate(ssl) : nullptr;
  if (peer == nullptr) return nullptr;
  // On a client, the chain begins with the peer's own certificate.
  return CryptoApiCopy(peer, SSL_get_peer_cert_chain(ssl));
}

int OpenSslVerifyError(HRESULT refusal) {
  static constexpr struct {
    HRESULT refusal;
    int error;
  } kErrors[] = {
      {CERT_E_UNTRUSTEDROOT, X509_V_ERR_CERT_UNTRUSTED},
      {CERT_E_CHAINING, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {CERT_E_EXPIRED, X509_V_ERR_CERT_HAS_EXPIRED},
      {CERT_E_CN_NO_MATCH, X509_V_ERR_HOSTNAME_MISMATCH},
      {CERT_E_INVALID_NAME, X509_V_ERR_HOSTNAME_MISMATCH},
      {CERT_E_WRONG_USAGE, X509_V_ERR_INVALID_PURPOSE},
      {TRUST_E_CERT_SIGNATURE, X509_V_ERR_CERT_SIGNATURE_FAILURE},
      {CRYPT_E_REVOKED, X509_V_ERR_CERT_REVOKED},
      {TRUST_E_EXPLICIT_DISTRUST, X509_V_ERR_CERT_REJECTED},
      {TRUST_E_BASIC_CONSTRAINTS, X509_V_ERR_INVALID_CA},
      {CERT_E_ROLE, X509_V_ERR_INVALID_CA},
      {CERT_E_CRITICAL, X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION},
  };
  if (refusal == S_OK) return X509_V_OK;
  for (const auto& e : kErrors) {
    if (e.refusal == refusal) return e.error;
  }
  return X509_V_ERR_APPLICATION_VERIFICATION;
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

using win32::CertificatePtr;
struct FreeChain {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const { ::CertFreeCertificateChain(chain); }
};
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
      session->backend != CURLSSLBACKEND_OPENSSL) {
    return nullptr;
  }
  return win32::PeerCertificate(static_cast<SSL*>(session->internals));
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

struct FreeX509 {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, FreeX509>;

// The certificates of `chain`'s first simple chain, the server's first, in
// OpenSSL's form; empty when one of them cannot be read.
std::vector<X509Ptr> OpenSslCopies(const CERT_CHAIN_CONTEXT& chain) {
  std::vector<X509Ptr> copies;
  if (chain.cChain == 0) return copies;
  const CERT_SIMPLE_CHAIN& simple = *chain.rgpChain[0];
  for (DWORD i = 0; i < simple.cElement; ++i) {
    const CERT_CONTEXT& one = *simple.rgpElement[i]->pCertContext;
    const unsigned char* der = one.pbCertEncoded;
    X509Ptr copy(d2i_X509(nullptr, &der, static_cast<long>(one.cbCertEncoded)));
    if (copy == nullptr) return {};
    copies.push_back(std::move(copy));
  }
  return copies;
}

// The rules' verdict on the strength of the chain that CryptoAPI built.
Error JudgeStrength(const std::vector<X509Ptr>& copies, tls::Party party) {
  if (copies.empty()) {
    return Error::Fail(tls::Whose(party) + " certificate chain could not be read");
  }
  std::vector<X509*> certificates;
  for (const X509Ptr& one : copies) certificates.push_back(one.get());
  return tls::JudgeChainStrength(certificates, party);
}

// The program's rules over the chain that CryptoAPI built, and its own
// check of the name, which looks at the subjectAltName alone (the SSL
// policy, Wine's at least, takes the Common Name too). The refusal's error
// goes to `refusal` where Windows has words for it.
Error JudgeByRules(const CERT_CHAIN_CONTEXT& chain, const std::string& host, tls::Party party,
                   HRESULT& refusal) {
  const std::vector<X509Ptr> copies = OpenSslCopies(chain);
  if (Error weak = JudgeStrength(copies, party); weak.failed()) return weak;
  X509* own = copies.front().get();
  if (Error unnamed = tls::JudgeAltNames(own, party); unnamed.failed()) return unnamed;
  if (tls::NamesHost(own, host)) return {};
  refusal = CERT_E_CN_NO_MATCH;
  return Error::Fail(ChainErrorText(refusal));
}

// Why the chain of `certificate` (with the certificates of its store) does
// not pass for `host`, in Windows' words or the rules', or nothing when it
// does. The refusal's error goes to `refusal`, where Windows names it; a
// check that could not be made, or a refusal of the rules, leaves it S_OK.
Error JudgeServer(CertificatePtr certificate, const std::string& host,
                  std::chrono::steady_clock::time_point deadline, tls::Party party,
                  HRESULT& refusal) {
  refusal = S_OK;
  const std::string whose = tls::Whose(party);
  std::optional<BuiltChain> built = BuildChain(std::move(certificate), deadline);
  if (!built) return Error::Fail(whose + " certificate chain was not built in time");
  if (built->chain == nullptr) {
    return Error::Fail(
        whose + " certificate chain could not be built: " + win32::SystemErrorText(built->error));
  }
  const ChainPtr chain = std::move(built->chain);

  // No server name: the policy checks none, the name is the program's to
  // check (JudgeByRules).
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = nullptr;
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
    return Error::Fail(whose + " certificate chain could not be judged: " +
                       win32::SystemErrorText(::GetLastError()));
  }
  const win32::ChainVerdict verdict =
      win32::JudgeChain(chain->TrustStatus.dwErrorStatus, static_cast<HRESULT>(status.dwError));
  refusal = verdict.error;
  if (verdict.error == S_OK) return JudgeByRules(*chain, host, party, refusal);
  // A signature that CryptoAPI could not verify (Wine's verifies no ECDSA
  // signature with SHA-1), or that Windows' own policy on weak signatures
  // refused, with a digest or key that the rules refuse anyway, is refused
  // in the rules' words, as on Linux.
  if (verdict.error == TRUST_E_CERT_SIGNATURE ||
      (verdict.unnamedTrustErrors & CERT_TRUST_HAS_WEAK_SIGNATURE) != 0) {
    const std::vector<X509Ptr> copies = OpenSslCopies(*chain);
    if (Error weak = JudgeStrength(copies, party); !copies.empty() && weak.failed()) {
      refusal = S_OK;
      return weak;
    }
  }
  if (verdict.unnamedTrustErrors != 0) {
    return Error::Fail(whose + " certificate chain has trust errors " +
                       win32::HexText(verdict.unnamedTrustErrors));
  }
  return Error::Fail(ChainErrorText(verdict.error));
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
  CertificatePtr certificate =
      CryptoApiCopy(X509_STORE_CTX_get0_cert(context), X509_STORE_CTX_get0_untrusted(context));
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
  Error judged = JudgeServer(std::move(certificate), name, deadline, tls::Party::kProxy, refusal);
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
  return JudgeServer(std::move(certificate), host, deadline, tls::Party::kServer, refusal);
}

}  // namespace panofetch

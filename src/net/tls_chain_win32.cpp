// The verdict on the chain of the certificates that a server or an https
// proxy sent: built with CryptoAPI against the Windows store and judged by
// its trust status and by the SSL policy, as WinINet and WinHTTP judge it,
// then by the program's rules, and the host looked for among the names of
// its certificate (tls_rules.h).

// CERT_CHAIN_PARA with its fields past RequestedUsage, the URL retrieval
// timeout among them.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
// First: windows.h with wincrypt.h goes before OpenSSL's headers.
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

#include "net/tls_rules.h"
#include "platform/win32_text.h"

namespace panofetch {
namespace win32 {

CertificatePtr CryptoApiCopy(X509* certificate, const STACK_OF(X509) * sent) {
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
  CertificatePtr held(copy);
  // The store lives on while a context of it does.
  ::CertCloseStore(store, 0);
  return complete ? std::move(held) : nullptr;
}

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

}  // namespace

namespace win32 {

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

}  // namespace win32
}  // namespace panofetch

// The system's OpenSSL checks the chain against the system's CA bundle in
// the handshake, at the program's security level at least (tls_rules.h),
// which already refuses MD5 and SHA-1 signatures and short keys; the
// program's rules then name what was weak, and refuse a certificate that
// names no host in its subjectAltName. That keeps libcurl's name check from
// ever reaching its fallback to the Common Name, which it takes only for a
// certificate without a DNS name and without an IP address there.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "net/tls_check.h"
#include "net/tls_rules.h"

namespace panofetch {
namespace {

// The errors of OpenSSL's verification that its security level raises: a
// chain that has only these goes on to be verified to its end, and is then
// refused in the rules' words.
bool SecurityLevelError(int error) {
  return error == X509_V_ERR_CA_MD_TOO_WEAK || error == X509_V_ERR_EE_KEY_TOO_SMALL ||
         error == X509_V_ERR_CA_KEY_TOO_SMALL;
}

// Where NoteWeakness keeps the first such error of a verification.
int WeaknessIndex() {
  static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

int NoteWeakness(int ok, X509_STORE_CTX* store) {
  const int error = X509_STORE_CTX_get_error(store);
  if (ok == 1 || !SecurityLevelError(error)) return ok;
  auto* noted = static_cast<int*>(X509_STORE_CTX_get_ex_data(store, WeaknessIndex()));
  if (*noted == X509_V_OK) *noted = error;
  return 1;
}

// OpenSSL's verification of the peer's chain, then the program's rules over
// the verified chain. A refusal goes to `checks`.
int VerifyInHandshake(X509_STORE_CTX* store, void* data) {
  auto* checks = static_cast<HandshakeChecks*>(data);
  const auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const tls::Party party = tls::PartyOf(SSL_get_SSL_CTX(ssl));
  int noted = X509_V_OK;
  X509_STORE_CTX_set_ex_data(store, WeaknessIndex(), &noted);
  X509_STORE_CTX_set_verify_cb(store, NoteWeakness);
  if (X509_verify_cert(store) != 1) {
    // In libcurl's words for it, which it cannot always give: through an
    // https proxy, its send on the proxy's connection clears OpenSSL's errors
    // of the handshake inside ("SSL_ERROR_SYSCALL").
    checks->refusal = Error::Fail(std::string("SSL certificate problem: ") +
                                  X509_verify_cert_error_string(X509_STORE_CTX_get_error(store)));
    return 0;
  }
  STACK_OF(X509)* verified = X509_STORE_CTX_get0_chain(store);
  std::vector<X509*> chain;
  for (int i = 0; i < sk_X509_num(verified); ++i) chain.push_back(sk_X509_value(verified, i));
  Error refused = tls::JudgeChainStrength(chain, party);
  if (refused.ok() && noted == X509_V_OK) refused = tls::JudgeAltNames(chain.front(), party);
  if (refused.ok() && noted == X509_V_OK) return 1;
  checks->refusal = std::move(refused);
  X509_STORE_CTX_set_error(store, noted != X509_V_OK ? noted : X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

CURLcode OnTlsContext(CURL*, void* context, void* checks) {
  auto* ctx = static_cast<SSL_CTX*>(context);
  if (!tls::ApplyHandshakeRules(ctx)) return CURLE_SSL_CIPHER;
  SSL_CTX_set_cert_verify_callback(ctx, VerifyInHandshake, checks);
  return CURLE_OK;
}

}  // namespace

void InitTlsLibrary() {
  const char* keyLog = std::getenv("SSLKEYLOGFILE");
  const std::optional<std::string> given =
      keyLog != nullptr ? std::optional<std::string>(keyLog) : std::nullopt;
  if (given) ::unsetenv("SSLKEYLOGFILE");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (given) ::setenv("SSLKEYLOGFILE", given->c_str(), 1);
}

// libcurl's checks, OpenSSL's of the chain and libcurl's of the name, in the
// handshake, and the rules in the same verification.
void SetServerCheckOptions(CURL* handle, HandshakeChecks* checks) {
  checks->handle = handle;
  tls::SetHandshakeOptions(handle, OnTlsContext, checks);
}

// OpenSSL and the rules have checked the chain and libcurl the name in the
// handshake already: a connection that got this far passed them.
Error CheckServerCertificate(CURL*, std::chrono::steady_clock::time_point) { return {}; }

}  // namespace panofetch

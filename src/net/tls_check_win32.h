// The parts of the Windows server check that its handshake hooks
// (tls_check_win32.cpp) share with the verdict on a chain
// (tls_chain_win32.cpp), and that the Windows tests reach: the certificates
// that OpenSSL got from a peer, as CryptoAPI takes them, and the verdict on
// their chain. Include only from *_win32.cpp and the Windows tests.
#pragma once

#include <winsock2.h>  // before windows.h, as curl.h includes it

#include <windows.h>  // with wincrypt.h

// After wincrypt.h, whose X509_NAME and the like OpenSSL's headers undefine.
#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>

#include "net/tls_rules.h"
#include "platform/error.h"

namespace panofetch::win32 {

struct FreeCertificate {
  void operator()(PCCERT_CONTEXT certificate) const { ::CertFreeCertificateContext(certificate); }
};
using CertificatePtr = std::unique_ptr<const CERT_CONTEXT, FreeCertificate>;

// `certificate` in CryptoAPI's form, in a store in memory that holds `sent`
// too; null when one of them is not well formed.
CertificatePtr CryptoApiCopy(X509* certificate, const STACK_OF(X509) * sent);

// The certificate that the peer of `ssl` sent, made over into CryptoAPI's
// form; its store (hCertStore, a store in memory) holds every certificate
// that the peer sent, that one included. Null when OpenSSL holds none. For a
// resumed session, OpenSSL holds what the server sent in the handshake that
// made the session.
CertificatePtr PeerCertificate(SSL* ssl);

struct ChainVerdict {
  HRESULT error = S_OK;  // S_OK: the server is accepted
  // With TRUST_E_FAIL: the trust status bits that refused the chain where no
  // error of its own names them.
  DWORD unnamedTrustErrors = 0;
};

// What a chain's own trust status (`trustErrors`, its
// TrustStatus.dwErrorStatus) and the SSL policy's verdict on it
// (`policyError`, a CERT_CHAIN_POLICY_STATUS's dwError) say together: S_OK
// when both accept the server, else the error that tells why not, the
// policy's where it has one.
//
// Either alone is not enough. Wine's SSL policy passes a chain that ends short
// of any root (CERT_TRUST_IS_PARTIAL_CHAIN: the server's issuer is nowhere in
// the store), the very chain of a forged server; and only the policy knows
// the host name. Three bits pass: the two that only say that revocation could
// not be checked (no revocation check is asked of the chain), and
// CERT_TRUST_IS_NOT_TIME_NESTED, which Windows documents as reserved.
ChainVerdict JudgeChain(DWORD trustErrors, HRESULT policyError);

// The error of OpenSSL's certificate verification (X509_V_ERR_...) whose
// words come closest to `refusal`'s, a ChainVerdict's error, for a refusal
// that OpenSSL reports in the handshake (an https proxy's); X509_V_OK for
// S_OK.
int OpenSslVerifyError(HRESULT refusal);

// Why the chain of `certificate` (with the certificates of its store) does
// not pass for `host`, in Windows' words or the rules', or nothing when it
// does; `party` says whose it is. The chain is built in time for `deadline`,
// or the check fails. The refusal's error goes to `refusal`, where Windows
// names it; a check that could not be made, or a refusal of the rules,
// leaves it S_OK.
Error JudgeServer(CertificatePtr certificate, const std::string& host,
                  std::chrono::steady_clock::time_point deadline, tls::Party party,
                  HRESULT& refusal);

}  // namespace panofetch::win32

// The parts of the Windows server check that the Windows tests reach: the
// certificates that OpenSSL got from a server, as CryptoAPI takes them, and
// the verdict on their chain. Include only from *_win32.cpp and the Windows
// tests.
#pragma once

#include <winsock2.h>  // before windows.h, as curl.h includes it

#include <windows.h>  // with wincrypt.h

// After wincrypt.h, whose X509_NAME and the like OpenSSL's headers undefine.
#include <openssl/ssl.h>

#include <memory>

namespace panofetch::win32 {

struct FreeCertificate {
  void operator()(PCCERT_CONTEXT certificate) const { ::CertFreeCertificateContext(certificate); }
};
using CertificatePtr = std::unique_ptr<const CERT_CONTEXT, FreeCertificate>;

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

}  // namespace panofetch::win32

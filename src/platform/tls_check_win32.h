// The verdict on a server's certificate chain, from what CryptoAPI says of it.
// Include only from *_win32.cpp and the Windows tests.
#pragma once

#include <windows.h>  // with wincrypt.h

namespace panofetch::win32 {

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

}  // namespace panofetch::win32

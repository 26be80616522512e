// The verdict on a server's certificate chain from its trust status and the
// SSL policy's error. The checks themselves, against real servers, run in the
// Windows TLS lane, with the real program; what a server cannot show under
// Wine is here: a chain whose revocation could not be checked, a certificate
// in the Disallowed store, statuses that Wine's chain engine never sets.
#include <gtest/gtest.h>

#include "net/tls_check_win32.h"

namespace panofetch {
namespace {

TEST(JudgeChainTest, EitherJudgeRefusesButAnUncheckedRevocationPasses) {
  const struct {
    const char* name;
    DWORD trustErrors;
    HRESULT policyError;
    win32::ChainVerdict verdict;
  } cases[] = {
      {"a good chain", 0, S_OK, {S_OK}},
      {"revocation unknown, its server offline",
       CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION,
       S_OK,
       {S_OK}},
      {"a validity not nested in its issuer's, a reserved status",
       CERT_TRUST_IS_NOT_TIME_NESTED,
       S_OK,
       {S_OK}},
      {"no issuer in the store, the policy content (Wine)",
       CERT_TRUST_IS_PARTIAL_CHAIN,
       S_OK,
       {CERT_E_CHAINING}},
      {"no issuer, revocation unknown",
       CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_REVOCATION_STATUS_UNKNOWN,
       S_OK,
       {CERT_E_CHAINING}},
      {"a certificate in the Disallowed store",
       CERT_TRUST_IS_EXPLICIT_DISTRUST,
       S_OK,
       {TRUST_E_EXPLICIT_DISTRUST}},
      {"a good chain for another name", 0, CERT_E_CN_NO_MATCH, {CERT_E_CN_NO_MATCH}},
      {"expired and short, the policy's word first",
       CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_PARTIAL_CHAIN,
       CERT_E_EXPIRED,
       {CERT_E_EXPIRED}},
      {"the policy's generic failure", 0, TRUST_E_FAIL, {TRUST_E_FAIL}},
      {"statuses without a word of their own, beside a reserved one",
       CERT_TRUST_IS_CYCLIC | CERT_TRUST_HAS_WEAK_SIGNATURE | CERT_TRUST_IS_NOT_TIME_NESTED,
       S_OK,
       {TRUST_E_FAIL, 0x00100080}},
      {"a named status speaks for an unnamed one",
       CERT_TRUST_IS_CYCLIC | CERT_TRUST_IS_UNTRUSTED_ROOT,
       S_OK,
       {CERT_E_UNTRUSTEDROOT}},
  };
  for (const auto& c : cases) {
    const win32::ChainVerdict verdict = win32::JudgeChain(c.trustErrors, c.policyError);
    EXPECT_EQ(verdict.error, c.verdict.error) << c.name;
    EXPECT_EQ(verdict.unnamedTrustErrors, c.verdict.unnamedTrustErrors) << c.name;
  }
}

}  // namespace
}  // namespace panofetch

// The verdict on a server's certificate chain from its trust status and the
// SSL policy's error. The checks themselves, against real servers, run in the
// Windows package lane, with the real program; what a server cannot show under
// Wine is here: a chain whose revocation could not be checked.
#include <gtest/gtest.h>

#include "platform/tls_check_win32.h"

namespace panofetch {
namespace {

TEST(ChainVerdictTest, EitherJudgeRefusesButAnUncheckedRevocationPasses) {
  const struct {
    const char* name;
    DWORD trustErrors;
    HRESULT policyError;
    HRESULT verdict;
  } cases[] = {
      {"a good chain", 0, S_OK, S_OK},
      {"revocation unknown, its server offline",
       CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION, S_OK, S_OK},
      {"no issuer in the store, the policy content (Wine)", CERT_TRUST_IS_PARTIAL_CHAIN, S_OK,
       CERT_E_CHAINING},
      {"no issuer, revocation unknown",
       CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_REVOCATION_STATUS_UNKNOWN, S_OK, CERT_E_CHAINING},
      {"a good chain for another name", 0, CERT_E_CN_NO_MATCH, CERT_E_CN_NO_MATCH},
      {"expired and short, the policy's word first",
       CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_PARTIAL_CHAIN, CERT_E_EXPIRED, CERT_E_EXPIRED},
      {"a status without a word of its own", CERT_TRUST_IS_CYCLIC, S_OK, TRUST_E_FAIL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win32::ChainVerdict(c.trustErrors, c.policyError), c.verdict) << c.name;
  }
}

}  // namespace
}  // namespace panofetch

#include <fstream>

#include "testing/certificates.h"
#include "testing/trusted_root.h"

namespace panofetch::testing {

TrustedRoot::TrustedRoot(X509* ca, const std::filesystem::path& folder)
    : caFile_((folder / "ca.pem").string()) {
  std::ofstream(caFile_, std::ios::binary) << CertificatePem(ca);
}

TrustedRoot::~TrustedRoot() = default;

}  // namespace panofetch::testing

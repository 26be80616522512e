#include <windows.h>  // with wincrypt.h

#include <stdexcept>

#include "testing/certificates.h"
#include "testing/trusted_root.h"

namespace panofetch::testing {

TrustedRoot::TrustedRoot(X509* ca, const std::filesystem::path&) {
  const std::string der = CertificateDer(ca);
  HCERTSTORE root =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (root == nullptr) throw std::runtime_error("the Root store cannot be opened");
  PCCERT_CONTEXT added = nullptr;
  const BOOL done = CertAddEncodedCertificateToStore(
      root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
      static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added);
  CertCloseStore(root, 0);  // open while the certificate's context is
  if (!done) throw std::runtime_error("the CA cannot be added to the Root store");
  added_ = added;
}

TrustedRoot::~TrustedRoot() { CertDeleteCertificateFromStore(static_cast<PCCERT_CONTEXT>(added_)); }

}  // namespace panofetch::testing

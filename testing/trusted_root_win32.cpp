#include <windows.h>  // with wincrypt.h

#include <stdexcept>
#include <string>

#include "testing/certificates.h"
#include "testing/trusted_root.h"

namespace panofetch::testing {
namespace {

// The machine's Root store, where the chain engine finds the roots; what is
// added to it or taken out reaches the registry when the store closes.
HCERTSTORE OpenRoot() {
  HCERTSTORE root =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (root == nullptr) throw std::runtime_error("the Root store cannot be opened");
  return root;
}

}  // namespace

TrustedRoot::TrustedRoot(X509* ca, const std::filesystem::path&) : der_(CertificateDer(ca)) {
  HCERTSTORE root = OpenRoot();
  const BOOL added = CertAddEncodedCertificateToStore(
      root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()),
      static_cast<DWORD>(der_.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(root, 0);
  if (!added) throw std::runtime_error("the CA cannot be added to the Root store");
}

TrustedRoot::~TrustedRoot() {
  PCCERT_CONTEXT ca =
      CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()),
                                   static_cast<DWORD>(der_.size()));
  if (ca == nullptr) return;
  // The store keeps each certificate under its SHA-1 thumbprint in the
  // registry. Wine's Root store takes a deletion without passing it on to
  // the registry, so the key goes as well.
  BYTE thumbprint[20];
  DWORD size = sizeof thumbprint;
  if (CertGetCertificateContextProperty(ca, CERT_SHA1_HASH_PROP_ID, thumbprint, &size)) {
    std::wstring key = L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";
    for (DWORD i = 0; i < size; ++i) {
      key += L"0123456789ABCDEF"[thumbprint[i] >> 4];
      key += L"0123456789ABCDEF"[thumbprint[i] & 15];
    }
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
  }
  HCERTSTORE root = OpenRoot();
  PCCERT_CONTEXT found =
      CertFindCertificateInStore(root, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, ca, nullptr);
  if (found != nullptr) CertDeleteCertificateFromStore(found);
  CertFreeCertificateContext(ca);
  CertCloseStore(root, 0);
}

}  // namespace panofetch::testing

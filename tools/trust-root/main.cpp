// panofetch-trust-root: adds the CA certificate in a PEM file to the local
// machine's Root store, where the chain engine of every program then finds it
// as a trusted root (on Windows, `certutil -addstore Root CA.pem` does the
// same). Replaces a copy that is there already.
//
//   panofetch-trust-root CA.pem
//
// Exit status 1, with the failed call on standard error, when the certificate
// could not be read or added.
#include <windows.h>  // with wincrypt.h

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool Failed(const char* call) {
  std::fprintf(stderr, "panofetch-trust-root: %s failed (error 0x%08lX)\n", call, GetLastError());
  return false;
}

bool ReadAll(const wchar_t* path, std::string& bytes) {
  FILE* file = nullptr;
  if (_wfopen_s(&file, path, L"rb") != 0 || file == nullptr) return Failed("_wfopen_s");
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.append(buffer, n);
  std::fclose(file);
  return true;
}

bool AddToRoot(const std::string& pem) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    return Failed("CryptStringToBinaryA");
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            der.data(), &size, nullptr, nullptr)) {
    return Failed("CryptStringToBinaryA");
  }
  HCERTSTORE root =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (root == nullptr) return Failed("CertOpenStore");
  const bool added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  if (!added) Failed("CertAddEncodedCertificateToStore");
  CertCloseStore(root, 0);
  return added;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: panofetch-trust-root CA.pem\n");
    return 2;
  }
  std::string pem;
  return ReadAll(argv[1], pem) && AddToRoot(pem) ? 0 : 1;
}

// A CA that the HTTP client trusts while this lives, for TLS servers of a
// test's own: on POSIX in a PEM file, for HttpOptions::caFile; on Windows,
// where the client judges servers by the Windows store alone, in the
// machine's Root store (the test prefix's, under Wine), until it ends.
#pragma once

#include <openssl/x509.h>

#include <filesystem>
#include <string>

namespace panofetch::testing {

class TrustedRoot {
 public:
  // `folder` takes the PEM file.
  TrustedRoot(X509* ca, const std::filesystem::path& folder);
  ~TrustedRoot();
  TrustedRoot(const TrustedRoot&) = delete;
  TrustedRoot& operator=(const TrustedRoot&) = delete;

  // What HttpOptions::caFile takes: the PEM file, "" on Windows.
  const std::string& caFile() const { return caFile_; }

 private:
  std::string caFile_;
  std::string der_;  // Windows: the CA as added to the store
};

}  // namespace panofetch::testing

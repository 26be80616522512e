// The program's own rules for its TLS connections, the same on every host:
// what a handshake may use, and what a server's verified chain and its names
// must hold. OpenSSL makes the handshakes on every host; these rules are set
// in each TLS context that libcurl makes, after libcurl's own settings and
// after whatever configuration the TLS library read, so neither can weaken
// them. Include from the TLS check's files and their tests only.
#pragma once

#include <curl/curl.h>

// After curl.h, which brings in windows.h with wincrypt.h on Windows: OpenSSL's
// headers undefine its X509_NAME and the like.
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "platform/error.h"

namespace panofetch::tls {

// Whose certificate a check is about: the server of the request, or the
// https proxy on the way to it.
enum class Party { kServer, kProxy };

// "the server's" or "the proxy's", as a refusal's text begins.
std::string Whose(Party party);

// Sets the protocol versions of `handle` (after each curl_easy_reset): TLS 1.2
// and 1.3 for the server and for an https proxy, and `contextFunction`, with
// `contextData`, as the function that libcurl calls with each TLS context it
// makes, which is to call ApplyHandshakeRules.
void SetHandshakeOptions(CURL* handle, curl_ssl_ctx_callback contextFunction, void* contextData);

// Whose TLS context libcurl made, in a function set by SetHandshakeOptions.
Party PartyOf(SSL_CTX* ctx);

// The handshake as the program allows it, whatever was set in `ctx` before:
// TLS 1.2 at least; key exchange by ECDHE (X25519, P-256, P-384, P-521) or,
// in TLS 1.2, by RSA, never by DHE; AES-GCM, ChaCha20-Poly1305 or AES-CBC,
// never NULL, RC4, 3DES or an export suite; OpenSSL's security level 2 at
// least (112 bits: no RSA key or DH group under 2048 bits, no SHA-1
// signature in the handshake); no renegotiation; no session secret handed
// to a key log. False when OpenSSL took none of the suites or groups.
bool ApplyHandshakeRules(SSL_CTX* ctx);

// None when every certificate of `chain`, the server's own first and the
// trust anchor last, is strong enough: none below the anchor signed with
// MD2, MD4, MD5 or SHA-1 (the anchor's own signature counts for nothing: it
// is trusted as it is), and none with an RSA key under 2048 bits or an EC
// key under 224 bits. Otherwise the first weak point from the server's
// certificate up, e.g. `the server's certificate is signed with SHA-1, too
// weak a signature`, or `the certificate "CN=Some CA" in the proxy's chain
// has a 1024-bit RSA key, too short a key (at least 2048 bits)`.
Error JudgeChainStrength(const std::vector<X509*>& chain, Party party);

// None when `certificate` names a host in its subjectAltName, as a DNS name
// or an IP address; a Common Name alone names none (`the server's
// certificate names no host in a subjectAltName, and its Common Name does not
// count`).
Error JudgeAltNames(X509* certificate, Party party);

// Whether `certificate`'s subjectAltName names `host`: a host name among its
// DNS names (wildcards as browsers take them), an IP address among its IP
// addresses, never its Common Name.
bool NamesHost(X509* certificate, const std::string& host);

}  // namespace panofetch::tls

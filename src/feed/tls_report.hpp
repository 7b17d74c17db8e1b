#pragma once
// What a finished (or failed) TLS handshake can tell about the server's certificates.
#include <openssl/types.h>

#include <string>
#include <vector>

namespace feed {

// One certificate of the chain the server sent, as text.
struct CertificateText {
  std::string subject;
  std::string issuer;
  std::string not_before;
  std::string not_after;
  std::vector<std::string> alt_names;  // "DNS:name" and "IP:address" entries
};

struct TlsReport {
  bool ok = false;
  std::string error;                   // the handshake's error, when it failed
  std::string verify_error;            // the certificate verification's error in words; empty when it passed
  std::string version;                 // e.g. "TLSv1.3", when the handshake passed
  std::vector<CertificateText> chain;  // as the server sent it, its own certificate first
};

// `handshake_error` is empty when the handshake passed.
TlsReport tls_report(SSL* ssl, std::string handshake_error);

}  // namespace feed

#pragma once
// What a finished (or failed) TLS handshake can tell about the server's certificates.
#include <openssl/types.h>

#include <string>

#include "feed/attempt.hpp"

namespace feed {

// `handshake_error` is empty when the handshake passed.
TlsReport tls_report(SSL* ssl, std::string handshake_error);

}  // namespace feed

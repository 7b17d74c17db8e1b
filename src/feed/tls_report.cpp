#include "feed/tls_report.hpp"

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <ctime>
#include <utility>

namespace feed {
namespace {

std::string name_text(const X509_NAME* name) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return {};
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, n > 0 ? size_t(n) : 0);
  BIO_free(bio);
  return out;
}

std::string time_text(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return "?";
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

}  // namespace

TlsReport tls_report(SSL* ssl, std::string handshake_error) {
  TlsReport r;
  r.ok = handshake_error.empty();
  r.error = std::move(handshake_error);
  if (r.ok) {
    r.version = SSL_get_version(ssl);
  } else if (const long verified = SSL_get_verify_result(ssl); verified != X509_V_OK) {
    r.verify_error = X509_verify_cert_error_string(verified);
  }
  // The certificates as the server sent them, kept by OpenSSL even when they failed.
  if (STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl)) {
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      const X509* cert = sk_X509_value(chain, i);
      r.chain.push_back(CertificateText{name_text(X509_get_subject_name(cert)), name_text(X509_get_issuer_name(cert)),
                                        time_text(X509_get0_notBefore(cert)), time_text(X509_get0_notAfter(cert))});
    }
  }
  return r;
}

}  // namespace feed

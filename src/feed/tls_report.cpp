/*
 * Describes an SSL connection after its handshake. The report carries the protocol version when
 * the handshake passed, the verification error when it failed, and every certificate the peer
 * sent, as text. name_text, time_text and alt_names each turn one part of a certificate into
 * strings, and tls_report calls them once for each certificate in the chain.
 */
#include "feed/tls_report.hpp"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <utility>

namespace feed {
namespace {

std::string name_text(const X509_NAME* name) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return {};
  // Prints names in RFC 2253 form, but without escaping bytes above 0x7F, so UTF-8 in a name is
  // printed as it is.
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  // An empty or failed print gives an empty string instead of a negative length.
  std::string out(data, n > 0 ? size_t(n) : 0);
  BIO_free(bio);
  return out;
}

std::string time_text(const ASN1_TIME* t) {
  std::tm tm{};
  // A missing or unreadable time shows as "?" and does not stop the report.
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return "?";
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

std::vector<std::string> alt_names(const X509* cert) {
  std::vector<std::string> out;
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  if (names == nullptr) return out;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    if (name->type == GEN_DNS) {
      const ASN1_STRING* s = name->d.dNSName;
      out.push_back(
          "DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), size_t(ASN1_STRING_length(s))));
    } else if (name->type == GEN_IPADD) {
      const ASN1_STRING* s = name->d.iPAddress;
      char buf[INET6_ADDRSTRLEN] = "?";
      const int len = ASN1_STRING_length(s);
      // Only 4-byte and 16-byte addresses are formatted; any other length keeps the "?".
      if (len == 4 || len == 16) ::inet_ntop(len == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(s), buf, sizeof buf);
      out.push_back(std::string("IP:") + buf);
    }
  }
  // X509_get_ext_d2i gave a new stack that this function owns, so it is freed here with its names.
  GENERAL_NAMES_free(names);
  return out;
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
                                        time_text(X509_get0_notBefore(cert)), time_text(X509_get0_notAfter(cert)),
                                        alt_names(cert)});
    }
  }
  return r;
}

}  // namespace feed

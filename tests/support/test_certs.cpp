/*
 * Builds a short-lived PKI with OpenSSL. The TestPki constructor makes a temporary directory and a
 * self-signed CA key and certificate, and writes the CA as PEM. Each issue call makes a fresh key
 * and a certificate signed by that CA with the requested validity, SANs and digest, and writes
 * both to files named by serial number. The CA key and certificate stay in memory behind void
 * pointers until the destructor frees them and removes the directory, together with every file
 * issued. Failures of the checked OpenSSL and file calls throw std::runtime_error.
 */
#include "support/test_certs.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace support {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// kStrong and kSha1Signed both get a P-256 key; only the two RSA choices change the key, and
// kSha1Signed changes only the signature digest chosen in issue.
EVP_PKEY* new_key(CertStrength strength = CertStrength::kStrong) {
  EVP_PKEY* key = strength == CertStrength::kRsa2048   ? EVP_RSA_gen(2048)
                  : strength == CertStrength::kRsa1024 ? EVP_RSA_gen(1024)
                                                       : EVP_EC_gen("P-256");
  check(key != nullptr, "key generation");
  return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Setting issuer and subject lets extensions such as the subject key identifier "hash" be
  // computed from the certificates; no config database is used.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  // X509_add_ext stores its own copy, so the local extension is freed right after.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key`; self-signed CA when `issuer` is null.
X509* new_cert(EVP_PKEY* key, const std::string& cn, int serial, X509* issuer) {
  X509* cert = X509_new();
  // Version value 2 means an X.509 v3 certificate, which the extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago to a day ahead, so small clock differences do not reject it; issue
  // overrides both bounds.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // With no issuer, the issuer name is the certificate's own subject, which makes it self-signed.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* iss = issuer ? issuer : cert;
  // Only the CA gets these: CA:TRUE and keyCertSign let it sign the server certificates that issue
  // makes.
  if (issuer == nullptr) {
    add_ext(cert, iss, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert, iss, NID_subject_key_identifier, "hash");
  }
  // Returned unsigned; each caller signs it with the right key and digest.
  return cert;
}

void write_pem(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  check(f != nullptr, "open file");
  PEM_write_X509(f, cert);
  std::fclose(f);
}

void write_key(const std::string& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  check(f != nullptr, "open file");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

}  // namespace

TestPki::TestPki() {
  // mkdtemp replaces the trailing XXXXXX in place, so the template must be a mutable string; it
  // creates a new directory with a unique name.
  std::string templ = (std::filesystem::temp_directory_path() / "tickerdeck-pki-XXXXXX").string();
  check(mkdtemp(templ.data()) != nullptr, "temporary directory");
  dir_ = templ;
  EVP_PKEY* key = new_key();
  X509* cert =
      new_cert(key, "tickerdeck test CA " + std::to_string(reinterpret_cast<uintptr_t>(this)), serial_++, nullptr);
  check(X509_sign(cert, key, EVP_sha256()) > 0, "sign CA");
  ca_file_ = dir_ + "/ca.pem";
  write_pem(ca_file_, cert);
  ca_key_ = key;
  ca_cert_ = cert;
}

TestPki::~TestPki() {
  EVP_PKEY_free(static_cast<EVP_PKEY*>(ca_key_));
  X509_free(static_cast<X509*>(ca_cert_));
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(dir_, ignored);
}

TlsFiles TestPki::issue(const std::string& name, const std::vector<std::string>& dns,
                        const std::vector<std::string>& ips, long valid_from, long valid_until, CertStrength strength) {
  auto* ca_key = static_cast<EVP_PKEY*>(ca_key_);
  auto* ca_cert = static_cast<X509*>(ca_cert_);
  EVP_PKEY* key = new_key(strength);
  // The CA took serial 1, so server certificates count up from 2; each serial names its own pair
  // of files, so repeated issue calls never overwrite earlier files.
  const int serial = serial_++;
  X509* cert = new_cert(key, name, serial, ca_cert);
  X509_gmtime_adj(X509_getm_notBefore(cert), valid_from);
  X509_gmtime_adj(X509_getm_notAfter(cert), valid_until);
  std::string san;
  for (const auto& d : dns) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
  for (const auto& ip : ips) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
  add_ext(cert, ca_cert, NID_basic_constraints, "CA:FALSE");
  add_ext(cert, ca_cert, NID_ext_key_usage, "serverAuth");
  if (!san.empty()) add_ext(cert, ca_cert, NID_subject_alt_name, san);
  const EVP_MD* digest = strength == CertStrength::kSha1Signed ? EVP_sha1() : EVP_sha256();
  check(X509_sign(cert, ca_key, digest) > 0, "sign server certificate");
  TlsFiles files{dir_ + "/server" + std::to_string(serial) + ".pem",
                 dir_ + "/server" + std::to_string(serial) + ".key"};
  write_pem(files.cert_chain, cert);
  write_key(files.key, key);
  // The PEM files hold everything the caller needs, so the key and certificate are freed here.
  X509_free(cert);
  EVP_PKEY_free(key);
  return files;
}

}  // namespace support

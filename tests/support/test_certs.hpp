#pragma once
// Throw-away certificate authorities and server certificates, made at test time and
// written as PEM files into a temporary directory that is removed afterwards.
#include <string>
#include <vector>

#include "support/ws_test_server.hpp"

namespace support {

// How a server certificate is made: P-256 signed with SHA-256, or a key or signature that
// the client's OpenSSL security level (2, on every supported release) refuses, or an RSA
// key beside it that it takes.
enum class CertStrength { kStrong, kRsa2048, kRsa1024, kSha1Signed };

class TestPki {
 public:
  TestPki();  // a fresh directory and a fresh CA in it
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  const std::string& ca_file() const { return ca_file_; }  // the CA certificate (PEM)
  // A server certificate signed by this CA, for the given DNS names and IP addresses.
  // `valid_from` and `valid_until` are seconds from now: by default an hour ago to a day on.
  TlsFiles issue(const std::string& name, const std::vector<std::string>& dns, const std::vector<std::string>& ips,
                 long valid_from = -3600, long valid_until = 24 * 3600, CertStrength strength = CertStrength::kStrong);

 private:
  std::string dir_;
  std::string ca_file_;
  void* ca_key_ = nullptr;   // EVP_PKEY*
  void* ca_cert_ = nullptr;  // X509*
  int serial_ = 1;
};

}  // namespace support

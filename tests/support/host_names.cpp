/*
 * Checks that a host name resolves on this machine, giving gtest a failure that names the cause
 * and the /etc/hosts entry that would fix it.
 */
#include "support/host_names.hpp"

#include <netdb.h>
#include <sys/socket.h>

namespace support {

::testing::AssertionResult resolves(const std::string& host) {
  addrinfo hints{};
  // Restricting the lookup to stream sockets is enough to learn whether the name resolves; the
  // returned list is freed unread, since only success matters.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc == 0) {
    ::freeaddrinfo(found);
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "name resolution: \"" << host << "\" does not resolve on this machine ("
                                       << ::gai_strerror(rc) << "); this test connects to it by name. Add \"127.0.0.1 "
                                       << host << "\" to /etc/hosts.";
}

}  // namespace support

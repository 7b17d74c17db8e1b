#pragma once
// Tests that connect to a host by name (the TLS tests use "localhost", as a certificate
// names it) need the name to resolve; a minimal root without /etc/hosts has no such name.
#include <gtest/gtest.h>

#include <string>

namespace support {

// Success when `host` resolves to an address; otherwise a failure that says so, so that the
// test stops at once with the cause instead of waiting for a connection that cannot come.
::testing::AssertionResult resolves(const std::string& host);

}  // namespace support

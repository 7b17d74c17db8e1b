/*
 * Serves one WebSocket client by hand over a loopback socket. The constructor binds a port the
 * kernel picks. accept waits for the TCP connection, reads the HTTP upgrade request and answers
 * with a 101 built from the client's key, followed by any caller bytes. Every read goes through
 * fill, which appends received bytes to in_ until a requested count is buffered, so bytes past the
 * request head or past one frame stay queued for the next read_frame. Once fill sees end of stream
 * or an error it sets ended_, and every later fill fails at once.
 */
#include "support/raw_ws_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace support {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is readable or the deadline passes.
bool readable(int fd, Clock::time_point deadline) {
  // Remaining time, rounded down to whole milliseconds; at zero or below, the && skips poll and
  // the answer is false.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  pollfd p{fd, POLLIN, 0};
  // Only a return of exactly 1 counts: 0 is a timeout and -1 an error, and both read as not
  // readable.
  return left.count() > 0 && ::poll(&p, 1, int(left.count())) == 1;
}

// Computes the Sec-WebSocket-Accept value: SHA-1 of the key joined with the protocol's fixed
// suffix, then Base64; the 20-byte digest encodes to 28 characters, well inside the 64-byte
// buffer.
std::string accept_value(const std::string& key) {
  const std::string salted = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(salted.data()), salted.size(), digest);
  unsigned char encoded[64];
  // EVP_EncodeBlock also writes a terminating NUL but leaves it out of the count it returns, so
  // the string holds only the encoded characters.
  const int n = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(encoded), size_t(n));
}

}  // namespace

RawWsPeer::RawWsPeer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 in the zeroed address lets the kernel choose; getsockname then reads the chosen port
  // back into addr.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // A backlog of 1 is enough for the single client this peer serves.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("RawWsPeer: cannot listen on loopback");
  port_ = ntohs(addr.sin_port);
}

RawWsPeer::~RawWsPeer() {
  if (conn_ >= 0) ::close(conn_);
  if (listener_ >= 0) ::close(listener_);
}

std::string RawWsPeer::url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/ws"; }

// One deadline covers waiting for the connection and reading the request head; the write of the
// answer is not timed.
bool RawWsPeer::accept(std::string_view behind, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  if (!readable(listener_, deadline)) return false;
  conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (conn_ < 0) return false;
  size_t end = 0;
  // Each round asks fill for one byte more than is held, until the blank line that ends the
  // request head is buffered; recv may bring more than one byte at a time.
  while ((end = in_.find("\r\n\r\n")) == std::string::npos)
    if (!fill(in_.size() + 1, deadline)) return false;
  // head keeps the last header line's CRLF, so the search below finds a line end after the key;
  // the erase also drops the blank line and leaves any bytes the client sent early in in_.
  const std::string head = in_.substr(0, end + 2);
  in_.erase(0, end + 4);
  // Matched case-sensitively, with exactly one space after the colon; any other spelling makes
  // accept return false.
  static constexpr std::string_view kKey = "Sec-WebSocket-Key: ";
  const size_t at = head.find(kKey);
  if (at == std::string::npos) return false;
  const size_t from = at + kKey.size();
  // The key is everything from after the prefix up to the next CRLF.
  const std::string key = head.substr(from, head.find("\r\n", from) - from);
  const std::string answer =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      accept_value(key) + "\r\n\r\n" + std::string(behind);
  // The answer and behind go out in one write, so the client can receive frame bytes in the same
  // read as the 101.
  return write(answer);
}

// send may take fewer bytes than asked, so the loop resends the rest; MSG_NOSIGNAL makes a closed
// peer an error return instead of a SIGPIPE.
bool RawWsPeer::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

bool RawWsPeer::fill(size_t n, Clock::time_point deadline) {
  while (in_.size() < n) {
    // Once ended_ is set no more reads are tried, so every later call fails at once.
    if (ended_ || !readable(conn_, deadline)) return false;
    char piece[4096];
    const ssize_t got = ::recv(conn_, piece, sizeof piece, 0);
    if (got <= 0) {
      ended_ = true;
      return false;
    }
    in_.append(piece, size_t(got));
  }
  return true;
}

std::optional<ClientFrame> RawWsPeer::read_frame(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  if (!fill(2, deadline)) return std::nullopt;
  ClientFrame f;
  f.first_byte = uint8_t(in_[0]);
  f.masked = (uint8_t(in_[1]) & 0x80) != 0;
  const uint8_t len7 = uint8_t(in_[1]) & 0x7F;
  // Header size before the mask: 2 bytes, plus 2 for a 16-bit length (len7 126) or 8 for a 64-bit
  // one (127). For example, 0x81 0xFE 0x01 0x00 gives len7 126, header 4 and length 256, and the
  // mask adds 4 more below, making 8.
  size_t header = len7 == 126 ? 4 : len7 == 127 ? 10 : 2;
  if (!fill(header, deadline)) return std::nullopt;
  uint64_t length = len7;
  if (len7 >= 126) {
    length = 0;
    // The extended length is read big-endian, highest byte first.
    for (size_t i = 2; i < header; ++i) length = length << 8 | uint8_t(in_[i]);
  }
  uint8_t key[4] = {0, 0, 0, 0};
  if (f.masked) header += 4;
  // Waits for the whole frame before taking anything, so a timeout leaves in_ untouched for a
  // later call.
  if (!fill(header + length, deadline)) return std::nullopt;
  if (f.masked) {
    for (size_t i = 0; i < 4; ++i) key[i] = uint8_t(in_[header - 4 + i]);
    // Packed with the first key byte highest: key bytes 01 02 03 04 give 0x01020304.
    f.key = uint32_t(key[0]) << 24 | uint32_t(key[1]) << 16 | uint32_t(key[2]) << 8 | key[3];
  }
  f.payload = in_.substr(header, length);
  // XOR with the key repeating every 4 bytes; for an unmasked frame the key stays all zero and the
  // payload is left as it is.
  for (size_t i = 0; i < f.payload.size(); ++i) f.payload[i] = char(uint8_t(f.payload[i]) ^ key[i % 4]);
  in_.erase(0, header + length);
  return f;
}

}  // namespace support

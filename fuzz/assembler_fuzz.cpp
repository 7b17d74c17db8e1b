// libFuzzer target for the message assembler. The input's first 4 bytes choose where the
// rest, the bytes received, is cut into pieces, and whether each piece is read into room()
// or append()ed. However it is cut, the stream must give the same events and the same end
// as when given whole; every payload must be followed by its readable padding; a need for
// more must be exact (a shorter piece leaves the rest of it needed); and the buffers must
// stay within a few times the bytes given, beside the read piece each of its two buffers
// makes room for when it grows.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "feed/ws_assembler.hpp"

namespace {

using namespace feed::ws;

// What the assembler's two buffers (the bytes received, a fragmented message) may reserve
// beyond what was given: room for a read piece each.
constexpr size_t kMostHeld = 2 * (kReadPiece + feed::kDecodePadding);

struct Recorded {
  EventKind kind;
  std::string payload;
  bool binary;
  uint16_t code;
  std::string failure;
  size_t need;  // the last event's, when it needs more
  bool operator==(const Recorded&) const = default;
};

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "assembler invariant broken: %s\n", what);
  __builtin_trap();
}

// The piece lengths and ways, drawn from a seed (xorshift32).
class Cutter {
 public:
  explicit Cutter(uint32_t seed) : state_(seed | 1) {}
  size_t piece() {
    // Two draws in this order: within one expression their order would be unspecified.
    const uint32_t value = draw();
    const uint32_t shift = draw() % 12;
    return 1 + value % (size_t{1} << shift);
  }
  bool into_room() { return (draw() & 1) != 0; }

 private:
  uint32_t draw() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  uint32_t state_;
};

// The events of `stream` given in pieces (or whole, without a cutter), up to the last:
// a close, a failure, or the need for more once the stream is all given.
std::vector<Recorded> assemble(std::string_view stream, Cutter* cutter) {
  MessageAssembler a;
  std::vector<Recorded> events;
  size_t at = 0;
  size_t still_needed = 0;
  for (;;) {
    const Event e = a.next();
    if (a.capacity() > kMostHeld + 4 * (stream.size() + feed::kDecodePadding))
      broken("the buffers outgrew what was given");
    if (still_needed > 0 && (e.kind != EventKind::kNeedMore || e.need != still_needed))
      broken("a need for more was not exact");
    still_needed = 0;
    if (e.kind == EventKind::kNeedMore) {
      if (e.need == 0) broken("a need for no bytes");
      if (at == stream.size()) {
        events.push_back({e.kind, {}, false, 0, {}, e.need});
        return events;
      }
      const size_t n = cutter ? std::min(cutter->piece(), stream.size() - at) : stream.size() - at;
      if (!cutter || cutter->into_room()) {
        const std::span<char> room = a.room(n);
        if (room.size() < n) broken("less room than asked for");
        std::memcpy(room.data(), stream.data() + at, n);
        a.commit(n);
      } else {
        a.append(stream.substr(at, n));
      }
      if (n < e.need) still_needed = e.need - n;
      at += n;
      continue;
    }
    const std::string_view payload = e.payload.text();
    if (e.kind != EventKind::kFailure) {
      volatile char sum = 0;  // the address sanitizer tells when the padding is not there
      for (size_t i = 0; i < feed::kDecodePadding; ++i) sum = char(sum + payload.data()[payload.size() + i]);
    }
    events.push_back({e.kind, std::string(payload), e.binary, e.code, e.failure, 0});
    if (e.kind == EventKind::kClose || e.kind == EventKind::kFailure) {
      const Event again = a.next();
      if (again.kind != e.kind || again.code != e.code || again.payload.text() != payload || again.failure != e.failure)
        broken("the last event changed");
      return events;
    }
    a.release();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t seed = 0;
  std::memcpy(&seed, data, 4);
  const std::string_view stream(reinterpret_cast<const char*>(data) + 4, size - 4);
  Cutter cutter(seed);
  if (assemble(stream, nullptr) != assemble(stream, &cutter)) broken("the pieces gave other events than the whole");
  return 0;
}

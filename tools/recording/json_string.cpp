#include "json_string.hpp"

#include <simdjson.h>

#include <array>
#include <cstdint>

namespace recording {
namespace {

// For each byte: 0 when it stands as it is, else the letter of its short escape, or 'u'.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> e{};
  for (int c = 0; c < 0x20; ++c) e[c] = 'u';
  e['\b'] = 'b';
  e['\f'] = 'f';
  e['\n'] = 'n';
  e['\r'] = 'r';
  e['\t'] = 't';
  e['"'] = '"';
  e['\\'] = '\\';
  return e;
}();

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  // Reserves only for the case with no escapes (the text plus two quotes); each escape grows the
  // string further.
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* run = p;
    while (p < end && kEscapes[static_cast<unsigned char>(*p)] == 0) ++p;
    out.append(run, size_t(p - run));
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p++);
    const char e = kEscapes[c];
    if (e != 'u') {
      const char escape[2] = {'\\', e};
      out.append(escape, 2);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(escape, 6);
    }
  }
  out.push_back('"');
}

bool valid_utf8(std::string_view bytes) { return simdjson::validate_utf8(bytes.data(), bytes.size()); }

}  // namespace recording

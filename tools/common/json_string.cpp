#include "common/json_string.hpp"

#include <simdjson.h>

#include <array>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace common {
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

#if defined(__SSE2__)
// The quotes and backslashes of a 16-byte block, and its bytes of 0x1f or less.
inline int quote_mask(__m128i v) {
  return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
}
inline int control_mask(__m128i v) {
  const __m128i controls = _mm_set1_epi8(0x1f);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, controls), controls));
}
inline __m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(char* o, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v); }
#endif

// Bytes `c` takes once escaped.
inline size_t escaped_length(unsigned char c) {
  const char e = kEscapes[c];
  return e == 0 ? 1 : e == 'u' ? 6 : 2;
}

inline char* put_escape(char* o, unsigned char c) {
  const char e = kEscapes[c];
  o[0] = '\\';
  o[1] = e;
  if (e != 'u') return o + 2;
  static constexpr char kHex[] = "0123456789abcdef";
  o[2] = '0';
  o[3] = '0';
  o[4] = kHex[c >> 4];
  o[5] = kHex[c & 15];
  return o + 6;
}

size_t escaped_size(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  size_t size = text.size();
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    const __m128i v = load16(p);
    for (int m = quote_mask(v); m != 0; m &= m - 1) ++size;
    for (int m = control_mask(v); m != 0; m &= m - 1)
      size += escaped_length(static_cast<unsigned char>(p[__builtin_ctz(unsigned(m))])) - 1;
  }
#endif
  for (; p < end; ++p) size += escaped_length(static_cast<unsigned char>(*p)) - 1;
  return size;
}

template <class Out>
void append_escaped(Out& out, std::string_view text) {
  // The exact size first, then the bytes. A block of 16 is stored whole when it needs no
  // escape; otherwise the runs between its escapes are, each store reaching past its run
  // into room that the next bytes overwrite (and the loads past the block, so 32 bytes must
  // be left).
  constexpr size_t kSlack = 16;
  const size_t start = out.size();
  const size_t size = escaped_size(text) + 2;
  out.resize(start + size + kSlack);
  char* o = out.data() + start;
  *o++ = '"';
  const char* p = text.data();
  const char* const end = p + text.size();
#if defined(__SSE2__)
  for (; end - p >= 32; p += 16) {
    const __m128i v = load16(p);
    int mask = quote_mask(v) | control_mask(v);
    if (mask == 0) {
      store16(o, v);
      o += 16;
      continue;
    }
    int done = 0;
    do {
      const int at = __builtin_ctz(unsigned(mask));
      mask &= mask - 1;
      store16(o, load16(p + done));
      o = put_escape(o + (at - done), static_cast<unsigned char>(p[at]));
      done = at + 1;
    } while (mask != 0);
    store16(o, load16(p + done));
    o += 16 - done;
  }
#endif
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (kEscapes[c] == 0)
      *o++ = char(c);
    else
      o = put_escape(o, c);
  }
  *o++ = '"';
  out.resize(start + size);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) { append_escaped(out, text); }
void append_json_string(fmt::memory_buffer& out, std::string_view text) { append_escaped(out, text); }

std::string json_string(std::string_view text) {
  std::string out;
  append_escaped(out, text);
  return out;
}

bool valid_utf8(std::string_view bytes) { return simdjson::validate_utf8(bytes.data(), bytes.size()); }

void append_json_words(std::string& out, std::string_view text) {
  if (valid_utf8(text)) {
    append_escaped(out, text);
    return;
  }
  // Each byte that starts no valid sequence becomes '?'; the valid sequences stay.
  std::string fixed;
  fixed.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n > 0 && i + n <= text.size() && valid_utf8(text.substr(i, n))) {
      fixed.append(text.substr(i, n));
      i += n;
    } else {
      fixed.push_back('?');
      ++i;
    }
  }
  append_escaped(out, fixed);
}

std::string json_words(std::string_view text) {
  std::string out;
  append_json_words(out, text);
  return out;
}

}  // namespace common

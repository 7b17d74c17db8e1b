#pragma once
// UTF-8, the one encoding of every text the program handles: strict decoding of one
// character, encoding, and cutting without splitting a character. Well-formed means what
// RFC 3629 allows: no overlong forms, no surrogates, nothing above U+10FFFF.
#include <cstddef>
#include <string>
#include <string_view>

namespace tui::utf8 {

struct Decoded {
  enum class Kind : unsigned char {
    kChar,       // `cp`, `len` bytes long
    kInvalid,    // a maximal ill-formed subsequence of `len` bytes
    kTruncated,  // a well-formed start that the text ends inside (`len` bytes of it)
  };
  Kind kind;
  char32_t cp;  // with kChar
  size_t len;   // at least 1
};

// The character at the front of `text` (which must not be empty).
inline Decoded decode_one(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {Decoded::Kind::kChar, b0, 1};
  size_t len;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return {Decoded::Kind::kInvalid, 0, 1};  // a stray continuation byte or an impossible lead
  }
  for (size_t i = 1; i < len; ++i) {
    if (i >= text.size()) return {Decoded::Kind::kTruncated, 0, i};
    const unsigned char b = p[i];
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return {Decoded::Kind::kInvalid, 0, i};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {Decoded::Kind::kChar, cp, len};
}

// Writes the encoding of a Unicode scalar value to `out` (room for 4 bytes); its length.
inline size_t encode(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = char(0xC0 | (cp >> 6));
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = char(0xE0 | (cp >> 12));
    out[1] = char(0x80 | ((cp >> 6) & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (cp >> 18));
  out[1] = char(0x80 | ((cp >> 12) & 0x3F));
  out[2] = char(0x80 | ((cp >> 6) & 0x3F));
  out[3] = char(0x80 | (cp & 0x3F));
  return 4;
}

inline void append(std::string& text, char32_t cp) {
  char bytes[4];
  text.append(bytes, encode(cp, bytes));
}

inline bool is_scalar_value(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Removes the last character: its continuation bytes and the byte that leads them (at
// most three continuations; a longer run loses one byte).
inline void pop_last(std::string& text) {
  if (text.empty()) return;
  size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  text.erase(start);
}

// The first `max_bytes` bytes of `text`, moved back to the start of a character that would
// otherwise be split.
inline std::string_view cut_at(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  auto continuation = [&](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
  size_t cut = max_bytes;
  // A character is at most four bytes: look back over at most three continuations.
  size_t lead = cut;
  while (lead > 0 && cut - lead < 3 && continuation(lead)) --lead;
  if (lead < cut && !continuation(lead)) {
    const auto c = static_cast<unsigned char>(text[lead]);
    const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (lead + len > cut) cut = lead;
  }
  return text.substr(0, cut);
}

}  // namespace tui::utf8

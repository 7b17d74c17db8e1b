#include "tui/text.hpp"

#include <utf8proc.h>

#include <cstring>

#include "tui/utf8.hpp"

namespace tui {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t cp;
  size_t len;    // bytes consumed from the input
  bool invalid;  // replaced by U+FFFD
};

// Strict decoding; each maximal ill-formed subsequence (or a character the text ends
// inside) becomes one U+FFFD.
Decoded decode(std::string_view s, size_t pos) {
  const utf8::Decoded d = utf8::decode_one(s.substr(pos));
  if (d.kind == utf8::Decoded::Kind::kChar) return {d.cp, d.len, false};
  return {kReplacement, d.len, true};
}

using utf8::encode;

// Unassigned code points have no agreed width or glyph; show them as U+FFFD.
Decoded decode_printable(std::string_view s, size_t pos) {
  Decoded d = decode(s, pos);
  if (!d.invalid && d.cp >= 0x80 && utf8proc_category(utf8proc_int32_t(d.cp)) == UTF8PROC_CATEGORY_CN) {
    d.cp = kReplacement;
  }
  return d;
}

}  // namespace

bool GraphemeReader::next_cluster(Grapheme& g) {
  Decoded d = decode_printable(text_, pos_);
  pos_ += d.len;
  char32_t prev = d.cp;
  bool control = is_control(d.cp);
  int width = control ? 0 : utf8proc_charwidth(utf8proc_int32_t(d.cp));
  size_t len = encode(d.cp, buf_);
  bool full = false;
  size_t codepoints = 1;
  utf8proc_int32_t state = 0;

  while (pos_ < text_.size()) {
    const Decoded n = decode_printable(text_, pos_);
    if (utf8proc_grapheme_break_stateful(utf8proc_int32_t(prev), utf8proc_int32_t(n.cp), &state)) break;
    pos_ += n.len;
    prev = n.cp;
    if (is_control(n.cp)) control = true;
    if (full) continue;
    char tmp[4];
    const size_t l = encode(n.cp, tmp);
    if (len + l > kMaxGraphemeBytes) {
      full = true;
      continue;
    }
    std::memcpy(buf_ + len, tmp, l);
    len += l;
    width += utf8proc_charwidth(utf8proc_int32_t(n.cp));
    ++codepoints;
  }

  if (control || width <= 0) return false;
  g.text = std::string_view(buf_, len);
  g.width = uint8_t(width > 2 ? 2 : width);
  g.single_codepoint = codepoints == 1;
  return true;
}

std::string_view visible_prefix(std::string_view text, size_t cells) {
  if (text.size() <= cells) return text;  // a column takes at least one byte
  GraphemeReader reader(text);
  Grapheme g;
  size_t width = 0;
  while (reader.next(g)) {
    width += g.width;
    if (width > cells) break;
  }
  return text.substr(0, reader.position());
}

}  // namespace tui

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>

#include "screen/formats.hpp"
#include "screen/panels.hpp"
#include "state/breadth.hpp"
#include "state/live_view.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"
#include "tui/widgets.hpp"

namespace screen {

namespace {

using namespace tui::colors;

constexpr std::string_view kSeparator = "  ·  ";

// The first `max_bytes` bytes of `text`, moved back to the start of a UTF-8 character
// that would otherwise be split.
std::string_view cut_bytes(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  auto continuation = [&](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
  size_t cut = max_bytes;
  // A character is at most four bytes: look back over at most three continuations.
  size_t lead = cut;
  while (lead > 0 && cut - lead < 3 && continuation(lead)) --lead;
  if (lead < cut && !continuation(lead)) {
    const unsigned char c = static_cast<unsigned char>(text[lead]);
    const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (lead + len > cut) cut = lead;
  }
  return text.substr(0, cut);
}

tui::Line status_line(bool connected, const state::Breadth& b) {
  const uint64_t flat = b.priced > b.up + b.down ? b.priced - b.up - b.down : 0;
  return {
      {"●", tui::fg(connected ? kGreen : kRed)},
      {fmt::format(" {}  │  {} symbols  │  ", connected ? "Connected" : "Disconnected", b.priced), {}},
      {fmt::format("▲ {}", b.up), tui::fg(kGreen)},
      {"  ", {}},
      {fmt::format("▼ {}", b.down), tui::fg(kRed)},
      {"  ", {}},
      {fmt::format("─ {}", flat), tui::fg(kDarkGray)},
  };
}

tui::Line sector_line(const state::Breadth& b) {
  tui::Line line = {{"Sectors:  ", tui::fg(kDarkGray)}};
  if (b.sectors.size == 0) {
    line.push_back({"no data", tui::fg(kDarkGray)});
    return line;
  }
  bool first = true;
  for (const state::SectorMove& s : b.sectors) {
    if (!first) line.push_back({std::string(kSeparator), {}});
    first = false;
    line.push_back({fmt::format("{} ", cut_bytes(s.name, 12)), {}});
    const tui::Color c = s.avg > 0 ? kGreen : s.avg < 0 ? kRed : kWhite;
    line.push_back({fmt_pct(s.avg), tui::fg(c)});
  }
  return line;
}

// A symbol as a piece of a line `width` columns wide: what cannot show is not copied.
std::string symbol_piece(const std::string& sym, uint16_t width) {
  return std::string(tui::visible_prefix(sym, width));
}

tui::Line leaders_line(const state::Breadth& b, uint16_t width) {
  tui::Line line = {{"$ Leaders:  ", tui::fg(kDarkGray)}};
  if (b.priced == 0) {
    line.push_back({"no data", tui::fg(kDarkGray)});
    return line;
  }
  bool first = true;
  for (const feed::SymbolRow* r : b.leaders) {
    if (!first) line.push_back({std::string(kSeparator), {}});
    first = false;
    line.push_back({symbol_piece(r->sym, width), tui::fg(kWhite).with_bold()});
    line.push_back({" " + fmt_dollars(r->dvol), {}});
  }
  return line;
}

tui::Line breaks_line(const state::Breadth& b, uint16_t width) {
  tui::Line line = {{"HOD Breaks:  ", tui::fg(kDarkGray)}, {fmt::format("{} symbols", b.hod_count), {}}};
  if (b.hod_count == 0) return line;
  line.push_back({"  ·  Top: ", {}});
  bool first = true;
  for (const feed::SymbolRow* r : b.breaks) {
    if (!first) line.push_back({"  ", {}});
    first = false;
    line.push_back({symbol_piece(r->sym, width), tui::fg(kYellow).with_bold()});
    line.push_back({fmt::format(" {}x", r->hodc), tui::fg(kYellow)});
  }
  return line;
}

void draw_summary(tui::Buffer& buf, tui::Rect area, bool connected, const state::Breadth& b) {
  if (area.empty()) return;
  const tui::Rect inner = tui::draw_box(buf, area, " Ambertide Scanner ");
  const std::array<tui::Line, 4> lines = {status_line(connected, b), sector_line(b),
                                          leaders_line(b, inner.width), breaks_line(b, inner.width)};
  tui::draw_paragraph(buf, inner, lines);
}

}  // namespace

void render_summary(const state::App& app, tui::Buffer& buf, tui::Rect area) {
  if (area.empty()) return;
  draw_summary(buf, area, app.connected, state::breadth_of(app.symbol_map));
}

void render_summary(const state::App& app, const state::LiveView& view, tui::Buffer& buf, tui::Rect area) {
  draw_summary(buf, area, app.connected, view.breadth());
}

}  // namespace screen

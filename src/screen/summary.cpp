/*
 * Copies the breadth figures into a summary model, cutting sector names and symbols to what the
 * box can show, and draws a model as four lines in a titled box: connection and up, down and flat
 * counts, sector averages, dollar-volume leaders and high-of-day breaks. The line builders read
 * the model alone, so equal models give equal lines.
 */
#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>

#include "screen/formats.hpp"
#include "screen/panels.hpp"
#include "screen/shown_widths.hpp"
#include "state/breadth.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"
#include "tui/utf8.hpp"
#include "tui/widgets.hpp"

namespace screen {

namespace {

using namespace tui::colors;

constexpr std::string_view kSeparator = "  ·  ";

tui::Line status_line(const SummaryModel& m) {
  // Flat is the priced symbols neither up nor down, clamped at zero since the unsigned subtraction
  // would wrap if up and down together exceeded priced; e.g. 100 priced, 40 up, 35 down give 25.
  const uint64_t flat = m.priced > m.up + m.down ? m.priced - m.up - m.down : 0;
  return {
      {"●", tui::fg(m.connected ? kGreen : kRed)},
      {fmt::format(" {}  │  {} symbols  │  ", m.connected ? "Connected" : "Disconnected", m.priced), {}},
      {fmt::format("▲ {}", m.up), tui::fg(kGreen)},
      {"  ", {}},
      {fmt::format("▼ {}", m.down), tui::fg(kRed)},
      {"  ", {}},
      {fmt::format("─ {}", flat), tui::fg(kDarkGray)},
  };
}

tui::Line sector_line(const SummaryModel& m) {
  tui::Line line = {{"Sectors:  ", tui::fg(kDarkGray)}};
  if (m.sectors.empty()) {
    line.push_back({"no data", tui::fg(kDarkGray)});
    return line;
  }
  bool first = true;
  for (const SummaryModel::Sector& s : m.sectors) {
    // Separators go between entries only, not before the first.
    if (!first) line.push_back({std::string(kSeparator), {}});
    first = false;
    line.push_back({s.name + " ", {}});
    const double avg = s.avg.v;
    // A zero average shows white, and so does NaN, which compares false both ways.
    const tui::Color c = avg > 0 ? kGreen : avg < 0 ? kRed : kWhite;
    line.push_back({fmt_pct(avg), tui::fg(c)});
  }
  return line;
}

tui::Line leaders_line(const SummaryModel& m) {
  tui::Line line = {{"$ Leaders:  ", tui::fg(kDarkGray)}};
  // Keyed on priced, not on the leaders list: symbols priced but no leaders yet leave the label
  // alone on the line.
  if (m.priced == 0) {
    line.push_back({"no data", tui::fg(kDarkGray)});
    return line;
  }
  bool first = true;
  for (const SummaryModel::Ranked& r : m.leaders) {
    if (!first) line.push_back({std::string(kSeparator), {}});
    first = false;
    line.push_back({r.sym, tui::fg(kWhite).with_bold()});
    line.push_back({" " + fmt_dollars(r.dvol.v), {}});
  }
  return line;
}

tui::Line breaks_line(const SummaryModel& m) {
  tui::Line line = {{"HOD Breaks:  ", tui::fg(kDarkGray)}, {fmt::format("{} symbols", m.hod_count), {}}};
  // With no breaks the Top part is left out altogether.
  if (m.hod_count == 0) return line;
  line.push_back({"  ·  Top: ", {}});
  bool first = true;
  for (const SummaryModel::Ranked& r : m.breaks) {
    if (!first) line.push_back({"  ", {}});
    first = false;
    line.push_back({r.sym, tui::fg(kYellow).with_bold()});
    line.push_back({fmt::format(" {}x", r.hodc), tui::fg(kYellow)});
  }
  return line;
}

}  // namespace

SummaryModel summary_model(bool connected, const state::Breadth& b, tui::Rect area) {
  // A symbol cannot show beyond the box's inner width: what lies further is not kept.
  const uint16_t width = area.width > 2 ? uint16_t(area.width - 2) : 0;
  SummaryModel m;
  m.connected = connected;
  m.priced = b.priced;
  m.up = b.up;
  m.down = b.down;
  m.hod_count = b.hod_count;
  for (const state::SectorMove& s : b.sectors)
    m.sectors.push_back({std::string(tui::utf8::cut_at(s.name, kSectorBytes)), {s.avg}});
  for (const feed::SymbolRow* r : b.leaders)
    m.leaders.push_back({std::string(tui::visible_prefix(r->sym, width)), {r->dvol}, 0});
  for (const feed::SymbolRow* r : b.breaks)
    m.breaks.push_back({std::string(tui::visible_prefix(r->sym, width)), {}, r->hodc});
  return m;
}

void draw_summary(tui::Buffer& buf, tui::Rect area, const SummaryModel& m) {
  if (area.empty()) return;
  // The paragraph goes inside the box's border, the two cells summary_model takes off the width.
  const tui::Rect inner = tui::draw_box(buf, area, " Ambertide Scanner ");
  const std::array<tui::Line, 4> lines = {status_line(m), sector_line(m), leaders_line(m), breaks_line(m)};
  tui::draw_paragraph(buf, inner, lines);
}

}  // namespace screen

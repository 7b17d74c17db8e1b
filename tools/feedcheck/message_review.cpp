/*
 * Turns each payload a connection hands over into an ItemReport. The payload is decoded by the
 * feed's own decoder: a dropped result becomes one rejected finding (only a note for a control
 * frame), and a taken message is described by its type and row count, with warnings about its
 * rows. The review remembers across calls whether a snapshot has arrived, so an update that comes
 * first is warned of; opened() clears this for each new connection. Row checks gather one finding
 * per kind for the whole message, carrying the count and the first offending row.
 */
#include "message_review.hpp"

#include <simdjson.h>

#include <map>
#include <unordered_map>
#include <variant>

#include "feed/payload.hpp"
#include "screen/shown_widths.hpp"

namespace feedcheck {
namespace {

using feed::AhRow;
using feed::SymbolRow;

// Names the frame in the texts of notes; the final return covers a value outside the three
// enumerators.
const char* control_name(feed::Control kind) {
  switch (kind) {
    case feed::Control::kPing: return "ping frame";
    case feed::Control::kPong: return "pong frame";
    case feed::Control::kClose: return "close frame";
  }
  return "?";
}

// Findings about rows, one per kind for the whole message: how many rows, and the first.
class RowFindings {
 public:
  // Only the first row of a kind is described, and later ones only raise the count; for example,
  // rows 3 and 7 with no positive last give "2 rows: ...; first row 3 (SYM)". The kind's text is
  // the map key, while order_ keeps the pointer, so callers pass texts that outlive emit().
  void add(const char* kind, size_t row, const std::string& sym, const std::string& detail = {}) {
    auto [it, inserted] = found_.try_emplace(kind);
    if (inserted) {
      order_.push_back(kind);
      it->second.first = "row " + std::to_string(row) + " (" + printable(sym, 16) + ")";
      if (!detail.empty()) it->second.first += ": " + detail;
    }
    ++it->second.count;
  }
  // Findings come out in the order their kinds were first met, not the map's alphabetical order,
  // and every one is a warning.
  void emit(std::vector<Finding>& out) const {
    for (const char* kind : order_) {
      const Entry& e = found_.at(kind);
      std::string text = e.count == 1 ? std::string("1 row: ") : std::to_string(e.count) + " rows: ";
      out.push_back(Finding{Severity::kWarning, kind, text + kind + "; first " + e.first});
    }
  }

 private:
  struct Entry {
    std::string first;
    size_t count = 0;
  };
  std::map<std::string, Entry> found_;
  std::vector<const char*> order_;
};

constexpr const char* kLastNotPositive = "last is 0 or less, so the symbol tabs never show the row";
constexpr const char* kControlChars = "a text holds control characters, which are not drawn";
// What the screen shows of a text (screen/shown_widths.hpp), in the words of a warning.
const std::string kLongSymbol =
    "symbol longer than the " + std::to_string(screen::kSymbolColumn) + " characters its column shows";
const std::string kLongSector = "sector longer than the " + std::to_string(screen::kSectorBytes) + " bytes shown";
constexpr const char* kDuplicate = "the snapshot lists a symbol twice; the later row wins";

// Only the first of sym, name and sector that holds control characters is reported, with that
// member named as the detail. The length checks run independently: the symbol is measured in code
// points, the sector in bytes. The sector pointer is null for after-hours rows, and a row whose
// sector is absent skips both sector checks.
void check_texts(RowFindings& f, size_t i, const std::string& sym, const std::optional<std::string>& name,
                 const std::optional<std::string>* sector) {
  const char* member = has_control_characters(sym)                             ? "sym"
                       : name && has_control_characters(*name)                 ? "name"
                       : sector && *sector && has_control_characters(**sector) ? "sector"
                                                                               : nullptr;
  if (member) f.add(kControlChars, i, sym, member);
  // Counting code points rather than bytes means a symbol with a two-byte character such as "é"
  // counts as one column.
  if (code_points(sym) > screen::kSymbolColumn) f.add(kLongSymbol.c_str(), i, sym);
  if (sector && *sector && (*sector)->size() > screen::kSectorBytes)
    f.add(kLongSector.c_str(), i, sym, printable(**sector, 40));
}

// Only snapshots are checked for repeated symbols. The map's keys are views into rows, which stay
// alive for the whole loop.
void check_rows(const std::vector<SymbolRow>& rows, bool snapshot, std::vector<Finding>& out) {
  RowFindings f;
  std::unordered_map<std::string_view, size_t> first_row;
  for (size_t i = 0; i < rows.size(); ++i) {
    const SymbolRow& r = rows[i];
    // The negated comparison also flags a value that compares false both ways, such as a NaN.
    if (!(r.last > 0)) f.add(kLastNotPositive, i, r.sym);
    check_texts(f, i, r.sym, r.name, &r.sector);
    if (snapshot) {
      auto [it, inserted] = first_row.try_emplace(r.sym, i);
      // The detail points back to the first row with this symbol, e.g. "first at row 2".
      if (!inserted) f.add(kDuplicate, i, r.sym, "first at row " + std::to_string(it->second));
    }
  }
  f.emit(out);
}

// After-hours rows get only the text checks: they have no sector and no check on last.
void check_rows(const std::vector<AhRow>& rows, std::vector<Finding>& out) {
  RowFindings f;
  for (size_t i = 0; i < rows.size(); ++i) check_texts(f, i, rows[i].sym, rows[i].name, nullptr);
  f.emit(out);
}

}  // namespace

// The size warning is raised before decoding, so even a message that is then dropped gets it, and
// it comes before the message's other findings. The share is computed by integer division: with a
// 1000-byte limit, an 850-byte message is reported as 85%.
ItemReport MessageReview::message(feed::PaddedText payload, bool binary) {
  ItemReport report;
  const size_t size = payload.size();
  if (size >= size_t(double(feed::kMaxMessageBytes) * kNearLimitShare)) {
    report.findings.push_back(Finding{Severity::kWarning, "message near the size limit",
                                      "message of " + std::to_string(size) + " bytes, " +
                                          std::to_string(size * 100 / feed::kMaxMessageBytes) +
                                          "% of the limit (a longer one ends the connection)"});
  }
  feed::Received received =
      feed::decode_payload(decoder_, payload, binary ? feed::Utf8::kUnchecked : feed::Utf8::kChecked);
  // A dropped payload yields one rejected finding and an empty type, which is how a dropped
  // message is told apart from a taken one.
  if (auto* dropped = std::get_if<feed::Dropped>(&received)) {
    switch (dropped->why) {
      case feed::Dropped::Why::kEmpty:
        report.findings.push_back(Finding{Severity::kRejected, "empty message", "empty message"});
        break;
      case feed::Dropped::Why::kNotUtf8:
        report.findings.push_back(
            Finding{Severity::kRejected, "binary message that is not UTF-8", "binary message that is not UTF-8"});
        break;
      case feed::Dropped::Why::kNotDecoded:
        report.findings.push_back(Finding{Severity::kRejected, dropped->error.kind, dropped->error.reason});
        break;
    }
    return report;
  }
  ItemReport d = described(std::get<feed::WsMessage>(received), nullptr);
  report.type = std::move(d.type);
  report.rows = d.rows;
  report.findings.insert(report.findings.end(), d.findings.begin(), d.findings.end());
  return report;
}

// Close payloads are decoded with the UTF-8 check, ping and pong payloads without it. An empty
// payload gives an empty report, with no type and no findings.
ItemReport MessageReview::control(feed::Control kind, feed::PaddedText payload) {
  const char* carrier = control_name(kind);
  feed::Received received = feed::decode_payload(
      decoder_, payload, kind == feed::Control::kClose ? feed::Utf8::kChecked : feed::Utf8::kUnchecked);
  if (auto* dropped = std::get_if<feed::Dropped>(&received)) {
    // Control payloads are decoded too, but one that is not a message is no fault.
    switch (dropped->why) {
      case feed::Dropped::Why::kEmpty: return {};
      case feed::Dropped::Why::kNotUtf8:
        return ItemReport{{},
                          0,
                          {Finding{Severity::kNote, "control payload ignored",
                                   std::string(carrier) + " payload is not UTF-8: ignored"}}};
      case feed::Dropped::Why::kNotDecoded:
        return ItemReport{{},
                          0,
                          {Finding{Severity::kNote, "control payload ignored",
                                   std::string(carrier) + " payload is not a message, ignored (" +
                                       printable(dropped->error.reason) + ")"}}};
    }
  }
  // A control payload that decodes as a message is described with its carrier, which adds a note
  // unless it is a ping.
  return described(std::get<feed::WsMessage>(received), carrier);
}

// Setting snapshot_seen_ here means a snapshot carried in a control payload also counts for later
// updates on the same connection.
ItemReport MessageReview::described(const feed::WsMessage& msg, const char* carrier) {
  ItemReport report;
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, feed::Snapshot>) {
          report.type = "snapshot";
          report.rows = m.symbols.size();
          snapshot_seen_ = true;
          check_rows(m.symbols, true, report.findings);
        } else if constexpr (std::is_same_v<T, feed::Update>) {
          report.type = "update";
          report.rows = m.symbols.size();
          if (!snapshot_seen_) {
            report.findings.push_back(Finding{Severity::kWarning, "update before any snapshot",
                                              "update before any snapshot: its rows are shown, but the table "
                                              "holds only what updates brought until a snapshot comes"});
          }
          check_rows(m.symbols, false, report.findings);
        } else if constexpr (std::is_same_v<T, feed::AfterHoursGainers>) {
          report.type = "afterhours";
          report.rows = m.symbols.size();
          check_rows(m.symbols, report.findings);
        } else {
          // Every other alternative of the message is reported as "ping", with no rows and no
          // checks.
          report.type = "ping";
        }
      },
      msg);
  if (carrier != nullptr && report.type != "ping") {
    report.findings.push_back(
        Finding{Severity::kNote, "message in a control payload",
                std::string(carrier) + " payload is a " + report.type + " message: tickerdeck applies it"});
  }
  return report;
}

// Walks the text one character at a time. A backslash is doubled, C0 controls and DEL become \xNN,
// and other ASCII is copied. For a lead byte, the whole sequence is copied when it validates;
// otherwise only that byte is escaped and the walk resumes at the next byte. The cut is tested
// before each character, so the result can pass max by one escape or sequence plus "...".
std::string printable(std::string_view text, size_t max) {
  std::string out;
  size_t i = 0;
  auto hex = [&out](unsigned v, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int d = digits - 1; d >= 0; --d) out.push_back(kDigits[(v >> (4 * d)) & 0xF]);
  };
  while (i < text.size()) {
    if (out.size() >= max) {
      out += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
      ++i;
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      hex(c, 2);
      ++i;
    } else if (c < 0x80) {
      out.push_back(char(c));
      ++i;
    } else {
      // The sequence length comes from the lead byte: 0xF0 and up gives 4, 0xE0 gives 3, 0xC0
      // gives 2. A stray continuation byte (0x80 to 0xBF) gives 1 and is escaped.
      const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      const std::string_view seq = text.substr(i, len);
      if (len == 1 || seq.size() < len || !simdjson::validate_utf8(seq.data(), seq.size())) {
        out += "\\x";
        hex(c, 2);
        ++i;
      } else if (c == 0xC2 && static_cast<unsigned char>(seq[1]) < 0xA0) {  // C1 controls
        out += "\\u00";
        hex(static_cast<unsigned char>(seq[1]) & 0xFF, 2);
        i += len;
      } else {
        out.append(seq);
        i += len;
      }
    }
  }
  return out;
}

// Counts the bytes that are not continuation bytes (10xxxxxx); for text that is not valid UTF-8,
// the count means nothing.
size_t code_points(std::string_view text) {
  size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Uses the same notion of a control character as printable(): C0, DEL, and C1 through the C2
// prefix. A lone C2 at the very end is not counted.
bool has_control_characters(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
  }
  return false;
}

}  // namespace feedcheck

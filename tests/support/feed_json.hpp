#pragma once
// Feed message texts for tests, benchmarks and the fuzz target, written from the feed's
// records: every present member once, in the records' order, numbers in their shortest
// exact form and strings escaped, so that decoding the text gives the records back. Header
// only but for the string writer, which the tools share.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/json_string.hpp"
#include "feed/records.hpp"

namespace support {

// The tools' one JSON string writer: '"', '\' and control characters escaped; other bytes,
// UTF-8 or not, as they are.
using common::append_json_string;

namespace json_detail {

inline void append_number(std::string& out, double d) {
  char buf[32];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);  // shortest exact form
}
inline void append_number(std::string& out, int64_t i) { out += std::to_string(i); }
inline void append_number(std::string& out, uint32_t i) { out += std::to_string(i); }

template <class T>
void member(std::string& out, const char* name, const T& value) {
  out += ",\"";
  out += name;
  out += "\":";
  if constexpr (std::is_same_v<T, std::string>) {
    append_json_string(out, value);
  } else {
    append_number(out, value);
  }
}

template <class T>
void member(std::string& out, const char* name, const std::optional<T>& value) {
  if (value) member(out, name, *value);
}

}  // namespace json_detail

inline void append_row(std::string& out, const feed::SymbolRow& r) {
  using json_detail::member;
  out += "{\"sym\":";
  append_json_string(out, r.sym);
  member(out, "name", r.name);
  member(out, "last", r.last);
  member(out, "chg", r.chg);
  member(out, "vol", r.vol);
  member(out, "rvol", r.rvol);
  member(out, "float", r.float_);
  member(out, "gap", r.gap);
  member(out, "hod", r.hod);
  member(out, "hodc", r.hodc);
  member(out, "dvol", r.dvol);
  member(out, "mcap", r.mcap);
  member(out, "sector", r.sector);
  member(out, "tc", r.tc);
  member(out, "vpm", r.vpm);
  out += '}';
}

inline void append_row(std::string& out, const feed::AhRow& r) {
  using json_detail::member;
  out += "{\"sym\":";
  append_json_string(out, r.sym);
  member(out, "name", r.name);
  member(out, "last", r.last);
  member(out, "prev", r.prev);
  member(out, "chg", r.chg);
  member(out, "vol", r.vol);
  member(out, "dvol", r.dvol);
  out += '}';
}

// One row object.
inline std::string to_json(const feed::SymbolRow& row) {
  std::string out;
  append_row(out, row);
  return out;
}
inline std::string to_json(const feed::AhRow& row) {
  std::string out;
  append_row(out, row);
  return out;
}

// The whole message.
inline std::string to_json(const feed::WsMessage& msg) {
  static constexpr const char* kTypes[] = {"snapshot", "update", "afterhours", "ping"};
  std::string out = "{\"type\":\"";
  out += kTypes[msg.index()];
  out += '"';
  std::visit(
      [&](const auto& m) {
        if constexpr (requires { m.symbols; }) {
          out += ",\"symbols\":[";
          for (size_t i = 0; i < m.symbols.size(); ++i) {
            if (i) out += ',';
            append_row(out, m.symbols[i]);
          }
          out += ']';
        }
      },
      msg);
  out += '}';
  return out;
}

// ---- shorthands for hand-made messages, whose rows may be any text -----------------

// A row object with every required member: vol 100, hod = last, dvol = 100 × last, tc 3,
// vpm 7; `chg` only when given.
inline std::string row(const std::string& sym, double last, std::optional<double> chg = std::nullopt) {
  feed::SymbolRow r;
  r.sym = sym;
  r.last = last;
  r.chg = chg;
  r.vol = 100;
  r.hod = last;
  r.dvol = last * 100;
  r.tc = 3;
  r.vpm = 7;
  return to_json(r);
}

// An after-hours row: last 2, prev 1, vol 5, dvol 10.
inline std::string ah_row(const std::string& sym, double chg) {
  return to_json(feed::AhRow{sym, std::nullopt, 2, 1, chg, 5, 10});
}

// {"type":<type>,"symbols":[<rows>]} with the row texts as they are.
inline std::string message(const char* type, const std::vector<std::string>& rows) {
  std::string out = "{\"type\":\"";
  out += type;
  out += "\",\"symbols\":[";
  for (size_t i = 0; i < rows.size(); ++i) out += (i ? "," : "") + rows[i];
  return out + "]}";
}

inline std::string snapshot(const std::vector<std::string>& rows) { return message("snapshot", rows); }
inline std::string update(const std::vector<std::string>& rows) { return message("update", rows); }
inline std::string afterhours(const std::vector<std::string>& rows) { return message("afterhours", rows); }

// The shortest update of one row, small enough for a control frame (at most 125 bytes).
inline std::string tiny_update(const std::string& sym) {
  feed::SymbolRow r;
  r.sym = sym;
  r.last = r.hod = r.dvol = 1;
  r.vol = r.tc = r.vpm = 1;
  return to_json(feed::Update{{r}});
}

}  // namespace support

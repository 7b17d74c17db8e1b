#include "message_rules.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace feed::rules {
namespace {

using simdjson::dom::element;

// ---- value rules -----------------------------------------------------------------
// Each returns nullptr on success or what is wrong with the value, as words that follow
// the value in a reason.

constexpr const char* kNullRequired = "is null, but the member is required";

const char* read_float(element v, double& out) {
  if (v.get_double().get(out) == simdjson::SUCCESS) return nullptr;
  return v.is_null() ? kNullRequired : "is not a number";
}

const char* read_float(element v, std::optional<double>& out) {
  double d;
  if (v.get_double().get(d) == simdjson::SUCCESS) {
    out = d;
    return nullptr;
  }
  return v.is_null() ? nullptr : "is not a number";  // null: not present
}

// The parser keeps integers written without fraction or exponent as int64 (or uint64
// above INT64_MAX) and everything else as double, so "12.0" and "1e2" never pass here.
const char* int_problem(element v, simdjson::error_code err) {
  if (err == simdjson::NUMBER_OUT_OF_RANGE) return "is out of range";
  if (v.is_null()) return kNullRequired;
  if (double d; v.get_double().get(d) == simdjson::SUCCESS) {
    // An integer too wide for 64 bits arrives here as a double (see widen_numbers).
    if (d >= 0x1p63 || d < -0x1p63) return "is out of range (integers have 64 bits)";
    return "has a fraction or an exponent; integer members take neither";
  }
  return "is not a number";
}

const char* read_int(element v, int64_t& out) {
  const auto err = v.get_int64().get(out);
  return err == simdjson::SUCCESS ? nullptr : int_problem(v, err);
}

const char* read_int(element v, std::optional<int64_t>& out) {
  int64_t i;
  const auto err = v.get_int64().get(i);
  if (err == simdjson::SUCCESS) {
    out = i;
    return nullptr;
  }
  return v.is_null() ? nullptr : int_problem(v, err);  // null: not present
}

const char* read_count(element v, uint32_t& out) {
  int64_t i;
  const auto err = v.get_int64().get(i);
  if (err != simdjson::SUCCESS) return int_problem(v, err);
  if (i < 0 || i > int64_t{std::numeric_limits<uint32_t>::max()}) return "is out of range (0 to 4294967295)";
  out = uint32_t(i);
  return nullptr;
}

[[gnu::always_inline]] inline const char* read_text(element v, std::string& out) {
  std::string_view s;
  if (v.get_string().get(s) == simdjson::SUCCESS) {
    out.assign(s);
    return nullptr;
  }
  return v.is_null() ? kNullRequired : "is not a string";
}

[[gnu::always_inline]] inline const char* read_text(element v, std::optional<std::string>& out) {
  std::string_view s;
  if (v.get_string().get(s) == simdjson::SUCCESS) {
    out.emplace(s);
    return nullptr;
  }
  return v.is_null() ? nullptr : "is not a string";  // null: not present
}

// ---- member tables ---------------------------------------------------------------
// A row's members: their names (for reasons), readers and the required ones, and the
// member a key names. A key is matched by its length, then against the names of that
// length; each comparison with a short constant compiles to one or two integer compares.

// clang-format off
enum SymbolMember : int {
  kSym, kName, kLast, kChg, kVol, kRvol, kFloat, kGap, kHod, kHodc, kDvol, kMcap, kSector, kTc, kVpm,
};
// clang-format on
constexpr std::string_view kSymbolNames[] = {"sym", "name", "last", "chg",  "vol",    "rvol", "float", "gap",
                                             "hod", "hodc", "dvol", "mcap", "sector", "tc",   "vpm"};
constexpr uint32_t kSymbolRequired =
    1u << kSym | 1u << kLast | 1u << kVol | 1u << kHod | 1u << kHodc | 1u << kDvol | 1u << kTc | 1u << kVpm;

const char* read_member(SymbolRow& r, int m, element v) {
  switch (m) {
    case kSym: return read_text(v, r.sym);
    case kName: return read_text(v, r.name);
    case kLast: return read_float(v, r.last);
    case kChg: return read_float(v, r.chg);
    case kVol: return read_int(v, r.vol);
    case kRvol: return read_float(v, r.rvol);
    case kFloat: return read_int(v, r.float_);
    case kGap: return read_float(v, r.gap);
    case kHod: return read_float(v, r.hod);
    case kHodc: return read_count(v, r.hodc);
    case kDvol: return read_float(v, r.dvol);
    case kMcap: return read_float(v, r.mcap);
    case kSector: return read_text(v, r.sector);
    case kTc: return read_int(v, r.tc);
    default: return read_int(v, r.vpm);
  }
}

enum AhMember : int { kAhSym, kAhName, kAhLast, kAhPrev, kAhChg, kAhVol, kAhDvol };
constexpr std::string_view kAhNames[] = {"sym", "name", "last", "prev", "chg", "vol", "dvol"};
constexpr uint32_t kAhRequired =
    1u << kAhSym | 1u << kAhLast | 1u << kAhPrev | 1u << kAhChg | 1u << kAhVol | 1u << kAhDvol;

const char* read_member(AhRow& r, int m, element v) {
  switch (m) {
    case kAhSym: return read_text(v, r.sym);
    case kAhName: return read_text(v, r.name);
    case kAhLast: return read_float(v, r.last);
    case kAhPrev: return read_float(v, r.prev);
    case kAhChg: return read_float(v, r.chg);
    case kAhVol: return read_int(v, r.vol);
    default: return read_float(v, r.dvol);
  }
}

struct SymbolTable {
  using Row = SymbolRow;
  static constexpr const std::string_view* names = kSymbolNames;
  static constexpr uint32_t required = kSymbolRequired;

  // The member named `k`, or -1.
  static constexpr int find(std::string_view k) {
    switch (k.size()) {
      case 2: return k == "tc" ? kTc : -1;
      case 3:
        if (k == "sym") return kSym;
        if (k == "vol") return kVol;
        if (k == "chg") return kChg;
        if (k == "gap") return kGap;
        if (k == "hod") return kHod;
        if (k == "vpm") return kVpm;
        return -1;
      case 4:
        if (k == "last") return kLast;
        if (k == "name") return kName;
        if (k == "rvol") return kRvol;
        if (k == "hodc") return kHodc;
        if (k == "dvol") return kDvol;
        if (k == "mcap") return kMcap;
        return -1;
      case 5: return k == "float" ? kFloat : -1;
      case 6: return k == "sector" ? kSector : -1;
      default: return -1;
    }
  }
};

struct AhTable {
  using Row = AhRow;
  static constexpr const std::string_view* names = kAhNames;
  static constexpr uint32_t required = kAhRequired;

  // The member named `k`, or -1.
  static constexpr int find(std::string_view k) {
    switch (k.size()) {
      case 3:
        if (k == "sym") return kAhSym;
        if (k == "chg") return kAhChg;
        if (k == "vol") return kAhVol;
        return -1;
      case 4:
        if (k == "last") return kAhLast;
        if (k == "prev") return kAhPrev;
        if (k == "name") return kAhName;
        if (k == "dvol") return kAhDvol;
        return -1;
      default: return -1;
    }
  }
};

// Every name finds its own member, so the names and find() agree.
template <class Table, size_t N>
constexpr bool names_found(const std::string_view (&names)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (Table::find(names[i]) != int(i)) return false;
  }
  return true;
}
static_assert(names_found<SymbolTable>(kSymbolNames));
static_assert(names_found<AhTable>(kAhNames));

// ---- rows and messages -----------------------------------------------------------

std::string row_context(size_t index) { return "row " + std::to_string(index) + ": "; }

// A member's value as JSON for a reason: at most about 40 bytes, never cut inside a
// UTF-8 sequence.
std::string value_text(element v) {
  std::string text = simdjson::minify(v);
  constexpr size_t kMax = 40;
  if (text.size() <= kMax) return text;
  size_t cut = kMax;
  while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "...";
}

// A row's failures, made out of the decoding loop: `what` is e.g. "vol appears twice".
[[gnu::cold, gnu::noinline]] DecodeError row_failure(size_t index, const std::string& what) {
  return failure(row_context(index) + what, "a row's " + what);
}

[[gnu::cold, gnu::noinline]] DecodeError member_failure(size_t index, std::string_view name, element value,
                                                        const char* problem) {
  // A null needs no quoting: "last is null, but the member is required".
  const std::string shown = problem == kNullRequired ? std::string() : ": " + value_text(value);
  return failure(row_context(index) + std::string(name) + shown + " " + problem, std::string(name) + " " + problem);
}

// Decodes one row object into `row`; on failure returns false with `why` set.
template <class Table>
bool decode_row(element el, typename Table::Row& row, size_t index, DecodeError& why) {
  simdjson::dom::object obj;
  if (el.get_object().get(obj) != simdjson::SUCCESS) {
    why = failure(row_context(index) + "not an object", "a row is not an object");
    return false;
  }
  uint32_t seen = 0;
  for (const auto field : obj) {
    const int m = Table::find(field.key);
    if (m < 0) continue;  // not ours: ignored, whatever it holds
    const uint32_t bit = 1u << m;
    if (seen & bit) {
      why = row_failure(index, std::string(Table::names[m]) + " appears twice");
      return false;
    }
    seen |= bit;
    if (const char* problem = read_member(row, m, field.value)) {
      why = member_failure(index, Table::names[m], field.value, problem);
      return false;
    }
  }
  // A required member that was present but null has already failed above.
  if (const uint32_t missing = Table::required & ~seen) {
    why = row_failure(index, std::string(Table::names[__builtin_ctz(missing)]) + " is missing");
    return false;
  }
  return true;
}

// Appends the rows of `arr` to `rows`; the first is row `index` of the message.
template <class Table>
bool decode_table_rows(simdjson::dom::array arr, std::vector<typename Table::Row>& rows, DecodeError& why,
                       size_t index) {
  if (rows.empty()) rows.reserve(arr.size());
  for (const element el : arr) {
    if (!decode_row<Table>(el, rows.emplace_back(), index, why)) return false;
    ++index;
  }
  return true;
}

}  // namespace

DecodeError failure(std::string reason, std::string kind) {
  if (kind.empty()) kind = reason;
  return DecodeError{std::move(reason), std::move(kind)};
}

template <class Table>
bool check_table_rows(simdjson::dom::array arr, typename Table::Row& scratch, DecodeError& why, size_t index) {
  for (const element el : arr) {
    if (!decode_row<Table>(el, scratch, index, why)) return false;
    ++index;
  }
  return true;
}

bool check_rows(simdjson::dom::array arr, SymbolRow& scratch, DecodeError& why, size_t index) {
  return check_table_rows<SymbolTable>(arr, scratch, why, index);
}

bool check_rows(simdjson::dom::array arr, AhRow& scratch, DecodeError& why, size_t index) {
  return check_table_rows<AhTable>(arr, scratch, why, index);
}

bool decode_rows(simdjson::dom::array arr, std::vector<SymbolRow>& rows, DecodeError& why, size_t index) {
  return decode_table_rows<SymbolTable>(arr, rows, why, index);
}

bool decode_rows(simdjson::dom::array arr, std::vector<AhRow>& rows, DecodeError& why, size_t index) {
  return decode_table_rows<AhTable>(arr, rows, why, index);
}

bool read_header(element root, Header& header, DecodeError& why) {
  simdjson::dom::object msg;
  if (root.get_object().get(msg) != simdjson::SUCCESS) {
    why = failure("message is not a JSON object");
    return false;
  }
  element type_value;
  element symbols_value;
  int type_count = 0;
  int symbols_count = 0;
  for (const auto field : msg) {
    if (field.key == "type") {
      ++type_count;
      type_value = field.value;
    } else if (field.key == "symbols") {
      ++symbols_count;
      symbols_value = field.value;
    }
  }
  auto fail = [&why](DecodeError error) {
    why = std::move(error);
    return false;
  };
  if (type_count == 0) return fail(failure("member \"type\" is missing"));
  if (type_count > 1) return fail(failure("member \"type\" is repeated"));
  std::string_view type;
  if (type_value.get_string().get(type) != simdjson::SUCCESS) return fail(failure("member \"type\" is not a string"));

  if (type == "snapshot") {
    header.kind = Kind::kSnapshot;
  } else if (type == "update") {
    header.kind = Kind::kUpdate;
  } else if (type == "afterhours") {
    header.kind = Kind::kAfterHours;
  } else if (type == "ping") {
    header.kind = Kind::kPing;
    return true;
  } else {
    return fail(failure("unknown message type \"" + std::string(type.substr(0, 64)) + "\"", "unknown message type"));
  }

  if (symbols_count == 0) return fail(failure("member \"symbols\" is missing"));
  if (symbols_count > 1) return fail(failure("member \"symbols\" is repeated"));
  if (symbols_value.get_array().get(header.symbols) != simdjson::SUCCESS) {
    return fail(failure("member \"symbols\" is not an array"));
  }
  return true;
}

WsMessage message_of(Kind kind, std::vector<SymbolRow>&& rows, std::vector<AhRow>&& ah_rows) {
  switch (kind) {
    case Kind::kSnapshot: return Snapshot{std::move(rows)};
    case Kind::kUpdate: return Update{std::move(rows)};
    case Kind::kAfterHours: return AfterHoursGainers{std::move(ah_rows)};
    case Kind::kPing: break;
  }
  return Ping{};
}

}  // namespace feed::rules

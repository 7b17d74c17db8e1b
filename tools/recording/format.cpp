/*
 * Encodes records as single JSON lines and decodes them with simdjson. Writing goes through
 * append_time, which opens the object and leaves the "kind" value to each append_ function, so
 * every line starts with t and then kind. Reading has two paths. LineDecoder::record parses the
 * whole object into Members, checks the common fields, then reads the members its kind needs.
 * LineDecoder::info first tries written_start, a scan of the fixed start this file writes, and
 * parses the JSON only when that fails.
 */
#include "recording/format.hpp"

#include <fmt/format.h>
#include <simdjson.h>

#include <cmath>

#include "common/json_string.hpp"
#include "recording/base64.hpp"

namespace recording {
namespace {

namespace dom = simdjson::dom;

// Indexed by Kind's value, so the order must follow the enum; kind_name and both decoders rely on
// it.
constexpr const char* kKindNames[] = {"text", "binary", "ping", "pong", "close", "end", "open", "failed", "stop"};
// Indexed by EndHow's value in the same way.
constexpr const char* kEndNames[] = {"close", "eof", "reset", "failed", "stopped"};

void append_time(std::string& out, int64_t us) {
  // Negative times are written as 0. 1500000 us becomes "t":1.500000, always with six fraction
  // digits, as written_start expects.
  if (us < 0) us = 0;
  fmt::format_to(std::back_inserter(out), "{{\"t\":{}.{:06},\"kind\":", us / 1'000'000, us % 1'000'000);
}

using common::append_json_string;
using common::valid_utf8;
// Words from outside (a URL, an error message) are written as valid UTF-8 whatever they hold.
void append_words(std::string& out, std::string_view text) { common::append_json_words(out, text); }

// The payload as "data" when it is UTF-8, else as "base64".
void append_payload(std::string& out, std::string_view bytes) {
  // Text that is not valid UTF-8 cannot sit in a JSON string, so it goes as base64. The decoder
  // accepts either one, but not both.
  if (valid_utf8(bytes)) {
    out += ",\"data\":";
    append_json_string(out, bytes);
  } else {
    out += ",\"base64\":\"";
    append_base64(out, bytes);
    out.push_back('"');
  }
}

template <class Names>
std::optional<size_t> name_index(const Names& names, std::string_view name) {
  for (size_t i = 0; i < std::size(names); ++i)
    if (name == names[i]) return i;
  return std::nullopt;
}

// Seconds since the connection opened, as microseconds.
bool to_microseconds(double seconds, int64_t& us) {
  // The upper bound keeps the product within int64: 9.2e12 s is 9.2e18 us, just under 9.22e18, so
  // llround cannot overflow.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 9.2e12) return false;
  us = std::llround(seconds * 1e6);
  return true;
}

std::string json_error(simdjson::error_code e) { return std::string("not JSON: ") + simdjson::error_message(e); }

// The members of a record line, each at most once; unknown members are skipped.
struct Members {
  std::optional<double> t;
  // Views into the parsed document or the line; they last only until the parser's next parse, so
  // record() copies them.
  std::optional<std::string_view> kind, type, data, base64, how, step, error, why;
  std::optional<uint64_t> code;
};

// With payload false only t, kind and type are read and checked for repeats. A repeated key is an
// error rather than last-wins.
bool read_members(dom::object obj, Members& m, bool payload, LineError& error) {
  for (dom::key_value_pair member : obj) {
    // Named, not bound: the lambda below captures them.
    const std::string_view key = member.key;
    const dom::element value = member.value;
    auto text = [&](std::optional<std::string_view>& into) {
      // Each failing branch sets error and returns false through the comma operator.
      if (into) return error = "member \"" + std::string(key) + "\" twice", false;
      std::string_view s;
      if (auto e = value.get_string().get(s))
        return error = "\"" + std::string(key) + "\" is not a string (" + simdjson::error_message(e) + ")", false;
      into = s;
      return true;
    };
    if (key == "t") {
      if (m.t) return error = "member \"t\" twice", false;
      double t;
      if (value.get_double().get(t)) return error = "\"t\" is not a number", false;
      m.t = t;
    } else if (key == "kind") {
      if (!text(m.kind)) return false;
    } else if (key == "type") {
      if (!text(m.type)) return false;
    } else if (!payload) {
      continue;  // the rest is not looked at
    } else if (key == "data") {
      if (!text(m.data)) return false;
    } else if (key == "base64") {
      if (!text(m.base64)) return false;
    } else if (key == "how") {
      if (!text(m.how)) return false;
    } else if (key == "step") {
      if (!text(m.step)) return false;
    } else if (key == "error") {
      if (!text(m.error)) return false;
    } else if (key == "why") {
      if (!text(m.why)) return false;
    } else if (key == "code") {
      if (m.code) return error = "member \"code\" twice", false;
      uint64_t code;
      // Codes above 65535 are refused, so the uint16_t cast in record() keeps the value.
      if (value.get_uint64().get(code) || code > 65535) return error = "\"code\" is not a close code", false;
      m.code = code;
    }
  }
  return true;
}

bool common(const Members& m, RecordInfo& info, LineError& error) {
  if (!m.t || !to_microseconds(*m.t, info.us)) return error = "no time \"t\" (seconds, 0 or more)", false;
  if (!m.kind) return error = "no \"kind\"", false;
  const auto kind = name_index(kKindNames, *m.kind);
  if (!kind) return error = "unknown kind \"" + std::string(*m.kind) + "\"", false;
  info.kind = Kind(*kind);
  // A missing type becomes the empty string, the same as a message written without one.
  info.type = m.type ? std::string(*m.type) : std::string();
  return true;
}

// Parses `line` as one JSON object and hands it to `read`.
template <class Read>
bool parse_object(dom::parser& parser, std::string_view line, Read&& read, LineError& error) {
  // Checked before parsing, so an overlong line is refused unparsed; kLongestLine >> 20 makes the
  // text "longer than 512 MiB".
  if (line.size() > kLongestLine) return error = "longer than " + std::to_string(kLongestLine >> 20) + " MiB", false;
  dom::element doc;
  // The false tells simdjson not to copy the line into a padded buffer of its own, which is why
  // callers must leave kPadding readable bytes after the line.
  if (auto e = parser.parse(line.data(), line.size(), false).get(doc)) return error = json_error(e), false;
  dom::object obj;
  if (doc.get_object().get(obj)) return error = "not a JSON object", false;
  return read(obj);
}

}  // namespace

const char* kind_name(Kind kind) { return kKindNames[int(kind)]; }
const char* end_name(EndHow how) { return kEndNames[int(how)]; }

// The header is one JSON object on its own line with format first; decode_header ignores members
// it does not know.
void append_header(std::string& out, const Header& h) {
  out += "{\"format\":";
  append_json_string(out, kFormatName);
  fmt::format_to(std::back_inserter(out), ",\"version\":{},\"url\":", h.version);
  append_words(out, h.url);
  out += ",\"opened\":";
  append_words(out, h.opened);
  out += ",\"program\":";
  append_words(out, h.program);
  out += "}\n";
}

// type is left out when empty, and decoding then gives an empty type again.
void append_message(std::string& out, int64_t us, Kind kind, std::string_view data, std::string_view type) {
  append_time(out, us);
  append_json_string(out, kind_name(kind));
  if (!type.empty()) {
    out += ",\"type\":";
    append_words(out, type);
  }
  append_payload(out, data);
  out += "}\n";
}

void append_close(std::string& out, int64_t us, std::optional<uint16_t> code, std::string_view reason) {
  append_time(out, us);
  out += "\"close\"";
  if (code) fmt::format_to(std::back_inserter(out), ",\"code\":{}", *code);
  // The reason is always written, even when empty, because record() requires data or base64 on a
  // close.
  append_payload(out, reason);
  out += "}\n";
}

void append_end(std::string& out, int64_t us, EndHow how, std::string_view step, std::string_view error) {
  append_time(out, us);
  out += "\"end\",\"how\":";
  append_json_string(out, end_name(how));
  out += ",\"step\":";
  append_words(out, step);
  out += ",\"error\":";
  append_words(out, error);
  out += "}\n";
}

void append_open(std::string& out, int64_t us) {
  append_time(out, us);
  out += "\"open\"}\n";
}

void append_failed(std::string& out, int64_t us, std::string_view step, std::string_view error) {
  append_time(out, us);
  out += "\"failed\",\"step\":";
  append_words(out, step);
  out += ",\"error\":";
  append_words(out, error);
  out += "}\n";
}

void append_stop(std::string& out, int64_t us, std::string_view why) {
  append_time(out, us);
  out += "\"stop\",\"why\":";
  append_words(out, why);
  out += "}\n";
}

void append_record(std::string& out, const Record& r) {
  switch (r.kind) {
    case Kind::kClose: append_close(out, r.us, r.code, r.data); break;
    case Kind::kEnd: append_end(out, r.us, r.how, r.step, r.error); break;
    case Kind::kOpen: append_open(out, r.us); break;
    case Kind::kFailed: append_failed(out, r.us, r.step, r.error); break;
    // A stop keeps its reason in Record::error and writes it as "why"; record() reads "why" back
    // into error.
    case Kind::kStop: append_stop(out, r.us, r.error); break;
    default: append_message(out, r.us, r.kind, r.data, r.type); break;
  }
}

std::optional<Header> decode_header(std::string_view line, LineError& error) {
  dom::parser parser;
  Header h;
  bool format = false;
  std::optional<int64_t> version;
  auto read = [&](dom::object obj) {
    for (auto [key, value] : obj) {
      std::string_view text;
      if (key == "format") {
        // A wrong or non-string format leaves `format` false. This is reported below as not a
        // recording rather than as a type error.
        format = !value.get_string().get(text) && text == kFormatName;
      } else if (key == "version") {
        int64_t v;
        if (value.get_int64().get(v)) return error = "its \"version\" is not a whole number", false;
        version = v;
      } else if (key == "url" || key == "opened" || key == "program") {
        if (value.get_string().get(text)) return error = "its \"" + std::string(key) + "\" is not a string", false;
        (key == "url" ? h.url : key == "opened" ? h.opened : h.program) = std::string(text);
      }
    }
    return true;
  };
  LineError parse_error;
  // parse_error keeps JSON failures out of `error`. The lambda's own message (a bad version or
  // url) survives, while any other failure gets the generic message.
  if (!parse_object(parser, line, read, parse_error) || !format) {
    if (error.empty()) error = "it is not a tickerdeck feed recording (its first line is not a recording's header)";
    return std::nullopt;
  }
  if (!version) {
    error = "its header has no version";
    return std::nullopt;
  }
  // A version 3 header gives "...reads versions 1 to 2 only (a newer tickerdeck made it)".
  if (*version < kOldestVersion || *version > kVersion) {
    error = fmt::format("it is a recording of version {}, and this program reads versions {} to {} only{}", *version,
                        kOldestVersion, kVersion, *version > kVersion ? " (a newer tickerdeck made it)" : "");
    return std::nullopt;
  }
  h.version = int(*version);
  return h;
}

// The header states kPadding without including simdjson; this keeps it at least the padding
// simdjson may read past a buffer.
static_assert(LineDecoder::kPadding >= simdjson::SIMDJSON_PADDING);

// Holding the simdjson parser here keeps simdjson out of the header, and the one parser is reused
// for every line.
struct LineDecoder::Parser {
  dom::parser parser;
};

LineDecoder::LineDecoder() : parser_(new Parser) {}
LineDecoder::~LineDecoder() { delete parser_; }

bool LineDecoder::record(std::string_view line, Record& out, LineError& error) {
  Members m;
  auto read = [&](dom::object obj) { return read_members(obj, m, true, error); };
  if (!parse_object(parser_->parser, line, read, error)) return false;
  RecordInfo info;
  if (!common(m, info, error)) return false;
  out.kind = info.kind;
  out.us = info.us;
  out.type = std::move(info.type);
  // `out` may come from an earlier line, so every field a kind does not set is cleared first.
  out.code.reset();
  out.step.clear();
  out.error.clear();
  out.data.clear();
  switch (out.kind) {
    // Open, failed and stop records carry no payload; any data or base64 on them is ignored.
    case Kind::kOpen: return true;
    case Kind::kFailed:
      if (m.step) out.step = *m.step;
      if (m.error) out.error = *m.error;
      return true;
    case Kind::kStop:
      if (m.why) out.error = *m.why;
      return true;
    default: break;
  }
  if (out.kind == Kind::kEnd) {
    if (!m.how) return error = "an end record without \"how\"", false;
    const auto how = name_index(kEndNames, *m.how);
    if (!how) return error = "unknown end \"" + std::string(*m.how) + "\"", false;
    out.how = EndHow(*how);
    if (m.step) out.step = *m.step;
    if (m.error) out.error = *m.error;
    return true;
  }
  // Every remaining kind needs exactly one of data and base64.
  if (m.data && m.base64) return error = "both \"data\" and \"base64\"", false;
  if (!m.data && !m.base64) return error = "no \"data\" nor \"base64\"", false;
  if (m.data) {
    out.data.assign(*m.data);
  } else {
    auto bytes = decode_base64(*m.base64);
    if (!bytes) return error = "\"base64\" is not base64", false;
    out.data = std::move(*bytes);
  }
  if (out.kind == Kind::kClose) {
    if (m.code) out.code = uint16_t(*m.code);
    // A close frame without a code cannot carry a reason, so only an empty reason is accepted
    // then.
    if (!out.code && !out.data.empty()) return error = "a close reason without a code", false;
    if (out.data.size() > kLongestCloseReason) return error = "a close reason longer than 123 bytes", false;
  } else if ((out.kind == Kind::kPing || out.kind == Kind::kPong) && out.data.size() > kLongestControlPayload) {
    return error = std::string("a ") + kind_name(out.kind) + " payload longer than 125 bytes", false;
  }
  return true;
}

namespace {

// The start of a line as append_message and the others write it: {"t":S.UUUUUU,"kind":"K"
// and, for messages, ,"type":"T". Nothing when the line starts otherwise.
std::optional<RecordInfo> written_start(std::string_view line) {
  constexpr std::string_view kT = "{\"t\":", kKind = ",\"kind\":\"", kType = ",\"type\":\"";
  if (line.substr(0, kT.size()) != kT) return std::nullopt;
  size_t i = kT.size();
  auto digits = [&](size_t most) {
    const size_t from = i;
    while (i < line.size() && i - from < most && line[i] >= '0' && line[i] <= '9') ++i;
    return line.substr(from, i - from);
  };
  // Up to 13 whole-second digits with no leading zero, as fmt writes them; 13 digits cover 9.2e12,
  // the largest time to_microseconds accepts. "t":007.5 falls back to the full parse.
  const std::string_view whole = digits(13);
  if (whole.empty() || (whole.size() > 1 && whole[0] == '0') || i >= line.size() || line[i] != '.') return std::nullopt;
  ++i;
  const std::string_view fraction = digits(6);
  // Exactly six fraction digits: "t":12.000250 gives 12 * 1000000 + 250 = 12000250 us.
  if (fraction.size() != 6) return std::nullopt;
  RecordInfo info;
  for (char c : whole) info.us = info.us * 10 + (c - '0');
  int64_t micros = 0;
  for (char c : fraction) micros = micros * 10 + (c - '0');
  info.us = info.us * 1'000'000 + micros;
  auto name = [&](std::string_view lead) -> std::optional<std::string_view> {
    if (line.substr(i, lead.size()) != lead) return std::nullopt;
    i += lead.size();
    const size_t from = i;
    while (i < line.size() && line[i] >= 'a' && line[i] <= 'z') ++i;
    if (i >= line.size() || line[i] != '"') return std::nullopt;
    return line.substr(from, i++ - from);
  };
  const auto kind_text = name(kKind);
  if (!kind_text) return std::nullopt;
  const auto kind = name_index(kKindNames, *kind_text);
  if (!kind) return std::nullopt;
  info.kind = Kind(*kind);
  if (i < line.size() && line[i] == ',' && line.substr(i, kType.size()) == kType) {
    const auto type = name(kType);
    if (!type) return std::nullopt;
    info.type = std::string(*type);
  }
  // The next member must not be another "t", "kind" or "type"; the full decoding checks
  // the rest.
  if (i >= line.size() || (line[i] != ',' && line[i] != '}')) return std::nullopt;
  for (std::string_view again : {",\"t\"", ",\"kind\"", ",\"type\""})
    if (line.substr(i, again.size()) == again) return std::nullopt;
  return info;
}

}  // namespace

bool LineDecoder::info(std::string_view line, RecordInfo& out, LineError& error) {
  // The fast path skips JSON parsing entirely, so the payload bytes are never read.
  if (auto start = written_start(line)) {
    out = std::move(*start);
    return true;
  }
  Members m;
  // On the slow path only t, kind and type are read; payload members are skipped without being
  // checked.
  auto read = [&](dom::object obj) { return read_members(obj, m, false, error); };
  if (!parse_object(parser_->parser, line, read, error)) return false;
  return common(m, out, error);
}

}  // namespace recording

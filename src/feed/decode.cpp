#include "feed/decode.hpp"

#include <simdjson.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "feed/decode_numbers.hpp"
#include "feed/json_syntax.hpp"
#include "list_cuts.hpp"
#include "message_rules.hpp"

namespace feed {
namespace {

using rules::failure;
using rules::Header;
using rules::Kind;
using simdjson::dom::element;

static_assert(kDecodePadding >= simdjson::SIMDJSON_PADDING);

// Room for small messages at once; the parser grows itself for larger ones and keeps the
// depth limit when it does. A failed allocation here is retried by parse().
constexpr size_t kSmallCapacity = size_t{64} << 10;
// A parser grown for a longer text than this (a long text parsed whole, a long row) is given
// back after the message: what a parse touches stays resident while the parser lives.
constexpr size_t kKeptParserBytes = size_t{512} << 10;
// A long list's rows are built as they are parsed when they take at most 3 times the text
// and this much more (a text takes 3.5 times its size at most, as a list of the shortest rows).
constexpr size_t kListSlackBytes = size_t{16} << 20;

std::unique_ptr<simdjson::dom::parser> new_parser(size_t max_depth) {
  auto p = std::make_unique<simdjson::dom::parser>();
  [[maybe_unused]] const auto err = p->allocate(kSmallCapacity, max_depth);
  return p;
}

// A text the parser refused, said in the feed's own words: where the text first breaks the
// grammar. The parser's own names for its errors, and which it names for a text, differ
// between its versions.
DecodeError not_json(std::string_view text) {
  if (std::optional<SyntaxFault> fault = find_syntax_fault(text, kMaxNestingDepth)) {
    const std::string found = fault->found.empty() ? "" : " (" + fault->found + ")";
    return failure("not valid JSON at offset " + std::to_string(fault->offset) + ": " + fault->what + found,
                   "not valid JSON: " + fault->what);
  }
  return failure("not valid JSON");
}

// A part of `text` that the parser refused.
DecodeError parse_failure(std::string_view text, simdjson::error_code err) {
  if (err == simdjson::MEMALLOC) return failure("not decoded: no memory for the parser");
  return not_json(text);
}

std::string mib(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// A long text that cannot be cut into parts short enough to parse.
DecodeError cannot_cut(size_t longest_parse, const std::string& why) {
  return failure("longer than " + mib(longest_parse) + " and cannot be parsed in pieces: " + why,
                 "longer than " + mib(longest_parse) + " and cannot be parsed in pieces");
}

// Parses `text`, which kDecodePadding readable bytes follow, into `root`; `largest` keeps the
// longest text parsed. A number the parser cannot hold (an integer wider than 64 bits, a value
// beyond the double range) is rare: after any failure the text is parsed again with those
// literals rewritten into `widened`, which must outlive the parse. Any failure, not only a
// number error: the parser's versions give such numbers different errors.
simdjson::error_code parse(simdjson::dom::parser& parser, std::string_view text, std::string& widened, element& root,
                           size_t& largest) {
  largest = std::max(largest, text.size());
  auto err = parser.parse(text.data(), text.size(), /*realloc_if_needed=*/false).get(root);
  if (err && detail::widen_numbers(text, widened)) err = parser.parse(widened).get(root);
  return err;
}

// Parts of a long text put together and parsed, one after the other: `before`, then `inner`
// between brackets, then `after`.
class PartParser {
 public:
  PartParser(simdjson::dom::parser& parser, size_t& largest) : parser_(parser), largest_(largest) {}

  simdjson::error_code parse(std::string_view before, std::string_view inner, std::string_view after, element& root) {
    buffer_.clear();
    buffer_.reserve(before.size() + inner.size() + after.size() + 2 + kDecodePadding);
    buffer_.append(before).append(1, '[').append(inner).append(1, ']').append(after);
    return feed::parse(parser_, buffer_, widened_, root, largest_);
  }

 private:
  simdjson::dom::parser& parser_;
  size_t& largest_;
  std::string buffer_;
  std::string widened_;
};

DecodeResult decode_root(element root, std::vector<SymbolRow>& spare_rows) {
  Header header;
  DecodeError why;
  if (!rules::read_header(root, header, why)) return why;
  std::vector<SymbolRow> rows;
  std::vector<AhRow> ah_rows;
  if (header.kind == Kind::kAfterHours) {
    if (!rules::decode_rows(header.symbols, ah_rows, why)) return why;
  } else if (header.kind != Kind::kPing) {
    rows = std::move(spare_rows);
    if (!rules::decode_rows(header.symbols, rows, why)) return why;
  }
  return rules::message_of(header.kind, std::move(rows), std::move(ah_rows));
}

}  // namespace

Decoder::Decoder(DecodeSizes sizes) : sizes_(sizes), parser_(new_parser(kMaxNestingDepth)) {}

Decoder::~Decoder() = default;

DecodeResult Decoder::decode(PaddedText text) {
  spare_rows_.clear();
  last_parse_bytes_ = 0;
  DecodeResult result = decode_text(text.text());
  // A fresh parser, so that the copy buffer of a widened parse goes too.
  if (parser_->capacity() > kKeptParserBytes) parser_ = new_parser(kMaxNestingDepth);
  if (piece_parser_ && piece_parser_->capacity() > kKeptParserBytes) piece_parser_.reset();
  return result;
}

DecodeResult Decoder::decode_text(std::string_view text) {
  if (text.empty()) return failure("empty message");
  if (text.size() > kMaxMessageBytes) return failure("message longer than the limit");
  // Some versions of the parser skip a byte order mark; JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) return not_json(text);
  if (text.size() > sizes_.whole_text) {
    if (std::optional<WsMessage> msg = decode_guessed(text)) return std::move(*msg);
    if (text.size() > sizes_.longest_parse) return decode_cut(text);
  }
  return decode_whole(text);
}

DecodeResult Decoder::decode_whole(std::string_view text) {
  element root;
  std::string widened;
  if (const auto err = parse(*parser_, text, widened, root, last_parse_bytes_)) return parse_failure(text, err);
  return decode_root(root, spare_rows_);
}

// A row in a piece is one level less deep than in the message.
simdjson::dom::parser& Decoder::piece_parser() {
  if (!piece_parser_) piece_parser_ = new_parser(kMaxNestingDepth - 1);
  return *piece_parser_;
}

// ---- long texts, in pieces -------------------------------------------------------
// Parsed whole, a text takes 4 to 12 times its size in the parser's buffers (a 100,000-row
// snapshot some 80 MB, beside the table it replaces). A long text is parsed in pieces
// instead: the message with its list left empty, then runs of the list's rows, each as a
// list of its own. When every run parses as a non-empty list and the message around them
// parses with its list empty, the text is valid JSON and holds exactly those rows, as the
// whole parse would find them: every byte but the cut commas was parsed, the rows nested one
// level less deep.
//
// First the cuts are guessed (after a "}" followed by a comma): fast, and right for what a
// server sends. A guess that does not hold, or any failure, leaves the text to be parsed
// whole, whose result or reason for failing is the rule; a text too long for that is cut for
// certain instead (decode_cut).

std::optional<WsMessage> Decoder::decode_guessed(std::string_view text) {
  const size_t open = cuts::list_start(text, sizes_.list_search);
  const size_t close = text.rfind(']');
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return std::nullopt;
  const std::string_view before = text.substr(0, open);
  const std::string_view after = text.substr(close + 1);
  if (before.size() + after.size() + 2 > sizes_.longest_parse) return std::nullopt;
  // The message around the list is parsed one level less deep too: one nested 1,024 deep
  // is decoded whole.
  PartParser parts(piece_parser(), last_parse_bytes_);
  element root;
  Header header;
  DecodeError ignored;
  if (parts.parse(before, {}, after, root) || !rules::read_header(root, header, ignored) ||
      header.kind == Kind::kPing || header.symbols.size() != 0) {
    return std::nullopt;
  }
  std::vector<SymbolRow> rows;
  std::vector<AhRow> ah_rows;
  if (header.kind != Kind::kAfterHours) rows = std::move(spare_rows_);
  auto runs = [&](auto& list) {
    for (size_t begin = open + 1;;) {
      const size_t end = cuts::guess_run_end(text, begin, close, sizes_.piece);
      if (end - begin + 2 > sizes_.longest_parse) return false;
      element run;
      simdjson::dom::array arr;
      const bool first = list.empty();
      if (parts.parse({}, text.substr(begin, end - begin), {}, run) || run.get_array().get(arr) || arr.size() == 0 ||
          !rules::decode_rows(arr, list, ignored, list.size())) {
        return false;
      }
      if (end == close) return true;
      if (first) {  // room for all rows, at the first run's bytes per row
        const double per_row = double(end - begin) / double(list.size());
        const size_t room = size_t(double(close - open) / per_row * 1.05) + 1;
        // A list that would take more than 3 times its text is checked before it is built
        // (decode_cut), so that a message that fails late never holds it.
        if (room * sizeof(list[0]) > 3 * text.size() + kListSlackBytes) return false;
        list.reserve(room);
      }
      begin = end + 1;
    }
  };
  if (header.kind == Kind::kAfterHours ? !runs(ah_rows) : !runs(rows)) {
    if (rows.capacity() <= kRecycledRows) {  // a long list goes at once, before it is decoded again
      rows.clear();
      spare_rows_ = std::move(rows);
    }
    return std::nullopt;
  }
  return rules::message_of(header.kind, std::move(rows), std::move(ah_rows));
}

namespace {

// A long text cut where its structure says (Decoder::decode_cut): the message around its
// "symbols" list, and the list's runs of rows, each parsed as a list of its own.
struct CutText {
  std::string_view text;
  size_t open = 0;      // the list's "["
  cuts::ListCuts list;  // where its runs end, and its "]"

  std::string_view before() const { return text.substr(0, open); }
  std::string_view after() const { return text.substr(list.close + 1); }

  // Parses the runs in turn and calls `each(run, index of its first row)` until it returns
  // false; a run that does not parse, or an empty place in the list, fails as not JSON.
  template <class Each>
  std::optional<DecodeError> for_each_run(PartParser& parts, Each&& each) const {
    size_t begin = open + 1;
    size_t index = 0;
    for (const size_t end : list.ends) {
      element run;
      if (const auto err = parts.parse({}, text.substr(begin, end - begin), {}, run)) return parse_failure(text, err);
      const simdjson::dom::array arr = run.get_array().value_unsafe();     // a run is a list
      if (arr.size() == 0 && list.ends.size() > 1) return not_json(text);  // ",,"
      if (!each(arr, index)) break;
      index += arr.size();
      begin = end + 1;
    }
    return std::nullopt;
  }
};

// Finds the list of a long text and cuts it into runs that parse within `longest_parse`
// bytes, brackets included; or says why the text cannot be cut so.
std::variant<CutText, DecodeError> cut_text(std::string_view text, const DecodeSizes& sizes) {
  CutText cut{text, cuts::list_start(text, sizes.list_search), {}};
  if (cut.open == std::string_view::npos) {
    return cannot_cut(sizes.longest_parse, "no \"symbols\" list at the message's level in its first " +
                                               std::to_string(sizes.list_search) + " bytes");
  }
  const size_t longest_run = sizes.longest_parse - std::min(sizes.longest_parse, size_t{2});  // between brackets
  switch (cuts::cut_list(text, cut.open, sizes.piece, longest_run, cut.list)) {
    case cuts::Cut::kNotClosed: return not_json(text);
    case cuts::Cut::kTooLong: return cannot_cut(sizes.longest_parse, "an element of the \"symbols\" list is longer");
    case cuts::Cut::kDone: break;
  }
  if (cut.before().size() + cut.after().size() + 2 > sizes.longest_parse) {
    return cannot_cut(sizes.longest_parse, "the message around its \"symbols\" list is longer");
  }
  return cut;
}

// What the first pass over the runs of a cut text found.
struct RunsChecked {
  std::optional<DecodeError> not_json;   // a run that does not parse, or an empty place
  std::optional<DecodeError> row_error;  // the first row that fails, when rows are checked
  size_t rows = 0;                       // elements of the list
};

// Parses every run; for a message whose rows are `rows_of`, checks each row as it would be
// decoded, keeping none.
RunsChecked check_runs(const CutText& cut, PartParser& parts, std::optional<Kind> rows_of) {
  RunsChecked out;
  SymbolRow scratch;
  AhRow ah_scratch;
  DecodeError why;
  out.not_json = cut.for_each_run(parts, [&](simdjson::dom::array arr, size_t index) {
    if (rows_of && !out.row_error) {
      const bool ok = *rows_of == Kind::kAfterHours ? rules::check_rows(arr, ah_scratch, why, index)
                                                    : rules::check_rows(arr, scratch, why, index);
      if (!ok) out.row_error = std::move(why);
    }
    out.rows = index + arr.size();
    return true;
  });
  return out;
}

// The message of `kind` with the rows of every run, `rows` of them, checked before.
DecodeResult build_message(const CutText& cut, PartParser& parts, Kind kind, size_t rows) {
  const bool ah = kind == Kind::kAfterHours;
  std::vector<SymbolRow> symbol_rows;
  std::vector<AhRow> ah_rows;
  ah ? ah_rows.reserve(rows) : symbol_rows.reserve(rows);
  DecodeError why;
  bool ok = true;
  std::optional<DecodeError> not_valid = cut.for_each_run(parts, [&](simdjson::dom::array arr, size_t index) {
    ok = ah ? rules::decode_rows(arr, ah_rows, why, index) : rules::decode_rows(arr, symbol_rows, why, index);
    return ok;
  });
  if (not_valid) return std::move(*not_valid);
  if (!ok) return why;  // checked before: only if the parser's memory failed it
  return rules::message_of(kind, std::move(symbol_rows), std::move(ah_rows));
}

}  // namespace

// A long text whose guessed cuts did not hold, cut where the text's own structure says. Every
// part is parsed, and every row checked, before the rows are built: a text that is not valid
// JSON fails as such wherever the fault lies, then the header's failure or the first row's
// are the ones the whole parse finds, and a message that fails never holds its rows. A part
// that would be longer than `longest_parse` fails the text: it cannot be parsed in pieces.
DecodeResult Decoder::decode_cut(std::string_view text) {
  std::variant<CutText, DecodeError> cut_or = cut_text(text, sizes_);
  if (auto* cannot = std::get_if<DecodeError>(&cut_or)) return std::move(*cannot);
  const CutText& cut = std::get<CutText>(cut_or);

  element root;
  PartParser around(*parser_, last_parse_bytes_);  // as deep as the message
  if (const auto err = around.parse(cut.before(), {}, cut.after(), root)) return parse_failure(text, err);
  Header header;
  DecodeError header_error;
  const bool header_ok = rules::read_header(root, header, header_error);
  const bool has_rows = header_ok && header.kind != Kind::kPing;

  PartParser parts(piece_parser(), last_parse_bytes_);
  RunsChecked checked = check_runs(cut, parts, has_rows ? std::optional(header.kind) : std::nullopt);
  if (checked.not_json) return std::move(*checked.not_json);
  if (!header_ok) return header_error;
  if (checked.row_error) return std::move(*checked.row_error);
  if (!has_rows) return rules::message_of(header.kind, {}, {});
  return build_message(cut, parts, header.kind, checked.rows);
}

void Decoder::recycle(WsMessage&& handled) {
  std::vector<SymbolRow>* rows = nullptr;
  if (auto* s = std::get_if<Snapshot>(&handled)) rows = &s->symbols;
  if (auto* u = std::get_if<Update>(&handled)) rows = &u->symbols;
  if (rows == nullptr || rows->capacity() > kRecycledRows || rows->capacity() <= spare_rows_.capacity()) return;
  rows->clear();
  spare_rows_ = std::move(*rows);
}

size_t Decoder::kept_bytes() const {
  return std::max(parser_->capacity(), piece_parser_ ? piece_parser_->capacity() : size_t{0}) +
         spare_rows_.capacity() * sizeof(SymbolRow);
}

}  // namespace feed

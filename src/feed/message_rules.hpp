#pragma once
// The format's rules, from a parsed JSON value to a message's records: what a message, a
// row and each member must be. Shared by the ways a text is parsed (decode.cpp); not part
// of the feed library's interface.
#include <simdjson.h>

#include <cstddef>
#include <string>
#include <vector>

#include "feed/decode.hpp"
#include "feed/records.hpp"

namespace feed::rules {

// `kind` defaults to the reason: for reasons with no place or value in them.
DecodeError failure(std::string reason, std::string kind = {});

enum class Kind { kSnapshot, kUpdate, kAfterHours, kPing };

// What a message is, and its list; everything that is checked before the first row.
struct Header {
  Kind kind = Kind::kPing;
  simdjson::dom::array symbols;  // not for a ping
};

bool read_header(simdjson::dom::element root, Header& header, DecodeError& why);

// Appends the rows of `arr` to `rows`; the first is row `index` of the message. On failure
// returns false with `why` set, and `rows` holds a partly decoded row at its end.
bool decode_rows(simdjson::dom::array arr, std::vector<SymbolRow>& rows, DecodeError& why, size_t index = 0);
bool decode_rows(simdjson::dom::array arr, std::vector<AhRow>& rows, DecodeError& why, size_t index = 0);

// Checks the rows of `arr` as decode_rows decodes them, into `scratch`, keeping none.
bool check_rows(simdjson::dom::array arr, SymbolRow& scratch, DecodeError& why, size_t index);
bool check_rows(simdjson::dom::array arr, AhRow& scratch, DecodeError& why, size_t index);

// The message of `kind` with `rows`, or with after-hours rows.
WsMessage message_of(Kind kind, std::vector<SymbolRow>&& rows, std::vector<AhRow>&& ah_rows);

}  // namespace feed::rules

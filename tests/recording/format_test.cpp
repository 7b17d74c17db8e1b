// The lines of a recording: every payload comes back byte for byte, lines stay readable by
// any JSON reader, other writers' lines are read, and damaged lines are refused with a reason.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <random>
#include <string>
#include <vector>

#include "common/json_string.hpp"
#include "recording/base64.hpp"
#include "recording/format.hpp"

namespace {

using recording::EndHow;
using recording::Kind;
using recording::LineDecoder;
using recording::Record;

// Sets only kind, time, payload and type. The other builders below start from it, so every case
// has the time 1.5 s unless it gives its own.
Record message(Kind kind, std::string data, std::string type = {}, int64_t us = 1'500'000) {
  Record r;
  r.kind = kind;
  r.us = us;
  r.data = std::move(data);
  r.type = std::move(type);
  return r;
}

// A close frame's reason travels in `data`. Because `code` is optional, a close frame with no code
// can also be written.
Record close_frame(std::optional<uint16_t> code, std::string reason) {
  Record r = message(Kind::kClose, std::move(reason));
  r.code = code;
  return r;
}

// A failed record has no payload, only the step that failed and its error text.
Record failed(std::string step, std::string error) {
  Record r = message(Kind::kFailed, {});
  r.step = std::move(step);
  r.error = std::move(error);
  return r;
}

// The stop record's reason goes in `error`.
Record stop(std::string why) {
  Record r = message(Kind::kStop, {});
  r.error = std::move(why);
  return r;
}

// Every end record built here has the step "receive"; only `how` and the error text differ.
Record end(EndHow how, std::string error) {
  Record r = message(Kind::kEnd, {});
  r.how = how;
  r.step = "receive";
  r.error = std::move(error);
  return r;
}

// The line with room for the decoder's padding after it.
std::string padded(std::string line) {
  // The decoder is given a view that stops at the line's end, but it expects kPadding more bytes
  // after it in the same buffer. Every test therefore copies the line with these bytes appended
  // before it decodes.
  line.append(LineDecoder::kPadding, ' ');
  return line;
}

TEST(RecordLines, EachRecordComesBackExactly) {
  std::string all_bytes;
  // All 256 byte values, which are not valid UTF-8, so this payload must be written as base64.
  for (int c = 0; c < 256; ++c) all_bytes.push_back(char(c));
  // The cases cover quotes and backslashes inside JSON text, control characters and U+2028, a time
  // past one day, cut or stray UTF-8 in binary payloads, a 125-byte ping (the longest accepted),
  // close frames with and without a code, every EndHow, and the open, failed and stop records.
  const std::vector<Record> cases = {
      message(Kind::kText, R"({"type":"update","symbols":[{"sym":"A\"B\\C","name":"Café ✓ 𝄞"}]})", "update", 0),
      message(Kind::kText, "controls \x01\x1f\b\f\n\r\t\x7f and U+2028 \u2028 end"),
      message(Kind::kText, "", {}, 86'400'000'001),
      message(Kind::kBinary, R"({"type":"ping"})", "ping"),
      message(Kind::kBinary, all_bytes),
      message(Kind::kBinary, "truncated \xe2\x82"),
      message(Kind::kBinary, "\x80 lone continuation"),
      message(Kind::kPing, std::string(125, '\xfe')),
      message(Kind::kPong, ""),
      message(Kind::kPing, "tick"),
      close_frame(1000, "bye \"now\""),
      close_frame(4001, ""),
      close_frame(std::nullopt, ""),
      end(EndHow::kClose, "the server closed the connection (code 1000)"),
      end(EndHow::kEof, "the server ended the TCP connection without a closing handshake"),
      end(EndHow::kReset, "Connection reset by peer"),
      end(EndHow::kFailed, "a message exceeded the 64 MiB limit"),
      end(EndHow::kStopped, "interrupted"),
      message(Kind::kOpen, {}, {}, 5'000'123),
      failed("connect", "127.0.0.1:8765: Connection refused"),
      failed("tls", "certificate not accepted: caf\xc3\xa9"),
      stop("terminated"),
  };
  LineDecoder decoder;
  simdjson::dom::parser json;
  for (const Record& want : cases) {
    std::string line;
    recording::append_record(line, want);
    SCOPED_TRACE(line);
    // append_record writes exactly one newline, at the very end. It is removed so that the view
    // holds only the line.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << "one line, ended";
    line.pop_back();

    Record got;
    recording::LineError error;
    const std::string text = padded(line);
    // The view covers only the line, while `text` holds the padding behind it.
    const std::string_view view(text.data(), line.size());
    ASSERT_TRUE(decoder.record(view, got, error)) << error;
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.us, want.us);
    EXPECT_EQ(got.data, want.data);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.code, want.code);
    // `how` is compared only for end records; for other kinds it is not checked.
    if (want.kind == Kind::kEnd) {
      EXPECT_EQ(got.how, want.how);
    }
    EXPECT_EQ(got.step, want.step);
    EXPECT_EQ(got.error, want.error);
    recording::RecordInfo info;
    // info decodes only kind, time and type from the same line, and it must agree with the full
    // decode.
    ASSERT_TRUE(decoder.info(view, info, error)) << error;
    EXPECT_EQ(info.kind, want.kind);
    EXPECT_EQ(info.us, want.us);
    EXPECT_EQ(info.type, want.type);

    // Any JSON reader finds the payload: as a string when it is UTF-8, else as base64.
    simdjson::dom::object obj;
    // The line is parsed with simdjson itself, not with LineDecoder, to show that a plain JSON
    // reader accepts every line.
    ASSERT_EQ(json.parse(line).get(obj), simdjson::SUCCESS);
    std::string_view data;
    // This relies on the order of Kind: every kind from kEnd onward skips the payload check.
    if (want.kind >= Kind::kEnd) continue;  // no payload
    // A payload that is valid UTF-8 appears as a JSON string under "data". Anything else, such as
    // the cut "\xe2\x82", appears under "base64" and must decode back to the same bytes.
    if (simdjson::validate_utf8(want.data.data(), want.data.size())) {
      ASSERT_EQ(obj["data"].get(data), simdjson::SUCCESS);
      EXPECT_EQ(data, want.data);
    } else {
      ASSERT_EQ(obj["base64"].get(data), simdjson::SUCCESS);
      EXPECT_EQ(recording::decode_base64(data), want.data);
    }
  }
}

// Texts of every length up to a few blocks, with escapes at every place and of every kind.
TEST(RecordLines, EscapesAnywhereInATextComeBack) {
  const std::string pieces[] = {"\"", "\\", "\n", "\x01", "\x1f", "a", "bcdefgh", "é", "✓", "𝄞", " ", "/", "\x7f"};
  // The seed is fixed, so the 2000 texts are the same on every run and any failure can be
  // repeated.
  std::mt19937 rng(11);
  LineDecoder decoder;
  for (int n = 0; n < 2000; ++n) {
    std::string text;
    // Each text has up to 39 pieces of at most 7 bytes, so texts run from empty to a few hundred
    // bytes.
    const size_t parts = rng() % 40;
    for (size_t i = 0; i < parts; ++i) text += pieces[rng() % std::size(pieces)];
    std::string line;
    // append_message also ends its line with a newline, which pop_back drops.
    recording::append_message(line, 0, Kind::kText, text, {});
    line.pop_back();
    const std::string p = padded(line);
    Record got;
    recording::LineError error;
    ASSERT_TRUE(decoder.record(std::string_view(p.data(), line.size()), got, error)) << error << "\n" << line;
    ASSERT_EQ(got.data, text) << line;
  }
}

TEST(RecordLines, OtherWritersLinesAreRead) {
  struct Case {
    std::string line;
    Kind kind;
    int64_t us;
    std::string type, data;
  };
  const std::vector<Case> cases = {
      {R"({"data":"x","kind":"text","t":2})", Kind::kText, 2'000'000, "", "x"},
      {R"( { "t" : 0.5 , "kind" : "binary" , "type" : "update" , "data" : "\u0041\n" , "extra" : [1,{"a":2}] } )",
       Kind::kBinary, 500'000, "update", "A\n"},
      {R"({"t":1e-3,"kind":"ping","base64":"/w=="})", Kind::kPing, 1000, "", "\xff"},
      {R"({"t":1.5000004,"kind":"pong","data":""})", Kind::kPong, 1'500'000, "", ""},
      {R"({"t":3.000000,"kind":"text","type":"snap\u0073hot","data":"s"})", Kind::kText, 3'000'000, "snapshot", "s"},
  };
  LineDecoder decoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = padded(c.line);
    const std::string_view view(text.data(), c.line.size());
    Record got;
    recording::RecordInfo info;
    recording::LineError error;
    ASSERT_TRUE(decoder.record(view, got, error)) << error;
    ASSERT_TRUE(decoder.info(view, info, error)) << error;
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.us, c.us);
    EXPECT_EQ(got.type, c.type);
    EXPECT_EQ(got.data, c.data);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.us, c.us);
    EXPECT_EQ(info.type, c.type);
  }
}

TEST(RecordLines, DamagedLinesAreRefusedWithTheReason) {
  // Each reason only has to appear within the error text. A negative time counts as no time.
  // Repeated members are refused. Base64 with short padding, or with leftover bits that are not
  // zero, is refused. A ping over 125 bytes, a close reason over 123 bytes, a close reason with no
  // code, and code 70000 are refused. Text after the object, or invalid UTF-8 inside a string,
  // reads as not JSON.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"t":1,"kind":"text","data":"x")", "not JSON"},
      {R"([1,"text","x"])", "not a JSON object"},
      {R"({"kind":"text","data":"x"})", "no time"},
      {R"({"t":-1,"kind":"text","data":"x"})", "no time"},
      {R"({"t":"1","kind":"text","data":"x"})", "\"t\" is not a number"},
      {R"({"t":1,"kind":"quote","data":"x"})", "unknown kind \"quote\""},
      {R"({"t":1,"kind":"text"})", "no \"data\" nor \"base64\""},
      {R"({"t":1,"kind":"text","data":"x","base64":"eA=="})", "both"},
      {R"({"t":1,"kind":"binary","base64":"eA="})", "not base64"},
      {R"({"t":1,"kind":"binary","base64":"eB=="})", "not base64"},
      {R"({"t":1,"kind":"text","data":"x","data":"y"})", "member \"data\" twice"},
      {R"({"t":1,"t":2,"kind":"text","data":"x"})", "member \"t\" twice"},
      {R"({"t":1,"kind":"ping","data":")" + std::string(126, 'p') + "\"}", "longer than 125 bytes"},
      {R"({"t":1,"kind":"close","data":"why"})", "a close reason without a code"},
      {R"({"t":1,"kind":"close","code":70000,"data":""})", "not a close code"},
      {R"({"t":1,"kind":"close","code":1000,"data":")" + std::string(124, 'r') + "\"}", "longer than 123 bytes"},
      {R"({"t":1,"kind":"end","step":"receive"})", "without \"how\""},
      {R"({"t":1,"kind":"end","how":"vanished"})", "unknown end"},
      {R"({"t":1,"kind":"text","data":"x"} {})", "not JSON"},
      {"{\"t\":1,\"kind\":\"text\",\"data\":\"\xff\"}", "not JSON"},
  };
  LineDecoder decoder;
  for (const auto& [line, reason] : cases) {
    SCOPED_TRACE(line);
    const std::string text = padded(line);
    Record got;
    recording::LineError error;
    EXPECT_FALSE(decoder.record(std::string_view(text.data(), line.size()), got, error));
    // Only a substring is matched, so the error may carry more context around the reason.
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
}

TEST(RecordLines, HeaderAndItsVersion) {
  recording::Header h;
  h.url = "ws://127.0.0.1:8765/ws";
  h.opened = "2026-03-02T10:29:00.123456-05:00";
  h.program = "feedcheck 0.1.0";
  std::string line;
  recording::append_header(line, h);
  line.pop_back();
  recording::LineError error;
  const std::string with_padding = padded(line);
  const auto got = recording::decode_header(std::string_view(with_padding.data(), line.size()), error);
  ASSERT_TRUE(got) << error;
  EXPECT_EQ(got->url, h.url);
  EXPECT_EQ(got->opened, h.opened);
  EXPECT_EQ(got->program, h.program);
  // A newly written header reads back as version 2, the newest version the refusals below accept.
  EXPECT_EQ(got->version, 2);

  // The version is named when one is given, whether it is too high or zero. A header with no
  // version gets its own reason. Another format name, a record line and text that is not JSON are
  // all reported as not a feed recording.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"format":"tickerdeck feed recording","version":3,"url":"x"})",
       "it is a recording of version 3, and this program reads versions 1 to 2 only (a newer tickerdeck made it)"},
      {R"({"format":"tickerdeck feed recording","version":0})", "it is a recording of version 0"},
      {R"({"format":"tickerdeck feed recording"})", "no version"},
      {R"({"format":"other","version":1})", "not a tickerdeck feed recording"},
      {R"({"t":0.1,"kind":"text","data":"x"})", "not a tickerdeck feed recording"},
      {"hello", "not a tickerdeck feed recording"},
  };
  // Version 1, one connection and no open record, is still read.
  recording::LineError v1_error;
  // decode_header accepts a version 1 header and reports its version, so that readers can handle
  // the older layout.
  const std::string v1 = R"({"format":"tickerdeck feed recording","version":1,"url":"u","opened":"o","program":"p"})";
  const std::string v1_padded = padded(v1);
  const auto old = recording::decode_header(std::string_view(v1_padded.data(), v1.size()), v1_error);
  ASSERT_TRUE(old) << v1_error;
  EXPECT_EQ(old->version, 1);

  for (const auto& [text, reason] : refused) {
    recording::LineError e;
    const std::string p = padded(text);
    EXPECT_FALSE(recording::decode_header(std::string_view(p.data(), text.size()), e)) << text;
    EXPECT_NE(e.find(reason), std::string::npos) << e;
  }
}

// The one JSON string writer of the tools: only what JSON requires is escaped, the rest stays
// as it is (greppable); words from outside become valid UTF-8.
TEST(JsonString, OnlyWhatJsonRequiresIsEscaped) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"\"\\", R"("\"\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f / caf\xc3\xa9 \xe2\x9c\x93", "\"\x7f / caf\xc3\xa9 \xe2\x9c\x93\""},
      {std::string(40, 'a') + "\"" + std::string(40, 'b'),
       "\"" + std::string(40, 'a') + "\\\"" + std::string(40, 'b') + "\""},
  };
  simdjson::dom::parser json;
  for (const auto& [text, want] : cases) {
    // json_string returns a new string, and append_json_string writes into a fmt buffer; both must
    // produce the same bytes.
    EXPECT_EQ(common::json_string(text), want);
    fmt::memory_buffer buffer;
    common::append_json_string(buffer, text);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), want);
    std::string_view back;
    const std::string doc = want;
    // Parsing the result back with simdjson must give the original text, so the escaping loses
    // nothing.
    ASSERT_EQ(json.parse(doc).get(back), simdjson::SUCCESS) << want;
    EXPECT_EQ(back, text);
  }
  EXPECT_EQ(common::json_words("ok caf\xc3\xa9"), "\"ok caf\xc3\xa9\"");
  EXPECT_EQ(common::json_words("bad \xff\xc3 end \xe2\x82"), R"("bad ?? end ??")");
}

}  // namespace

#pragma once
// A feed recording, as lines of text: the header, then one record per line (JSON Lines):
// each connection's opening, what it received and when, and its end; the attempts that
// failed between connections; the recorder's stop. Encoding and decoding of single lines, no
// I/O; docs/protocol.md ("Recordings") describes the format for other tools.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace recording {

// Version 2 holds any number of connections; version 1 (one connection, opened at the
// header's time, its end record last) is still read.
inline constexpr int kVersion = 2;
inline constexpr int kOldestVersion = 1;
inline constexpr std::string_view kFormatName = "tickerdeck feed recording";
// No record line is longer: a 64 MiB message of control characters, escaped, is 384 MiB.
inline constexpr size_t kLongestLine = size_t{512} << 20;
// RFC 6455: the payload of a control frame, and a close frame's reason after its code.
inline constexpr size_t kLongestControlPayload = 125;
inline constexpr size_t kLongestCloseReason = 123;

struct Header {
  int version = kVersion;
  std::string url;
  std::string opened;   // when the recording started, local time: 2026-03-02T10:29:00.123456-05:00
  std::string program;  // what recorded it, e.g. "feedcheck 0.1.0"
};

enum class Kind {
  kText,
  kBinary,
  kPing,
  kPong,
  kClose,
  kEnd,     // the connection ended: how, step, error
  kOpen,    // a connection opened (version 2)
  kFailed,  // a connection attempt failed: step, error (version 2)
  kStop,    // the recorder stopped: why, in error (version 2); the last record
};

// How the connection ended, in the end record.
enum class EndHow {
  kClose,    // the server's close frame (the record before) and the closing handshake
  kEof,      // the server ended the TCP connection without a closing handshake
  kReset,    // the TCP connection was reset
  kFailed,   // the client failed the connection (e.g. a message over its limit)
  kStopped,  // the recorder stopped (its time was up, or it was told to)
};

const char* kind_name(Kind kind);
const char* end_name(EndHow how);

struct Record {
  Kind kind = Kind::kText;
  int64_t us = 0;                 // microseconds since the recording started
  std::string data;               // the payload; of a close frame, its reason
  std::string type;               // text and binary: the message type as tickerdeck takes it, empty when it drops it
  std::optional<uint16_t> code;   // close: the code, none when the frame had none
  EndHow how = EndHow::kStopped;  // end
  std::string step;               // end, failed: the connection step that ended it ("receive", "connect")
  std::string error;              // end, failed: what ended it, in words; stop: why the recorder stopped
};

// Appends one line, its "\n" included.
void append_header(std::string& out, const Header& header);
void append_message(std::string& out, int64_t us, Kind kind, std::string_view data, std::string_view type);
void append_close(std::string& out, int64_t us, std::optional<uint16_t> code, std::string_view reason);
void append_end(std::string& out, int64_t us, EndHow how, std::string_view step, std::string_view error);
void append_open(std::string& out, int64_t us);
void append_failed(std::string& out, int64_t us, std::string_view step, std::string_view error);
void append_stop(std::string& out, int64_t us, std::string_view why);
void append_record(std::string& out, const Record& record);

// What decoding a line found wrong, in words; empty when nothing.
using LineError = std::string;

// The header line, or why it is not one. `line` must have kPadding readable bytes after it.
std::optional<Header> decode_header(std::string_view line, LineError& error);

// What a reader needs to know of a record without its payload: enough to choose what to
// send when seeking.
struct RecordInfo {
  Kind kind = Kind::kText;
  int64_t us = 0;
  std::string type;
};

// Decoding of record lines; keeps its parser's buffers from line to line. Lines must have
// kPadding readable bytes after them (their content does not matter).
class LineDecoder {
 public:
  static constexpr size_t kPadding = 64;
  LineDecoder();
  ~LineDecoder();
  LineDecoder(const LineDecoder&) = delete;
  LineDecoder& operator=(const LineDecoder&) = delete;

  // The whole record, every member checked.
  bool record(std::string_view line, Record& out, LineError& error);
  // The kind, time and type alone; the payload is not looked at when the line starts as
  // this library writes it.
  bool info(std::string_view line, RecordInfo& out, LineError& error);

 private:
  struct Parser;
  Parser* parser_;
};

}  // namespace recording

/*
 * Tests the parser that turns terminal input bytes into key, mouse, focus and paste events. Each
 * table case lists the chunks fed and the events expected, and runs three ways: chunks as given,
 * one byte per feed, and every cut of the joined input into two, so the events must not depend on
 * how reads are split. flush_pending stands for the Esc delay or timeout passing, so no test
 * sleeps; has_pending and pending_delay report what the parser holds back and which wait applies.
 * Further tests check that long pastes, endless sequences and endless strings are bounded, and
 * that random bytes never stop later keys from arriving.
 */
#include "tui/input_parser.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tui {

// Readable failure messages.
void PrintTo(const KeyEvent& k, std::ostream* os) {
  *os << "Key(code " << int(k.code);
  // The code point is printed in hex, and std::dec is restored at once so the modifier and kind
  // numbers that follow are printed in decimal.
  if (k.code == KeyCode::kChar) *os << " U+" << std::hex << uint32_t(k.ch) << std::dec;
  // The function number is printed only for kF keys, as those are the only cases here that set it.
  if (k.code == KeyCode::kF) *os << " F" << int(k.fn);
  *os << " mods " << int(k.modifiers) << " kind " << int(k.kind) << ")";
}
// Mouse events print only their kind, so a failure shows where a mouse event stood in the sequence
// but not its fields.
void PrintTo(const MouseEvent&, std::ostream* os) { *os << "Mouse"; }
void PrintTo(const ResizeEvent&, std::ostream* os) { *os << "Resize"; }
void PrintTo(const FocusEvent& f, std::ostream* os) { *os << (f.gained ? "FocusIn" : "FocusOut"); }
// A paste prints its size rather than its text, so a failure on a multi-megabyte paste stays short
// and its control bytes are not written to the test output.
void PrintTo(const PasteEvent& p, std::ostream* os) { *os << "Paste(" << p.text.size() << " bytes)"; }

}  // namespace tui

namespace {

using namespace tui;
using Events = std::vector<Event>;

KeyEvent ch(char32_t c, uint8_t mods = kNoModifier) { return KeyEvent::character(c, mods); }
KeyEvent key(KeyCode c, uint8_t mods = kNoModifier) { return KeyEvent::key(c, mods); }
// The function number is set after building the key, as KeyEvent::key takes none; fkey(5, kAlt) is
// the event the table expects for ESC [15;3~.
KeyEvent fkey(uint8_t n, uint8_t mods = kNoModifier) {
  KeyEvent k = KeyEvent::key(KeyCode::kF, mods);
  k.fn = n;
  return k;
}

// Stops at the first empty result, so it collects only finished events and leaves anything the
// parser still holds in place.
Events drain(InputParser& p) {
  Events out;
  while (auto e = p.next_event()) out.push_back(std::move(*e));
  return out;
}

// Feeds `chunks` one after another; with `flush`, the Esc delay then passes.
Events parse(const std::vector<std::string>& chunks, bool flush) {
  // A fresh parser for each call keeps state left by one case from reaching the next.
  InputParser p;
  for (const auto& c : chunks) p.feed(c);
  // The flush comes after all chunks, matching a pause that follows the whole input.
  if (flush) p.flush_pending();
  return drain(p);
}

// Feeding one byte at a time makes every state boundary in the parser a read boundary.
Events parse_bytewise(const std::vector<std::string>& chunks, bool flush) {
  InputParser p;
  for (const auto& c : chunks)
    for (char b : c) p.feed(std::string_view(&b, 1));
  if (flush) p.flush_pending();
  return drain(p);
}

struct Case {
  std::string name;
  std::vector<std::string> chunks;
  Events expected;
  // The open-string cases use this flag too, since flush_pending also ends a string or paste
  // waiting on its longer timeout.
  bool flush = false;  // the Esc delay passes after the input
};

// Held as a std::string so cases can build sequences by concatenation; a C string ending in the
// ESC byte could not be joined with + this way.
const std::string ESC = "\x1b";

// clang-format off
const std::vector<Case> kCases = {
    // Characters.
    {"ascii", {"aZ~ 9/"}, {ch('a'), ch('Z'), ch('~'), ch(' '), ch('9'), ch('/')}},
    {"utf8 two three four bytes", {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"}, {ch(U'é'), ch(U'€'), ch(U'😀')}},
    {"utf8 split across reads", {"\xf0\x9f", "\x98", "\x80x"}, {ch(U'😀'), ch('x')}},
    {"invalid utf8 dropped", {"\xff\x80" "a" "\xc3(" "\xe0\x80\x80" "\xed\xa0\x80" "\xf4\x90\x80\x80" "\xc0\xaf" "b"},
     {ch('a'), ch('('), ch('b')}},
    {"c1 control as utf8 dropped", {"\xc2\x85\xc2\x9b" "A"}, {ch('A')}},
    {"truncated utf8 at the end dropped by the delay", {"\xe2\x82"}, {}, true},

    // C0 bytes.
    {"ctrl letters", {"\x01\x03\x1a\x11"}, {ch('a', kControl), ch('c', kControl), ch('z', kControl), ch('q', kControl)}},
    {"enter tab backspace null", {"\r\n\t\x7f\x08", std::string(1, '\0')},
     {key(KeyCode::kEnter), key(KeyCode::kEnter), key(KeyCode::kTab), key(KeyCode::kBackspace),
      key(KeyCode::kBackspace), key(KeyCode::kNull)}},
    {"ctrl punctuation", {"\x1c\x1d\x1e\x1f"}, {ch('\\', kControl), ch(']', kControl), ch('^', kControl), ch('_', kControl)}},

    // CSI and SS3 keys.
    {"csi arrows home end", {ESC + "[A" + ESC + "[B" + ESC + "[C" + ESC + "[D" + ESC + "[H" + ESC + "[F"},
     {key(KeyCode::kUp), key(KeyCode::kDown), key(KeyCode::kRight), key(KeyCode::kLeft), key(KeyCode::kHome), key(KeyCode::kEnd)}},
    {"ss3 arrows home end", {ESC + "OA" + ESC + "OB" + ESC + "OC" + ESC + "OD" + ESC + "OH" + ESC + "OF"},
     {key(KeyCode::kUp), key(KeyCode::kDown), key(KeyCode::kRight), key(KeyCode::kLeft), key(KeyCode::kHome), key(KeyCode::kEnd)}},
    {"modifier parameters", {ESC + "[1;5A" + ESC + "[1;2B" + ESC + "[1;3C" + ESC + "[1;8D" + ESC + "[1;6H"},
     {key(KeyCode::kUp, kControl), key(KeyCode::kDown, kShift), key(KeyCode::kRight, kAlt),
      key(KeyCode::kLeft, kShift | kAlt | kControl), key(KeyCode::kHome, kShift | kControl)}},
    {"meta bit ignored", {ESC + "[1;9A"}, {key(KeyCode::kUp)}},
    {"tilde keys", {ESC + "[1~" + ESC + "[2~" + ESC + "[3~" + ESC + "[4~" + ESC + "[5~" + ESC + "[6~" + ESC + "[7~" + ESC + "[8~"},
     {key(KeyCode::kHome), key(KeyCode::kInsert), key(KeyCode::kDelete), key(KeyCode::kEnd), key(KeyCode::kPageUp),
      key(KeyCode::kPageDown), key(KeyCode::kHome), key(KeyCode::kEnd)}},
    {"tilde keys with modifiers", {ESC + "[3;5~" + ESC + "[6;2~" + ESC + "[15;3~"},
     {key(KeyCode::kDelete, kControl), key(KeyCode::kPageDown, kShift), fkey(5, kAlt)}},
    {"function keys tilde form",
     {ESC + "[11~" + ESC + "[12~" + ESC + "[13~" + ESC + "[14~" + ESC + "[15~" + ESC + "[17~" + ESC + "[18~" + ESC +
      "[19~" + ESC + "[20~" + ESC + "[21~" + ESC + "[23~" + ESC + "[24~"},
     {fkey(1), fkey(2), fkey(3), fkey(4), fkey(5), fkey(6), fkey(7), fkey(8), fkey(9), fkey(10), fkey(11), fkey(12)}},
    {"function keys ss3 and csi letter forms", {ESC + "OP" + ESC + "OQ" + ESC + "OR" + ESC + "OS" + ESC + "[1;5P" + ESC + "O2S"},
     {fkey(1), fkey(2), fkey(3), fkey(4), fkey(1, kControl), fkey(4, kShift)}},
    {"linux console function keys", {ESC + "[[A" + ESC + "[[E"}, {fkey(1), fkey(5)}},
    {"backtab", {ESC + "[Z"}, {key(KeyCode::kBackTab, kShift)}},
    {"ss3 keypad enter", {ESC + "OM"}, {key(KeyCode::kEnter)}},
    {"release kind from sub-parameter", {ESC + "[1;5:3A"},
     {KeyEvent{KeyCode::kUp, 0, 0, kControl, KeyKind::kRelease}}},

    // Alt as an ESC prefix.
    {"alt prefix", {ESC + "x" + ESC + "Q" + ESC + "\xc3\xa9" + ESC + "\x03" + ESC + "\x7f" + ESC + "\r"},
     {ch('x', kAlt), ch('Q', kAlt), ch(U'é', kAlt), ch('c', kAlt | kControl), key(KeyCode::kBackspace, kAlt),
      key(KeyCode::kEnter, kAlt)}},
    {"alt with a sequence", {ESC + ESC + "[A" + ESC + ESC + "OB"}, {key(KeyCode::kUp, kAlt), key(KeyCode::kDown, kAlt)}},

    // Lone Esc and the delay.
    {"lone esc waits for the delay", {ESC}, {}},
    {"lone esc after the delay", {ESC}, {key(KeyCode::kEsc)}, true},
    {"esc then a key in one read is alt", {ESC + "j"}, {ch('j', kAlt)}},
    {"double esc after the delay", {ESC + ESC}, {key(KeyCode::kEsc, kAlt)}, true},
    {"triple esc after the delay", {ESC + ESC + ESC}, {key(KeyCode::kEsc, kAlt), key(KeyCode::kEsc)}, true},
    {"sequence split across reads", {ESC, "[", "1;", "5", "A"}, {key(KeyCode::kUp, kControl)}},
    {"unfinished sequence dropped by the delay", {ESC + "[1;5"}, {}, true},
    {"esc bracket alone dropped by the delay", {ESC + "["}, {}, true},

    // Mouse, focus and paste are events of their own, never keys.
    {"x10 mouse", {ESC + "[M qq" + "x"}, {MouseEvent{}, ch('x')}},
    {"x10 mouse split", {ESC + "[M", " ", "q", "q"}, {MouseEvent{}}},
    {"sgr mouse", {ESC + "[<0;10;20M" + ESC + "[<0;10;20m" + ESC + "[<64;113;113M"}, {MouseEvent{}, MouseEvent{}, MouseEvent{}}},
    {"urxvt mouse", {ESC + "[32;113;5M"}, {MouseEvent{}}},
    {"focus", {ESC + "[I" + ESC + "[O"}, {FocusEvent{true}, FocusEvent{false}}},
    {"paste is not keys", {ESC + "[200~hello q\r\x03" + ESC + "[201~x"}, {PasteEvent{"hello q\r\x03"}, ch('x')}},
    {"paste holds escape sequences and near end markers",
     {ESC + "[200~a" + ESC + "[A" + ESC + "[201" + ESC + ESC + "[20~b" + ESC + "[201~"},
     {PasteEvent{"a" + ESC + "[A" + ESC + "[201" + ESC + ESC + "[20~b"}}},
    {"paste end marker split", {ESC + "[20", "0~ab" + ESC, "[2", "01", "~q"}, {PasteEvent{"ab"}, ch('q')}},
    {"empty paste", {ESC + "[200~" + ESC + "[201~"}, {PasteEvent{""}}},

    // Malformed and unknown input is dropped whole.
    {"unknown final byte", {ESC + "[9999X" + ESC + "[5y" + ESC + "[t" + "k"}, {ch('k')}},
    {"private and intermediate sequences", {ESC + "[?1;2c" + ESC + "[>0;95;0c" + ESC + "[1 q" + ESC + "[1$2~" + "k"}, {ch('k')}},
    {"cursor position report is no key", {ESC + "[24;80R" + ESC + "[2;5A"}, {}},
    {"stray paste end", {ESC + "[201~" + "k"}, {ch('k')}},
    {"too many parameters", {ESC + "[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17A" + "k"}, {ch('k')}},
    {"overlong sequence skipped to its final byte", {ESC + "[" + std::string(300, '1') + "A" + "k"}, {ch('k')}},
    {"control byte cuts a sequence short", {ESC + "[1;5\x03"}, {ch('c', kControl)}},
    {"esc cuts a sequence short", {ESC + "[1;" + ESC + "[B"}, {key(KeyCode::kDown)}},
    {"non-ascii byte cuts a sequence short", {ESC + "[12\xc3\xa9"}, {ch(U'é')}},
    {"unknown ss3", {ESC + "Oz" + ESC + "O\x03"}, {ch('c', kControl)}},
    {"unknown tilde number", {ESC + "[99~" + ESC + "[16~" + ESC + "[~"}, {}},
};
// clang-format on

const std::string BEL = "\x07";
// ESC followed by a backslash, the seven-bit string terminator.
const std::string ST = ESC + "\\";

// Terminal strings (replies and reports) are dropped whole: no byte of them is a key, and
// the key after them arrives. Their text is made of what would do harm as keys.
std::vector<Case> string_cases() {
  // The body is built from bytes that would do harm if they leaked out as keys: q, j, slashes,
  // digits and UTF-8 quotation marks.
  const std::string text = "11;rgb:ffff/0000/1234 q/1j \xe2\x80\x9cquoted\xe2\x80\x9d";
  std::vector<Case> out;
  // Five introducers times two terminators give ten generated cases; in each, the trailing k must
  // be the only event.
  for (const char* intro : {"]", "P", "_", "^", "X"})
    for (const auto& [end, end_name] : {std::pair{BEL, "bel"}, std::pair{ST, "st"}})
      out.push_back(
          {std::string("string ESC ") + intro + " ended by " + end_name, {ESC + intro + text + end + "k"}, {ch('k')}});
  std::vector<Case> more = {
      {"empty strings",
       {ESC + "]" + BEL + ESC + "P" + ST + ESC + "_" + ST + ESC + "^" + BEL + ESC + "X" + ST + "k"},
       {ch('k')}},
      {"strings between keys",
       {"a" + ESC + "]0;q" + BEL + ESC + "[A" + ESC + "P1$r0m" + ST + ESC + "OB" + "b"},
       {ch('a'), key(KeyCode::kUp), key(KeyCode::kDown), ch('b')}},
      {"controls other than bel can sub and esc are string text",
       {ESC + "]a\r\n\t\x03\x7f\x1c" + "q" + BEL + "k"},
       {ch('k')}},
      // Raw 0x9c is a UTF-8 continuation byte here, so it ends nothing.
      {"8-bit st is not an end", {ESC + "]2;\x9c" + "q\xc2\x9c" + "1" + BEL + "k"}, {ch('k')}},
      {"can and sub cancel a string and go with it", {ESC + "]1q\x18k" + ESC + "Pj\x1aj"}, {ch('k'), ch('j')}},
      {"esc cancels a string and starts a sequence", {ESC + "]11;rgb:ff" + ESC + "[Ak"}, {key(KeyCode::kUp), ch('k')}},
      {"esc in a string then a letter is alt", {ESC + "_q" + ESC + "x"}, {ch('x', kAlt)}},
      {"esc in a string then a new string", {ESC + "]q" + ESC + "]q" + BEL + "k"}, {ch('k')}},
      {"esc in a string then esc esc", {ESC + "^q" + ESC + ESC + "[B"}, {key(KeyCode::kDown, kAlt)}},
      {"esc after a string's text is the esc key after the delay", {ESC + "]0;q" + ESC}, {key(KeyCode::kEsc)}, true},
      {"open string dropped by the timeout", {ESC + "]0;q1/"}, {}, true},
      {"alt prefix before a string", {ESC + ESC + "]1;q" + BEL + "k"}, {ch('k')}},
      {"esc cuts a sequence short and opens a string", {ESC + "[1;" + ESC + "]q" + BEL + "k"}, {ch('k')}},
      {"a string in a paste is paste text",
       {ESC + "[200~" + ESC + "]0;q" + BEL + ESC + "[201~k"},
       {PasteEvent{ESC + "]0;q" + BEL}, ch('k')}},
      {"stray st outside a string", {ST}, {ch('\\', kAlt)}},
  };
  // Appended after the generated cases, so the string table holds both kinds.
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

// Built once, before any test runs; kTables lets every table-driven test walk both lists.
const std::vector<Case> kStringCases = string_cases();
const std::vector<const std::vector<Case>*> kTables = {&kCases, &kStringCases};

TEST(InputParser, Table) {
  for (const auto* table : kTables)
    for (const auto& c : *table) {
      // Labels each failure with the case name, since every case runs inside one test.
      SCOPED_TRACE(c.name);
      EXPECT_EQ(parse(c.chunks, c.flush), c.expected);
    }
}

// However the bytes are split into reads, the events are the same.
TEST(InputParser, ByteByByteGivesTheSameEvents) {
  for (const auto* table : kTables)
    for (const auto& c : *table) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(parse_bytewise(c.chunks, c.flush), c.expected);
    }
}

TEST(InputParser, EverySplitInTwoGivesTheSameEvents) {
  for (const auto* table : kTables)
    for (const auto& c : *table) {
      SCOPED_TRACE(c.name);
      std::string input;
      for (const auto& chunk : c.chunks) input += chunk;
      // The cut runs from 1 to size minus 1, so both halves are never empty; a 4-byte input is cut
      // after bytes 1, 2 and 3.
      for (std::size_t at = 1; at < input.size(); ++at) {
        SCOPED_TRACE(at);
        // Each split also joins chunks that a case gave separately, so it tests different read
        // boundaries from the case's own chunking.
        EXPECT_EQ(parse({input.substr(0, at), input.substr(at)}, c.flush), c.expected);
      }
    }
}

TEST(InputParser, PendingTracksHeldInput) {
  InputParser p;
  EXPECT_FALSE(p.has_pending());
  p.feed("a");
  EXPECT_FALSE(p.has_pending());
  // A lone ESC could be a key or the start of a sequence, so it is held for the Esc delay.
  p.feed(ESC);
  EXPECT_TRUE(p.has_pending());
  EXPECT_EQ(p.pending_delay(), InputParser::kEscDelay);
  p.feed("[");
  EXPECT_TRUE(p.has_pending());
  p.feed("A");
  EXPECT_FALSE(p.has_pending());
  // The first byte of a three-byte UTF-8 character is held until the rest arrives.
  p.feed("\xe2");
  EXPECT_TRUE(p.has_pending());
  // The flush drops the truncated character, as the table's truncated-UTF-8 case also expects, so
  // only a and Up come out.
  p.flush_pending();
  EXPECT_FALSE(p.has_pending());
  EXPECT_EQ(drain(p), (Events{ch('a'), key(KeyCode::kUp)}));
  // Flushing with nothing held does nothing.
  p.flush_pending();
  // After the second flush the queue is still empty, so flushing added no event.
  EXPECT_FALSE(p.next_event());
}

TEST(InputParser, PasteIsBounded) {
  InputParser p;
  p.feed(ESC + "[200~");
  const std::string chunk(64 * 1024, 'q');
  // 40 chunks of 64 KiB make 2,621,440 bytes, far more than the paste is allowed to keep.
  for (int i = 0; i < 40; ++i) p.feed(chunk);  // 2.5 MiB
  // A paste yields no event until its end marker arrives, however much text has come in.
  EXPECT_FALSE(p.next_event());
  p.feed(ESC + "[201~z");
  auto events = drain(p);
  ASSERT_EQ(events.size(), 2u);
  // The text is cut to kMaxPaste bytes, but the end marker still closes the paste, and the z after
  // it is a key.
  EXPECT_EQ(std::get<PasteEvent>(events[0]).text.size(), InputParser::kMaxPaste);
  EXPECT_EQ(events[1], Event(ch('z')));
}

// A paste whose end marker never comes closes after its timeout; keys work again.
TEST(InputParser, UnterminatedPasteClosesOnFlush) {
  InputParser p;
  // ESC [20 could be the start of the end marker, so it is held; inside a paste the wait is the
  // paste timeout, not the Esc delay.
  p.feed(ESC + "[200~abc" + ESC + "[20");
  EXPECT_TRUE(p.has_pending());
  EXPECT_EQ(p.pending_delay(), InputParser::kPasteTimeout);
  EXPECT_FALSE(p.next_event());
  p.flush_pending();
  p.feed("q");
  // The held partial marker becomes paste text when the timeout closes the paste.
  EXPECT_EQ(drain(p), (Events{PasteEvent{"abc" + ESC + "[20"}, ch('q')}));
}

// A sequence that never ends holds no more than a bounded buffer and turns into no keys.
TEST(InputParser, EndlessSequenceIsSkippedNotBuffered) {
  InputParser p;
  p.feed(ESC + "[");
  const std::string digits(4096, '7');
  // 256 chunks of 4096 digits make 1,048,576 parameter bytes, which the parser must skip rather
  // than store.
  for (int i = 0; i < 256; ++i) p.feed(digits);  // 1 MiB of parameter bytes
  EXPECT_FALSE(p.next_event());
  // The sequence is still open, so it remains pending even though none of its bytes are kept.
  EXPECT_TRUE(p.has_pending());
  p.feed(";5Ak");  // the final byte ends it
  EXPECT_EQ(drain(p), (Events{ch('k')}));

  // Cut off by the delay instead.
  p.feed(ESC + "[" + digits);
  p.flush_pending();
  p.feed("7");
  EXPECT_EQ(drain(p), (Events{ch('7')}));
}

// A string whose end never comes holds nothing back: however long, it is not kept, it
// waits for the paste timeout rather than the Esc delay, and keys work after it.
TEST(InputParser, EndlessStringIsDroppedAndClosedByTheTimeout) {
  InputParser p;
  p.feed(ESC + "]11;");
  EXPECT_TRUE(p.has_pending());
  // An open string waits on the longer paste timeout, so a slow terminal reply is not cut short
  // and turned into keys.
  EXPECT_EQ(p.pending_delay(), InputParser::kPasteTimeout);
  const std::string chunk(64 * 1024, 'q');
  for (int i = 0; i < 40; ++i) p.feed(chunk);  // 2.5 MiB, past every cap
  EXPECT_FALSE(p.next_event());
  // Inside the string an ESC may begin the terminator, so it falls back to the shorter Esc delay.
  p.feed(ESC);  // might be ST: waits like any ESC
  EXPECT_EQ(p.pending_delay(), InputParser::kEscDelay);
  // The backslash completes the terminator and the string is dropped whole; the k after it is the
  // only event.
  p.feed("\\k");
  EXPECT_EQ(drain(p), (Events{ch('k')}));
  EXPECT_FALSE(p.has_pending());

  // A second string, this time with an ESC P introducer, whose end never comes: the flush closes
  // it and q is a key again.
  p.feed(ESC + "P" + chunk);
  EXPECT_TRUE(p.has_pending());
  p.flush_pending();
  EXPECT_FALSE(p.has_pending());
  p.feed("q");
  EXPECT_EQ(drain(p), (Events{ch('q')}));
}

// Random bytes (rich in ESC, sequence and string bytes) give the same events however they are
// split, and never wedge the parser: once the delay passes, keys come through.
TEST(InputParser, RandomInputIsSplitProofAndRecovers) {
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed makes every run identical; the shift
  // discards the low bits, whose values repeat over short periods.
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  // ESC and [ appear three times each, so sequences and strings start often, and the set includes
  // BEL, CAN, a raw 0x9c and stray UTF-8 bytes.
  const std::string alphabet =
      "\x1b\x1b\x1b[[[O;;0123456789~ABHMPZIO<m\x03\x7fq\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xff\x80]]\\\x07\x18\x9c";
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::string input;
    // One round in three uses fully random bytes; the others draw from the alphabet.
    for (int i = 0; i < 200; ++i) input.push_back(round % 3 == 0 ? char(next()) : alphabet[next() % alphabet.size()]);
    // Every tenth round inserts a paste start at a random spot in the 200 bytes, so paste handling
    // is exercised too.
    if (round % 10 == 0) input.insert(next() % input.size(), "\x1b[200~");

    // The whole input in one feed is the reference the split versions must match.
    const Events whole = parse({input}, true);
    EXPECT_EQ(parse_bytewise({input}, true), whole);
    std::vector<std::string> chunks;
    for (size_t at = 0; at < input.size();) {
      // Chunks are 1 to 9 bytes long, and the last one may be shorter.
      const size_t n = 1 + next() % 9;
      chunks.push_back(input.substr(at, n));
      at += n;
    }
    EXPECT_EQ(parse(chunks, true), whole);

    // A second parser checks recovery: after the input and a flush, whatever state remains, a
    // newly typed q must come out as a plain key.
    InputParser p;
    p.feed(input);
    p.flush_pending();
    // The events from the random input are discarded; only what comes after them is checked.
    drain(p);
    p.feed("q");
    EXPECT_EQ(drain(p), (Events{ch('q')}));
  }
}

}  // namespace

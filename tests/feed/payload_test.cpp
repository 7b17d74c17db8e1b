// The rules by which a received payload becomes a message or is dropped, shared by the
// feed task and feedcheck.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "feed/payload.hpp"

namespace {

using feed::Dropped;
using feed::Utf8;
using Why = Dropped::Why;

constexpr const char* kUpdate =
    R"({"type":"update","symbols":[{"sym":"A","last":1,"vol":1,"hod":1,"hodc":0,"dvol":1,"tc":1,"vpm":1}]})";

TEST(ReadPayload, DroppedOrTaken) {
  struct Case {
    std::string payload;
    Utf8 utf8;
    std::optional<Why> dropped;  // nothing: taken
  };
  const Case cases[] = {
      {"", Utf8::kChecked, Why::kEmpty},
      {"", Utf8::kUnchecked, Why::kEmpty},
      {kUpdate, Utf8::kChecked, std::nullopt},
      {kUpdate, Utf8::kUnchecked, std::nullopt},
      {R"({"type":"ping"})", Utf8::kUnchecked, std::nullopt},
      // Not UTF-8 inside a string: the decoder alone would take it.
      {std::string(R"({"type":"ping","x":")") + "\xff\"}", Utf8::kUnchecked, Why::kNotUtf8},
      {std::string(R"({"type":"snapshot","symbols":[]})") + "\xc3", Utf8::kUnchecked, Why::kNotUtf8},
      {"not json", Utf8::kUnchecked, Why::kNotDecoded},
      {R"({"type":"Update","symbols":[]})", Utf8::kChecked, Why::kNotDecoded},
  };
  feed::Decoder decoder;
  for (const Case& c : cases) {
    const feed::Received got = feed::decode_payload(decoder, feed::PaddedCopy(c.payload), c.utf8);
    const auto* dropped = std::get_if<Dropped>(&got);
    if (!c.dropped) {
      EXPECT_EQ(dropped, nullptr) << c.payload;
      continue;
    }
    ASSERT_NE(dropped, nullptr) << c.payload;
    EXPECT_EQ(dropped->why, *c.dropped) << c.payload;
    EXPECT_EQ(dropped->error.reason.empty(), *c.dropped != Why::kNotDecoded) << c.payload;
  }
}

}  // namespace

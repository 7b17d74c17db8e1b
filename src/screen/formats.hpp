#pragma once
// Display texts of the table and summary values. Fixed-point texts round to nearest
// with exact ties to even; only negative values carry a "-".
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace screen {

// A cell's text, built from its end towards its start (a value's last digit is known
// first, the padding in front last) without allocating for every value the feed can
// send but the rare huge one (a price of 1e300 has 301 digits).
class CellText {
 public:
  std::string_view view() const {
    return spill_.empty() ? std::string_view(buf_.data() + begin_, buf_.size() - begin_) : spill_;
  }
  size_t size() const { return view().size(); }
  void prepend(char c) {
    if (begin_ > 0 && spill_.empty())
      buf_[--begin_] = c;
    else
      prepend(std::string_view(&c, 1));
  }
  void prepend(std::string_view text);
  // The decimal digits of v, at least `min_digits` of them (zeros in front).
  void prepend_uint(uint64_t v, int min_digits = 1);

 private:
  std::array<char, 48> buf_;
  uint8_t begin_ = 48;
  std::string spill_;  // the whole text, once it outgrew buf_
};

// "-" for 0; four decimals below 1 (negative prices included); two decimals otherwise.
void put_price(CellText& out, double x);
// Signed percentage with one decimal: "+4.2%", "-2.0%".
void put_pct(CellText& out, double x);
// Share counts: "1.2M" above 999,999, "12K" above 999, else the plain integer.
void put_volume(CellText& out, int64_t n);
// Dollar amounts: "$2.5M" from 1,000,000, "$2K" from 1,000, else "$999".
void put_dollars(CellText& out, double x);
// Relative volume: "2.5x".
void put_rvol(CellText& out, double x);

// put_pct and put_dollars as a string, for the summary's lines.
std::string fmt_pct(double x);
std::string fmt_dollars(double x);

}  // namespace screen

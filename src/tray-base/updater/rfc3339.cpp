#include "rfc3339.h"

#include <string>

namespace ostrel::tray_base::updater {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool digits(std::size_t count, int& out) {
    if (pos_ + count > text_.size()) return false;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    out = value;
    return true;
  }
  bool literal(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) return ++pos_, true;
    return false;
  }
  bool one_of(std::string_view set) {
    if (pos_ < text_.size() && set.find(text_[pos_]) != std::string_view::npos) return ++pos_, true;
    return false;
  }
  bool at_digit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  char next() { return text_[pos_++]; }
  bool done() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

Result<Timestamp> parse_rfc3339(std::string_view text) {
  Reader r(text);
  int year, month, day, hour, minute, second;
  if (!r.digits(4, year) || !r.literal('-')) return make_error(ErrorKind::invalid_input, "invalid year");
  if (!r.digits(2, month) || month < 1 || month > 12 || !r.literal('-'))
    return make_error(ErrorKind::invalid_input, "invalid month");
  if (!r.digits(2, day) || day < 1 || day > days_in_month(year, month))
    return make_error(ErrorKind::invalid_input, "invalid day");
  if (!r.one_of("Tt ")) return make_error(ErrorKind::invalid_input, "expected a date-time separator");
  if (!r.digits(2, hour) || hour > 23 || !r.literal(':')) return make_error(ErrorKind::invalid_input, "invalid hour");
  if (!r.digits(2, minute) || minute > 59 || !r.literal(':'))
    return make_error(ErrorKind::invalid_input, "invalid minute");
  // 60 is a leap second; it is folded into the next second's count.
  if (!r.digits(2, second) || second > 60) return make_error(ErrorKind::invalid_input, "invalid second");

  Timestamp ts;
  if (r.literal('.')) {
    if (!r.at_digit()) return make_error(ErrorKind::invalid_input, "invalid fractional second");
    int digits = 0;
    std::uint32_t nanos = 0;
    while (r.at_digit()) {
      int d = r.next() - '0';
      if (digits++ < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(d);
    }
    for (; digits < 9; ++digits) nanos *= 10;
    ts.nanoseconds = nanos;
  }

  if (r.one_of("Zz")) {
    ts.offset_seconds = 0;
  } else {
    bool negative;
    if (r.literal('+'))
      negative = false;
    else if (r.literal('-'))
      negative = true;
    else
      return make_error(ErrorKind::invalid_input, "missing time zone offset");
    int oh, om;
    if (!r.digits(2, oh) || oh > 23 || !r.literal(':') || !r.digits(2, om) || om > 59)
      return make_error(ErrorKind::invalid_input, "invalid time zone offset");
    ts.offset_seconds = (negative ? -1 : 1) * (oh * 3600 + om * 60);
  }
  if (!r.done()) return make_error(ErrorKind::invalid_input, "trailing characters after the date-time");

  ts.unix_seconds = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                    std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second - ts.offset_seconds;
  return ts;
}

}  // namespace ostrel::tray_base::updater

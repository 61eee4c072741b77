#include "utf8.h"

namespace ostrel {

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
      extra = 1;
    else if (c == 0xE0)
      extra = 2, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC)
      extra = 2;
    else if (c == 0xED)
      extra = 2, hi = 0x9F;  // no surrogates
    else if (c >= 0xEE && c <= 0xEF)
      extra = 2;
    else if (c == 0xF0)
      extra = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3)
      extra = 3;
    else if (c == 0xF4)
      extra = 3, hi = 0x8F;
    else
      return false;
    if (end - p <= extra) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i <= extra; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    p += extra + 1;
  }
  return true;
}

}  // namespace ostrel

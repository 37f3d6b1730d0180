#include "console/numbers.h"

#include <cstdio>
#include <cstring>

namespace vant {

std::size_t FormatMagnitude(std::int64_t n, char* out) {
  // Two digits a step, from a table: a report line costs a few table reads, not a division a
  // digit. The unsigned magnitude covers the most negative value too.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::uint64_t m = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  char tmp[20];
  std::size_t at = sizeof tmp;
  while (m >= 100) {
    const std::size_t pair = static_cast<std::size_t>(m % 100) * 2;
    m /= 100;
    tmp[--at] = kPairs[pair + 1];
    tmp[--at] = kPairs[pair];
  }
  if (m >= 10) {
    const std::size_t pair = static_cast<std::size_t>(m) * 2;
    tmp[--at] = kPairs[pair + 1];
    tmp[--at] = kPairs[pair];
  } else {
    tmp[--at] = static_cast<char>('0' + m);
  }
  const std::size_t len = sizeof tmp - at;
  // At most 20 bytes: a plain loop beats a call to the library's copy.
  for (std::size_t i = 0; i < len; ++i) out[i] = tmp[at + i];
  return len;
}

std::size_t FormatFree(std::int64_t n, char* out) {
  out[0] = n < 0 ? '-' : ' ';
  const std::size_t len = 1 + FormatMagnitude(n, out + 1);
  out[len] = ' ';
  return len + 1;
}

namespace {

std::string GroupThousands(const std::string& digits) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string ExponentForm(std::int64_t n, const NumericField& f) {
  // Plain and small: the mantissa gets the field's digit positions, the exponent two digits.
  const int intDigits = f.digits > 0 ? f.digits : 1;
  const int decimals = f.decimals > 0 ? f.decimals : 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*E", intDigits - 1 + decimals, static_cast<double>(n));
  return buf;
}

} // namespace

std::string FormatField(std::int64_t n, const NumericField& f) {
  const bool negative = n < 0;
  std::string body;
  if (f.exponent) {
    body = ExponentForm(n < 0 ? -n : n, f);
  } else {
    char digits[24];
    std::string text(digits, FormatMagnitude(n, digits));
    if (f.commas) text = GroupThousands(text);
    if (f.decimals >= 0) {
      text.push_back('.');
      text.append(static_cast<std::size_t>(f.decimals), '0');
    }
    body = std::move(text);
  }
  if (f.dollar) body.insert(body.begin(), '$');
  if (f.leadingPlus) {
    body.insert(body.begin(), negative ? '-' : '+');
  } else if (f.trailingSign) {
    body.push_back(negative ? '-' : (f.trailingPlus ? '+' : ' '));
  } else if (negative) {
    body.insert(body.begin(), '-');
  }
  const std::size_t width = static_cast<std::size_t>(f.width);
  if (body.size() > width) return "%" + body;
  return std::string(width - body.size(), f.stars ? '*' : ' ') + body;
}

} // namespace vant

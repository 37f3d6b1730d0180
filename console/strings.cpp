/*
 * Builds new strings whose length is known beforehand. The room is claimed from the space first,
 * then exactly that many bytes are written into an empty string, whose destructor gives them back.
 */
#include "console/strings.h"

#include "platform/dos_name.h"

namespace vant {

namespace {

Str Filled(StringSpace& space, std::int16_t count, char byte, const Site& site) {
  if (count < 0) Raise(err::kIllegalFunctionCall, site);
  const auto n = static_cast<std::size_t>(count);
  if (!space.TryClaim(n)) Raise(err::kOutOfStringSpace, site);
  Str result(space);
  // RawBytes does no accounting, so the size must equal the n claimed above: the destructor
  // releases whatever size it finds.
  result.RawBytes().assign(n, byte);
  return result;
}

} // namespace

Str Spaces(StringSpace& space, std::int16_t count, const Site& site) {
  return Filled(space, count, ' ', site);
}

Str RepeatChar(StringSpace& space, std::int16_t count, std::string_view text, const Site& site) {
  if (text.empty()) Raise(err::kIllegalFunctionCall, site);
  return Filled(space, count, text.front(), site);
}

Str UpperCase(StringSpace& space, std::string_view text, const Site& site) {
  if (!space.TryClaim(text.size())) Raise(err::kOutOfStringSpace, site);
  Str result(space);
  std::string& out = result.RawBytes();
  out.assign(text.data(), text.size());
  for (char& c : out) c = FoldLetter(c);
  return result;
}

} // namespace vant

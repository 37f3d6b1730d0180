// The find function's patterns: a pattern's last part in the 11-position FCB form, and the
// match of an 8.3 name against it.
#pragma once

#include <string>
#include <string_view>

namespace vant {

// The 11-position FCB form of a find pattern's last part: "*" fills the rest of its field
// with "?", letters are made capitals.
std::string FcbPattern(std::string_view part);

// Whether an 8.3 name (capitals) matches an FCB pattern; "?" also matches the blank padding.
bool FcbMatches(std::string_view pattern11, std::string_view name);

} // namespace vant

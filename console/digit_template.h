// The fields of a digit template: where the template has one, and what it asks for. The screen
// writes the literal text between them and each value through its field.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "console/numbers.h"

namespace vant {

// One field of a digit template, as found at a position of the template.
struct TemplateField {
  std::size_t length = 0; // characters of the template that the field takes
  bool numeric = true;    // false: a string field (!, & or backslashes)
  NumericField number;    // numeric: the field as FormatField takes it (its width is length)
  int stringWidth = 0;    // string: 1 for !, 0 for & (the whole text), n for backslashes
};

// The field that starts at pos of the template t, or nothing when none starts there. Numeric
// fields take the form [+] [** | $$ | **$] #... [,] [. #...] [^^^^] [- | +].
std::optional<TemplateField> FieldAt(std::string_view t, std::size_t pos);

} // namespace vant

// What a parameter's field may hold beyond what reading it clamps: the words a preset line's
// fields must be for the editor to read them whole, and the values that mean something.
#pragma once

#include <string>

class Cparam;

namespace field_rules
{
/** Empty when token reads whole as param's text: an enumeration's own text, letter for letter;
    a number as the editor writes one (sign, digits, one '.' or 'k'). Otherwise why not. Reading
    takes a prefix ("1e3" reads as 1, and the group's later fields are lost), so a line can load
    without saying so: this tells it. */
std::string textProblem (const Cparam& param, const std::string& token);

/** Empty when value means something for param, otherwise why not: the polarity is 0 or 180
    (the page's toggle), nothing between. */
std::string valueProblem (const Cparam& param, float value);
} // namespace field_rules

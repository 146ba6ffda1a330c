// Field texts and values a parameter takes.
#include "FieldRules.h"

#include "Cnode.h"
#include "NumberText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace field_rules
{
namespace
{
// The parameter is known by its name alone, so renaming "pol" in Cdelay would switch this rule
// off.
bool isPolarity (const Cparam& param)
{
    return std::strcmp (param.getName(), "pol") == 0;
}
} // namespace

std::string textProblem (const Cparam& param, const std::string& token)
{
    const auto quoted = "\"" + token + "\"";
    if (param.getKind() == paramEnum)
    {
        std::string known;
        for (int i = 0; i <= param.getMaxPosition(); ++i)
        {
            // A match ends the search at once; otherwise the loop has gathered the full list of
            // texts for the message by its end.
            if (token == param.getTexts()[i])
                return {};
            known += (i == 0 ? "" : ", ") + std::string (param.getTexts()[i]);
        }
        return quoted + " is not one of " + known;
    }

    int count = 0;
    float value = 0.0f;
    if (param.getKind() == paramInt)
    {
        std::int32_t whole = 0;
        count = kscanInt (token.c_str(), whole);
        value = static_cast<float> (whole);
    }
    else
    {
        count = kscanFloat (token.c_str(), value);
    }
    // The scanners count a sign or a separator as consumed, so "-" gives a count of 1 without
    // being a number. With no digit in the token the search returns npos, larger than any count,
    // and the test fails.
    const bool digits = token.find_first_of ("0123456789") < static_cast<std::size_t> (count);
    if (count <= 0 || ! digits)
        return quoted + " is not a number";
    // "12,5" stops at the comma: count is 2, the size 4, and the message shows "12".
    if (static_cast<std::size_t> (count) != token.size())
        return quoted + " is not a number the editor reads whole: only \"" + token.substr (0, static_cast<std::size_t> (count))
             + "\" would be read";
    return valueProblem (param, value);
}

std::string valueProblem (const Cparam& param, float value)
{
    if (isPolarity (param) && value != 0.0f && value != 180.0f)
    {
        char text[32];
        // "%g" drops trailing zeros, so the message says 90 and not 90.000000.
        std::snprintf (text, sizeof (text), "%g", static_cast<double> (value));
        return std::string ("polarity ") + text + " is neither 0 nor 180";
    }
    return {};
}
} // namespace field_rules

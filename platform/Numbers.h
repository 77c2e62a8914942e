#pragma once

#include <QString>
#include <cmath>
#include <cstdint>

namespace platform {

// Nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3).
inline double RoundHalfAway(double v) { return std::round(v); }

// Rounds halves away from zero into a 32-bit int; NaN, infinity or a value outside
// the 32-bit range gives 0.
inline int RoundToInt32(double v)
{
    if (!std::isfinite(v)) return 0;
    const double r = std::round(v);
    if (r < -2147483648.0 || r > 2147483647.0) return 0;
    return static_cast<int>(r);
}

// Number pattern "0": whole number, halves away from zero, minus sign when negative.
QString FormatWhole(double v);

// Number pattern "0.0": one decimal, the user's decimal separator (QLocale::system()).
QString FormatOneDecimal(double v);

// General floating-point text with at most 15 significant digits in the user's number
// format: whole numbers without decimals. Used by the INI file.
QString FormatGeneral(double v);

// Reads a number in the user's number format; false when the text is empty or not a number.
bool ParseGeneral(const QString& text, double& value);

} // namespace platform

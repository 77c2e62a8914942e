#pragma once

#include <QLocale>
#include <QString>
#include <cmath>
#include <cstdint>
#include <optional>

namespace platform {

// The user's number format: QLocale::system() (LANG, LC_NUMERIC, LC_ALL), unless a test
// has put another locale in its place. Every number the user reads or the settings file
// holds goes through this one function.
QLocale UserLocale();
// Test hook: replaces the user's locale; std::nullopt returns to QLocale::system().
void SetUserLocaleOverride(std::optional<QLocale> locale);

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

// Number pattern "0.0": one decimal, the user's decimal separator.
QString FormatOneDecimal(double v);

// General floating-point text with at most 15 significant digits in the user's number
// format: whole numbers without decimals, no group separators, the exponent form only for
// very large or very small numbers. Used by the INI file.
QString FormatGeneral(double v);

// Reads a number in the user's number format (blanks around it ignored, no group
// separators); false when the text is empty, not a number, or not finite.
bool ParseGeneral(const QString& text, double& value);

} // namespace platform

#include "platform/Numbers.h"

namespace platform {

namespace {
std::optional<QLocale>& LocaleOverride()
{
    static std::optional<QLocale> locale;
    return locale;
}

// The user's locale as the number functions use it: no group separators written, none
// accepted when reading ("1.000" is not a thousand on a German system, as "2.6" is no
// number there).
QLocale NumberLocale()
{
    QLocale loc = UserLocale();
    loc.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return loc;
}
} // namespace

QLocale UserLocale()
{
    const std::optional<QLocale>& o = LocaleOverride();
    return o ? *o : QLocale::system();
}

void SetUserLocaleOverride(std::optional<QLocale> locale)
{
    LocaleOverride() = std::move(locale);
}

QString FormatWhole(double v)
{
    const double r = std::round(v);
    // "-0" is never shown: a value that rounds to zero reads "0".
    if (r == 0.0) return QStringLiteral("0");
    return NumberLocale().toString(r, 'f', 0);
}

QString FormatOneDecimal(double v)
{
    // Round halves away from zero at one decimal, as the pattern formatter does.
    double r = std::round(v * 10.0) / 10.0;
    if (r == 0.0) r = 0.0; // drop a negative zero
    return NumberLocale().toString(r, 'f', 1);
}

QString FormatGeneral(double v)
{
    if (v == 0.0) return QStringLiteral("0");
    // 'g' with 15 significant digits gives whole numbers without decimals and drops
    // trailing zeros; the locale puts in the user's decimal separator.
    return NumberLocale().toString(v, 'g', 15);
}

bool ParseGeneral(const QString& text, double& value)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    bool ok = false;
    const double v = NumberLocale().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return false;
    value = v;
    return true;
}

} // namespace platform

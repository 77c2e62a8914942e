#include "platform/Numbers.h"

#include <QLocale>

namespace platform {

QString FormatWhole(double v)
{
    const double r = std::round(v);
    // "-0" is never shown: a value that rounds to zero reads "0".
    if (r == 0.0) return QStringLiteral("0");
    return QLocale::system().toString(r, 'f', 0).remove(QLocale::system().groupSeparator());
}

QString FormatOneDecimal(double v)
{
    // Round halves away from zero at one decimal, as the pattern formatter does.
    double r = std::round(v * 10.0) / 10.0;
    if (r == 0.0) r = 0.0; // drop a negative zero
    QLocale loc = QLocale::system();
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc.toString(r, 'f', 1);
}

QString FormatGeneral(double v)
{
    QLocale loc = QLocale::system();
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    if (v == 0.0) return QStringLiteral("0");
    // 'g' with 15 significant digits gives whole numbers without decimals and drops
    // trailing zeros; QLocale puts in the user's decimal separator.
    return loc.toString(v, 'g', 15);
}

bool ParseGeneral(const QString& text, double& value)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    QLocale loc = QLocale::system();
    bool ok = false;
    const double v = loc.toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return false;
    value = v;
    return true;
}

} // namespace platform

#include "platform/Numbers.h"

namespace platform {

namespace {
std::optional<QLocale>& LocaleOverride()
{
    static std::optional<QLocale> locale;
    return locale;
}

// The user's decimal separator. Only the separator follows the user's settings: digits
// and the minus sign stay ASCII, so the label and the settings file read the same
// whatever script the locale writes its own digits in.
QChar DecimalSeparator()
{
    const QString point = UserLocale().decimalPoint();
    return point.size() == 1 ? point.at(0) : QLatin1Char('.');
}

QString WithUserSeparator(QString text)
{
    const QChar sep = DecimalSeparator();
    if (sep != QLatin1Char('.')) text.replace(QLatin1Char('.'), sep);
    return text;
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
    // A negative value keeps its sign also when it rounds to zero.
    if (r == 0.0) return v < 0.0 ? QStringLiteral("-0") : QStringLiteral("0");
    return QString::number(r, 'f', 0);
}

QString FormatOneDecimal(double v)
{
    // Round halves away from zero at one decimal, as the pattern formatter does.
    const double r = std::round(v * 10.0) / 10.0;
    if (r == 0.0) return WithUserSeparator(v < 0.0 ? QStringLiteral("-0.0") : QStringLiteral("0.0"));
    return WithUserSeparator(QString::number(r, 'f', 1));
}

QString FormatGeneral(double v)
{
    if (v == 0.0) return QStringLiteral("0");
    // 15 significant digits; whole numbers come without decimals and trailing zeros go.
    return WithUserSeparator(QString::number(v, 'g', 15));
}

bool ParseGeneral(const QString& text, double& value)
{
    QString t = text.trimmed();
    if (t.isEmpty()) return false;
    const QChar sep = DecimalSeparator();
    // Only the user's separator marks the decimals: on a German system "2.6" is no number.
    if (sep != QLatin1Char('.')) {
        if (t.contains(QLatin1Char('.'))) return false;
        t.replace(sep, QLatin1Char('.'));
    }
    for (const QChar c : t) {
        const char16_t u = c.unicode();
        const bool ascii = (u >= '0' && u <= '9') || u == '.' || u == '-' || u == '+' || u == 'e' || u == 'E';
        if (!ascii) return false;
    }
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = c.toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return false;
    value = v;
    return true;
}

} // namespace platform

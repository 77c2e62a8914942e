#include "platform/IniFile.h"

#include "platform/Numbers.h"

#include <QFile>
#include <QSaveFile>

namespace {

struct TIniText {
    QStringList Lines;            // as in the file, without their line ends
    QString LineEnd = QStringLiteral("\n");
    bool EndsWithLineEnd = true;
};

TIniText ReadText(const QString& fileName)
{
    TIniText text;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return text;
    QString all = QString::fromUtf8(file.readAll());
    if (all.startsWith(QChar(0xFEFF))) all.remove(0, 1);
    if (all.isEmpty()) return text;
    // Keep the file's own line ends for the lines we add.
    if (all.contains(QStringLiteral("\r\n"))) text.LineEnd = QStringLiteral("\r\n");
    text.EndsWithLineEnd = all.endsWith(QLatin1Char('\n'));
    text.Lines = all.split(QLatin1Char('\n'));
    if (text.EndsWithLineEnd) text.Lines.removeLast();
    for (QString& line : text.Lines)
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    return text;
}

// Name of the section that a line opens, or a null string when it opens none.
QString SectionOf(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('['))) return QString();
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0) return QString();
    return t.mid(1, close - 1).trimmed();
}

bool IsComment(const QString& line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'));
}

// Splits a "Key = Value" line; false for lines without '=' and for comments.
bool SplitEntry(const QString& line, QString& key, QString& value)
{
    if (IsComment(line)) return false;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) return false;
    key = line.left(eq).trimmed();
    value = line.mid(eq + 1).trimmed();
    return !key.isEmpty();
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Line range [first, last) of the section's entries, first being the line after the
// header; first is -1 when the section is missing.
void FindSection(const QStringList& lines, const QString& section, qsizetype& first, qsizetype& last)
{
    first = -1;
    last = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString name = SectionOf(lines.at(i));
        if (name.isNull()) continue;
        if (first >= 0) {
            last = i;
            return;
        }
        if (SameName(name, section)) first = i + 1;
    }
    if (first >= 0) last = lines.size();
}

qsizetype FindKey(const QStringList& lines, qsizetype first, qsizetype last, const QString& key)
{
    for (qsizetype i = first; i < last; ++i) {
        QString k, v;
        if (SplitEntry(lines.at(i), k, v) && SameName(k, key)) return i;
    }
    return -1;
}

} // namespace

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const TIniText text = ReadText(FFileName);
    qsizetype first, last;
    FindSection(text.Lines, section, first, last);
    if (first < 0) return defaultValue;
    const qsizetype i = FindKey(text.Lines, first, last, key);
    if (i < 0) return defaultValue;
    QString k, v;
    SplitEntry(text.Lines.at(i), k, v);
    return v;
}

double TIniFile::ReadFloat(const QString& section, const QString& key, double defaultValue) const
{
    double value = defaultValue;
    if (!platform::ParseGeneral(ReadString(section, key, QString()), value)) return defaultValue;
    return value;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    TIniText text = ReadText(FFileName);
    const QString entry = key.trimmed() + QLatin1Char('=') + value.trimmed();

    qsizetype first, last;
    FindSection(text.Lines, section, first, last);
    if (first < 0) {
        // A new section goes to the end, after a blank line when the file has text.
        if (!text.Lines.isEmpty() && !text.Lines.last().trimmed().isEmpty()) text.Lines.append(QString());
        text.Lines.append(QLatin1Char('[') + section.trimmed() + QLatin1Char(']'));
        text.Lines.append(entry);
    } else if (const qsizetype i = FindKey(text.Lines, first, last, key); i >= 0) {
        text.Lines[i] = entry;
    } else {
        // A new key goes after the section's last entry, before the blank lines that
        // separate it from the next section.
        qsizetype at = last;
        while (at > first && text.Lines.at(at - 1).trimmed().isEmpty()) --at;
        text.Lines.insert(at, entry);
    }

    QString all = text.Lines.join(text.LineEnd);
    if (text.EndsWithLineEnd || !all.isEmpty()) all += text.LineEnd;

    QSaveFile file(FFileName);
    const QByteArray bytes = all.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EIniFileException(QStringLiteral("Die Einstellungsdatei \"%1\" kann nicht geschrieben werden.")
                                    .arg(FFileName));
}

void TIniFile::WriteFloat(const QString& section, const QString& key, double value)
{
    WriteString(section, key, platform::FormatGeneral(value));
}

#include "platform/IniFile.h"

#include "platform/Numbers.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <vector>

namespace {

// One line of the file. Its bytes are written back exactly as read unless it is the one
// line a write replaces: a file may hold text in other encodings (an old editor's Latin-1,
// say) that must not pass through a decode and encode.
struct TIniLine {
    QByteArray Bytes; // without the line end
    QByteArray End;   // "\r\n", "\n", or empty for a last line without one
    QString Text;     // decoded, only to compare names and to read our own values
};

struct TIniText {
    QByteArray Bom;                  // a UTF-8 byte-order mark at the start, kept as it stands
    std::vector<TIniLine> Lines;
    QByteArray LineEnd = QByteArrayLiteral("\n"); // for the lines we add
};

TIniLine MakeLine(QByteArray bytes, QByteArray end)
{
    TIniLine line;
    line.Text = QString::fromUtf8(bytes);
    line.Bytes = std::move(bytes);
    line.End = std::move(end);
    return line;
}

// False when the file exists but its bytes cannot be had: the caller must not take it for
// an empty file, or a write would replace it with our one section. A missing file is an
// empty text.
bool ReadText(const QString& fileName, TIniText& text)
{
    text = TIniText();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return !QFileInfo::exists(fileName);
    QByteArray all = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;

    static const QByteArray bom = QByteArrayLiteral("\xEF\xBB\xBF");
    if (all.startsWith(bom)) {
        text.Bom = bom;
        all.remove(0, bom.size());
    }
    // Keep the file's own line ends for the lines we add.
    if (all.contains("\r\n")) text.LineEnd = QByteArrayLiteral("\r\n");
    qsizetype from = 0;
    while (from < all.size()) {
        const qsizetype nl = all.indexOf('\n', from);
        if (nl < 0) {
            text.Lines.push_back(MakeLine(all.mid(from), QByteArray()));
            break;
        }
        const bool crlf = nl > from && all.at(nl - 1) == '\r';
        const qsizetype contentEnd = crlf ? nl - 1 : nl;
        text.Lines.push_back(MakeLine(all.mid(from, contentEnd - from), all.mid(contentEnd, nl + 1 - contentEnd)));
        from = nl + 1;
    }
    return true;
}

QByteArray Join(const TIniText& text)
{
    QByteArray all = text.Bom;
    for (const TIniLine& line : text.Lines) all += line.Bytes + line.End;
    return all;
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
void FindSection(const std::vector<TIniLine>& lines, const QString& section, qsizetype& first, qsizetype& last)
{
    first = -1;
    last = -1;
    const qsizetype count = qsizetype(lines.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QString name = SectionOf(lines[i].Text);
        if (name.isNull()) continue;
        if (first >= 0) {
            last = i;
            return;
        }
        if (SameName(name, section)) first = i + 1;
    }
    if (first >= 0) last = count;
}

qsizetype FindKey(const std::vector<TIniLine>& lines, qsizetype first, qsizetype last, const QString& key)
{
    for (qsizetype i = first; i < last; ++i) {
        QString k, v;
        if (SplitEntry(lines[i].Text, k, v) && SameName(k, key)) return i;
    }
    return -1;
}

bool IsBlank(const TIniLine& line)
{
    return line.Text.trimmed().isEmpty();
}

// Inserts a new line before position `at`; the line before it gets a line end first when
// it was the file's last line without one.
void InsertLine(TIniText& text, qsizetype at, const QByteArray& bytes)
{
    if (at > 0 && text.Lines[at - 1].End.isEmpty()) text.Lines[at - 1].End = text.LineEnd;
    text.Lines.insert(text.Lines.begin() + at, MakeLine(bytes, text.LineEnd));
}

} // namespace

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    TIniText text;
    // A file that cannot be read has nothing to give: the default, as for a missing one.
    if (!ReadText(FFileName, text)) return defaultValue;
    qsizetype first, last;
    FindSection(text.Lines, section, first, last);
    if (first < 0) return defaultValue;
    const qsizetype i = FindKey(text.Lines, first, last, key);
    if (i < 0) return defaultValue;
    QString k, v;
    SplitEntry(text.Lines[i].Text, k, v);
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
    TIniText text;
    if (!ReadText(FFileName, text))
        throw EIniFileException(QStringLiteral("Die Einstellungsdatei \"%1\" kann nicht gelesen werden.")
                                    .arg(FFileName));
    const QByteArray entry = (key.trimmed() + QLatin1Char('=') + value.trimmed()).toUtf8();

    qsizetype first, last;
    FindSection(text.Lines, section, first, last);
    if (first < 0) {
        // A new section goes to the end, after a blank line when the file has text.
        if (!text.Lines.empty() && !IsBlank(text.Lines.back())) InsertLine(text, qsizetype(text.Lines.size()), QByteArray());
        InsertLine(text, qsizetype(text.Lines.size()), (QLatin1Char('[') + section.trimmed() + QLatin1Char(']')).toUtf8());
        InsertLine(text, qsizetype(text.Lines.size()), entry);
    } else if (const qsizetype i = FindKey(text.Lines, first, last, key); i >= 0) {
        // The line keeps its own line end.
        text.Lines[i] = MakeLine(entry, text.Lines[i].End);
    } else {
        // A new key goes after the section's last entry, before the blank lines that
        // separate it from the next section.
        qsizetype at = last;
        while (at > first && IsBlank(text.Lines[at - 1])) --at;
        InsertLine(text, at, entry);
    }

    QSaveFile file(FFileName);
    const QByteArray bytes = Join(text);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EIniFileException(QStringLiteral("Die Einstellungsdatei \"%1\" kann nicht geschrieben werden.")
                                    .arg(FFileName));
}

void TIniFile::WriteFloat(const QString& section, const QString& key, double value)
{
    WriteString(section, key, platform::FormatGeneral(value));
}

#include "pdf/LogDetail.h"

#include <algorithm>

QString LogDetail(const QByteArray& log)
{
    QByteArrayView bytes(log);
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes = bytes.sliced(3);
    const QString text = QString::fromUtf8(bytes);

    // One CR LF after every line, whatever ended it in the file; a final line break
    // does not start another line.
    QString lines;
    lines.reserve(text.size() + text.size() / 8 + 2);
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        qsizetype end = i;
        while (end < n && text.at(end) != QLatin1Char('\r') && text.at(end) != QLatin1Char('\n')) ++end;
        lines.append(QStringView(text).sliced(i, end - i));
        lines.append(QLatin1String("\r\n"));
        if (end < n && text.at(end) == QLatin1Char('\r') && end + 1 < n && text.at(end + 1) == QLatin1Char('\n')) ++end;
        i = end + 1;
    }

    qsizetype b = 0;
    qsizetype e = lines.size();
    while (b < e && lines.at(b).unicode() <= 0x20) ++b;
    while (e > b && lines.at(e - 1).unicode() <= 0x20) --e;
    return lines.mid(b, std::min(e - b, kLogDetailMaxLength));
}

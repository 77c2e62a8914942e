#pragma once

#include "platform/Text.h"

#include <QString>
#include <QStringList>

// The sender as the one line that the A4 page, the label and the letter carry: every
// memo line trimmed, blank ones dropped, the rest joined with ", " in memo order.
inline QString JoinSenderLine(const QStringList& lines)
{
    QString joined;
    for (const QString& line : lines) {
        const QString part = platform::TrimLow(line);
        if (part.isEmpty()) continue;
        if (!joined.isEmpty()) joined += QStringLiteral(", ");
        joined += part;
    }
    return joined;
}

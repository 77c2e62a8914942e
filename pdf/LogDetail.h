#pragma once

#include <QByteArray>
#include <QString>

// The part of the renderer's log that goes into an error message: the bytes read as UTF-8
// (a leading byte-order mark dropped), every line followed by CR LF (a line ends at CR,
// LF or CR LF), everything up to U+0020 cut off both ends, then at most the first
// kLogDetailMaxLength UTF-16 code units. Empty when the log holds nothing but blanks.
constexpr qsizetype kLogDetailMaxLength = 500;

QString LogDetail(const QByteArray& log);

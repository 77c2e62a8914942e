#pragma once

#include "platform/Exception.h"

#include <QString>
#include <QStringList>

// Raised when the settings file cannot be written, or cannot be read for a write.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

// An INI text file ("[Section]" lines and "Key=Value" lines, UTF-8).
//
// Section and key names match without regard to case; blanks around names and values do
// not count, nor does one pair of quotes around a value. Reads go to the file every time and
// find the first matching section and the first matching key in it. Every write goes
// straight to the disk: the file is read, the one line is replaced or added, and the whole
// text is written to a new file in the same folder that then takes the old file's place, so
// a crash never leaves half a file; every write is checked and on the disk before that step,
// so a full disk fails with the old file as it was. A writable file in a folder that takes no
// new file is written where it stands. Every other line of the file (other sections, other
// keys, comments, blank lines) keeps its bytes and its line end exactly as they were,
// whatever their encoding, and so does a byte-order mark. A file that exists but cannot be
// read is never written over: the write raises and leaves it alone. Only a regular file of at
// most 1 MiB is read (a link to one is followed); anything else in its place (a FIFO, a
// device, a huge file) gives the defaults and is never opened to wait or written to. Creating
// the object does not touch the file.
class TIniFile {
public:
    explicit TIniFile(QString fileName) : FFileName(std::move(fileName)) {}

    const QString& FileName() const { return FFileName; }

    // The value of a key, blanks around it removed; the default when the file, the section
    // or the key is missing, or the file cannot be read.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // A number in the user's number format; the default when the key is missing, empty or
    // not a number.
    double ReadFloat(const QString& section, const QString& key, double defaultValue) const;

    // Raise EIniFileException when the file cannot be written, or exists and cannot be read.
    void WriteString(const QString& section, const QString& key, const QString& value);
    // General floating-point text with the user's decimal separator.
    void WriteFloat(const QString& section, const QString& key, double value);

    // Every write is on the disk already; kept so callers can say where their changes end.
    void UpdateFile() {}

private:
    QString FFileName;
};

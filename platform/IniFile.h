#pragma once

#include "platform/Exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Raised when the settings file cannot be written, or cannot be read for a write.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

// An INI text file ("[Section]" lines and "Key=Value" lines, UTF-8).
//
// Section and key names match without regard to case; blanks around names and values do
// not count, nor does one pair of quotes around a value. Reads find the first matching section
// and the first matching key in it. Written values are kept by the object until UpdateFile,
// which puts them all into the file in one save; the object reads the file once, at its first
// read, and answers every later read from that reading until it saves. So values that belong
// together are never found half old, half new: not in the file, and not by the reads of one
// object while another program saves.
//
// A save writes to the file that a read of the same name reads, following links as the system
// does; a link stays a link. Saves of one file by several programs of ours take turns (an
// advisory lock on the file, which reads honour too), and each reads the file anew under the
// lock, so that no save loses what another one wrote. Nobody waits for the lock more than a
// few seconds: a program stopped in a save must not hold up every other one, so a read then
// goes ahead without the lock, and a save fails. The whole text is written to a new file
// beside the old one that then takes its place with the old one's owner, group and
// permissions, so a crash never leaves half a file; every write is checked and on the disk
// before that step, so a full disk or a file size limit fails with the old file as it was. A
// writable file in a folder that takes no new file, or whose owner and group a new file made
// by this user cannot have, is written where it stands. Every other line of the file (other
// sections, other keys, comments, blank lines) keeps its bytes and its line end exactly as
// they were, whatever their encoding, and so does a byte-order mark. A file that exists but
// cannot be read is never written over: the save raises and leaves it alone. Only a regular
// file of at most 1 MiB is read (a link to one is followed); anything else in its place (a
// FIFO, a device, a huge file) gives the defaults and is never opened to wait or written to.
// Creating the object does not touch the file.
class TIniFile {
public:
    explicit TIniFile(QString fileName) : FFileName(std::move(fileName)) {}

    const QString& FileName() const { return FFileName; }

    // The value of a key in the file, blanks around it removed; the default when the file, the
    // section or the key is missing, or the file cannot be read.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // A number in the user's number format; the default when the key is missing, empty or
    // not a number.
    double ReadFloat(const QString& section, const QString& key, double defaultValue) const;

    // Keep a value for the next UpdateFile; the file is not touched before then.
    void WriteString(const QString& section, const QString& key, const QString& value);
    // General floating-point text with the user's decimal separator.
    void WriteFloat(const QString& section, const QString& key, double value);

    // Writes every value kept since the last save in one save. Raises EIniFileException when
    // the file cannot be written, or exists and cannot be read; the file is then as it was,
    // and the values stay kept. After a save, the next read reads the file anew.
    void UpdateFile();

private:
    struct TChange {
        QString Section, Key, Value;
    };
    QString FFileName;
    std::vector<TChange> FChanges;
    // The file's bytes as the first read since the last save found them; empty when the file
    // is missing or cannot be read.
    mutable std::optional<QByteArray> FReadText;
};

#include "platform/IniFile.h"

#include "platform/Numbers.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
    // The file as it was read: whether it exists, its bytes, and what it is on the disk, so
    // that a write can keep its permissions, or put its bytes back when writing in place fails.
    bool Exists = false;
    QByteArray Original;
    struct stat Info {};
};

// A settings file holds a few lines. Anything much larger is no settings file of ours, and
// reading it whole would stall the window and take the memory it has.
constexpr qint64 KMaxFileSize = 1024 * 1024;

bool IsSettingsFile(const struct stat& info)
{
    return S_ISREG(info.st_mode) && info.st_size <= KMaxFileSize;
}

// Closes a descriptor on every path out of a scope.
class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd()
    {
        if (FFd >= 0) ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    // Closes now and tells whether the close, which may report a late write error, went well.
    bool Close()
    {
        const int fd = FFd;
        FFd = -1;
        return ::close(fd) == 0;
    }

private:
    int FFd;
};

bool WriteAt(int fd, const QByteArray& bytes, off_t at)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, p, size_t(left), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= n;
        at += n;
    }
    return true;
}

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
// empty text. Only a regular file of at most KMaxFileSize bytes is read: a FIFO, a device or
// a socket in its place (or a link to one) has no settings to give, and it is never opened
// for more than a look at what it is, without waiting for a writer that never comes.
bool ReadText(const QString& fileName, TIniText& text)
{
    text = TIniText();
    const QByteArray path = QFile::encodeName(fileName);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) return errno == ENOENT || errno == ENOTDIR;
    // Opening a device may do something of its own: look before opening.
    if (!IsSettingsFile(info)) return false;
    TFd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0) return false;
    // What was opened may not be what was looked at a moment before.
    if (::fstat(fd.Get(), &info) != 0 || !IsSettingsFile(info)) return false;
    QByteArray all(KMaxFileSize + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < all.size()) {
        const ssize_t n = ::read(fd.Get(), all.data() + got, size_t(all.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += n;
    }
    // It grew past the limit while being read.
    if (got > KMaxFileSize) return false;
    all.truncate(got);
    text.Exists = true;
    text.Original = all;
    text.Info = info;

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

// Where a write goes: the end of a chain of symbolic links, so that a link made to keep the
// settings elsewhere stays a link and the file it names gets the new text.
QString WriteTarget(const QString& fileName)
{
    QFileInfo info(fileName);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth) info.setFile(info.symLinkTarget());
    return info.filePath();
}

// Asks the folder to keep the rename; a folder that cannot be opened for this is no failure
// of the write, which is complete by then.
void SyncFolder(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? path.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

enum class TReplaceResult { Done, FolderRefused, Failed };

// The new text goes into a new file beside the old one, which then takes the old one's place
// in one step: a reader finds the old text or the new, never half of one. Every write is
// checked and the data is on the disk before the old file goes, so a full disk or a file size
// limit fails here, with the new file removed and the old one as it was.
TReplaceResult ReplaceFile(const QByteArray& path, const QByteArray& bytes, const TIniText& old)
{
    QByteArray tempPath;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempPath = path + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        // A new settings file gets the permissions the user's umask gives any new file; an
        // existing one keeps its own (below).
        fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return errno == EACCES ? TReplaceResult::FolderRefused : TReplaceResult::Failed;
    TFd file(fd);
    bool ok = (!old.Exists || ::fchmod(fd, old.Info.st_mode & 07777) == 0) && WriteAt(fd, bytes, 0) && ::fsync(fd) == 0;
    ok = file.Close() && ok;
    ok = ok && ::rename(tempPath.constData(), path.constData()) == 0;
    if (!ok) {
        ::unlink(tempPath.constData());
        return TReplaceResult::Failed;
    }
    SyncFolder(path);
    return TReplaceResult::Done;
}

// A writable settings file in a folder that takes no new file is written where it stands, as
// the Windows profile functions write every file. That cannot be one step; what can be done:
// the room for a longer text is taken before a byte changes, so a full disk fails with the
// old file whole, and a write that fails later puts the old bytes back into the room they had.
bool WriteInPlace(const QByteArray& path, const QByteArray& bytes, const TIniText& old)
{
    TFd file(::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) return false;
    const int fd = file.Get();
    struct stat info {};
    // Only the very file that was read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != old.Info.st_dev ||
        info.st_ino != old.Info.st_ino)
        return false;
    const off_t oldSize = off_t(old.Original.size());
    const off_t newSize = off_t(bytes.size());
    // A file system that cannot reserve room goes on without; the old bytes go back on failure.
    if (newSize > oldSize && ::fallocate(fd, 0, 0, newSize) != 0 && errno != EOPNOTSUPP) {
        // A reservation that failed halfway may have made the file longer.
        (void)::ftruncate(fd, oldSize);
        return false;
    }
    if (WriteAt(fd, bytes, 0) && ::ftruncate(fd, newSize) == 0 && ::fsync(fd) == 0) return file.Close();
    WriteAt(fd, old.Original, 0);
    (void)::ftruncate(fd, oldSize);
    ::fsync(fd);
    return false;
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
    // As with the Windows profile reader, one pair of quotes around a value is no part of it.
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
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

    const QByteArray bytes = Join(text);
    const QByteArray path = QFile::encodeName(WriteTarget(FFileName));
    // A text the reader would not take back is not written; nor is a file that is not ours to
    // write, though the folder would let it be replaced.
    bool written = bytes.size() <= KMaxFileSize &&
                   (!text.Exists || ::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) == 0);
    if (written) {
        const TReplaceResult result = ReplaceFile(path, bytes, text);
        written = result == TReplaceResult::Done ||
                  (result == TReplaceResult::FolderRefused && text.Exists && WriteInPlace(path, bytes, text));
    }
    if (!written)
        throw EIniFileException(QStringLiteral("Die Einstellungsdatei \"%1\" kann nicht geschrieben werden.")
                                    .arg(FFileName));
}

void TIniFile::WriteFloat(const QString& section, const QString& key, double value)
{
    WriteString(section, key, platform::FormatGeneral(value));
}

#include "platform/IniFile.h"

#include "platform/FileDescriptor.h"
#include "platform/Numbers.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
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
    // The file as it was read: its bytes, and what it is on the disk, so that a save can keep
    // its owner and permissions, or put its bytes back when writing in place fails.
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

// Reads an open settings file whole. False when its bytes cannot be had, or it has grown past
// KMaxFileSize since it was looked at.
bool ReadBytes(int fd, QByteArray& bytes, struct stat& info)
{
    // What was opened may not be what was looked at a moment before.
    if (::fstat(fd, &info) != 0 || !IsSettingsFile(info)) return false;
    QByteArray all(KMaxFileSize + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < all.size()) {
        const ssize_t n = ::pread(fd, all.data() + got, size_t(all.size() - got), off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += n;
    }
    // It grew past the limit while being read.
    if (got > KMaxFileSize) return false;
    all.truncate(got);
    bytes = std::move(all);
    return true;
}

// Splits a file's bytes into its lines.
TIniText SplitText(const QByteArray& bytes)
{
    TIniText text;
    text.Original = bytes;
    QByteArray all = bytes;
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
    return text;
}

// Reads an open settings file whole into its lines; false as ReadBytes.
bool ReadFrom(int fd, TIniText& text)
{
    QByteArray bytes;
    struct stat info {};
    if (!ReadBytes(fd, bytes, info)) return false;
    text = SplitText(bytes);
    text.Info = info;
    return true;
}

// How long a read or a save waits for another program of ours to be done with the file. A
// program stopped halfway through a save (Ctrl+Z in a terminal) or a network file system that
// hangs may hold the lock for good; no window may wait for that.
constexpr std::chrono::seconds KLockWait(3);

using TDeadline = std::chrono::steady_clock::time_point;

TDeadline LockDeadline()
{
    return std::chrono::steady_clock::now() + KLockWait;
}

// Takes the lock on an open file, asking again in short steps until the deadline: flock itself
// has no time limit. False when another program still holds the lock then. A file system that
// keeps no locks is written as it would be without them rather than not at all.
bool Lock(int fd, int kind, TDeadline deadline)
{
    for (;;) {
        if (::flock(fd, kind | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The file's bytes; none when it is missing, and none when they cannot be had: a file that
// cannot be read has nothing to give, as a missing one. Only a regular file of at most
// KMaxFileSize bytes is read: a FIFO, a device or a socket in its place (or a link to one) has
// no settings to give, and it is never opened for more than a look at what it is, without
// waiting for a writer that never comes. The read waits while another program of ours writes
// the file, so that it never sees half of a text written in place; but only KLockWait long.
// Then it reads without the lock: a save puts a new file in the old one's place, so the read
// still finds one whole text, the old one or the new (only a save in place could be met
// halfway).
QByteArray ReadText(const QString& fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    struct stat info {};
    // Opening a device may do something of its own: look before opening.
    if (::stat(path.constData(), &info) != 0 || !IsSettingsFile(info)) return QByteArray();
    platform::FileDescriptor fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return QByteArray();
    (void)Lock(fd.get(), LOCK_SH, LockDeadline());
    QByteArray bytes;
    return ReadBytes(fd.get(), bytes, info) ? bytes : QByteArray();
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

// The folder a path names a file in: the part before its last slash, "/" for a file in the
// root, "." for a bare name.
QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
}

// Where a write goes: the file that opening the name reaches, found as the kernel finds it.
// The folder part is resolved by realpath, so linked folders and ".." count as the file system
// has them, not as text; a link in the last place is read and followed from the folder it lies
// in, until something that is not a link, or nothing, stands there. A link made to keep the
// settings elsewhere so stays a link, and the very file a read finds gets the new text.
bool WriteTarget(const QByteArray& name, QByteArray& target)
{
    QByteArray path = name;
    // As many links as the kernel follows for one name.
    for (int links = 0; links <= 40; ++links) {
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray folder = FolderOf(path);
        char* real = ::realpath(folder.constData(), nullptr);
        if (!real) return false;
        QByteArray full(real);
        ::free(real);
        if (!full.endsWith('/')) full += '/';
        const qsizetype lastStart = full.size();
        full += path.mid(slash + 1);
        struct stat info {};
        const bool missing = ::lstat(full.constData(), &info) != 0;
        if (missing && errno != ENOENT) return false;
        if (missing || !S_ISLNK(info.st_mode)) {
            target = full;
            return true;
        }
        QByteArray to(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(full.constData(), to.data(), size_t(to.size()));
        if (n <= 0 || n >= to.size()) return false;
        to.truncate(n);
        path = to.startsWith('/') ? to : full.left(lastStart) + to;
    }
    errno = ELOOP;
    return false;
}

// Opens the settings file for a write and waits for the lock that keeps every other save of
// it (and every read) waiting until this one is done. A missing file is made, empty, so that
// there is something to hold the lock on; `created` says so, and a save that fails removes it
// again. -1 when the file cannot be opened for writing, or another program holds the lock
// longer than KLockWait, counted over every try.
int OpenLocked(const QByteArray& path, bool& created, bool& readable)
{
    readable = true;
    const TDeadline deadline = LockDeadline();
    // A save that replaces the file leaves its lock on a file that has lost the name; whoever
    // waited on that one tries again on the file that has the name now.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        created = false;
        struct stat info {};
        int fd = -1;
        if (::stat(path.constData(), &info) == 0) {
            // Opening a device may do something of its own: look before opening.
            if (!IsSettingsFile(info)) {
                readable = false;
                return -1;
            }
            fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) continue;
        } else if (errno == ENOENT) {
            fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST) continue;
            created = fd >= 0;
        }
        if (fd < 0) return -1;
        const bool locked = Lock(fd, LOCK_EX, deadline);
        struct stat held {}, named {};
        const bool hasName = ::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 &&
                             held.st_dev == named.st_dev && held.st_ino == named.st_ino;
        if (locked && hasName) return fd;
        ::close(fd);
        if (!locked) {
            // The file made only to hold the lock goes again, unless the save that holds the
            // lock on it has put its own file in its place or its text into it meanwhile.
            if (created && hasName && named.st_size == 0) ::unlink(path.constData());
            return -1;
        }
    }
    return -1;
}

// Asks the folder to keep the rename; a folder that cannot be opened for this is no failure
// of the write, which is complete by then.
void SyncFolder(const QByteArray& path)
{
    const int fd = ::open(FolderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// InPlace: the old file cannot be replaced by a new one, as the folder takes no new file or
// the new file cannot have the old one's owner and group; it is to be written where it stands.
enum class TReplaceResult { Done, InPlace, Failed };

// The new text goes into a new file beside the old one, which then takes the old one's place
// in one step: a reader finds the old text or the new, never half of one. Every write is
// checked and the data is on the disk before the old file goes, so a full disk or a file size
// limit fails here, with the new file removed and the old one as it was.
TReplaceResult ReplaceFile(const QByteArray& path, const QByteArray& bytes, const struct stat& old)
{
    // One name for the new file, used only under the lock: a save that was killed halfway
    // leaves one such file at most, and the next save removes it before it makes its own.
    const QByteArray tempPath = path + ".tmp";
    const auto result = [] { return errno == EACCES || errno == EPERM ? TReplaceResult::InPlace : TReplaceResult::Failed; };
    if (::unlink(tempPath.constData()) != 0 && errno != ENOENT) return result();
    // Made anew, never opened where it stands: a link put in its place is not followed.
    const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return result();
    platform::FileDescriptor file(fd);
    // The new file keeps the old one's owner and group (a save run as root on a user's file
    // leaves it the user's), then its permissions, which a change of owner may have cut. Where
    // this process may not give them (a member of the file's group saving another user's file),
    // the new file would hand the settings to whoever saved last, and its owner could no longer
    // save them: the old file is written where it stands instead. A new file that has them
    // already is not asked to take them, as some file systems refuse every change of owner.
    struct stat made {};
    if (::fstat(fd, &made) != 0 ||
        ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)) {
        file.reset();
        ::unlink(tempPath.constData());
        return TReplaceResult::InPlace;
    }
    bool ok = ::fchmod(fd, old.st_mode & 07777) == 0 && WriteAt(fd, bytes, 0) && ::fsync(fd) == 0;
    // The close may report a late write error.
    ok = ::close(file.release()) == 0 && ok;
    ok = ok && ::rename(tempPath.constData(), path.constData()) == 0;
    if (!ok) {
        ::unlink(tempPath.constData());
        return TReplaceResult::Failed;
    }
    SyncFolder(path);
    return TReplaceResult::Done;
}

// A writable settings file that cannot be replaced by a new one (in a folder that takes no new
// file, or owned by someone else) is written where it stands, as the Windows profile functions
// write every file. That cannot be one step; what can be done: the room for a longer text is
// taken before a byte changes (within a file size limit too), so a full disk fails with the
// old file whole; the text goes in with one write, a shorter one followed by line ends up to
// the old length, so that a save killed before the file is cut to its new length leaves blank
// lines at its end and nothing of the old text; and a write that fails later puts the old
// bytes back into the room they had.
bool WriteInPlace(int fd, const QByteArray& bytes, const TIniText& old)
{
    const off_t oldSize = off_t(old.Original.size());
    const off_t newSize = off_t(bytes.size());
    if (newSize > oldSize) {
        rlimit limit {};
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(newSize) > limit.rlim_cur)
            return false;
        // Taken without making the file longer, so that nobody sees it padded with zero bytes.
        // A file system that cannot reserve room goes on without; the old bytes go back on failure.
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newSize) != 0 && errno != EOPNOTSUPP) return false;
    }
    QByteArray padded = bytes;
    if (newSize < oldSize) padded += QByteArray(qsizetype(oldSize - newSize), '\n');
    if (WriteAt(fd, padded, 0) && ::ftruncate(fd, newSize) == 0 && ::fsync(fd) == 0) return true;
    WriteAt(fd, old.Original, 0);
    (void)::ftruncate(fd, oldSize);
    ::fsync(fd);
    return false;
}

// Puts one value into the text: the key's line is replaced, or added to its section, or the
// section is added with it.
void SetValue(TIniText& text, const QString& section, const QString& key, const QString& value)
{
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
}

} // namespace

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    // The file is read once, at the object's first read, and later reads are answered from
    // that reading: values read one after another come from one save, even when another
    // program saves in between.
    if (!FReadText) FReadText = ReadText(FFileName);
    const TIniText text = SplitText(*FReadText);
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
    FChanges.push_back(TChange{section, key, value});
}

void TIniFile::WriteFloat(const QString& section, const QString& key, double value)
{
    WriteString(section, key, platform::FormatGeneral(value));
}

void TIniFile::UpdateFile()
{
    if (FChanges.empty()) return;
    const auto fail = [this](bool readable) {
        return EIniFileException((readable ? QStringLiteral("Die Einstellungsdatei \"%1\" kann nicht geschrieben werden.")
                                           : QStringLiteral("Die Einstellungsdatei \"%1\" kann nicht gelesen werden."))
                                     .arg(FFileName));
    };
    QByteArray path;
    if (!WriteTarget(QFile::encodeName(FFileName), path)) throw fail(true);

    bool created = false, readable = true;
    platform::FileDescriptor file(OpenLocked(path, created, readable));
    if (file.get() < 0) throw fail(readable);
    // The text is read under the lock, so that what another save wrote a moment ago stays.
    TIniText text;
    bool written = ReadFrom(file.get(), text);
    readable = written;
    if (written) {
        for (const TChange& change : FChanges) SetValue(text, change.Section, change.Key, change.Value);
        const QByteArray bytes = Join(text);
        // A text the reader would not take back is not written.
        written = bytes.size() <= KMaxFileSize;
        if (written) {
            const TReplaceResult result = ReplaceFile(path, bytes, text.Info);
            written = result == TReplaceResult::Done ||
                      (result == TReplaceResult::InPlace && WriteInPlace(file.get(), bytes, text));
        }
    }
    if (!written) {
        // Nothing stays of a save that made the file only to hold the lock on it.
        if (created) ::unlink(path.constData());
        throw fail(readable);
    }
    FChanges.clear();
    // The next read looks at the file as this save left it.
    FReadText.reset();
}

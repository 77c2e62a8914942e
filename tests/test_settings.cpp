// The settings file: the INI reader and writer, the settings folder, and the block
// correction that the main window reads at construction and writes at destruction.
#include "mainform/MainForm.h"
#include "platform/IniFile.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "support/TestEnv.h"
#include "support/MainFormAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <climits>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs a test body under a fixed number format, whatever the machine's locale is.
class TLocaleScope {
public:
    explicit TLocaleScope(const QLocale& locale) { platform::SetUserLocaleOverride(locale); }
    ~TLocaleScope() { platform::SetUserLocaleOverride(std::nullopt); }
};

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Every name in a folder, hidden ones, links and special files included.
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

struct stat LStat(const QString& path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) info.st_mode = 0;
    return info;
}

// What a symbolic link says, as it was made; empty for anything else.
QByteArray LinkText(const QString& path)
{
    char text[PATH_MAX];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), text, sizeof(text));
    return n > 0 ? QByteArray(text, n) : QByteArray();
}

// A settings file as a user's may look after years: other sections around ours, comments,
// and the stored correction X = 5, Y = -4.
QByteArray LivedInSettings()
{
    QByteArray text = "; Velmora\n[Fenster]\nLinks=120\nOben=80\n\n[Adressblock]\nOffsetXmm=5\nOffsetYmm=-4\n\n";
    for (int i = 0; i < 12; ++i)
        text += "[Vorlage" + QByteArray::number(i) + "]\nAbsender=Erika Mustermann, Heidestra\xC3\x9F" "e 17, 51147 K\xC3\xB6ln\n"
                "Kommentar=bleibt wie er ist\n\n";
    return text;
}

// Runs one of the DISABLED_Child tests below in a new process of this executable: `program`
// with its leading arguments wraps it (another user, a mount namespace, a limit), or is empty.
struct TChildResult {
    bool Finished = false;
    bool Crashed = false;
    int ExitCode = -1;
    QByteArray Output;
};

void StartChildTest(QProcess& child, QStringList wrapper, const QString& executable, const char* test,
                    const QProcessEnvironment& env)
{
    QStringList arguments = wrapper;
    arguments << executable << QStringLiteral("--gtest_filter=BlockCorrectionSettings.") + QString::fromLatin1(test)
              << QStringLiteral("--gtest_also_run_disabled_tests");
    const QString program = arguments.takeFirst();
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, arguments);
}

TChildResult RunChildTest(QStringList wrapper, const QString& executable, const char* test,
                          const QProcessEnvironment& env)
{
    QProcess child;
    StartChildTest(child, std::move(wrapper), executable, test, env);
    TChildResult result;
    result.Finished = child.waitForFinished(120000);
    result.Crashed = child.exitStatus() == QProcess::CrashExit;
    result.ExitCode = child.exitCode();
    result.Output = child.readAll();
    return result;
}

// Children that run as another user, started by root through setpriv (with `ids`, its options
// that name the user and the groups) from a copy of this executable in `folder` (the build
// folder may lie where another user cannot reach). Why says why this machine cannot, when it
// cannot.
struct TChildUser {
    QString Why;
    QStringList Wrapper;
    QString Executable;
};

TChildUser ChildUser(const QString& folder, const QStringList& ids)
{
    TChildUser user;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0)
        user.Why = QStringLiteral("running a child as another user needs root");
    else if (setpriv.isEmpty())
        user.Why = QStringLiteral("setpriv (util-linux) is not installed");
    user.Wrapper = QStringList{setpriv} + ids;
    user.Executable = folder + QStringLiteral("/child");
    if (user.Why.isEmpty() && !QFile::exists(user.Executable) &&
        !QFile::copy(QCoreApplication::applicationFilePath(), user.Executable))
        user.Why = QStringLiteral("this executable cannot be copied");
    return user;
}

// Children that run as user "nobody".
constexpr uid_t KNobody = 65534;

TChildUser Nobody(const QString& folder)
{
    return ChildUser(folder, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups")});
}

// The environment of a child whose settings live below `appData`.
QProcessEnvironment ChildEnvironment(const QString& appData)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APPDATA"), appData);
    env.insert(QStringLiteral("HOME"), appData);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    return env;
}

// A temporary folder that every user may pass through.
bool OpenToAll(const QTemporaryDir& dir)
{
    return dir.isValid() && ::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0;
}

// "nobody"'s settings below `appData`, the lived-in file of LivedInSettings(): the file is
// theirs, and so is the folder when `folderWritable`; otherwise the folder is root's and takes
// no new file from them, and their saves write the file in place. The file's path.
QString NobodysSettings(const QString& appData, bool folderWritable)
{
    const QString folder = appData + QStringLiteral("/Velmora");
    const QString file = folder + QStringLiteral("/Einstellungen.ini");
    QDir().mkpath(folder);
    WriteAll(file, LivedInSettings());
    const uid_t folderOwner = folderWritable ? KNobody : 0;
    if (::chown(QFile::encodeName(file).constData(), KNobody, KNobody) != 0 ||
        ::chown(QFile::encodeName(folder).constData(), folderOwner, folderOwner) != 0 ||
        ::chmod(QFile::encodeName(folder).constData(), 0755) != 0 ||
        ::chmod(QFile::encodeName(appData).constData(), 0755) != 0)
        ADD_FAILURE() << "cannot hand the settings to nobody: " << std::strerror(errno);
    return file;
}

// The file's bytes, read while no save of ours writes it.
QByteArray ReadLocked(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return QByteArray();
    QByteArray all;
    if (::flock(fd, LOCK_SH) == 0) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;) all.append(buffer, n);
    }
    ::close(fd);
    return all;
}

// What is wrong with a file that started as LivedInSettings() (X = 5, Y = -4) and has been
// saved since only with pairs X = -Y: empty when nothing. `rest` gets what follows the lived-in
// text with the file's pair, which must stand at its start unchanged.
std::string Fault(const QByteArray& text, QByteArray* rest = nullptr)
{
    if (text.contains('\0')) return "NUL bytes in the file";
    const auto value = [&text](const QByteArray& key) {
        qsizetype at = text.indexOf("\n" + key + "=");
        if (at < 0) return QByteArray();
        at += key.size() + 2;
        return text.mid(at, text.indexOf('\n', at) - at);
    };
    const QByteArray x = value("OffsetXmm"), y = value("OffsetYmm");
    bool xOk = false, yOk = false;
    const double dx = x.toDouble(&xOk), dy = y.toDouble(&yOk);
    if (!xOk || !yOk || (dx != -dy && !(dx == 5.0 && dy == -4.0)))
        return "no pair of one save: X=" + x.toStdString() + " Y=" + y.toStdString();
    const QByteArray lived =
        LivedInSettings().replace("OffsetXmm=5\nOffsetYmm=-4\n", "OffsetXmm=" + x + "\nOffsetYmm=" + y + "\n");
    if (!text.startsWith(lived)) return "lines of the old text lost or changed";
    if (rest) *rest = text.mid(lived.size());
    return std::string();
}

// --- the INI file and the number format

struct TNumberCase {
    const char* Locale;
    double Value;
    const char* Text;
};

class IniNumberTest : public ::testing::TestWithParam<TNumberCase> {};

TEST_P(IniNumberTest, WritesTheUsersFormatAndReadsItBack)
{
    const TNumberCase c = GetParam();
    TLocaleScope locale{QLocale(QString::fromLatin1(c.Locale))};
    QTemporaryDir dir;
    TIniFile ini(dir.filePath(QStringLiteral("Einstellungen.ini")));

    ini.WriteFloat(QStringLiteral("Adressblock"), QStringLiteral("OffsetXmm"), c.Value);
    ini.UpdateFile();

    EXPECT_EQ(ReadAll(ini.FileName()), QByteArray("[Adressblock]\nOffsetXmm=") + c.Text + "\n");
    // Reading gives the number the text says (at most 15 significant digits of the value).
    const double stated = QString::fromLatin1(c.Text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    EXPECT_EQ(ini.ReadFloat(QStringLiteral("Adressblock"), QStringLiteral("OffsetXmm"), 99.0), stated);
}

void PrintTo(const TNumberCase& c, std::ostream* os)
{
    *os << c.Locale << " " << c.Text;
}

INSTANTIATE_TEST_SUITE_P(GermanAndEnglish, IniNumberTest,
                         ::testing::Values(TNumberCase{"de_DE", 2.6, "2,6"}, TNumberCase{"de_DE", -31.5, "-31,5"},
                                           TNumberCase{"de_DE", -3.0, "-3"}, TNumberCase{"de_DE", 0.0, "0"},
                                           TNumberCase{"de_DE", 1234.0, "1234"},
                                           TNumberCase{"de_DE", 1.0 / 3.0, "0,333333333333333"},
                                           TNumberCase{"en_US", 2.6, "2.6"}, TNumberCase{"en_US", 12.0, "12"},
                                           TNumberCase{"en_US", -0.125, "-0.125"}));

TEST(IniFile, ReadsOnlyNumbersOfTheUsersFormat)
{
    TLocaleScope locale{QLocale(QStringLiteral("de_DE"))};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ini"));
    WriteAll(path, "[S]\nComma= 2,6 \nDot=2.6\nGrouped=1.000\nWord=abc\nEmpty=\nNan=nan\nQuoted=\"2,5\"\n");
    TIniFile ini(path);

    EXPECT_EQ(ini.ReadFloat(QStringLiteral("S"), QStringLiteral("Comma"), -1.0), 2.6);
    // One pair of quotes around a value is no part of it, as with the Windows profile reader.
    EXPECT_EQ(ini.ReadFloat(QStringLiteral("S"), QStringLiteral("Quoted"), -1.0), 2.5);
    // A dot is no decimal separator on a German system, and a thousands separator is no
    // part of the number format the program writes.
    for (const char* key : {"Dot", "Grouped", "Word", "Empty", "Nan", "Missing"})
        EXPECT_EQ(ini.ReadFloat(QStringLiteral("S"), QString::fromLatin1(key), -1.0), -1.0) << key;
    EXPECT_EQ(ini.ReadFloat(QStringLiteral("Missing"), QStringLiteral("Comma"), -1.0), -1.0);
    EXPECT_EQ(TIniFile(dir.filePath(QStringLiteral("none.ini"))).ReadFloat(QStringLiteral("S"), QStringLiteral("Comma"), -1.0),
              -1.0);
}

TEST(IniFile, KeepsEveryOtherLineWhenWriting)
{
    TLocaleScope locale{QLocale(QStringLiteral("en_US"))};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Einstellungen.ini"));
    // Names in other case and blanks around names and values still match. The byte-order
    // mark and the Latin-1 bytes of an older editor come back as they were, also in the
    // section that is written to.
    WriteAll(path, "\xEF\xBB\xBF; kept comment\r\n"
                   "[Fenster]\r\n"
                   "OffsetXmm=111\r\n"
                   "\r\n"
                   "  [ adressBLOCK ]  \r\n"
                   "  offsetxmm  =  4  \r\n"
                   "Farbe=gr\xFC" "n\r\n"
                   "\r\n"
                   "[Drucker]\r\n"
                   "Ort=M\xFC" "nchen\r\n"
                   "Name=Velmora-PDF\r\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadFloat(QStringLiteral("Adressblock"), QStringLiteral("OffsetXmm"), 0.0), 4.0);

    const QByteArray before = ReadAll(path);
    ini.WriteFloat(QStringLiteral("Adressblock"), QStringLiteral("OffsetXmm"), -2.5);
    ini.WriteFloat(QStringLiteral("Adressblock"), QStringLiteral("OffsetYmm"), 7.0);
    ini.WriteString(QStringLiteral("Neu"), QStringLiteral("Wert"), QStringLiteral("x"));
    // The values wait in the object and go to the file together.
    EXPECT_EQ(ReadAll(path), before);
    ini.UpdateFile();

    EXPECT_EQ(ReadAll(path), QByteArray("\xEF\xBB\xBF; kept comment\r\n"
                                        "[Fenster]\r\n"
                                        "OffsetXmm=111\r\n"
                                        "\r\n"
                                        "  [ adressBLOCK ]  \r\n"
                                        "OffsetXmm=-2.5\r\n"
                                        "Farbe=gr\xFC" "n\r\n"
                                        "OffsetYmm=7\r\n"
                                        "\r\n"
                                        "[Drucker]\r\n"
                                        "Ort=M\xFC" "nchen\r\n"
                                        "Name=Velmora-PDF\r\n"
                                        "\r\n"
                                        "[Neu]\r\n"
                                        "Wert=x\r\n"));
    // Nothing is left behind beside the file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Einstellungen.ini")});
}

// Values saved together are read together: an object reads the file once and answers its
// later reads from that reading, so a save by another program between the reads of X and Y
// gives no pair of two saves. The object's own save makes its next read look at the file anew.
TEST(IniFile, ReadsOfOneObjectFindOneSave)
{
    TLocaleScope locale{QLocale(QStringLiteral("en_US"))};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Einstellungen.ini"));
    WriteAll(path, "[Adressblock]\nOffsetXmm=5\nOffsetYmm=-4\n");
    const QString block = QStringLiteral("Adressblock"), x = QStringLiteral("OffsetXmm"), y = QStringLiteral("OffsetYmm");
    TIniFile reader(path);
    ASSERT_EQ(reader.ReadFloat(block, x, 0.0), 5.0);

    TIniFile other(path);
    other.WriteFloat(block, x, 7.0);
    other.WriteFloat(block, y, -7.0);
    other.UpdateFile();
    EXPECT_EQ(reader.ReadFloat(block, y, 0.0), -4.0);
    EXPECT_EQ(reader.ReadFloat(block, x, 0.0), 5.0);

    reader.WriteString(QStringLiteral("Fenster"), QStringLiteral("Breite"), QStringLiteral("3"));
    reader.UpdateFile();
    EXPECT_EQ(reader.ReadFloat(block, x, 0.0), 7.0);
    EXPECT_EQ(reader.ReadFloat(block, y, 0.0), -7.0);
    EXPECT_EQ(reader.ReadString(QStringLiteral("Fenster"), QStringLiteral("Breite"), QString()), QStringLiteral("3"));
}

TEST(IniFile, RaisesWhenTheFileCannotBeWritten)
{
    QTemporaryDir dir;
    // Root may write anywhere, but not where a folder stands or below a plain file.
    const QString folderInPlace = dir.filePath(QStringLiteral("Einstellungen.ini"));
    ASSERT_TRUE(QDir().mkpath(folderInPlace));
    const QString file = dir.filePath(QStringLiteral("plain"));
    WriteAll(file, "x");

    for (const QString& path : {folderInPlace, file + QStringLiteral("/Velmora/Einstellungen.ini")}) {
        TIniFile ini(path);
        ini.WriteFloat(QStringLiteral("Adressblock"), QStringLiteral("OffsetXmm"), 1.0);
        EXPECT_THROW(ini.UpdateFile(), EIniFileException) << path.toStdString();
        EXPECT_EQ(ini.ReadFloat(QStringLiteral("Adressblock"), QStringLiteral("OffsetXmm"), 5.0), 5.0);
    }
    EXPECT_TRUE(QFileInfo(folderInPlace).isDir());
    EXPECT_EQ(ReadAll(file), QByteArray("x"));
}

// A settings file that is there but cannot be read must not be taken for an empty one:
// the write would put our one section in its place. Root reads every file whatever its
// permissions, but no one can open a socket as a file.
TEST(IniFile, WriteLeavesAFileItCannotReadAlone)
{
    QTemporaryDir dir;
    const QString socketPath = dir.filePath(QStringLiteral("socket.ini"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(socketPath);
    ASSERT_LT(size_t(encoded.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(sock);
    std::vector<QString> paths{socketPath};
    // Where permissions count, a file nobody may read is the everyday case.
    const QString locked = dir.filePath(QStringLiteral("locked.ini"));
    if (::geteuid() != 0) {
        WriteAll(locked, "[Fenster]\nBreite=3\n");
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
        paths.push_back(locked);
    }

    for (const QString& path : paths) {
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadFloat(QStringLiteral("Adressblock"), QStringLiteral("OffsetXmm"), 5.0), 5.0);
        ini.WriteFloat(QStringLiteral("Adressblock"), QStringLiteral("OffsetXmm"), 1.0);
        EXPECT_THROW(ini.UpdateFile(), EIniFileException) << path.toStdString();
    }
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(socketPath).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    if (paths.size() > 1) {
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EXPECT_EQ(ReadAll(locked), QByteArray("[Fenster]\nBreite=3\n"));
    }
    // Nothing was written beside them either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).size(),
              qsizetype(paths.size()));
}

// --- the settings folder

struct TBaseCase {
    const char* Name;
    std::optional<QByteArray> AppData, Xdg, Home;
    QString Expected; // "<exe>" for the executable's folder
};

TEST(SettingsFolder, FallsBackFromAppDataToTheExecutablesFolder)
{
    const TBaseCase cases[] = {
        {"APPDATA", QByteArray("/a/appdata"), QByteArray("/a/xdg"), QByteArray("/a/home"), QStringLiteral("/a/appdata")},
        {"empty APPDATA", QByteArray(""), QByteArray("/a/xdg"), QByteArray("/a/home"), QStringLiteral("/a/xdg")},
        {"no APPDATA, no XDG", std::nullopt, QByteArray(""), QByteArray("/a/home"), QStringLiteral("/a/home/.config")},
        {"nothing set", std::nullopt, std::nullopt, QByteArray(""), QStringLiteral("<exe>")},
    };
    for (const TBaseCase& c : cases) {
        TEnvVar appData("APPDATA", c.AppData), xdg("XDG_CONFIG_HOME", c.Xdg), home("HOME", c.Home);
        const QString expected =
            c.Expected == QStringLiteral("<exe>") ? QCoreApplication::applicationDirPath() : c.Expected;
        EXPECT_EQ(platform::SettingsBaseFolder(), expected) << c.Name;
    }
}

TEST(SettingsFolder, IsCreatedWithItsParentsOnEveryCall)
{
    TTempAppData appData;
    TMainForm form;
    {
        TEnvVar deeper("APPDATA", (appData.Path() + QStringLiteral("/a/b/")).toLocal8Bit());
        EXPECT_EQ(form.GetSettingsFileName(), appData.Path() + QStringLiteral("/a/b/Velmora/Einstellungen.ini"));
        EXPECT_TRUE(QFileInfo(appData.Path() + QStringLiteral("/a/b/Velmora")).isDir());
    }
    // Removed while the program runs: made again on the next call.
    ASSERT_TRUE(QDir(appData.Path() + QStringLiteral("/Velmora")).removeRecursively());
    EXPECT_EQ(form.GetSettingsFileName(), appData.SettingsFile());
    EXPECT_TRUE(QFileInfo(appData.Path() + QStringLiteral("/Velmora")).isDir());
}

TEST(SettingsFolder, LastResortIsTheExecutablesFolder)
{
    TTempAppData appData;
    TMainForm form;
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/Velmora");
    const bool existed = QFileInfo::exists(folder);
    {
        TEnvVar a("APPDATA", std::nullopt), x("XDG_CONFIG_HOME", std::nullopt), h("HOME", std::nullopt);
        EXPECT_EQ(form.GetSettingsFileName(), folder + QStringLiteral("/Einstellungen.ini"));
    }
    EXPECT_TRUE(QFileInfo(folder).isDir());
    if (!existed) QDir().rmdir(folder);
}

// --- the block correction kept between runs

struct TLoadCase {
    const char* Name;
    const char* Text; // settings file; nullptr for none
    double X, Y;
};

TEST(BlockCorrectionSettings, ReadClampedWithDefaults)
{
    TLocaleScope locale{QLocale(QStringLiteral("en_US"))};
    TTempAppData appData;
    TMainForm form;
    const TLoadCase cases[] = {
        {"no file", nullptr, 0.0, 0.0},
        {"within range", "[Adressblock]\nOffsetXmm=2.6\nOffsetYmm=-12\n", 2.6, -12.0},
        {"above and below", "[Adressblock]\nOffsetXmm=45\nOffsetYmm=-31.5\n", 30.0, -30.0},
        {"the limits stay", "[Adressblock]\nOffsetXmm=30\nOffsetYmm=-30\n", 30.0, -30.0},
        {"Y not a number", "[Adressblock]\nOffsetXmm=5\nOffsetYmm=fünf\n", 5.0, 0.0},
        {"X empty", "[Adressblock]\nOffsetXmm=\nOffsetYmm=-4\n", 0.0, -4.0},
        {"other section", "[Fenster]\nOffsetXmm=5\nOffsetYmm=6\n", 0.0, 0.0},
        {"in quotes", "[Adressblock]\nOffsetXmm=\"2.5\"\nOffsetYmm='-4'\n", 2.5, -4.0},
        {"quotes that do not pair", "[Adressblock]\nOffsetXmm=\"2.5\nOffsetYmm='-4\"\n", 0.0, 0.0},
    };
    for (const TLoadCase& c : cases) {
        QFile::remove(appData.SettingsFile());
        if (c.Text) appData.WriteSettings(c.Text);
        TMainFormTestAccess::SetOffsets(form, 9.0, 9.0);
        form.LoadSettings();
        EXPECT_EQ(form.OffsetXmm(), c.X) << c.Name;
        EXPECT_EQ(form.OffsetYmm(), c.Y) << c.Name;
    }
    // A file that cannot be read at all (a folder in its place) counts as no file.
    QFile::remove(appData.SettingsFile());
    ASSERT_TRUE(QDir().mkpath(appData.SettingsFile()));
    TMainFormTestAccess::SetOffsets(form, 9.0, 9.0);
    form.LoadSettings();
    EXPECT_EQ(form.OffsetXmm(), 0.0);
    EXPECT_EQ(form.OffsetYmm(), 0.0);
    QDir(appData.SettingsFile()).removeRecursively();
}

TEST(BlockCorrectionSettings, ConstructionShowsTheStoredValueAndDestructionWritesIt)
{
    TLocaleScope locale{QLocale(QStringLiteral("de_DE"))};
    TTempAppData appData;
    {
        // First run: no file; the window closes and leaves both keys at 0.
        TMainForm form;
        EXPECT_EQ(form.lblPositionOffset->text(), QStringLiteral("Gesamtblock-Korrektur: X: 0 mm   Y: 0 mm"));
    }
    EXPECT_EQ(appData.ReadSettings(), QByteArray("[Adressblock]\nOffsetXmm=0\nOffsetYmm=0\n"));

    appData.WriteSettings("[Adressblock]\nOffsetXmm=2,6\nOffsetYmm=-3\n");
    {
        TMainForm form;
        EXPECT_EQ(form.OffsetXmm(), 2.6);
        EXPECT_EQ(form.lblPositionOffset->text(), QStringLiteral("Gesamtblock-Korrektur: X: 3 mm   Y: -3 mm"));
        TMainFormTestAccess::SetOffsets(form, -12.25, 30.0);
    }
    EXPECT_EQ(appData.ReadSettings(), QByteArray("[Adressblock]\nOffsetXmm=-12,25\nOffsetYmm=30\n"));
}

TEST(BlockCorrectionSettings, UnwritableLocationIsSwallowedAndTheOldValuesRemain)
{
    TLocaleScope locale{QLocale(QStringLiteral("en_US"))};
    TTempAppData appData;
    appData.WriteSettings("[Adressblock]\nOffsetXmm=5\nOffsetYmm=-4\n");
    QTemporaryDir other;
    const QString plainFile = other.filePath(QStringLiteral("plain"));
    WriteAll(plainFile, "x");
    auto form = std::make_unique<TMainForm>();
    ASSERT_EQ(form->OffsetXmm(), 5.0);
    TMainFormTestAccess::SetOffsets(*form, 9.0, 9.0);
    {
        // By the time the window closes, its settings folder can no longer be made: the
        // base folder lies below a plain file.
        TEnvVar unwritable("APPDATA", (plainFile + QStringLiteral("/sub")).toLocal8Bit());
        EXPECT_THROW(form->SaveSettings(), EIniFileException);
        // The window still goes away quietly.
        EXPECT_NO_THROW(form.reset());
    }
    // Next run: the values the file held before.
    TMainForm next;
    EXPECT_EQ(next.OffsetXmm(), 5.0);
    EXPECT_EQ(next.OffsetYmm(), -4.0);
}

// The program itself takes the number format from the user's environment (LANG, LC_ALL),
// not from a default set inside the program: run this executable once more under German
// and English settings and let the child do a whole settings round trip.
TEST(BlockCorrectionSettings, FollowsTheUsersLocaleFromTheEnvironment)
{
    struct TChild {
        const char* Lang;
        const char* Stored;
    };
    for (const TChild c : {TChild{"de_DE.UTF-8", "2,6"}, TChild{"en_US.UTF-8", "2.6"}}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(c.Lang));
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(c.Lang));
        env.insert(QStringLiteral("LC_NUMERIC"), QString::fromLatin1(c.Lang));
        env.insert(QStringLiteral("VELMORA_CHILD_STORED"), QString::fromLatin1(c.Stored));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=BlockCorrectionSettings.DISABLED_ChildRoundTrip"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray out = child.readAllStandardOutput();
        EXPECT_EQ(child.exitCode(), 0) << c.Lang << "\n" << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    }
}

// Run only as the child of the test above.
TEST(BlockCorrectionSettings, DISABLED_ChildRoundTrip)
{
    const QByteArray stored = qgetenv("VELMORA_CHILD_STORED");
    ASSERT_FALSE(stored.isEmpty());
    TTempAppData appData;
    appData.WriteSettings("[Adressblock]\nOffsetXmm=" + stored + "\nOffsetYmm=-1\n");
    {
        TMainForm form;
        EXPECT_EQ(form.OffsetXmm(), 2.6);
        EXPECT_EQ(form.OffsetYmm(), -1.0);
    }
    EXPECT_EQ(appData.ReadSettings(), "[Adressblock]\nOffsetXmm=" + stored + "\nOffsetYmm=-1\n");
}

// --- where the settings file cannot simply be replaced

// A full disk, twice over: a real file system with no byte left (a small tmpfs, mounted in a
// mount namespace of a child of this executable, so it goes with the child whatever happens)
// and a file size limit under which every write to a file fails, set while the window is
// open. The child closes a window after one correction click.
class FullDiskTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FullDiskTest, LeavesTheOldFileAndTheNextRunItsValues)
{
    const QByteArray way = GetParam();
    QStringList wrapper;
    if (way == "tmpfs") {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty()) GTEST_SKIP() << "unshare (util-linux) is not installed";
        wrapper << unshare << QStringLiteral("--mount") << QStringLiteral("--propagation") << QStringLiteral("private");
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_CHILD_DIR"), dir.path());
    env.insert(QStringLiteral("VELMORA_CHILD_FULL"), QString::fromLatin1(way));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    const TChildResult child =
        RunChildTest(wrapper, QCoreApplication::applicationFilePath(), "DISABLED_ChildOnAFullDisk", env);
    ASSERT_TRUE(child.Finished) << child.Output.toStdString();
    if (child.Output.contains("unshare failed") || child.Output.contains("VELMORA_NO_MOUNT"))
        GTEST_SKIP() << "this machine lets no tmpfs be mounted: " << child.Output.toStdString();
    EXPECT_EQ(child.ExitCode, 0) << child.Output.toStdString();
    EXPECT_TRUE(child.Output.contains("[  PASSED  ] 1 test")) << child.Output.toStdString();
    // The tmpfs went with the child's mount namespace.
    if (way == "tmpfs") EXPECT_EQ(Entries(dir.path()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(TmpfsAndSizeLimit, FullDiskTest, ::testing::Values("tmpfs", "fsize"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Writes a new file until the file system has not one byte left.
void FillUp(const QString& filler)
{
    const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    static const char block[4096] = {};
    for (size_t chunk = sizeof(block); chunk > 0; chunk /= 2)
        while (::write(fd, block, chunk) == ssize_t(chunk)) {
        }
    ASSERT_EQ(errno, ENOSPC);
    ::close(fd);
}

// Run only as the child of the test above, in a folder of its own. Like the program, it
// ignores the signal a file size limit raises.
TEST(BlockCorrectionSettings, DISABLED_ChildOnAFullDisk)
{
    platform::IgnoreFileSizeSignal();
    const QString dir = qEnvironmentVariable("VELMORA_CHILD_DIR");
    const QByteArray way = qgetenv("VELMORA_CHILD_FULL");
    ASSERT_FALSE(dir.isEmpty());
    if (way == "tmpfs" &&
        ::mount("velmora-full", QFile::encodeName(dir).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
        // Root in a container without the right to mount.
        std::printf("VELMORA_NO_MOUNT %s\n", std::strerror(errno));
        GTEST_SKIP();
    }
    TEnvVar appData("APPDATA", dir.toLocal8Bit());
    const QString folder = dir + QStringLiteral("/Velmora");
    const QString file = folder + QStringLiteral("/Einstellungen.ini");
    const QString filler = dir + QStringLiteral("/filler");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray old = LivedInSettings();

    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit unlimited = limit;

    for (const bool hadFile : {true, false}) {
        SCOPED_TRACE(hadFile ? "with a settings file" : "without a settings file");
        QFile::remove(file);
        QFile::remove(filler);
        if (hadFile) WriteAll(file, old);
        auto form = std::make_unique<TMainForm>();
        EXPECT_EQ(form->OffsetXmm(), hadFile ? 5.0 : 0.0);
        form->btnRecipientRight->click();
        ASSERT_EQ(form->OffsetXmm(), hadFile ? 6.0 : 1.0);

        // The disk fills up while the window is open.
        if (way == "tmpfs") {
            FillUp(filler);
        } else {
            limit.rlim_cur = 0;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        EXPECT_THROW(form->SaveSettings(), EIniFileException);
        // Closing the window saves once more; that failure is swallowed.
        EXPECT_NO_THROW(form.reset());
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);

        if (hadFile)
            EXPECT_EQ(ReadAll(file), old);
        else
            EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_EQ(Entries(folder), hadFile ? QStringList{QStringLiteral("Einstellungen.ini")} : QStringList());
        // The next run, with room again, reads what the file held before.
        QFile::remove(filler);
        TMainForm next;
        EXPECT_EQ(next.OffsetXmm(), hadFile ? 5.0 : 0.0);
        EXPECT_EQ(next.OffsetYmm(), hadFile ? -4.0 : 0.0);
    }
    if (way != "tmpfs") return;

    // Written in place (a user's file in a folder that takes no new file from them), a file of
    // 4095 bytes has room in its last block for a longer X, but not for a longer X and Y: the
    // save needs the next block and fails whole, with both values old. Last, as the child
    // stays "nobody" from here on.
    const QString fixed = dir + QStringLiteral("/fest");
    const QString fixedFile = fixed + QStringLiteral("/Velmora/Einstellungen.ini");
    ASSERT_TRUE(QDir().mkpath(fixed + QStringLiteral("/Velmora")));
    QByteArray text = LivedInSettings() + "; ";
    text += QByteArray(4095 - text.size() - 1, 'x') + "\n";
    ASSERT_EQ(text.size(), 4095);
    WriteAll(fixedFile, text);
    ASSERT_EQ(::chown(QFile::encodeName(fixedFile).constData(), KNobody, KNobody), 0);
    QFile::remove(filler);
    FillUp(filler);
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setresgid(KNobody, KNobody, KNobody), 0);
    ASSERT_EQ(::setresuid(KNobody, KNobody, KNobody), 0);
    TEnvVar fixedAppData("APPDATA", fixed.toLocal8Bit());
    auto form = std::make_unique<TMainForm>();
    ASSERT_EQ(form->OffsetXmm(), 5.0);
    TMainFormTestAccess::SetOffsets(*form, 15.0, -14.0);
    EXPECT_THROW(form->SaveSettings(), EIniFileException);
    EXPECT_NO_THROW(form.reset());
    EXPECT_EQ(ReadAll(fixedFile), text);
    EXPECT_EQ(Entries(QFileInfo(fixedFile).path()), QStringList{QStringLiteral("Einstellungen.ini")});
}

// A user may keep the settings file writable in a folder that is not: the file is then
// written in place; a writable folder still gets a new file in the old one's place, whole or
// not at all. Root writes anywhere, so a child of this executable runs as user "nobody".
TEST(BlockCorrectionSettings, AWritableFileInAReadOnlyFolderIsSavedInPlace)
{

    struct TCase {
        const char* Name;
        bool FolderWritable, FileWritable;
        // The child clicks "right" so often; with SizeLimit the file may not grow beyond its size.
        int Clicks;
        bool SizeLimit;
        bool Saved, SameFile;
    };
    const TCase cases[] = {
        {"read-only folder", false, true, 1, false, true, true},
        {"writable folder", true, true, 1, false, true, false},
        {"read-only file", true, false, 1, false, false, true},
        {"read-only file in a read-only folder", false, false, 1, false, false, true},
        // Writing in place, the longer text (X = 10) finds no room: the old file stays whole.
        {"read-only folder, no room to grow", false, true, 5, true, false, true},
    };
    QTemporaryDir base;
    ASSERT_TRUE(OpenToAll(base));
    const TChildUser nobody = Nobody(base.path());
    if (!nobody.Why.isEmpty()) GTEST_SKIP() << nobody.Why.toStdString();
    const QByteArray old = LivedInSettings();

    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString appData = base.filePath(QString::fromLatin1(c.Name).replace(QLatin1Char(' '), QLatin1Char('-')));
        const QString folder = appData + QStringLiteral("/Velmora");
        const QString file = folder + QStringLiteral("/Einstellungen.ini");
        ASSERT_TRUE(QDir().mkpath(folder));
        WriteAll(file, old);
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), KNobody, KNobody), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.FileWritable ? 0644 : 0444), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(appData).constData(), 0755), 0);
        if (c.FolderWritable) ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), KNobody, KNobody), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        const ino_t before = LStat(file).st_ino;
        // Held outside the folder, the old file keeps its inode number to itself: a new file
        // cannot come back under the same number and pass for the old one.
        const QString keep = appData + QStringLiteral(".keep");
        ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(keep).constData()), 0);

        QProcessEnvironment env = ChildEnvironment(appData);
        env.insert(QStringLiteral("VELMORA_CHILD_CLICKS"), QString::number(c.Clicks));
        if (c.SizeLimit) env.insert(QStringLiteral("VELMORA_CHILD_FSIZE"), QString::number(old.size()));
        const TChildResult child =
            RunChildTest(nobody.Wrapper, nobody.Executable, "DISABLED_ChildMovesTheBlockRight", env);
        ASSERT_TRUE(child.Finished) << child.Output.toStdString();
        EXPECT_EQ(child.ExitCode, 0) << child.Output.toStdString();
        EXPECT_TRUE(child.Output.contains("[  PASSED  ] 1 test")) << child.Output.toStdString();

        const QByteArray saved = QByteArray(old).replace("OffsetXmm=5", "OffsetXmm=" + QByteArray::number(5 + c.Clicks));
        EXPECT_EQ(ReadAll(file), c.Saved ? saved : old);
        EXPECT_EQ(LStat(file).st_ino == before, c.SameFile);
        EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("Einstellungen.ini")});
    }
}

// Run only as a child of the tests above and below: the window finds the stored correction
// (X = 5, Y = -4 unless VELMORA_CHILD_START says "X;Y"), moves the block to the right and
// closes, under a file size limit when asked, and finds its save refused when told so. The
// child does what the program's application object does about the signal such a limit
// raises: it ignores it from the start.
TEST(BlockCorrectionSettings, DISABLED_ChildMovesTheBlockRight)
{
    platform::IgnoreFileSizeSignal();
    const QStringList start = qEnvironmentVariable("VELMORA_CHILD_START", QStringLiteral("5;-4")).split(QLatin1Char(';'));
    ASSERT_EQ(start.size(), 2);
    auto form = std::make_unique<TMainForm>();
    ASSERT_EQ(form->OffsetXmm(), start[0].toDouble());
    ASSERT_EQ(form->OffsetYmm(), start[1].toDouble());
    for (int i = qEnvironmentVariableIntValue("VELMORA_CHILD_CLICKS"); i > 0; --i) form->btnRecipientRight->click();
    if (qEnvironmentVariableIsSet("VELMORA_CHILD_FSIZE")) {
        rlimit limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        limit.rlim_cur = rlim_t(qEnvironmentVariableIntValue("VELMORA_CHILD_FSIZE"));
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    if (qEnvironmentVariableIsSet("VELMORA_CHILD_SAVE_FAILS")) EXPECT_THROW(form->SaveSettings(), EIniFileException);
    form.reset();
}

// Only a regular file of at most 1 MiB is settings: anything else in its place (a FIFO that
// would stall the window until someone writes to it, a device, a huge file) reads as no
// values and stays as it is. A link to a regular file is followed, for reading and writing.
TEST(BlockCorrectionSettings, AnythingButASmallRegularFileReadsAsNothingAndStaysAsItIs)
{
    TLocaleScope locale{QLocale(QStringLiteral("en_US"))};
    const QByteArray stored = "[Adressblock]\nOffsetXmm=5\nOffsetYmm=-4\n";
    struct TCase {
        const char* Name;
        // Makes the thing at the settings path; `elsewhere` is a folder beside the settings folder.
        std::function<void(const QString& path, const QString& elsewhere)> Make;
        bool Read; // the stored values are read, and the save writes X = 6 into the file
    };
    const auto sized = [&](qint64 size) {
        return [&stored, size](const QString& path, const QString&) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(stored);
            ASSERT_TRUE(f.resize(size));
        };
    };
    const auto fifo = [](const QString& path, const QString&) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    };
    const auto link = [](const char* target) {
        return [target](const QString& path, const QString& elsewhere) {
            QString to = QString::fromLatin1(target);
            if (!to.startsWith(QLatin1Char('/'))) to = elsewhere + QLatin1Char('/') + to;
            ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(path).constData()), 0);
        };
    };
    const TCase cases[] = {
        {"FIFO", fifo, false},
        {"link to /dev/zero", link("/dev/zero"), false},
        {"link to a FIFO", [&](const QString& path, const QString& elsewhere) {
             fifo(elsewhere + QStringLiteral("/fifo"), elsewhere);
             link("fifo")(path, elsewhere);
         }, false},
        {"file of 1 MiB and a byte", sized(1024 * 1024 + 1), false},
        {"file of 1 MiB", sized(1024 * 1024), true},
        {"link to a regular file", [&](const QString& path, const QString& elsewhere) {
             sized(stored.size())(elsewhere + QStringLiteral("/real.ini"), elsewhere);
             link("real.ini")(path, elsewhere);
         }, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempAppData appData;
        const QString folder = appData.Path() + QStringLiteral("/Velmora");
        const QString elsewhere = appData.Path() + QStringLiteral("/elsewhere");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        c.Make(appData.SettingsFile(), elsewhere);
        const struct stat before = LStat(appData.SettingsFile());
        const QByteArray linkTarget = QFileInfo(appData.SettingsFile()).symLinkTarget().toUtf8();
        const QByteArray head = c.Read || S_ISREG(before.st_mode) ? ReadAll(appData.SettingsFile()) : QByteArray();

        auto form = std::make_unique<TMainForm>();
        EXPECT_EQ(form->OffsetXmm(), c.Read ? 5.0 : 0.0);
        EXPECT_EQ(form->OffsetYmm(), c.Read ? -4.0 : 0.0);
        form->btnRecipientRight->click();
        if (!c.Read) EXPECT_THROW(form->SaveSettings(), EIniFileException);
        form.reset();

        // The same kind of thing stands there, the same link, the same file.
        const struct stat after = LStat(appData.SettingsFile());
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        EXPECT_EQ(QFileInfo(appData.SettingsFile()).symLinkTarget().toUtf8(), linkTarget);
        if (!head.isEmpty())
            EXPECT_EQ(ReadAll(appData.SettingsFile()), c.Read ? QByteArray(head).replace("OffsetXmm=5", "OffsetXmm=6") : head);
        EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("Einstellungen.ini")});
    }
}

// --- saves that meet links, a second program, kills, a size limit and another owner

// The settings folder reached through a linked folder (~/.config linked into a synced folder,
// as dotfile managers make it) and a settings file that is a relative link: the kernel counts
// its ".." from the folder the link really lies in, not from the linked name. The save writes
// the very file the read found and leaves the links as they were, and the file that the
// link's text seems to name, read as text, alone.
TEST(BlockCorrectionSettings, ASaveThroughLinksWritesTheFileTheReadFound)
{
    TLocaleScope locale{QLocale(QStringLiteral("en_US"))};
    const QByteArray stored = "[Adressblock]\nOffsetXmm=5\nOffsetYmm=-4\n";
    const QByteArray unrelated = "; a file of the same name, not the settings\n[Adressblock]\nOffsetXmm=17\n";
    struct TCase {
        const char* Name;
        const char* Real;   // the settings file, below home; it is made with `stored` unless Missing
        const char* Middle; // a second link on the way, below home, to Real; or nullptr
        bool Missing;
    };
    const TCase cases[] = {
        {"relative link through a linked folder", "sync/dotfiles/v.ini", nullptr, false},
        {"a chain of two relative links", "sync/store/v.ini", "sync/dotfiles/v.ini", false},
        {"link to a file not made yet", "sync/dotfiles/v.ini", nullptr, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const auto at = [&home](const char* path) { return home.filePath(QString::fromLatin1(path)); };
        const auto link = [&at](const char* target, const char* path) {
            ASSERT_EQ(::symlink(target, QFile::encodeName(at(path)).constData()), 0) << path;
        };
        for (const char* folder : {"sync/config/Velmora", "sync/dotfiles", "sync/store", "dotfiles"})
            ASSERT_TRUE(QDir().mkpath(at(folder)));
        link("sync/config", ".config");
        link("../../dotfiles/v.ini", ".config/Velmora/Einstellungen.ini");
        if (c.Middle) link("../store/v.ini", c.Middle);
        if (!c.Missing) WriteAll(at(c.Real), stored);
        // Where ".." of the link, taken as text from ~/.config/Velmora, would lead.
        WriteAll(at("dotfiles/v.ini"), unrelated);
        TEnvVar appData("APPDATA", QFile::encodeName(at(".config")));

        auto form = std::make_unique<TMainForm>();
        EXPECT_EQ(form->OffsetXmm(), c.Missing ? 0.0 : 5.0);
        EXPECT_EQ(form->OffsetYmm(), c.Missing ? 0.0 : -4.0);
        form->btnRecipientRight->click();
        form.reset();

        EXPECT_EQ(ReadAll(at(c.Real)), c.Missing ? QByteArray("[Adressblock]\nOffsetXmm=1\nOffsetYmm=0\n")
                                                 : QByteArray(stored).replace("OffsetXmm=5", "OffsetXmm=6"));
        EXPECT_EQ(ReadAll(at("dotfiles/v.ini")), unrelated);
        EXPECT_EQ(LinkText(at(".config/Velmora/Einstellungen.ini")), "../../dotfiles/v.ini");
        if (c.Middle) EXPECT_EQ(LinkText(at(c.Middle)), "../store/v.ini");
        EXPECT_EQ(Entries(QFileInfo(at(c.Real)).path()), QStringList{QStringLiteral("v.ini")});
        EXPECT_EQ(Entries(at("dotfiles")), QStringList{QStringLiteral("v.ini")});
    }
}

// Waits until another process holds the lock on the file; false when `holder` ends first.
bool LockedElsewhere(const QString& path, QProcess& holder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = false;
    for (int tries = 0; !held && tries < 3000 && holder.state() != QProcess::NotRunning; ++tries) {
        held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (!held) {
            ::flock(fd, LOCK_UN);
            holder.waitForFinished(10);
        }
    }
    ::close(fd);
    return held;
}

// Another program that holds the lock on the settings file and does not let go (stopped in a
// save, or on a network file system that hangs) keeps no window from opening: the read waits a
// while, then reads without the lock. The save on closing waits as long and fails, with the
// file as it was and nothing beside it.
TEST(BlockCorrectionSettings, ALockHeldForGoodDelaysTheWindowOnlyAWhileAndFailsItsSave)
{
    const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
    if (flock.isEmpty()) GTEST_SKIP() << "flock (util-linux) is not installed";
    TTempAppData appData;
    const QString file = appData.SettingsFile();
    appData.WriteSettings(LivedInSettings());
    // One process holds the lock until it is killed: flock runs sleep in its own place.
    QProcess holder;
    holder.setProcessChannelMode(QProcess::MergedChannels);
    holder.start(flock, {QStringLiteral("--no-fork"), QStringLiteral("--exclusive"), file, QStringLiteral("sleep"),
                         QStringLiteral("300")});
    ASSERT_TRUE(LockedElsewhere(file, holder)) << holder.readAll().toStdString();

    {
        TMainForm form;
        EXPECT_EQ(form.OffsetXmm(), 5.0);
        EXPECT_EQ(form.OffsetYmm(), -4.0);
        form.btnRecipientRight->click();
    }
    EXPECT_EQ(ReadAll(file), LivedInSettings());
    EXPECT_EQ(Entries(QFileInfo(file).path()), QStringList{QStringLiteral("Einstellungen.ini")});
    ::kill(pid_t(holder.processId()), SIGKILL);
    holder.waitForFinished();
}

// Two programs saving the same file at the same moment, round after round, on both ways of
// saving (a new file in the old one's place, and in place in a folder that takes no new file):
// neither loses what the other saved, no pair is made of two saves, and the file is never torn
// or padded. Each child checks its own rounds; the file is checked when both are done.
TEST(BlockCorrectionSettings, TwoProgramsSavingAtOnceLoseNothingOfEachOther)
{
    QTemporaryDir base;
    ASSERT_TRUE(OpenToAll(base));
    const TChildUser nobody = Nobody(base.path());
    if (!nobody.Why.isEmpty()) GTEST_SKIP() << nobody.Why.toStdString();
    constexpr int rounds = 300;

    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "replaced");
        const QString appData = base.filePath(QString::fromLatin1(inPlace ? "in-place" : "replaced"));
        const QString file = NobodysSettings(appData, !inPlace);
        QProcess children[2];
        for (int i = 0; i < 2; ++i) {
            QProcessEnvironment env = ChildEnvironment(appData);
            env.insert(QStringLiteral("VELMORA_CHILD_FILE"), file);
            env.insert(QStringLiteral("VELMORA_CHILD_ID"), QString::number(i + 1));
            env.insert(QStringLiteral("VELMORA_CHILD_ROUNDS"), QString::number(rounds));
            StartChildTest(children[i], nobody.Wrapper, nobody.Executable, "DISABLED_ChildSavesRounds", env);
        }
        for (QProcess& child : children) {
            ASSERT_TRUE(child.waitForFinished(120000));
            const QByteArray output = child.readAll();
            EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
            EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        }
        const QByteArray text = ReadAll(file);
        QByteArray rest;
        ASSERT_EQ(Fault(text, &rest), "") << text.toStdString();
        const QByteArray last = "[Programm1]\nRunde=300\n\n[Programm2]\nRunde=300\n";
        const QByteArray lastSwapped = "[Programm2]\nRunde=300\n\n[Programm1]\nRunde=300\n";
        EXPECT_TRUE(rest == last || rest == lastSwapped) << rest.toStdString();
        EXPECT_TRUE(text.contains("OffsetXmm=1300\n") || text.contains("OffsetXmm=2300\n")) << text.toStdString();
        EXPECT_EQ(Entries(QFileInfo(file).path()), QStringList{QStringLiteral("Einstellungen.ini")});
    }
}

// Run only as a child of the test above: saves, round after round, its own round number and a
// pair X = -Y of its own, and checks before and after each save that the round is the last it
// saved, whatever the other program saved meanwhile, and that the file is whole.
TEST(BlockCorrectionSettings, DISABLED_ChildSavesRounds)
{
    TLocaleScope locale{QLocale(QStringLiteral("en_US"))};
    const QString file = qEnvironmentVariable("VELMORA_CHILD_FILE");
    const int id = qEnvironmentVariableIntValue("VELMORA_CHILD_ID");
    const int rounds = qEnvironmentVariableIntValue("VELMORA_CHILD_ROUNDS");
    ASSERT_FALSE(file.isEmpty());
    const QString mine = QStringLiteral("Programm") + QString::number(id);
    const QString round = QStringLiteral("Runde");
    for (int i = 1; i <= rounds; ++i) {
        TIniFile ini(file);
        ASSERT_EQ(ini.ReadString(mine, round, QStringLiteral("0")), QString::number(i - 1)) << "before save " << i;
        ini.WriteFloat(QStringLiteral("Adressblock"), QStringLiteral("OffsetXmm"), id * 1000 + i);
        ini.WriteFloat(QStringLiteral("Adressblock"), QStringLiteral("OffsetYmm"), -(id * 1000 + i));
        ini.WriteString(mine, round, QString::number(i));
        ini.UpdateFile();
        ASSERT_EQ(ini.ReadString(mine, round, QString()), QString::number(i)) << "after save " << i;
        const QByteArray text = ReadLocked(file);
        ASSERT_EQ(Fault(text), "") << "after save " << i << "\n" << text.toStdString();
    }
}

// A save killed at any moment (kill -9) leaves the file with both old values or both new ones
// and every other line as it was, on both ways of saving. Killed saves that replace the file
// leave one new file beside it at most, and the next save removes it.
TEST(BlockCorrectionSettings, KilledSavesLeaveAWholePairAndOneNewFileAtMost)
{
    QTemporaryDir base;
    ASSERT_TRUE(OpenToAll(base));
    const TChildUser nobody = Nobody(base.path());
    if (!nobody.Why.isEmpty()) GTEST_SKIP() << nobody.Why.toStdString();
    // Each kill costs a new program with its window; a save that wrote its two values apart
    // was caught by about one kill in nine.
    constexpr int KKills = 20;

    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "replaced");
        const QString appData = base.filePath(QString::fromLatin1(inPlace ? "in-place" : "replaced"));
        const QString file = NobodysSettings(appData, !inPlace);
        const QString folder = QFileInfo(file).path();
        const QString temporary = file + QStringLiteral(".tmp");
        int leftBehind = 0;
        for (int round = 0; round < KKills; ++round) {
            SCOPED_TRACE(round);
            QProcess child;
            StartChildTest(child, nobody.Wrapper, nobody.Executable, "DISABLED_ChildSavesUntilKilled",
                           ChildEnvironment(appData));
            QByteArray output;
            while (!output.contains("saving\n") && child.waitForReadyRead(30000)) output += child.readAll();
            ASSERT_TRUE(output.contains("saving\n")) << output.toStdString();
            ::usleep(useconds_t(QRandomGenerator::global()->bounded(3000)));
            child.kill();
            ASSERT_TRUE(child.waitForFinished(30000));

            const QByteArray text = ReadAll(file);
            QByteArray rest;
            ASSERT_EQ(Fault(text, &rest), "") << text.toStdString();
            // Written in place, a save killed before the file was cut to its new length leaves
            // blank lines at its end.
            ASSERT_EQ(rest, QByteArray(inPlace ? rest.count('\n') : 0, '\n'));
            const QStringList entries = Entries(folder);
            leftBehind += entries.size() > 1;
            ASSERT_EQ(entries.mid(0, 1), QStringList{QStringLiteral("Einstellungen.ini")});
            ASSERT_LE(entries.size(), inPlace ? 1 : 2) << entries.join(QLatin1Char(' ')).toStdString();
            if (entries.size() == 2) ASSERT_EQ(entries[1], QStringLiteral("Einstellungen.ini.tmp"));
        }
        std::printf("%s: %d of %d killed saves left their new file\n", inPlace ? "in place" : "replaced", leftBehind, KKills);

        // The next save removes what a killed one left, or what stands under that name.
        if (!inPlace && !QFileInfo::exists(temporary)) {
            WriteAll(temporary, "[Adressblock]\nOffsetXmm=");
            ASSERT_EQ(::chown(QFile::encodeName(temporary).constData(), KNobody, KNobody), 0);
        }
        QProcessEnvironment env = ChildEnvironment(appData);
        env.insert(QStringLiteral("VELMORA_CHILD_ROUNDS"), QStringLiteral("1"));
        const TChildResult child = RunChildTest(nobody.Wrapper, nobody.Executable, "DISABLED_ChildSavesUntilKilled", env);
        ASSERT_TRUE(child.Finished);
        EXPECT_EQ(child.ExitCode, 0) << child.Output.toStdString();
        EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("Einstellungen.ini")});
        EXPECT_EQ(Fault(ReadAll(file)), "");
    }
}

// Run only as a child of the test above: a window that saves its correction over and over,
// each time a pair X = -Y of another length, until it is killed (or VELMORA_CHILD_ROUNDS times).
TEST(BlockCorrectionSettings, DISABLED_ChildSavesUntilKilled)
{
    const int rounds = qEnvironmentVariableIntValue("VELMORA_CHILD_ROUNDS");
    static const double values[] = {7.0, -12.5, 29.25, -3.0, 0.125};
    TMainForm form;
    for (int i = 0; rounds == 0 || i < rounds; ++i) {
        const double x = values[i % 5];
        TMainFormTestAccess::SetOffsets(form, x, -x);
        form.SaveSettings();
        if (i == 0) {
            std::printf("saving\n");
            std::fflush(stdout);
        }
    }
}

// Under a file size limit (ulimit -f 0) the kernel refuses every write to a file with EFBIG
// and raises SIGXFSZ, which ends a program that does nothing about it. The program, started
// under the limit, finds its save refused as on a full disk and ends normally; the settings
// file stays as it was, byte for byte, with nothing beside it, and the next run reads it.
TEST(BlockCorrectionSettings, UnderAFileSizeLimitTheSaveFailsAndTheProgramEndsNormally)
{
    for (const bool hadFile : {true, false}) {
        SCOPED_TRACE(hadFile ? "with a settings file" : "without a settings file");
        QTemporaryDir appData;
        ASSERT_TRUE(appData.isValid());
        const QString folder = appData.filePath(QStringLiteral("Velmora"));
        const QString file = folder + QStringLiteral("/Einstellungen.ini");
        ASSERT_TRUE(QDir().mkpath(folder));
        if (hadFile) WriteAll(file, LivedInSettings());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("APPDATA"), appData.path());
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("VELMORA_CHILD_CLICKS"), QStringLiteral("1"));
        env.insert(QStringLiteral("VELMORA_CHILD_START"), hadFile ? QStringLiteral("5;-4") : QStringLiteral("0;0"));
        env.insert(QStringLiteral("VELMORA_CHILD_SAVE_FAILS"), QStringLiteral("1"));
        const TChildResult child =
            RunChildTest({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("ulimit -f 0 && exec \"$0\" \"$@\"")},
                         QCoreApplication::applicationFilePath(), "DISABLED_ChildMovesTheBlockRight", env);
        ASSERT_TRUE(child.Finished);
        EXPECT_FALSE(child.Crashed) << child.Output.toStdString();
        EXPECT_EQ(child.ExitCode, 0) << child.Output.toStdString();
        EXPECT_TRUE(child.Output.contains("[  PASSED  ] 1 test")) << child.Output.toStdString();

        if (hadFile)
            EXPECT_EQ(ReadAll(file), LivedInSettings());
        EXPECT_EQ(Entries(folder), hadFile ? QStringList{QStringLiteral("Einstellungen.ini")} : QStringList());
        TEnvVar next("APPDATA", QFile::encodeName(appData.path()));
        TMainForm form;
        EXPECT_EQ(form.OffsetXmm(), hadFile ? 5.0 : 0.0);
        EXPECT_EQ(form.OffsetYmm(), hadFile ? -4.0 : 0.0);
    }
}

// Run as root on a user's settings (sudo), a save leaves the file the user's: owner, group and
// permissions as they were, so that the user's own next save still reads and writes it.
TEST(BlockCorrectionSettings, ASaveAsRootLeavesTheFileToItsOwner)
{
    TLocaleScope locale{QLocale(QStringLiteral("en_US"))};
    QTemporaryDir base;
    ASSERT_TRUE(OpenToAll(base));
    const TChildUser nobody = Nobody(base.path());
    if (!nobody.Why.isEmpty()) GTEST_SKIP() << nobody.Why.toStdString();
    const QString appData = base.filePath(QStringLiteral("home"));
    const QString file = NobodysSettings(appData, true);
    const QString folder = QFileInfo(file).path();
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    const ino_t before = LStat(file).st_ino;

    {
        TEnvVar asRoot("APPDATA", QFile::encodeName(appData));
        TMainForm form;
        ASSERT_EQ(form.OffsetXmm(), 5.0);
        form.btnRecipientRight->click();
    }
    const struct stat saved = LStat(file);
    EXPECT_NE(saved.st_ino, before);
    EXPECT_EQ(saved.st_uid, KNobody);
    EXPECT_EQ(saved.st_gid, KNobody);
    EXPECT_EQ(saved.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadAll(file), LivedInSettings().replace("OffsetXmm=5", "OffsetXmm=6"));

    QProcessEnvironment env = ChildEnvironment(appData);
    env.insert(QStringLiteral("VELMORA_CHILD_START"), QStringLiteral("6;-4"));
    env.insert(QStringLiteral("VELMORA_CHILD_CLICKS"), QStringLiteral("1"));
    const TChildResult child = RunChildTest(nobody.Wrapper, nobody.Executable, "DISABLED_ChildMovesTheBlockRight", env);
    ASSERT_TRUE(child.Finished);
    EXPECT_EQ(child.ExitCode, 0) << child.Output.toStdString();
    EXPECT_EQ(ReadAll(file), LivedInSettings().replace("OffsetXmm=5", "OffsetXmm=7"));
    EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("Einstellungen.ini")});
}

// A member of the file's group saves another user's settings in a folder of that user and
// group (file 0660, folder 0770): the file stays its owner's, with its group and permissions,
// so that the owner can still save it. No other file is left in the folder.
TEST(BlockCorrectionSettings, ASaveByAGroupMemberLeavesTheFileToItsOwner)
{
    QTemporaryDir base;
    ASSERT_TRUE(OpenToAll(base));
    constexpr uid_t owner = 1001;
    const TChildUser member = ChildUser(base.path(), {QStringLiteral("--reuid=1002"), QStringLiteral("--regid=1002"),
                                                      QStringLiteral("--groups=1001")});
    if (!member.Why.isEmpty()) GTEST_SKIP() << member.Why.toStdString();
    const QString appData = base.filePath(QStringLiteral("shared"));
    const QString folder = appData + QStringLiteral("/Velmora");
    const QString file = folder + QStringLiteral("/Einstellungen.ini");
    ASSERT_TRUE(QDir().mkpath(folder));
    WriteAll(file, LivedInSettings());
    ASSERT_EQ(::chmod(QFile::encodeName(appData).constData(), 0755), 0);
    for (const auto& [path, mode] : {std::pair{file, 0660}, std::pair{folder, 0770}}) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, owner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    }

    QProcessEnvironment env = ChildEnvironment(appData);
    env.insert(QStringLiteral("VELMORA_CHILD_CLICKS"), QStringLiteral("1"));
    const TChildResult child = RunChildTest(member.Wrapper, member.Executable, "DISABLED_ChildMovesTheBlockRight", env);
    ASSERT_TRUE(child.Finished);
    EXPECT_EQ(child.ExitCode, 0) << child.Output.toStdString();
    EXPECT_TRUE(child.Output.contains("[  PASSED  ] 1 test")) << child.Output.toStdString();

    const struct stat saved = LStat(file);
    EXPECT_EQ(saved.st_uid, owner);
    EXPECT_EQ(saved.st_gid, owner);
    EXPECT_EQ(saved.st_mode & 07777, 0660u);
    EXPECT_EQ(ReadAll(file), LivedInSettings().replace("OffsetXmm=5", "OffsetXmm=6"));
    EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("Einstellungen.ini")});
}

} // namespace

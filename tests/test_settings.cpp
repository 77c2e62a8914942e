// The settings file: the INI reader and writer, the settings folder, and the block
// correction that the main window reads at construction and writes at destruction.
#include "mainform/MainForm.h"
#include "platform/IniFile.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "support/TestEnv.h"
#include "support/MainFormAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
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
    WriteAll(path, "[S]\nComma= 2,6 \nDot=2.6\nGrouped=1.000\nWord=abc\nEmpty=\nNan=nan\n");
    TIniFile ini(path);

    EXPECT_EQ(ini.ReadFloat(QStringLiteral("S"), QStringLiteral("Comma"), -1.0), 2.6);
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

    ini.WriteFloat(QStringLiteral("Adressblock"), QStringLiteral("OffsetXmm"), -2.5);
    ini.WriteFloat(QStringLiteral("Adressblock"), QStringLiteral("OffsetYmm"), 7.0);
    ini.WriteString(QStringLiteral("Neu"), QStringLiteral("Wert"), QStringLiteral("x"));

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
        EXPECT_THROW(ini.WriteFloat(QStringLiteral("Adressblock"), QStringLiteral("OffsetXmm"), 1.0), EIniFileException)
            << path.toStdString();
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
        EXPECT_THROW(ini.WriteFloat(QStringLiteral("Adressblock"), QStringLiteral("OffsetXmm"), 1.0), EIniFileException)
            << path.toStdString();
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

} // namespace

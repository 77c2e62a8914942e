#include "pdf/WindowsRenderer.h"

#include "pdf/LogDetail.h"
#include "platform/Exception.h"
#include "platform/PageImage.h"
#include "platform/Process.h"
#include "platform/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <unistd.h>

namespace {

unsigned gTimeoutMs = 60000;

const QString kScriptName = QStringLiteral("RenderPdf.sh");

// Beside the executable first, then in the current directory; a folder of that name
// does not count.
QString FindScript()
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (!exeDir.isEmpty()) {
        const QString besideExe = exeDir + QLatin1Char('/') + kScriptName;
        if (QFileInfo(besideExe).isFile()) return besideExe;
    }
    QString current = QDir::currentPath();
    if (!current.endsWith(QLatin1Char('/'))) current += QLatin1Char('/');
    const QString inCurrent = current + kScriptName;
    if (QFileInfo(inCurrent).isFile()) return inCurrent;
    throw Exception(QStringLiteral("RenderPdf.sh fehlt neben der EXE bzw. im Projektordner."));
}

// The log explains a failed render; a log that cannot be read explains nothing. Only its
// first 500 characters are ever shown, so a script that floods its output costs no more
// than its first MiB.
QString ReadLogDetail(const QString& logPath)
{
    try {
        QFile log(logPath);
        if (!log.open(QIODevice::ReadOnly)) return QString();
        return LogDetail(log.read(qint64(1) << 20));
    } catch (...) {
        return QString();
    }
}

// The PNG composited over white: transparent areas come out white, and the result is
// always one 32-bit word per pixel at the PNG's size.
std::unique_ptr<QImage> LoadPngOverWhite(const QString& pngPath)
{
    QImageReader reader(pngPath, "png");
    // The script refuses pages beyond 2^26 pixels before rendering; this is the same bound.
    reader.setAllocationLimit(256);
    // An opaque page decodes straight into a page image of ours, spared the first-touch
    // cost of fresh memory (the reader keeps an image of the right size and format).
    QImage png;
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() <= (qint64(1) << 26) &&
        reader.imageFormat() == QImage::Format_RGB32)
        png = platform::NewRgb32Image(size.width(), size.height());
    if (!reader.read(&png) || png.isNull())
        throw Exception(QStringLiteral("Das Vorschaubild des Windows-PDF-Renderers konnte nicht gelesen werden."));

    auto result = std::make_unique<QImage>();
    if (!png.hasAlphaChannel()) {
        *result = png.convertToFormat(QImage::Format_RGB32);
    } else {
        *result = QImage(png.size(), QImage::Format_RGB32);
        if (!result->isNull()) {
            result->fill(Qt::white);
            QPainter painter(result.get());
            painter.drawImage(0, 0, png);
        }
    }
    if (result->isNull())
        throw Exception(QStringLiteral("Für das Vorschaubild des Windows-PDF-Renderers reicht der Speicher nicht."));
    return result;
}

} // namespace

unsigned RendererTimeoutMs() { return gTimeoutMs; }
void SetRendererTimeoutMs(unsigned ms) { gTimeoutMs = ms; }

std::unique_ptr<QImage> RenderPdfWithWindows(const QString& path, int dpi)
{
    const QString script = FindScript();

    // One private folder holds the PNG and the log; leaving this scope, by return or by
    // exception, removes it with all it holds.
    platform::TempDir work(QStringLiteral("OTV"));
    if (!work.isValid())
        throw Exception(QStringLiteral("Windows konnte keine temporäre Datei für die PDF-Vorschau anlegen."));
    const QString pngPath = work.filePath(QStringLiteral("Seite.png"));
    const QString logPath = work.filePath(QStringLiteral("Render.log"));

    const QString shell = QFileInfo::exists(QStringLiteral("/bin/sh")) ? QStringLiteral("/bin/sh") : QStringLiteral("sh");
    // The path goes in as it came: the argument vector needs no quoting and no shell sees it.
    const QStringList argv{shell,
                           script,
                           QStringLiteral("-InputPdf"),
                           path,
                           QStringLiteral("-OutputPng"),
                           pngPath,
                           QStringLiteral("-Dpi"),
                           QString::number(dpi)};

    const int exitCode = RunHiddenProcess(argv, logPath, RendererTimeoutMs());

    if (exitCode != 0 || !QFileInfo(pngPath).isFile()) {
        const QString detail = ReadLogDetail(logPath);
        if (detail.isEmpty())
            throw Exception(QStringLiteral("Windows konnte die PDF-Seite nicht in ein Vorschaubild umwandeln."));
        throw Exception(QStringLiteral("Windows-PDF-Renderer: ") + detail);
    }

    return LoadPngOverWhite(pngPath);
}

int RunHiddenProcess(const QStringList& argv, const QString& logPath, unsigned timeoutMs)
{
    const int log = platform::openChildOutput(logPath);
    if (log < 0) throw Exception(QStringLiteral("Temporäre Render-Logdatei konnte nicht angelegt werden."));

    platform::ProcessResult run;
    {
        // Closed as soon as the child has ended, whatever happens. The child never holds
        // it: its output reaches the log through runProcess, which keeps the first MiB.
        const std::unique_ptr<const int, void (*)(const int*)> closer(&log, [](const int* fd) { close(*fd); });
        run = platform::runProcess(argv, log, timeoutMs);
    }

    switch (run.status) {
    case platform::ProcessResult::Status::NotStarted:
        throw Exception(QStringLiteral("Windows-PDF-Renderer konnte nicht gestartet werden (PowerShell)."));
    case platform::ProcessResult::Status::TimedOut:
        throw Exception(QStringLiteral("Windows-PDF-Renderer hat zu lange benötigt."));
    case platform::ProcessResult::Status::Exited:
        break;
    }
    return run.exitCode;
}

#include "pdf/PdfiumLibrary.h"

#include "pdf/PdfiumHelper.h"
#include "pdf/WindowsRenderer.h"
#include "platform/Exception.h"
#include "platform/Library.h"
#include "platform/PageImage.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QScopeGuard>

#include <map>
#include <vector>

namespace {

const char* const kLibraryFile = "libpdfium.so";

QStringList gLibraryFilesForTesting;
QString gHelperFileForTesting;
bool gInProcessForTesting = false;

// PDFium's initialisation is global to the loaded library, while several bindings may be
// alive at once (each main window holds one). Each library (one module handle per file)
// is initialised by the first binding that loads it and torn down by the last, so no
// binding pulls the state from under another, and a second library file still gets its
// own initialisation.
std::map<void*, int> gInitialisedBindings;

QStringList LibraryFiles()
{
    if (!gLibraryFilesForTesting.isEmpty()) return gLibraryFilesForTesting;
    // The copy beside the executable wins over whatever the search path would find.
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kLibraryFile)),
            QLatin1String(kLibraryFile)};
}

QString HelperFile()
{
    if (!gHelperFileForTesting.isEmpty()) return gHelperFileForTesting;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(pdfiumhelper::kExecutableName));
}

// The program's environment, plus one wish to the C library's allocator: a fresh helper
// finds no memory of its own, and PDFium's page bitmap (35 MB for A4 at 300 dpi) costs
// far fewer page faults where the kernel may back it with huge pages.
std::vector<QByteArray> HelperEnvironment()
{
    QByteArray tunables = qgetenv("GLIBC_TUNABLES");
    if (!tunables.isEmpty()) tunables += ':';
    return {QByteArrayLiteral("GLIBC_TUNABLES=") + tunables + QByteArrayLiteral("glibc.malloc.hugetlb=1")};
}

[[noreturn]] void Fail(const char* sentence) { throw Exception(QString::fromUtf8(sentence)); }

// The sentence for every way a render can end without a page.
[[noreturn]] void FailWith(TPdfiumOutcome outcome, int detail)
{
    switch (outcome) {
    case TPdfiumOutcome::NotLoaded:
        Fail("libpdfium.so wurde nicht gefunden. Bitte zuerst PDFium_holen_Linux64.sh ausführen.");
    case TPdfiumOutcome::EntryPointMissing:
        if (detail >= 0 && detail < kPdfiumEntryPointCount)
            throw Exception(QStringLiteral("PDFium-Funktion fehlt: ") + QLatin1String(kPdfiumEntryPointNames[detail]));
        break;
    case TPdfiumOutcome::CannotOpen:
        Fail("Die PDF-Datei konnte nicht geöffnet werden.");
    case TPdfiumOutcome::NoPage:
        Fail("Die PDF-Datei enthält keine Seite.");
    case TPdfiumOutcome::PageNotLoaded:
        Fail("Die erste PDF-Seite konnte nicht geladen werden.");
    case TPdfiumOutcome::NoBitmap:
        Fail("PDFium konnte keinen Bildpuffer anlegen.");
    case TPdfiumOutcome::InvalidBuffer:
        Fail("PDFium lieferte keinen gültigen Bildpuffer.");
    case TPdfiumOutcome::OutOfMemory:
        Fail("Für das Vorschaubild ist nicht genügend Speicher frei.");
    case TPdfiumOutcome::Rendered:
        break;
    }
    // An answer the helper never gives: it cannot be trusted to have rendered anything.
    Fail("PDFium ist beim Umwandeln der PDF-Seite abgebrochen.");
}

// The helper's reply line, read strictly: anything else counts as no reply.
struct TReply {
    int Outcome = -1;
    int Detail = 0;
    qint64 Width = 0, Height = 0, BytesPerLine = 0;
};

bool ParseReply(const QByteArray& text, TReply& reply)
{
    if (!text.endsWith('\n')) return false;
    const QList<QByteArray> fields = text.chopped(1).split(' ');
    if (fields.size() != 6 || fields[0] != pdfiumhelper::kReplyTag) return false;
    bool ok[5];
    reply.Outcome = fields[1].toInt(&ok[0]);
    reply.Detail = fields[2].toInt(&ok[1]);
    reply.Width = fields[3].toLongLong(&ok[2]);
    reply.Height = fields[4].toLongLong(&ok[3]);
    reply.BytesPerLine = fields[5].toLongLong(&ok[4]);
    for (bool b : ok)
        if (!b) return false;
    return true;
}

// Today's page image in this process's memory, for the in-process seam.
class TImageSink final : public TPdfiumPageSink {
public:
    unsigned char* Take(int width, int height, std::int64_t, std::int64_t& bytesPerLine) override
    {
        Image = platform::NewRgb32Image(width, height);
        if (Image.isNull()) return nullptr;
        bytesPerLine = Image.bytesPerLine();
        return Image.bits();
    }
    QImage Image;
};

} // namespace

void TPdfiumLibrary::SetLibraryFilesForTesting(const QStringList& files) { gLibraryFilesForTesting = files; }
void TPdfiumLibrary::SetHelperFileForTesting(const QString& file) { gHelperFileForTesting = file; }
void TPdfiumLibrary::SetInProcessRenderForTesting(bool inProcess) { gInProcessForTesting = inProcess; }

TPdfiumLibrary::TPdfiumLibrary() { Load(); }

TPdfiumLibrary::~TPdfiumLibrary() { Unload(); }

void TPdfiumLibrary::Load()
{
    FModule = nullptr;
    for (const QString& file : LibraryFiles()) {
        FModule = platform::LoadLibrary(file, platform::LibraryBinding::Isolated);
        if (FModule) break;
    }
    if (!FModule) return;

    const int missing = BindPdfiumEntryPoints(FModule, FEntry);
    if (missing >= 0) {
        platform::FreeLibrary(FModule);
        FModule = nullptr;
        FEntry = {};
        throw Exception(QStringLiteral("PDFium-Funktion fehlt: ") + QLatin1String(kPdfiumEntryPointNames[missing]));
    }
    FLibraryFile = QFile::decodeName(QByteArray::fromStdString(platform::LibraryFilePath(FModule)));
    if (gInitialisedBindings[FModule]++ == 0) FEntry.InitLibrary();
}

void TPdfiumLibrary::Unload()
{
    if (!FModule) return;
    const auto it = gInitialisedBindings.find(FModule);
    if (it != gInitialisedBindings.end() && --it->second == 0) {
        gInitialisedBindings.erase(it);
        FEntry.DestroyLibrary();
    }
    platform::FreeLibrary(FModule);
    FModule = nullptr;
}

std::unique_ptr<QImage> TPdfiumLibrary::RenderFirstPage(const QString& path, int dpi)
{
    if (!IsLoaded()) FailWith(TPdfiumOutcome::NotLoaded, 0);
    const QByteArray utf8Path = path.toUtf8();
    return gInProcessForTesting ? RenderInProcess(utf8Path, dpi) : RenderInHelper(utf8Path, dpi);
}

std::unique_ptr<QImage> TPdfiumLibrary::RenderInProcess(const QByteArray& utf8Path, int dpi)
{
    TImageSink sink;
    const TPdfiumOutcome outcome = RenderPdfiumFirstPage(FEntry, utf8Path.constData(), dpi, sink);
    if (outcome != TPdfiumOutcome::Rendered) FailWith(outcome, 0);
    return std::make_unique<QImage>(std::move(sink.Image));
}

std::unique_ptr<QImage> TPdfiumLibrary::RenderInHelper(const QByteArray& utf8Path, int dpi)
{
    // The page comes back in a memory file, the reply on a pipe: nothing is written to a
    // folder, so nothing can be left behind in one. The page file that no image takes is
    // kept for the next render.
    platform::FileDescriptor image = platform::TakePageMemoryFile();
    const auto keepImageFile = qScopeGuard([&image] { platform::KeepPageMemoryFile(std::move(image)); });
    platform::FileDescriptor largeImage = platform::NewPageMemoryFile();
    platform::FileDescriptor replyRead, replyWrite;
    if (!image.isValid() || !largeImage.isValid() || !platform::createPipe(replyRead, replyWrite))
        Fail("PDFium konnte nicht gestartet werden.");

    const QStringList argv{HelperFile(), FLibraryFile.isEmpty() ? QLatin1String(kLibraryFile) : FLibraryFile,
                           QString::fromUtf8(utf8Path), QString::number(dpi)};
    const platform::ProcessResult run = platform::runProcessWithDescriptors(
        argv, {image.get(), replyWrite.get(), largeImage.get()}, HelperEnvironment(), RendererTimeoutMs());
    // The helper has ended (or was killed): with our write end closed, the pipe holds all
    // it will ever say.
    replyWrite.reset();

    switch (run.status) {
    case platform::ProcessResult::Status::NotStarted:
        Fail("PDFium konnte nicht gestartet werden.");
    case platform::ProcessResult::Status::TimedOut:
        Fail("PDFium hat zu lange benötigt.");
    case platform::ProcessResult::Status::Exited:
        break;
    }

    TReply reply;
    if (!ParseReply(platform::readWaiting(replyRead.get(), 512), reply))
        Fail("PDFium ist beim Umwandeln der PDF-Seite abgebrochen.");
    if (reply.Outcome == pdfiumhelper::kMemoryExhausted)
        Fail("Beim Umwandeln der PDF-Seite ist PDFium der Speicher ausgegangen.");
    // A reply followed by a crash (in PDFium's tidying up, say) still delivered nothing
    // that can be trusted.
    if (run.exitCode != 0) Fail("PDFium ist beim Umwandeln der PDF-Seite abgebrochen.");
    if (reply.Outcome < 0 || reply.Outcome > int(TPdfiumOutcome::Last))
        Fail("PDFium ist beim Umwandeln der PDF-Seite abgebrochen.");
    const auto outcome = static_cast<TPdfiumOutcome>(reply.Outcome);
    if (outcome != TPdfiumOutcome::Rendered) FailWith(outcome, reply.Detail);

    // The helper's numbers are checked against what the program itself would accept and
    // against the memory file's real size before a single pixel is read.
    if (reply.Width < 1 || reply.Height < 1 || reply.Width > MaxBitmapBytes / 4 / reply.Height
        || reply.BytesPerLine < reply.Width * 4 || reply.BytesPerLine > 2 * MaxBitmapBytes / reply.Height
        || (reply.Detail != pdfiumhelper::kImageDescriptor && reply.Detail != pdfiumhelper::kLargeImageDescriptor))
        Fail("PDFium lieferte keinen gültigen Bildpuffer.");
    QImage page = platform::MapRgb32Image(std::move(reply.Detail == pdfiumhelper::kImageDescriptor ? image : largeImage),
                                          int(reply.Width), int(reply.Height), reply.BytesPerLine);
    if (page.isNull()) Fail("PDFium lieferte keinen gültigen Bildpuffer.");
    return std::make_unique<QImage>(std::move(page));
}

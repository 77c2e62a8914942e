// Rebuilds of the page image in online-postage mode through each rasteriser, beside the
// floors they stand on: the renderer script as a bare process, and a bare in-process
// PDFium render of the same page. PDFium renders in its helper process; the same rebuild
// with the render in the program's own process (as before the helper) shows what the
// helper costs, and a render of a tiny page shows the helper's start on its own.
#include "mainform/MainForm.h"
#include "pdf/PdfiumLibrary.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

extern char** environ;

namespace {

QTemporaryDir* gFiles = nullptr;
QString gPdf;

QString BuildDir() { return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath(); }

// An A4 online-postage page: a coloured imprint in its place, some marks around it.
QString MakePdf()
{
    const QString path = gFiles->filePath(QStringLiteral("ePorto Bench.pdf"));
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter p(&writer);
    p.fillRect(QRectF(38, 88, 248, 120), QColor(220, 0, 0));
    p.fillRect(QRectF(38, 88, 20, 20), QColor(0, 0, 230));
    p.fillRect(QRectF(0, 0, 20, 20), Qt::black);
    p.setFont(QFont(QStringLiteral("Liberation Sans"), 12));
    for (int i = 0; i < 30; ++i) p.drawText(QPointF(60, 300 + i * 16), QStringLiteral("Zeile %1 des Briefes").arg(i));
    p.end();
    return path;
}

// Floor of the script renderer: sh RenderPdf.sh on the same file, nothing around it.
void BM_ScriptFloor(benchmark::State& state)
{
    const QByteArray script = (BuildDir() + QStringLiteral("/RenderPdf.sh")).toLocal8Bit();
    const QByteArray input = gPdf.toLocal8Bit();
    const QByteArray output = gFiles->filePath(QStringLiteral("floor.png")).toLocal8Bit();
    std::vector<char*> argv = {const_cast<char*>("sh"), const_cast<char*>(script.constData()),
                               const_cast<char*>("-InputPdf"), const_cast<char*>(input.constData()),
                               const_cast<char*>("-OutputPng"), const_cast<char*>(output.constData()),
                               const_cast<char*>("-Dpi"), const_cast<char*>("300"), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "sh", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("sh cannot be started");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("RenderPdf.sh failed");
            return;
        }
    }
    QFile::remove(QString::fromLocal8Bit(output));
}

// Floor of PDFium: open, render the first page at 300 dpi into PDFium's own bitmap, close.
void BM_PdfiumFloor(benchmark::State& state)
{
    void* lib = dlopen((BuildDir() + QStringLiteral("/libpdfium.so")).toLocal8Bit().constData(),
                       RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!lib) {
        state.SkipWithError("libpdfium.so missing");
        return;
    }
    auto init = reinterpret_cast<void (*)()>(dlsym(lib, "FPDF_InitLibrary"));
    auto destroy = reinterpret_cast<void (*)()>(dlsym(lib, "FPDF_DestroyLibrary"));
    auto loadDoc = reinterpret_cast<void* (*)(const char*, const char*)>(dlsym(lib, "FPDF_LoadDocument"));
    auto closeDoc = reinterpret_cast<void (*)(void*)>(dlsym(lib, "FPDF_CloseDocument"));
    auto loadPage = reinterpret_cast<void* (*)(void*, int)>(dlsym(lib, "FPDF_LoadPage"));
    auto closePage = reinterpret_cast<void (*)(void*)>(dlsym(lib, "FPDF_ClosePage"));
    auto create = reinterpret_cast<void* (*)(int, int, int)>(dlsym(lib, "FPDFBitmap_Create"));
    auto destroyBmp = reinterpret_cast<void (*)(void*)>(dlsym(lib, "FPDFBitmap_Destroy"));
    auto fill = reinterpret_cast<void (*)(void*, int, int, int, int, unsigned long)>(dlsym(lib, "FPDFBitmap_FillRect"));
    auto render = reinterpret_cast<void (*)(void*, void*, int, int, int, int, int, int)>(
        dlsym(lib, "FPDF_RenderPageBitmap"));
    init();
    const QByteArray path = gPdf.toUtf8();
    for (auto _ : state) {
        void* doc = loadDoc(path.constData(), nullptr);
        void* page = loadPage(doc, 0);
        void* bmp = create(2480, 3508, 0);
        fill(bmp, 0, 0, 2480, 3508, 0xFFFFFFFFul);
        render(bmp, page, 0, 0, 2480, 3508, 0, 0);
        destroyBmp(bmp);
        closePage(page);
        closeDoc(doc);
    }
    destroy();
    dlclose(lib);
}

// A full rebuild in online-postage mode. The script is found in the current folder; an
// empty current folder makes it fail at once and hands the page to PDFium, which renders
// in its helper process or, with inProcess, in this one.
void Rebuild(benchmark::State& state, int format, bool pdfium, bool inProcess = false)
{
    TPdfiumLibrary::SetInProcessRenderForTesting(inProcess);
    QTemporaryDir appData;
    qputenv("APPDATA", appData.path().toUtf8());
    TOpenDialog::ExecuteHook = [](TOpenDialog&, QString&) { return false; };
    TPdfiumLibrary::SetLibraryFilesForTesting({BuildDir() + QStringLiteral("/libpdfium.so")});
    auto form = std::make_unique<TMainForm>();
    TPdfiumLibrary::SetLibraryFilesForTesting({});
    QTemporaryDir empty;
    const QString old = QDir::currentPath();
    QDir::setCurrent(pdfium ? empty.path() : BuildDir());
    form->edPdf->setText(gPdf);
    form->cbEnvelope->setCurrentIndex(format);
    try {
        for (auto _ : state) form->BuildPreview();
        state.SetLabel(form->PreviewInfo().toStdString());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    QDir::setCurrent(old);
    form.reset();
    TOpenDialog::ExecuteHook = nullptr;
    TPdfiumLibrary::SetInProcessRenderForTesting(false);
}

// The binding alone on the same page at 300 dpi, through the helper or in this process;
// and a page of 10 x 10 pt (42 x 42 pixels), which leaves little but the helper's start:
// process, library load and initialisation.
void BindingRender(benchmark::State& state, const QString& pdf, bool inProcess)
{
    TPdfiumLibrary::SetLibraryFilesForTesting({BuildDir() + QStringLiteral("/libpdfium.so")});
    TPdfiumLibrary pdfium;
    TPdfiumLibrary::SetLibraryFilesForTesting({});
    TPdfiumLibrary::SetInProcessRenderForTesting(inProcess);
    try {
        for (auto _ : state) benchmark::DoNotOptimize(pdfium.RenderFirstPage(pdf, 300));
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    TPdfiumLibrary::SetInProcessRenderForTesting(false);
}

QString TinyPdf()
{
    const QString path = gFiles->filePath(QStringLiteral("klein.pdf"));
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(10, 10), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    p.fillRect(QRectF(0, 0, 5, 5), Qt::black);
    p.end();
    return path;
}

void BM_RebuildScriptDinLang(benchmark::State& s) { Rebuild(s, efDinLang, false); }
void BM_RebuildScriptA4(benchmark::State& s) { Rebuild(s, efA4Page, false); }
void BM_RebuildPdfiumDinLang(benchmark::State& s) { Rebuild(s, efDinLang, true); }
void BM_RebuildPdfiumA4(benchmark::State& s) { Rebuild(s, efA4Page, true); }
void BM_RebuildPdfiumInProcessDinLang(benchmark::State& s) { Rebuild(s, efDinLang, true, true); }
void BM_RebuildPdfiumInProcessA4(benchmark::State& s) { Rebuild(s, efA4Page, true, true); }
void BM_PdfiumHelperRender(benchmark::State& s) { BindingRender(s, gPdf, false); }
void BM_PdfiumInProcessRender(benchmark::State& s) { BindingRender(s, gPdf, true); }
void BM_PdfiumHelperStart(benchmark::State& s) { BindingRender(s, TinyPdf(), false); }

BENCHMARK(BM_ScriptFloor)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_RebuildScriptDinLang)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_RebuildScriptA4)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_PdfiumFloor)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_RebuildPdfiumDinLang)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_RebuildPdfiumA4)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_RebuildPdfiumInProcessDinLang)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_RebuildPdfiumInProcessA4)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_PdfiumHelperRender)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_PdfiumInProcessRender)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_PdfiumHelperStart)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir files;
    gFiles = &files;
    gPdf = MakePdf();
    // A benchmark does not live beside the program: PDFium's helper is in the build folder.
    TPdfiumLibrary::SetHelperFileForTesting(BuildDir() + QStringLiteral("/velmora-pdfium"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gFiles = nullptr;
    return 0;
}

// The quarter turn of a C4 page image beside a plain copy of the same image; the blank-
// column count on pages of growing width whose bottom row has ink in column 0 (one row
// read, whatever the width); and a whole A4 print job to the cups-pdf queue "Velmora-PDF",
// from PrintPage until the job is handed to CUPS.
#include "mainform/MainForm.h"
#include "platform/Dialogs.h"
#include "print/BlankColumns.h"
#include "print/Rotate.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <memory>

// Reaches into the form directly: it sets the A4 page size first, then puts in a white page image
// of 2480 x 3508 pixels (210 x 297 mm at 300 dpi) with one black block, so PrintPage has ink to
// send without a rebuild.
class TMainFormTestAccess {
public:
    static void SetA4Page(TMainForm& f)
    {
        f.cbEnvelope->setCurrentIndex(efA4Page);
        f.UpdatePageSize();
        f.FPageBitmap = std::make_unique<QImage>(2480, 3508, QImage::Format_RGB32);
        f.FPageBitmap->fill(Qt::white);
        QPainter p(f.FPageBitmap.get());
        p.fillRect(QRect(295, 531, 600, 300), Qt::black);
    }
};

namespace {

QImage C4Page()
{
    // About 324 x 229 mm at 300 dpi, landscape. Each pixel is opaque, its colour taken from x * 7
    // + y cut to 24 bits, so no two neighbouring pixels match and the copy and the turn cannot
    // profit from uniform content.
    QImage image(3827, 2705, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) row[x] = 0xFF000000u | ((x * 7 + y) & 0xFFFFFF);
    }
    return image;
}

void BM_CopyC4(benchmark::State& state)
{
    const QImage source = C4Page();
    for (auto _ : state) {
        QImage copy = source.copy();
        benchmark::DoNotOptimize(copy.constBits());
    }
    // Both benchmarks count the source's bytes per iteration, so their throughputs compare
    // directly.
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
}
BENCHMARK(BM_CopyC4)->Unit(benchmark::kMillisecond);

void BM_RotateBitmap90C4(benchmark::State& state)
{
    const QImage source = C4Page();
    for (auto _ : state) {
        auto turned = RotateBitmap90(source);
        benchmark::DoNotOptimize(turned->constBits());
    }
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
}
BENCHMARK(BM_RotateBitmap90C4)->Unit(benchmark::kMillisecond);

void BM_CountBlankLeftColumns(benchmark::State& state)
{
    // The argument is the page width; the height stays at A4's 3508 rows.
    QImage page(static_cast<int>(state.range(0)), 3508, QImage::Format_RGB32);
    page.fill(Qt::white);
    reinterpret_cast<uint32_t*>(page.scanLine(page.height() - 1))[0] = 0xFF000000u;
    for (auto _ : state) benchmark::DoNotOptimize(CountBlankLeftColumns(&page));
}
BENCHMARK(BM_CountBlankLeftColumns)->Arg(1000)->Arg(2480)->Arg(10000)->Arg(40000)->Unit(benchmark::kNanosecond);

// Returns what follows "Out " on the first such line of the queue's cups-pdf configuration,
// trimmed. A missing or unreadable file, or one with no such line, gives an empty string.
QString QueueOutputFolder(const QString& queue)
{
    QFile conf(QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(queue));
    if (!conf.open(QIODevice::ReadOnly)) return {};
    for (const QString& line : QString::fromLocal8Bit(conf.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Out "))) return line.mid(4).trimmed();
    return {};
}

QSet<QString> PdfsIn(const QString& folder)
{
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    return QSet<QString>(names.begin(), names.end());
}

// Polls "lpstat -o" for the queue up to 600 times with 100 ms between polls, and returns as soon
// as it lists no job. If the queue never empties, it returns after the last poll without any sign.
void WaitForIdleQueue(const QString& queue)
{
    for (int i = 0; i < 600; ++i) {
        QProcess p;
        p.start(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue});
        if (p.waitForFinished(10000) && p.readAllStandardOutput().trimmed().isEmpty()) return;
        QThread::msleep(100);
    }
}

void BM_PrintPageA4(benchmark::State& state)
{
    const QString queue = QStringLiteral("Velmora-PDF");
    const QString out = QueueOutputFolder(queue);
    QTemporaryDir appData;
    qputenv("APPDATA", appData.path().toUtf8());
    TOpenDialog::ExecuteHook = [](TOpenDialog&, QString&) { return false; };
    platform::MessageBoxHook = [](const QString&, const QString&, int) {};
    TMainForm form;
    const int index = form.cbPrinter->findText(queue);
    // Without a known output folder, or with the queue absent from the form's printer list,
    // nothing is printed.
    if (out.isEmpty() || index < 0) {
        state.SkipWithError("the cups-pdf test queue Velmora-PDF is not set up");
        return;
    }
    form.cbPrinter->setCurrentIndex(index);
    TMainFormTestAccess::SetA4Page(form);
    // Earlier jobs are let finish before the snapshot, so their files count as already there and
    // are kept.
    WaitForIdleQueue(queue);
    const QSet<QString> before = PdfsIn(out);

    for (auto _ : state) form.PrintPage();

    // The jobs' output is not wanted: let CUPS finish them, then remove it.
    WaitForIdleQueue(queue);
    // A short pause after the queue empties, before the folder is listed again.
    QThread::msleep(500);
    // Only PDFs that were not there before the run are removed.
    for (const QString& name : PdfsIn(out))
        if (!before.contains(name)) QFile::remove(QDir(out).filePath(name));
}
// Five iterations at most, since each one is a real print job.
BENCHMARK(BM_PrintPageA4)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // A display is only needed when none was chosen, so the offscreen platform is the default.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // An unknown option ends the run with 1 before any benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

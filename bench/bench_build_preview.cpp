// Rebuilding the page image in stamp mode, beside what allocating and whitening a page
// of the same size costs on its own.
#include "mainform/MainForm.h"
#include "platform/PageImage.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> gAppData;
std::unique_ptr<TMainForm> gForm;

TMainForm& StampForm(int format)
{
    if (!gForm) {
        gAppData = std::make_unique<QTemporaryDir>();
        qputenv("APPDATA", gAppData->path().toUtf8());
        gForm = std::make_unique<TMainForm>();
        gForm->rbNoStamp->setChecked(true);
        gForm->memSender->setPlainText(QStringLiteral("Erika Mustermann\nHeidestraße 17\n51147 Köln"));
        gForm->memRecipient->setPlainText(QStringLiteral("Herrn\nMax Beispiel\nLindenallee 5\n10115 Berlin"));
    }
    gForm->cbEnvelope->setCurrentIndex(format);
    return *gForm;
}

void BM_BuildPreview(benchmark::State& state)
{
    TMainForm& form = StampForm(static_cast<int>(state.range(0)));
    form.BuildPreview();
    for (auto _ : state) {
        form.BuildPreview();
        benchmark::DoNotOptimize(form.PageBitmap()->constBits());
    }
}

// The floor: a new white page image of the same size, the old one released first.
void BM_BlankPageFloor(benchmark::State& state)
{
    TMainForm& form = StampForm(static_cast<int>(state.range(0)));
    form.BuildPreview();
    const QSize size = form.PageBitmap()->size();
    std::unique_ptr<QImage> page;
    for (auto _ : state) {
        page.reset();
        page = std::make_unique<QImage>(size, QImage::Format_RGB32);
        page->fill(Qt::white);
        benchmark::DoNotOptimize(page->constBits());
    }
}

// The same floor with the allocator the program's page images come from (memory that may
// be backed by huge pages, the last released page buffer handed out again).
void BM_BlankPageFloorPageAllocator(benchmark::State& state)
{
    TMainForm& form = StampForm(static_cast<int>(state.range(0)));
    form.BuildPreview();
    const QSize size = form.PageBitmap()->size();
    std::unique_ptr<QImage> page;
    for (auto _ : state) {
        page.reset();
        page = std::make_unique<QImage>(platform::NewRgb32Image(size.width(), size.height()));
        page->fill(Qt::white);
        benchmark::DoNotOptimize(page->constBits());
    }
}

} // namespace

BENCHMARK(BM_BlankPageFloorPageAllocator)->ArgName("format")->Arg(efA4Page)->Arg(efDinLang)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlankPageFloor)->ArgName("format")->Arg(efA4Page)->Arg(efDinLang)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPreview)->ArgName("format")->Arg(efA4Page)->Arg(efDinLang)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gForm.reset();
    gAppData.reset();
    return 0;
}

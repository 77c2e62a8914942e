// Painting the preview box with an A4 page image (2480 x 3508 pixels), in the form's
// own box and in a large one, fitted and at 400 %. "Steady" paints leave the page image
// as it is between paints, as during a drag; "AfterRebuild" paints see a page image that
// was written to since the last paint, as after every rebuild of the page.
#include "mainform/MainForm.h"
#include "platform/Dialogs.h"
#include "platform/PaintBox.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

class TMainFormTestAccess {
public:
    static QImage& SetA4Page(TMainForm& f)
    {
        f.FPageBitmap = std::make_unique<QImage>(2480, 3508, QImage::Format_RGB32);
        f.FPageBitmap->fill(Qt::white);
        f.FPageWidthMm = 210.0;
        f.FPageHeightMm = 297.0;
        return *f.FPageBitmap;
    }
    static void SetZoom(TMainForm& f, double zoom) { f.FZoom = zoom; }
};

namespace {

struct TBench {
    QTemporaryDir AppData;
    std::unique_ptr<TMainForm> Form;
    QImage* Page = nullptr;

    TBench()
    {
        qputenv("APPDATA", AppData.path().toUtf8());
        TOpenDialog::ExecuteHook = [](TOpenDialog&, QString&) { return false; };
        platform::MessageBoxHook = [](const QString&, const QString&, int) {};
        Form = std::make_unique<TMainForm>();
        Form->cbEnvelope->setCurrentIndex(efA4Page);
        Page = &TMainFormTestAccess::SetA4Page(*Form);
        // Some ink, so the scaling has something to average.
        for (int y = 400; y < 3000; y += 7)
            for (int x = 300; x < 2200; ++x) Page->setPixel(x, y, qRgb(0, 0, 0));
    }
};

TBench& Bench()
{
    static TBench bench;
    return bench;
}

// Arguments: box width, box height, zoom in per cent.
void Paint(benchmark::State& state, bool afterRebuild)
{
    TBench& b = Bench();
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    TMainFormTestAccess::SetZoom(*b.Form, state.range(2) / 100.0);
    b.Form->paintPreview->resize(w, h);
    QImage target(w, h, QImage::Format_ARGB32_Premultiplied);
    b.Form->paintPreview->render(&target); // the first paint at this size and zoom
    // A box that stayed grey measured nothing: the page lies in the middle of the box.
    if (target.pixel(w / 2, h / 2) == qRgb(232, 232, 232)) state.SkipWithError("the page image did not reach the box");
    int i = 0;
    for (auto _ : state) {
        // One pixel written is enough to make the page image a new one for the preview.
        if (afterRebuild) b.Page->setPixel(0, 0, (++i & 1) ? qRgb(255, 255, 254) : qRgb(255, 255, 255));
        b.Form->paintPreview->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_PreviewPaint_Steady(benchmark::State& state) { Paint(state, false); }
void BM_PreviewPaint_AfterRebuild(benchmark::State& state) { Paint(state, true); }

void Cases(benchmark::internal::Benchmark* b)
{
    for (const auto& [w, h] : {std::pair{1088, 316}, std::pair{1900, 1000}})
        for (const int zoom : {100, 400}) b->Args({w, h, zoom});
    b->ArgNames({"w", "h", "zoom%"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PreviewPaint_Steady)->Apply(Cases);
BENCHMARK(BM_PreviewPaint_AfterRebuild)->Apply(Cases);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Bench().Form.reset();
    return 0;
}

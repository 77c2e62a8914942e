// The preview box: its layout as a function of its inputs, the painted box read back
// pixel by pixel, the zoom buttons and dragging the magnified page with the mouse.
#include "mainform/MainForm.h"
#include "mainform/PreviewLayout.h"
#include "platform/Canvas.h"
#include "platform/Dialogs.h"
#include "platform/PaintBox.h"
#include "support/MainFormAccess.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

namespace {

// ---------------------------------------------------------------------------------------
// Layout

constexpr int BoxW = 1088;
constexpr int BoxH = 316;

TEST(PreviewLayout, WorkedValues)
{
    struct Case {
        const char* name;
        int imageW, imageH;
        double zoom;
        int panX, panY;
        double wMm, hMm;
        int drawnW, drawnH, originX, originY;
        int topStep, leftStep;
    };
    const Case cases[] = {
        {"DIN lang fitted", 2598, 1299, 1.0, 0, 0, 220, 110, 532, 266, 291, 32, 10, 10},
        // (266 - 399) div 2 is -66: truncated toward zero, not -67.
        {"DIN lang at 150 %", 2598, 1299, 1.5, 0, 0, 220, 110, 798, 399, 158, -34, 10, 10},
        // Top scale 1.64 is below 2.0, left scale 1.64 is not below 1.5.
        {"C5 fitted", 2705, 1913, 1.0, 0, 0, 229, 162, 376, 266, 369, 32, 20, 10},
        {"A4 fitted", 2480, 3508, 1.0, 0, 0, 210, 297, 188, 266, 463, 32, 20, 20},
        {"A4 at 200 % panned", 2480, 3508, 2.0, 30, -12, 210, 297, 376, 532, 399, -113, 20, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TPreviewLayout l =
            ComputePreviewLayout(BoxW, BoxH, c.imageW, c.imageH, c.zoom, c.panX, c.panY, c.wMm, c.hMm);
        EXPECT_EQ(l.AvailW, 1026);
        EXPECT_EQ(l.AvailH, 266);
        EXPECT_DOUBLE_EQ(l.Fit, std::min(1026.0 / c.imageW, 266.0 / c.imageH));
        EXPECT_EQ(l.DrawnW, c.drawnW);
        EXPECT_EQ(l.DrawnH, c.drawnH);
        EXPECT_EQ(l.OriginX, c.originX);
        EXPECT_EQ(l.OriginY, c.originY);
        EXPECT_DOUBLE_EQ(l.RulerPxPerMmX, c.drawnW / c.wMm);
        EXPECT_DOUBLE_EQ(l.RulerPxPerMmY, c.drawnH / c.hMm);
        EXPECT_EQ(TopRulerStep(l.RulerPxPerMmX), c.topStep);
        EXPECT_EQ(LeftRulerStep(l.RulerPxPerMmY), c.leftStep);
    }

    const TPreviewLayout din = ComputePreviewLayout(BoxW, BoxH, 2598, 1299, 1.0, 0, 0, 220, 110);
    EXPECT_NEAR(din.RulerPxPerMmX, 2.418, 0.001);
    EXPECT_NEAR(din.RulerPxPerMmY, 2.418, 0.001);
    EXPECT_EQ(RulerLimit(220.0), 220);
    EXPECT_EQ(RulerLimit(110.0), 110);
    // A page size a hair below a whole millimetre keeps its last tick.
    EXPECT_EQ(RulerLimit(219.9995), 220);
    EXPECT_EQ(RulerLimit(229.5), 229);
    EXPECT_EQ(RulerPosition(291, 220, din.RulerPxPerMmX), 291 + 532);

    // A page without size has flat rulers rather than a division by zero.
    const TPreviewLayout flat = ComputePreviewLayout(BoxW, BoxH, 2598, 1299, 1.0, 0, 0, 0.0, -5.0);
    EXPECT_EQ(flat.RulerPxPerMmX, 0.0);
    EXPECT_EQ(flat.RulerPxPerMmY, 0.0);
}

TEST(PreviewLayout, RulerTicksAndSteps)
{
    const std::pair<int, int> ticks[] = {{0, 9}, {1, 3}, {4, 3}, {5, 6}, {10, 9}, {15, 6}, {217, 3}, {220, 9}};
    for (const auto& [mm, t] : ticks) EXPECT_EQ(RulerTickLength(mm), t) << mm;
    EXPECT_EQ(TopRulerStep(1.999), 20);
    EXPECT_EQ(TopRulerStep(2.0), 10);
    EXPECT_EQ(LeftRulerStep(1.499), 20);
    EXPECT_EQ(LeftRulerStep(1.5), 10);
}

TEST(PreviewLayout, A4GuidesAndLabelGrid)
{
    const TPreviewLayout l = ComputePreviewLayout(BoxW, BoxH, 2480, 3508, 1.0, 0, 0, 210, 297);
    EXPECT_EQ(FoldGuideRows(l), (std::array<int, 2>{126, 220}));
    EXPECT_EQ(LabelGridColumn(l), 557);
    EXPECT_EQ(LabelGridRows(l), (std::array<int, 7>{36, 79, 122, 165, 208, 251, 294}));
    EXPECT_EQ(LabelOutline(l, 2), (TBoxRect{463, 79, 557, 122}));
    EXPECT_EQ(LabelOutline(l, 11), (TBoxRect{557, 251, 651, 294}));
    // Nothing chosen, or an index past the sheet, outlines the first label.
    const TBoxRect first{463, 36, 557, 79};
    EXPECT_EQ(LabelOutline(l, 0), first);
    EXPECT_EQ(LabelOutline(l, -1), first);
    EXPECT_EQ(LabelOutline(l, 12), first);
}

TEST(PreviewLayout, RoomForThePage)
{
    struct Case {
        int w, h, imageW, imageH;
        bool room;
    };
    const Case cases[] = {
        {BoxW, BoxH, 2598, 1299, true}, {63, 51, 2598, 1299, true}, {62, BoxH, 2598, 1299, false},
        {BoxW, 50, 2598, 1299, false},  {0, 0, 2598, 1299, false},  {BoxW, BoxH, 0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PreviewHasRoom(c.w, c.h, c.imageW, c.imageH), c.room) << c.w << " x " << c.h;
        const TPreviewLayout l = ComputePreviewLayout(c.w, c.h, c.imageW, c.imageH, 1.0, 0, 0, 220, 110);
        EXPECT_EQ(l.AvailW, c.w - 62);
        EXPECT_EQ(l.AvailH, c.h - 50);
    }
}

// ---------------------------------------------------------------------------------------
// The main window's preview box

// Counts the paints a widget receives.
class TPaintCounter : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++Paints;
        return false;
    }
};

class PreviewBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        TOpenDialog::ExecuteHook = [](TOpenDialog&, QString&) { return false; };
        platform::MessageBoxHook = [](const QString&, const QString&, int) {};
        form = std::make_unique<TMainForm>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        ASSERT_EQ(form->paintPreview->size(), QSize(BoxW, BoxH));
        form->paintPreview->installEventFilter(&counter);
    }
    void TearDown() override
    {
        form.reset();
        TOpenDialog::ExecuteHook = nullptr;
        platform::MessageBoxHook = nullptr;
    }

    QImage Grab() { return form->paintPreview->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    void SetFormat(int index) { form->cbEnvelope->setCurrentIndex(index); }

    // A press, a move and so on through the window, as the window system delivers them,
    // at box coordinates.
    QPoint InWindow(QPoint box) { return form->paintPreview->mapTo(form.get(), box); }
    void Press(Qt::MouseButton b, QPoint p) { QTest::mousePress(form->windowHandle(), b, {}, InWindow(p)); }
    void Move(QPoint p) { QTest::mouseMove(form->windowHandle(), InWindow(p)); }
    void Release(Qt::MouseButton b, QPoint p) { QTest::mouseRelease(form->windowHandle(), b, {}, InWindow(p)); }

    void ZoomTo(double zoom)
    {
        form->btnZoomFit->click();
        while (form->Zoom() < zoom) form->btnZoomIn->click();
        ASSERT_EQ(form->Zoom(), zoom);
    }

    TTempAppData FAppData;
    std::unique_ptr<TMainForm> form;
    TPaintCounter counter;
};

const QRgb Grey = qRgb(232, 232, 232);
const QRgb Frame = qRgb(128, 128, 128);

// Pixels of colour c in row y from x0 to x1 (exclusive).
int CountInRow(const QImage& img, int y, int x0, int x1, QRgb c)
{
    int n = 0;
    for (int x = x0; x < x1; ++x) n += img.pixel(x, y) == c;
    return n;
}

bool AllGrey(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        if (CountInRow(img, y, 0, img.width(), Grey) != img.width()) return false;
    return true;
}

TEST_F(PreviewBox, WithoutPageOrRoomOnlyGrey)
{
    TMainFormTestAccess::DropPage(*form);
    EXPECT_TRUE(AllGrey(Grab()));

    TMainFormTestAccess::SetPage(*form, 2598, 1299, 220, 110);
    form->paintPreview->resize(62, BoxH);
    EXPECT_TRUE(AllGrey(Grab()));
    form->paintPreview->resize(BoxW, 50);
    EXPECT_TRUE(AllGrey(Grab()));
}

TEST_F(PreviewBox, DinLangPageFramedWithRulers)
{
    SetFormat(efDinLang);
    TMainFormTestAccess::SetPage(*form, 2598, 1299, 220, 110);
    const QImage img = Grab();
    ASSERT_EQ(img.size(), QSize(BoxW, BoxH));

    // Page at (291, 32), 532 x 266; grey around it, its frame in the outermost pixels.
    EXPECT_EQ(img.pixel(5, 5), Grey);
    EXPECT_EQ(img.pixel(1000, 200), Grey);
    EXPECT_EQ(img.pixel(290, 150), Grey);
    EXPECT_EQ(img.pixel(291, 150), Frame);
    EXPECT_EQ(img.pixel(291 + 531, 150), Frame);
    EXPECT_EQ(img.pixel(500, 32), Frame);
    EXPECT_EQ(img.pixel(500, 32 + 265), Frame);
    EXPECT_EQ(img.pixel(292, 33), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(557, 165), qRgb(255, 255, 255));

    // Top ruler on the line y = 30: the 0 mm tick 9 pixels up, 1 mm 3 pixels, 5 mm 6 pixels.
    const QRgb black = qRgb(0, 0, 0);
    EXPECT_EQ(img.pixel(291, 30), black);
    EXPECT_EQ(img.pixel(291, 22), black);
    EXPECT_EQ(img.pixel(291, 21), Grey);
    const int x1 = RulerPosition(291, 1, 532.0 / 220.0);
    EXPECT_EQ(img.pixel(x1, 28), black);
    EXPECT_EQ(img.pixel(x1, 27), Grey);
    const int x5 = RulerPosition(291, 5, 532.0 / 220.0);
    EXPECT_EQ(img.pixel(x5, 25), black);
    EXPECT_EQ(img.pixel(x5, 24), Grey);
    // Left ruler on the column x = 289: the 110 mm tick at the page's bottom edge.
    EXPECT_EQ(img.pixel(289, 32 + 266), black);
    EXPECT_EQ(img.pixel(281, 32 + 266), black);
    EXPECT_EQ(img.pixel(280, 32 + 266), Grey);

    // Numbers above the top ruler's ticks and left of the left ruler's, the unit labels
    // after the ends: ink in each of those places.
    auto inked = [&](QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (CountInRow(img, y, r.left(), r.right() + 1, Grey) != r.width()) return true;
        return false;
    };
    EXPECT_TRUE(inked(QRect(285, 0, 12, 21))) << "\"0\" above the top ruler";
    EXPECT_TRUE(inked(QRect(291 + 532 + 4, 0, 30, 30))) << "\"mm\" after the top ruler";
    EXPECT_TRUE(inked(QRect(240, 32 + 266 + 3, 49, 15))) << "\"mm\" below the left ruler";
    EXPECT_TRUE(inked(QRect(240, 32 + 121 - 8, 40, 16))) << "\"50\" left of the left ruler";
    EXPECT_FALSE(inked(QRect(240, 32 + 133 - 4, 40, 5))) << "no number at 55 mm";
}

TEST_F(PreviewBox, GuidesAndGridDependOnTheFormat)
{
    const QRgb blue = qRgb(64, 128, 192);
    const QRgb dot = qRgb(144, 144, 144);
    const QRgb red = qRgb(255, 0, 0);
    struct Case {
        int format;
        bool guides, grid;
    };
    for (const Case c : {Case{efA4Page, true, false}, Case{efHermaSheet, false, true}, Case{efLetterPdf, false, false}}) {
        SCOPED_TRACE(c.format);
        SetFormat(c.format);
        form->cbLabelPosition->setCurrentIndex(2);
        TMainFormTestAccess::SetPage(*form, 2480, 3508, 210, 297);
        const QImage img = Grab();
        // Dashed guides at y = 126 and 220 across the page (463 to 651): blue with gaps.
        for (const int y : {126, 220}) {
            const int n = CountInRow(img, y, 464, 650, blue);
            if (c.guides) {
                EXPECT_GT(n, 60);
                EXPECT_LT(n, 186);
            } else {
                EXPECT_EQ(n, 0);
            }
        }
        // Dotted grid line at y = 165 and the chosen label ("Etikett 3") outlined in red
        // from (463, 79) to (557, 122).
        const int n = CountInRow(img, 165, 464, 650, dot);
        if (c.grid) {
            EXPECT_GT(n, 30);
            EXPECT_LT(n, 186);
            EXPECT_EQ(img.pixel(510, 79), red);
            EXPECT_EQ(img.pixel(510, 121), red);
            // The 2-pixel pen straddles the outline: its left column lies just outside
            // the page, where the frame does not cover it.
            EXPECT_EQ(img.pixel(462, 100), red);
            EXPECT_EQ(img.pixel(556, 100), red);
            EXPECT_EQ(img.pixel(510, 100), qRgb(255, 255, 255));
            EXPECT_NE(img.pixel(510, 250), red) << "only the chosen label is outlined";
        } else {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(CountInRow(img, 79, 464, 650, red), 0);
        }
    }
}

TEST_F(PreviewBox, EveryPaintShowsTheCurrentPageImage)
{
    SetFormat(efDinLang);
    QImage& page = TMainFormTestAccess::SetPage(*form, 2598, 1299, 220, 110);
    const QRgb white = qRgb(255, 255, 255);
    EXPECT_EQ(Grab().pixel(557, 165), white);

    // Drawn on in place: the page's middle turns black.
    {
        TCanvas canvas(&page);
        canvas.Brush.Color = Qt::black;
        canvas.FillRect(1000, 400, 1600, 900);
    }
    EXPECT_EQ(Grab().pixel(557, 165), qRgb(0, 0, 0));

    // Written pixel by pixel.
    for (int y = 400; y < 900; ++y) {
        auto* row = reinterpret_cast<QRgb*>(page.scanLine(y));
        for (int x = 1000; x < 1600; ++x) row[x] = qRgb(0, 0, 255);
    }
    EXPECT_EQ(Grab().pixel(557, 165), qRgb(0, 0, 255));

    // Replaced by a new image of the same size.
    TMainFormTestAccess::SetPage(*form, 2598, 1299, 220, 110).fill(Qt::green);
    EXPECT_EQ(Grab().pixel(557, 165), qRgb(0, 255, 0));

    // Magnified: the same page at the new size, its centre still in the box's middle
    // of the available area.
    form->btnZoomIn->click();
    const QImage zoomed = Grab();
    EXPECT_EQ(zoomed.pixel(557, 165), qRgb(0, 255, 0));
    EXPECT_EQ(zoomed.pixel(291, 150), qRgb(0, 255, 0)) << "the page grew past its fitted edge";
}

// A page image smaller than its drawn size is enlarged, through a kept copy while that
// copy stays within twice the page's pixels, else straight from the page on each paint;
// the mapping must be the same either way.
TEST_F(PreviewBox, EnlargedSmallPage)
{
    SetFormat(efDinLang);
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    for (const QSize size : {QSize(100, 50), QSize(400, 200)}) {
        SCOPED_TRACE(size.width());
        ZoomTo(1.0);
        QImage& page = TMainFormTestAccess::SetPage(*form, size.width(), size.height(), 220, 110);
        {
            TCanvas canvas(&page);
            canvas.Brush.Color = Qt::black;
            canvas.FillRect(0, 0, size.width() / 2, size.height());
        }
        // 532 x 266 at (291, 32): the left half black up to x = 557.
        QImage img = Grab();
        EXPECT_EQ(img.pixel(400, 150), black);
        EXPECT_EQ(img.pixel(550, 150), black);
        EXPECT_EQ(img.pixel(565, 150), white);
        EXPECT_EQ(img.pixel(291, 150), Frame);

        // At 300 % and panned the page runs off every edge: 1596 x 798 at
        // (-241 + 10, -234 + 5), black up to x = 567, blended where the halves meet.
        ZoomTo(3.0);
        TMainFormTestAccess::SetPan(*form, 10, 5);
        img = Grab();
        EXPECT_EQ(img.pixel(0, 0), black);
        EXPECT_EQ(img.pixel(550, 150), black);
        EXPECT_EQ(img.pixel(584, 150), white);
        EXPECT_LT(qGray(img.pixel(563, 150)), 128);
        EXPECT_GT(qGray(img.pixel(571, 150)), 128);
        EXPECT_EQ(img.pixel(BoxW - 1, BoxH - 1), white);

        page.fill(Qt::red);
        EXPECT_EQ(Grab().pixel(400, 150), qRgb(255, 0, 0));
        ZoomTo(1.0);
        EXPECT_EQ(Grab().pixel(400, 150), qRgb(255, 0, 0));
    }
}

// What the box shows where the page and its rulers run across its edges must not depend on
// how much lies beyond them. A box grown at its right or bottom edge along the side that
// does not limit the fit, with the pan moved back by the half of the growth that the
// centring adds, puts the page at the same place: its top-left part must equal the
// smaller box pixel for pixel.
TEST_F(PreviewBox, RulersAndPageCutByTheBoxEdges)
{
    SetFormat(efDinLang);
    QImage& page = TMainFormTestAccess::SetPage(*form, 2598, 1299, 220, 110);
    {
        TCanvas canvas(&page);
        canvas.Brush.Color = Qt::black;
        for (int x = 0; x < 2598; x += 97) canvas.FillRect(x, 0, x + 11, 1299);
    }
    struct Case {
        const char* name;
        QSize box;
        QSize grow;
        double zoom;
        int panX, panY;
    };
    const Case cases[] = {
        {"top ruler past the right edge", {BoxW, BoxH}, {400, 0}, 2.0, 0, 200},
        {"top ruler past both edges", {BoxW, BoxH}, {400, 0}, 4.0, -500, 450},
        {"left ruler numbers past the left edge", {BoxW, BoxH}, {400, 0}, 1.0, -270, 0},
        {"left ruler past top and bottom", {400, 600}, {0, 400}, 4.0, 563, 0},
        {"top ruler numbers just inside the bottom edge", {400, 600}, {0, 400}, 1.0, 0, 390},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZoomTo(c.zoom);
        TMainFormTestAccess::SetPan(*form, c.panX, c.panY);
        form->paintPreview->resize(c.box);
        const QImage small = Grab();
        TMainFormTestAccess::SetPan(*form, c.panX - c.grow.width() / 2, c.panY - c.grow.height() / 2);
        form->paintPreview->resize(c.box + c.grow);
        const QImage large = Grab().copy(QRect(QPoint(0, 0), c.box));
        EXPECT_TRUE(small == large);
        EXPECT_FALSE(AllGrey(small));
    }
}

TEST_F(PreviewBox, ZoomSteps)
{
    TMainFormTestAccess::SetPage(*form, 2598, 1299, 220, 110);
    for (int i = 1; i <= 12; ++i) form->btnZoomIn->click();
    EXPECT_EQ(form->Zoom(), 4.0);
    EXPECT_EQ(form->lblZoom->text(), QStringLiteral("Lupe: 400 %"));
    form->btnZoomIn->click();
    EXPECT_EQ(form->Zoom(), 4.0);

    // Down to 1.25 keeps the pan; the last step to 1.0 resets it.
    TMainFormTestAccess::SetPan(*form, 40, -25);
    for (int i = 0; i < 11; ++i) form->btnZoomOut->click();
    EXPECT_EQ(form->Zoom(), 1.25);
    EXPECT_EQ(form->lblZoom->text(), QStringLiteral("Lupe: 125 %"));
    EXPECT_EQ(form->PanX(), 40);
    EXPECT_EQ(form->PanY(), -25);
    form->btnZoomOut->click();
    EXPECT_EQ(form->Zoom(), 1.0);
    EXPECT_EQ(form->PanX(), 0);
    EXPECT_EQ(form->PanY(), 0);
    form->btnZoomOut->click();
    EXPECT_EQ(form->Zoom(), 1.0);
    EXPECT_EQ(form->lblZoom->text(), QStringLiteral("Lupe: 100 %"));

    // "Einpassen" from any state.
    ZoomTo(3.0);
    TMainFormTestAccess::SetPan(*form, -300, 700);
    form->btnZoomFit->click();
    EXPECT_EQ(form->Zoom(), 1.0);
    EXPECT_EQ(form->PanX(), 0);
    EXPECT_EQ(form->PanY(), 0);
    EXPECT_EQ(form->lblZoom->text(), QStringLiteral("Lupe: 100 %"));
}

TEST_F(PreviewBox, SeveralRequestsGiveOnePaint)
{
    TMainFormTestAccess::SetPage(*form, 2598, 1299, 220, 110);
    QTest::qWait(200);  // let whatever paint is still pending from the window's start happen
    counter.Paints = 0;
    form->btnZoomIn->click();
    form->btnZoomIn->click();
    form->btnZoomOut->click();
    form->FormResize(form.get());
    EXPECT_EQ(counter.Paints, 0) << "a zoom press asks for a paint, it does not paint";
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.Paints >= 1; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(counter.Paints, 1);
}

TEST_F(PreviewBox, DragMovesTheMagnifiedPage)
{
    TMainFormTestAccess::SetPage(*form, 2598, 1299, 220, 110);
    ZoomTo(2.0);
    QWidget* box = form->paintPreview;

    Press(Qt::LeftButton, {500, 200});
    EXPECT_TRUE(form->Dragging());
    EXPECT_EQ(box->cursor().shape(), Qt::SizeAllCursor);
    Move({530, 188});
    EXPECT_EQ(form->PanX(), 30);
    EXPECT_EQ(form->PanY(), -12);
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.Paints >= 1; }, 5000)) << "a move repaints the box";
    const int paints = counter.Paints;

    // The box keeps the mouse while the button is held: moves above the box still pan.
    Move({540, -100});
    EXPECT_EQ(form->PanX(), 40);
    EXPECT_EQ(form->PanY(), -300);
    Release(Qt::LeftButton, {540, -100});
    EXPECT_FALSE(form->Dragging());
    EXPECT_FALSE(box->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(box->cursor().shape(), Qt::ArrowCursor);

    // Without the button the mouse no longer moves the page; nor does a resize.
    Move({100, 100});
    form->resize(form->width() + 20, form->height() + 10);
    EXPECT_EQ(form->PanX(), 40);
    EXPECT_EQ(form->PanY(), -300);
    EXPECT_EQ(form->Zoom(), 2.0);
}

TEST_F(PreviewBox, NoDragWithRightButtonOrUnmagnified)
{
    TMainFormTestAccess::SetPage(*form, 2598, 1299, 220, 110);
    struct Case {
        const char* name;
        Qt::MouseButton button;
        double zoom;
    };
    for (const Case& c : {Case{"right button at 200 %", Qt::RightButton, 2.0}, Case{"left button at 100 %", Qt::LeftButton, 1.0}}) {
        SCOPED_TRACE(c.name);
        ZoomTo(c.zoom);
        Press(c.button, {500, 200});
        EXPECT_FALSE(form->Dragging());
        EXPECT_FALSE(form->paintPreview->testAttribute(Qt::WA_SetCursor));
        Move({530, 188});
        Release(c.button, {530, 188});
        EXPECT_EQ(form->PanX(), 0);
        EXPECT_EQ(form->PanY(), 0);
    }
}

// A release of the right button in the middle of a drag does not end it; a zoom back to
// 1.0 in between does not either, and the moves go on panning.
TEST_F(PreviewBox, OnlyTheLeftReleaseEndsADrag)
{
    TMainFormTestAccess::SetPage(*form, 2598, 1299, 220, 110);
    ZoomTo(2.0);
    form->PreviewMouseDown(form->paintPreview, Qt::LeftButton, 500, 200);
    form->PreviewMouseUp(form->paintPreview, Qt::RightButton, 500, 200);
    EXPECT_TRUE(form->Dragging());
    form->btnZoomFit->click();
    form->PreviewMouseMove(form->paintPreview, 510, 205);
    EXPECT_EQ(form->PanX(), 10);
    EXPECT_EQ(form->PanY(), 5);
    form->PreviewMouseUp(form->paintPreview, Qt::LeftButton, 510, 205);
    EXPECT_FALSE(form->Dragging());
    EXPECT_EQ(form->paintPreview->cursor().shape(), Qt::ArrowCursor);
}

} // namespace

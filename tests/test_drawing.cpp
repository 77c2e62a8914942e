// The canvas rules and the three page drawing operations: cut-out, 1:1 placement, text lines.
#include "mainform/MainForm.h"
#include "platform/Canvas.h"
#include "platform/Exception.h"
#include "support/MainFormAccess.h"
#include "support/PageInk.h"
#include "support/TestEnv.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr QRgb kWhite = 0xFFFFFF;

QRgb Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

QImage WhiteImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Every pixel tells where it came from: red = x, green = y, blue = high bits of both.
QRgb PatternAt(int x, int y) { return qRgb(x & 0xFF, y & 0xFF, ((x >> 8) << 4 | (y >> 8)) & 0xFF); }

QImage PatternImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, PatternAt(x, y));
    return image;
}

class DrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TMainForm>();
    }
    void TearDown() override { form.reset(); }

    TTempAppData FAppData;
    std::unique_ptr<TMainForm> form;
};

} // namespace

// --- canvas rules

TEST(CanvasTest, FillRectLeavesOutRightAndBottomEdge)
{
    QImage image = WhiteImage(20, 20);
    {
        TCanvas canvas(&image);
        canvas.Brush.Color = Qt::black;
        canvas.FillRect(2, 3, 7, 9);
        canvas.Brush.Style = TBrushStyle::bsClear;
        canvas.FillRect(10, 10, 15, 15);  // a clear brush fills nothing
    }
    EXPECT_EQ(InkBox(image), QRect(2, 3, 5, 6));
}

TEST(CanvasTest, LineToLeavesOutItsEndPoint)
{
    struct TCase {
        QPoint From, To;
        int Width;
        QRect Ink;
    };
    const TCase cases[] = {
        {{2, 5}, {10, 5}, 1, QRect(2, 5, 8, 1)},
        {{10, 5}, {2, 5}, 1, QRect(3, 5, 8, 1)},
        {{4, 2}, {4, 9}, 1, QRect(4, 2, 1, 7)},
        {{4, 9}, {4, 2}, 1, QRect(4, 3, 1, 7)},
        // An even width adds its extra row above the line.
        {{2, 6}, {10, 6}, 2, QRect(2, 5, 8, 2)},
        {{6, 2}, {6, 10}, 3, QRect(5, 2, 3, 8)},
    };
    for (const TCase& c : cases) {
        QImage image = WhiteImage(16, 16);
        {
            TCanvas canvas(&image);
            canvas.Pen.Width = c.Width;
            canvas.MoveTo(c.From.x(), c.From.y());
            canvas.LineTo(c.To.x(), c.To.y());
            EXPECT_EQ(canvas.PenPos(), c.To);
        }
        EXPECT_EQ(InkBox(image), c.Ink) << c.From.x() << "," << c.From.y() << " -> " << c.To.x() << "," << c.To.y()
                                        << " width " << c.Width;
        EXPECT_EQ(Rgb(image, c.Ink.left(), c.Ink.top()), 0u);
    }
}

TEST(CanvasTest, RectangleFramesTheLastInsideColumnAndRowWithClosedCorners)
{
    // Width 1: the border pixels of (4, 4)-(14, 12); width 2: one more ring above and left.
    struct TCase {
        int Width;
        QRect Outer, Inner;  // ink is exactly Outer minus Inner
    };
    for (const TCase& c : {TCase{1, QRect(4, 4, 10, 8), QRect(5, 5, 8, 6)},
                           TCase{2, QRect(3, 3, 11, 9), QRect(5, 5, 7, 5)}}) {
        QImage image = WhiteImage(20, 20);
        {
            TCanvas canvas(&image);
            canvas.Brush.Style = TBrushStyle::bsClear;
            canvas.Pen.Width = c.Width;
            canvas.Rectangle(4, 4, 14, 12);
        }
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool ink = c.Outer.contains(x, y) && !c.Inner.contains(x, y);
                ASSERT_EQ(Rgb(image, x, y), ink ? 0u : kWhite) << "width " << c.Width << " at " << x << "," << y;
            }
    }
}

TEST(CanvasTest, TextOutPutsTheCellTopLeftAtThePointWithTheEmHeightAsked)
{
    // A 100-pixel em: Arial (and Liberation Sans, metric-compatible) has its ascent at
    // 0.905 em, so the baseline lies 90 or 91 pixels below the point, and an H advances
    // 0.722 em.
    for (const bool clear : {true, false}) {
        QImage image = WhiteImage(300, 200);
        {
            TCanvas canvas(&image);
            canvas.Font.Name = QStringLiteral("Arial");
            canvas.Font.SetHeight(-100);
            canvas.Brush.Color = Qt::red;
            canvas.Brush.Style = clear ? TBrushStyle::bsClear : TBrushStyle::bsSolid;
            canvas.TextOut(40, 30, QStringLiteral("H"));
            EXPECT_NEAR(canvas.TextWidth(QStringLiteral("HHHHHHHHHH")), 722, 10);
        }
        if (clear) {
            const QRect ink = InkBox(image);
            EXPECT_GE(ink.left(), 40);
            EXPECT_LE(ink.left(), 40 + 12);  // left side bearing of H
            EXPECT_NEAR(ink.bottom() + 1, 30 + 90.5, 1.0);
            EXPECT_NEAR(ink.height(), 70, 4);  // capital height, about 0.7 em
        } else {
            // An opaque brush paints the character cell, starting at the point.
            EXPECT_EQ(Rgb(image, 40, 30), 0xFF0000u);
            EXPECT_EQ(Rgb(image, 39, 30), kWhite);
            EXPECT_EQ(Rgb(image, 40, 29), kWhite);
        }
    }
}

TEST(CanvasTest, CopyRectIsOpaqueOneToOneAndCutOffAtTheDestinationEdges)
{
    QImage dest(10, 10, QImage::Format_RGB32);
    dest.fill(Qt::black);
    QImage source = PatternImage(4, 4);
    source.setPixel(3, 2, qRgb(255, 255, 255));
    {
        TCanvas canvas(&dest);
        canvas.CopyRect(-2, 7, 2, 11, source, 0, 0, 4, 4);
    }
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool covered = x < 2 && y >= 7;
            const QRgb expected = covered ? (source.pixel(x + 2, y - 7) & 0xFFFFFF) : 0u;
            ASSERT_EQ(Rgb(dest, x, y), expected) << x << "," << y;
        }
    }
    EXPECT_EQ(Rgb(dest, 1, 9), kWhite);  // the white source pixel covers the black beneath
}

TEST(CanvasTest, StretchDrawFillsExactlyTheTargetRectangle)
{
    QImage dest = WhiteImage(20, 10);
    QImage source(2, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, qRgb(255, 0, 0));
    source.setPixel(1, 0, qRgb(0, 0, 255));
    {
        TCanvas canvas(&dest);
        canvas.StretchDraw(2, 1, 12, 5, source);
    }
    EXPECT_EQ(InkBox(dest), QRect(2, 1, 10, 4));
    EXPECT_EQ(Rgb(dest, 2, 1), 0xFF0000u);
    EXPECT_EQ(Rgb(dest, 11, 4), 0x0000FFu);
}

// --- the cut-out

TEST_F(DrawingTest, CropPortoAreaCutsTheImprintRectanglePixelForPixel)
{
    const QImage source = PatternImage(1300, 900);
    const auto cut = form->CropPortoArea(source, 38, 88, 286, 208);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->format(), QImage::Format_RGB32);
    ASSERT_EQ(cut->size(), QSize(1034, 500));
    for (const QPoint p : {QPoint(0, 0), QPoint(1033, 0), QPoint(0, 499), QPoint(1033, 499), QPoint(517, 250)})
        EXPECT_EQ(Rgb(*cut, p.x(), p.y()), PatternAt(158 + p.x(), 367 + p.y()) & 0xFFFFFF) << p.x() << "," << p.y();
}

TEST_F(DrawingTest, CropPortoAreaClipsToTheSource)
{
    struct TCase {
        double L, T, R, B;
        QRect Source;  // the source pixels the cut-out must hold
    };
    const QImage source = PatternImage(1000, 600);
    const TCase cases[] = {
        // reaching beyond the right and bottom edges: shortened to the edge
        {38, 88, 286, 208, QRect(QPoint(158, 367), QPoint(999, 599))},
        // negative left and top: start at 0
        {-10, -5, 24, 12, QRect(QPoint(0, 0), QPoint(99, 49))},
    };
    for (const TCase& c : cases) {
        const auto cut = form->CropPortoArea(source, c.L, c.T, c.R, c.B);
        ASSERT_TRUE(cut);
        ASSERT_EQ(cut->size(), c.Source.size());
        EXPECT_EQ(Rgb(*cut, 0, 0), PatternAt(c.Source.left(), c.Source.top()) & 0xFFFFFF);
        EXPECT_EQ(Rgb(*cut, cut->width() - 1, cut->height() - 1),
                  PatternAt(c.Source.right(), c.Source.bottom()) & 0xFFFFFF);
    }
}

TEST_F(DrawingTest, CropPortoAreaRefusesAnEmptyRectangle)
{
    const QImage source = PatternImage(1000, 600);
    struct TCase {
        const char* What;
        double L, T, R, B;
    };
    const TCase cases[] = {
        {"left at the source's width", 240, 10, 300, 50},
        {"left beyond the source's width", 260, 10, 300, 50},
        {"right at 0", -20, 10, 0, 50},
        {"top at the source's height", 10, 144, 50, 200},
        {"bottom left of 0", 10, -30, 50, -1},
        {"right rounds onto left", 10, 10, 10.1, 50},
        {"right before left", 50, 10, 20, 50},
    };
    for (const TCase& c : cases) {
        try {
            form->CropPortoArea(source, c.L, c.T, c.R, c.B);
            ADD_FAILURE() << c.What << ": no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Ungültiger ePorto-Ausschnitt.")) << c.What;
        }
    }
}

// --- 1:1 placement

TEST_F(DrawingTest, DrawBitmapAtMmCopiesOpaqueAndCutsOffAtThePageEdges)
{
    const QImage bitmap = PatternImage(500, 100);
    QImage page(1000, 800, QImage::Format_RGB32);
    page.fill(Qt::black);

    // -30 mm is -354 pixels: the leftmost 354 columns fall off the page.
    TMainFormTestAccess::SetPage(*form, page);
    form->DrawBitmapAtMm(&bitmap, -30.0, 10.0);  // y 118
    const QImage* out = form->PageBitmap();
    EXPECT_EQ(Rgb(*out, 0, 118), PatternAt(354, 0) & 0xFFFFFF);
    EXPECT_EQ(Rgb(*out, 145, 217), PatternAt(499, 99) & 0xFFFFFF);
    EXPECT_EQ(Rgb(*out, 146, 217), 0u);
    EXPECT_EQ(Rgb(*out, 0, 218), 0u);
    EXPECT_EQ(Rgb(*out, 0, 117), 0u);

    // Past the right and bottom edges: cut off there; white source pixels cover the page.
    TMainFormTestAccess::SetPage(*form, page);
    QImage white(500, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    form->DrawBitmapAtMm(&white, 80.0, 64.0);  // x 945, y 756
    out = form->PageBitmap();
    EXPECT_EQ(InkBox(*out, QRect(900, 700, 100, 100)), QRect(QPoint(900, 700), QPoint(999, 799)));
    EXPECT_EQ(Rgb(*out, 945, 756), kWhite);
    EXPECT_EQ(Rgb(*out, 999, 799), kWhite);
    EXPECT_EQ(Rgb(*out, 944, 756), 0u);
    EXPECT_EQ(Rgb(*out, 945, 755), 0u);

    // Without a bitmap or without a page image nothing happens.
    TMainFormTestAccess::SetPage(*form, page);
    form->DrawBitmapAtMm(nullptr, 0.0, 0.0);
    EXPECT_EQ(*form->PageBitmap(), page);
    TMainFormTestAccess::DropPage(*form);
    form->DrawBitmapAtMm(&bitmap, 0.0, 0.0);
    EXPECT_EQ(form->PageBitmap(), nullptr);
}

// --- text lines

TEST_F(DrawingTest, DrawTextLinesTrimsSkipsBlankLinesButKeepsTheirPlace)
{
    QImage image = WhiteImage(600, 400);
    {
        TCanvas canvas(&image);
        canvas.Brush.Color = Qt::red;  // must not show: the lines go on without background
        // 12 pt: 50-pixel em, step 56.
        form->DrawTextLines(canvas,
                            {QStringLiteral("A"), QString(), QStringLiteral("   "), QStringLiteral(" B \t")}, 100,
                            50, 12);
        EXPECT_EQ(canvas.Font.Name, QStringLiteral("Arial"));
        EXPECT_EQ(canvas.Font.Height, -50);
        EXPECT_FALSE(canvas.Font.Bold || canvas.Font.Italic || canvas.Font.Underline || canvas.Font.StrikeOut);
        EXPECT_EQ(canvas.Brush.Style, TBrushStyle::bsSolid);
        EXPECT_EQ(canvas.Brush.Color, QColor(Qt::white));
    }
    const int step = 56;
    const QRect a = InkBox(image, QRect(0, 0, 600, 50 + step));
    const QRect middle = InkBox(image, QRect(0, 50 + step, 600, 2 * step));
    const QRect b = InkBox(image, QRect(0, 50 + 3 * step, 600, step));
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    EXPECT_TRUE(middle.isNull());
    // The text starts at the point, within the glyph's side bearing: a leading blank
    // (13 pixels at this size) would push B further right.
    EXPECT_GE(a.left(), 100);
    EXPECT_GE(a.top(), 50);
    EXPECT_GE(b.left(), 100);
    EXPECT_LE(b.left(), 100 + 8);
    // Both capitals sit at the same height within their line.
    EXPECT_EQ(b.top() - a.top(), 3 * step);
    EXPECT_EQ(InkBox(image, QRect(0, 50 + 4 * step, 600, 400)), QRect());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_NE(Rgb(image, x, y), 0xFF0000u);
}

TEST_F(DrawingTest, DrawTextLinesWithoutLinesDrawsNothingButLeavesTheFont)
{
    QImage image = WhiteImage(100, 100);
    {
        TCanvas canvas(&image);
        canvas.Font.Name = QStringLiteral("Courier");
        canvas.Font.Bold = true;
        form->DrawTextLines(canvas, {}, 10, 10, 8);
        EXPECT_EQ(canvas.Font.Name, QStringLiteral("Arial"));
        EXPECT_FALSE(canvas.Font.Bold);
        EXPECT_EQ(canvas.Font.Height, -33);
        EXPECT_EQ(canvas.Brush.Style, TBrushStyle::bsSolid);
    }
    EXPECT_EQ(InkBox(image), QRect());
}

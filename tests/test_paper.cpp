#include "print/Compensation.h"
#include "print/Paper.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <cstdlib>

// The status sentence is written with the user's number settings. This executable runs
// with German ones: QLocale::system() reads LC_ALL once, at its first use, which comes
// after this initializer and before any test.
static const bool kGermanNumbers = [] {
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    return true;
}();

namespace {

struct TRecordCase {
    int Format;
    bool Turn;
    int16_t Paper;
    int16_t Orientation;
    bool ClearsCustomSize;
};

class PaperRecord : public ::testing::TestWithParam<TRecordCase> {};

TEST_P(PaperRecord, WritesPaperOrientationCopiesDuplex)
{
    const TRecordCase c = GetParam();
    EXPECT_EQ(PaperSizeCodeOf(c.Format), c.Paper);

    // A record as a driver or an earlier setup dialog left it: custom length and width
    // switched on, two copies, two-sided, and a field nobody here writes.
    TDevMode record;
    record.dmFields = DM_PAPERLENGTH | DM_PAPERWIDTH | 0x00200000;
    record.dmPaperLength = 2970;
    record.dmPaperWidth = 2100;
    record.dmCopies = 2;
    record.dmDuplex = DMDUP_VERTICAL;
    record.dmPaperSize = 1;
    record.dmOrientation = 0;

    WritePaperRecord(record, c.Format, c.Turn);

    const uint32_t custom = DM_PAPERLENGTH | DM_PAPERWIDTH;
    const uint32_t expectedFields = 0x00200000 | 0x1103 | (c.ClearsCustomSize ? 0 : custom);
    EXPECT_EQ(record.dmFields, expectedFields);
    EXPECT_EQ(record.dmPaperSize, c.Paper);
    EXPECT_EQ(record.dmOrientation, c.Orientation);
    EXPECT_EQ(record.dmCopies, 1);
    EXPECT_EQ(record.dmDuplex, DMDUP_SIMPLEX);
    // The values of the custom size are not touched, only whether they count.
    EXPECT_EQ(record.dmPaperLength, 2970);
    EXPECT_EQ(record.dmPaperWidth, 2100);
}

constexpr int16_t P = DMORIENT_PORTRAIT;
constexpr int16_t L = DMORIENT_LANDSCAPE;

INSTANTIATE_TEST_SUITE_P(EveryFormatAndTurn, PaperRecord,
    ::testing::Values(
        TRecordCase{0, true, 27, P, false}, TRecordCase{0, false, 27, L, false},
        TRecordCase{1, true, 31, P, false}, TRecordCase{1, false, 31, L, false},
        TRecordCase{2, true, 28, P, false}, TRecordCase{2, false, 28, L, false},
        TRecordCase{3, true, 30, P, false}, TRecordCase{3, false, 30, L, false},
        TRecordCase{4, true, 28, P, true}, TRecordCase{4, false, 28, P, true},
        TRecordCase{5, true, 9, P, true}, TRecordCase{5, false, 9, P, true},
        TRecordCase{6, true, 9, P, true}, TRecordCase{6, false, 9, P, true},
        TRecordCase{7, true, 9, P, true}, TRecordCase{7, false, 9, P, true},
        // Nothing chosen, or an index past the list: a DIN lang envelope.
        TRecordCase{-1, true, 27, P, false}, TRecordCase{-1, false, 27, L, false},
        TRecordCase{8, false, 27, L, false}));

TEST(PaperRecord, FreshRecordGetsExactlyTheFourFlags)
{
    TDevMode record;
    record.dmFields = 0;
    WritePaperRecord(record, 0, false);
    EXPECT_EQ(record.dmFields, 0x1103u);
}

// A DIN lang envelope on a 600 dpi printer with 100 device pixels unprintable at the left:
// its 2598 x 1299 page image is 5197 x 2598 device pixels.
TEST(Compensation, WorkedValuesAt600Dpi)
{
    struct Case {
        double WidthMm, HeightMm;
        int ImageWidth, Blank;
        int DestW, DestH, BlankDev, Comp, X;
        const char* Status;
    };
    const Case cases[] = {
        {220, 110, 2598, 30, 5197, 2598, 60, 40, -60,
         "Gedruckt und Druckauftrag beendet. Linken Druckerrand automatisch um 1,7 mm ausgeglichen."},
        {220, 110, 2598, 60, 5197, 2598, 120, 0, -100, "Gedruckt. Druckauftrag vollständig beendet."},
        // Wholly white, or ink in column 0: no blank strip, moved by the whole margin.
        {220, 110, 2598, 0, 5197, 2598, 0, 100, 0,
         "Gedruckt und Druckauftrag beendet. Linken Druckerrand automatisch um 4,2 mm ausgeglichen."},
        // Turned: the width comes from the 110 mm.
        {110, 220, 1299, 0, 2598, 5197, 0, 100, 0,
         "Gedruckt und Druckauftrag beendet. Linken Druckerrand automatisch um 4,2 mm ausgeglichen."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Blank);
        const TPrintPlacement p = PlacePrintImage(c.WidthMm, c.HeightMm, c.ImageWidth, c.Blank, 600, 600, 100, 80);
        EXPECT_EQ(p.DestW, c.DestW);
        EXPECT_EQ(p.DestH, c.DestH);
        EXPECT_EQ(p.BlankDev, c.BlankDev);
        EXPECT_EQ(p.Comp, c.Comp);
        EXPECT_EQ(p.X, c.X);
        EXPECT_EQ(p.Y, -80);
        EXPECT_EQ(PrintedStatusText(p.Comp, 600), QString::fromUtf8(c.Status));
    }
}

TEST(Compensation, NoMarginOrNoResolutionReportsNothing)
{
    const TPrintPlacement p = PlacePrintImage(220, 110, 2598, 0, 600, 600, 0, 0);
    EXPECT_EQ(p.Comp, 0);
    EXPECT_EQ(p.X, 0);
    EXPECT_EQ(PrintedStatusText(0, 600), QStringLiteral("Gedruckt. Druckauftrag vollständig beendet."));
    EXPECT_EQ(PrintedStatusText(40, 0), QStringLiteral("Gedruckt. Druckauftrag vollständig beendet."));
    // An image without width is taken at scale 1.
    EXPECT_EQ(PlacePrintImage(220, 110, 0, 30, 600, 600, 100, 0).BlankDev, 30);
}

TEST(Compensation, RunsUnderGermanNumberSettings)
{
    ASSERT_TRUE(kGermanNumbers);
    EXPECT_EQ(QLocale::system().decimalPoint(), QStringLiteral(","));
}

} // namespace

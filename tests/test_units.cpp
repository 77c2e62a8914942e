// Formats, page sizes and the conversion of millimetres and points to pixels.
#include "mainform/MainForm.h"
#include "mainform/Units.h"
#include "platform/Numbers.h"
#include "support/TestEnv.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(Units, WorkedValuesAt300Dpi)
{
    struct TCase {
        double Value;
        int Px;
    };
    for (const TCase c : {TCase{25, 295}, TCase{45, 531}, TCase{-30, -354}, TCase{0, 0}})
        EXPECT_EQ(MmToPx(c.Value, 300), c.Px) << c.Value << " mm";
    for (const TCase c : {TCase{8, 33}, TCase{11, 46}, TCase{12, 50}, TCase{1.5, 6}})
        EXPECT_EQ(PtToPx(c.Value, 300), c.Px) << c.Value << " pt";
}

TEST(Units, HalvesRoundAwayFromZero)
{
    // At 72 dpi a point is a pixel, so the product is exactly the half.
    EXPECT_EQ(PtToPx(2.5, 72), 3);
    EXPECT_EQ(PtToPx(-2.5, 72), -3);
    EXPECT_EQ(PtToPx(0.5, 72), 1);
    EXPECT_EQ(PtToPx(-0.5, 72), -1);
    EXPECT_EQ(PtToPx(2.4999, 72), 2);
    EXPECT_EQ(PtToPx(-2.4999, 72), -2);
    // 12.7 mm is half an inch: at 5 dpi 2.5 pixels.
    EXPECT_EQ(MmToPx(12.7, 5), 3);
    EXPECT_EQ(MmToPx(-12.7, 5), -3);
}

TEST(Units, NoNumberOrOutOfRangeGivesZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double v : {nan, inf, -inf, 1e12, -1e12}) {
        EXPECT_EQ(MmToPx(v, 300), 0) << v;
        EXPECT_EQ(PtToPx(v, 300), 0) << v;
    }
    // The ends of the 32-bit range are still numbers (at 72 dpi a point is a pixel).
    EXPECT_EQ(PtToPx(2147483647.0, 72), 2147483647);
    EXPECT_EQ(PtToPx(-2147483648.0, 72), std::numeric_limits<int>::min());
    EXPECT_EQ(PtToPx(2147483647.5, 72), 0);
}

TEST(Units, CorrectionLabelNumbersRoundHalvesAwayFromZero)
{
    struct TCase {
        double Value;
        const char* Text;
    };
    for (const TCase c : {TCase{2.6, "3"}, TCase{2.5, "3"}, TCase{-2.5, "-3"}, TCase{-0.4, "-0"}, TCase{-3, "-3"},
                          TCase{12, "12"}, TCase{-30, "-30"}})
        EXPECT_EQ(platform::FormatWhole(c.Value), QString::fromLatin1(c.Text)) << c.Value;
}

// Every format index, with the values outside 0 to 7 counting as DIN lang.
TEST(Formats, PageSizeAndPredicatesFollowTheFormatList)
{
    struct TCase {
        int Index;
        int WidthPx, HeightPx;
        bool LargeLetter, A4Page, Herma, LetterPdf;
    };
    const TCase cases[] = {
        {-1, 2598, 1299, false, false, false, false}, {0, 2598, 1299, false, false, false, false},
        {1, 1913, 1346, false, false, false, false},  {2, 2705, 1913, false, false, false, false},
        {3, 3827, 2705, false, false, false, false},  {4, 1913, 2705, true, false, false, false},
        {5, 2480, 3508, false, true, false, false},   {6, 2480, 3508, false, false, true, false},
        {7, 2480, 3508, false, false, false, true},
    };
    TTempAppData appData;
    TMainForm form;
    for (const TCase& c : cases) {
        form.cbEnvelope->setCurrentIndex(c.Index);
        ASSERT_EQ(form.cbEnvelope->currentIndex(), c.Index);
        form.UpdatePageSize();
        EXPECT_EQ(form.MmToPx(form.PageWidthMm()), c.WidthPx) << c.Index;
        EXPECT_EQ(form.MmToPx(form.PageHeightMm()), c.HeightPx) << c.Index;
        EXPECT_EQ(form.IsLargeLetter(), c.LargeLetter) << c.Index;
        EXPECT_EQ(form.IsA4Page(), c.A4Page) << c.Index;
        EXPECT_EQ(form.IsHermaSheet(), c.Herma) << c.Index;
        EXPECT_EQ(form.IsLetterPdf(), c.LetterPdf) << c.Index;
    }
    // Indices the list cannot hold still give DIN lang.
    for (int index : {8, 42, -7}) {
        const TPageSizeMm size = PageSizeOfFormat(index);
        EXPECT_EQ(size.Width, 220.0) << index;
        EXPECT_EQ(size.Height, 110.0) << index;
    }
}

} // namespace

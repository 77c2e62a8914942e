/*
 * Checks two print helpers on small generated images: RotateBitmap90 returns a new image turned a
 * quarter counter-clockwise and leaves its source alone, and CountBlankLeftColumns counts the
 * columns to the left of the leftmost ink in any row. Numbered and Word write and read pixels as
 * raw 32-bit words, while White and Put build blank pages with single marks. The rotation tests
 * check exact pixel positions, and the column tests probe the ink threshold and empty input.
 */
#include "print/BlankColumns.h"
#include "print/Rotate.h"

#include <QImage>
#include <gtest/gtest.h>
#include <cstdint>

namespace {

// Every pixel a different word, the fourth byte included, so a misplaced or altered word shows.
QImage Numbered(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<uint32_t*>(image.scanLine(y))[x] = 0x11000000u * (1 + (x + y) % 7) + (y << 8) + x;
    return image;
}

uint32_t Word(const QImage& image, int x, int y)
{
    return reinterpret_cast<const uint32_t*>(image.constScanLine(y))[x];
}

TEST(RotateBitmap90, ThreeByTwoTurnsCounterClockwise)
{
    const QImage source = Numbered(3, 2);
    const auto turned = RotateBitmap90(source);
    ASSERT_EQ(turned->width(), 2);
    ASSERT_EQ(turned->height(), 3);
    EXPECT_EQ(turned->format(), QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(Word(*turned, x, y), Word(source, 3 - 1 - y, x)) << x << "," << y;
    EXPECT_EQ(Word(*turned, 0, 0), Word(source, 2, 0)); // top-right goes to top-left
    EXPECT_EQ(Word(*turned, 0, 2), Word(source, 0, 0)); // top-left goes to bottom-left
}

TEST(RotateBitmap90, FourTurnsGiveBackTheSource)
{
    // Larger than one tile and not a multiple of it, so the tile edges are crossed.
    for (const QSize size : {QSize(3, 2), QSize(131, 70)}) {
        const QImage source = Numbered(size.width(), size.height());
        auto image = std::make_unique<QImage>(source);
        // Each call returns a new image, and assigning it frees the previous turn. Four quarter
        // turns must restore both the size and every byte.
        for (int i = 0; i < 4; ++i) image = RotateBitmap90(*image);
        EXPECT_EQ(image->size(), source.size());
        // Only width*4 bytes per row are compared, which is exactly the pixel words.
        for (int y = 0; y < source.height(); ++y)
            ASSERT_EQ(memcmp(image->constScanLine(y), source.constScanLine(y), source.width() * 4), 0) << y;
    }
}

TEST(RotateBitmap90, SinglePixelAndSingleRow)
{
    const QImage one = Numbered(1, 1);
    const auto same = RotateBitmap90(one);
    ASSERT_EQ(same->size(), QSize(1, 1));
    EXPECT_EQ(Word(*same, 0, 0), Word(one, 0, 0));

    const QImage row = Numbered(5, 1);
    const auto column = RotateBitmap90(row);
    ASSERT_EQ(column->size(), QSize(1, 5));
    // Column x of the single row ends up at row height-1-x, so x=0 goes to the bottom at y=4.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Word(*column, 0, 4 - x), Word(row, x, 0));
}

TEST(RotateBitmap90, SourceStaysUnchanged)
{
    const QImage source = Numbered(4, 3);
    const QImage before = source.copy();
    // The returned image is dropped, since only the source's pixels matter here.
    RotateBitmap90(source);
    EXPECT_EQ(source, before);
}

QImage White(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(0xFFFFFFFFu);
    return image;
}

void Put(QImage& image, int x, int y, uint32_t word)
{
    reinterpret_cast<uint32_t*>(image.scanLine(y))[x] = word;
}

TEST(CountBlankLeftColumns, InkThreshold)
{
    struct Case {
        uint32_t Word;
        int Expected;
    };
    // Ink means red, green or blue below 235. The mark sits in column 2, so ink gives 2, while a
    // near-white word with any fourth byte gives 0.
    const Case cases[] = {
        {0x00EAFFFFu, 2}, // red 234: ink
        {0x00FFEAFFu, 2}, // green 234
        {0x00FFFFEAu, 2}, // blue 234
        {0x00EBEBEBu, 0}, // all three at 235: white, whatever the fourth byte
        {0xFFEBEBEBu, 0},
        {0x7FFFFFFFu, 0},
    };
    for (const Case& c : cases) {
        QImage image = White(6, 3);
        Put(image, 2, 1, c.Word);
        EXPECT_EQ(CountBlankLeftColumns(&image), c.Expected) << std::hex << c.Word;
    }
}

TEST(CountBlankLeftColumns, LeftmostInkOfAnyRow)
{
    // Ink only in column 3 of the top row and column 2 of the bottom row.
    QImage image = White(5, 4);
    Put(image, 3, 0, 0x00000000u);
    Put(image, 2, 3, 0x00000000u);
    // Rows are combined by their leftmost ink: column 3 in row 0 and column 2 in row 3 give 2.
    EXPECT_EQ(CountBlankLeftColumns(&image), 2);

    QImage firstColumn = White(5, 4);
    Put(firstColumn, 4, 3, 0);
    Put(firstColumn, 0, 0, 0);
    EXPECT_EQ(CountBlankLeftColumns(&firstColumn), 0);

    QImage lastColumn = White(5, 4);
    Put(lastColumn, 4, 2, 0);
    // Ink only in the last column still counts the four blank columns before it, not the full
    // width.
    EXPECT_EQ(CountBlankLeftColumns(&lastColumn), 4);
}

TEST(CountBlankLeftColumns, NothingToCount)
{
    QImage white = White(7, 3);
    // A page with no ink at all gives 0, not its width of 7.
    EXPECT_EQ(CountBlankLeftColumns(&white), 0);
    QImage empty;
    EXPECT_EQ(CountBlankLeftColumns(&empty), 0);
    EXPECT_EQ(CountBlankLeftColumns(nullptr), 0);
}

TEST(CountBlankLeftColumns, OtherFormatsAreConvertedFirst)
{
    QImage image(6, 2, QImage::Format_RGB888);
    image.fill(Qt::white);
    image.setPixel(3, 1, qRgb(0, 0, 0));
    EXPECT_EQ(CountBlankLeftColumns(&image), 3);
    // The conversion happens in place on the passed image, so the caller's image comes back as
    // RGB32.
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
}

} // namespace

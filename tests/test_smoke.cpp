/*
 * Checks that a newly built main window starts with a blank DIN lang page bitmap and asks for a
 * PDF.
 */
#include "mainform/MainForm.h"

#include <gtest/gtest.h>

TEST(MainFormSmoke, OpensWithBlankDinLangPage)
{
    TMainForm form;
    ASSERT_NE(form.PageBitmap(), nullptr);
    // 220 x 110 mm at 300 dpi gives 2598 x 1299 pixels.
    EXPECT_EQ(form.PageBitmap()->width(), 2598);
    EXPECT_EQ(form.PageBitmap()->height(), 1299);
    EXPECT_EQ(form.lblStatus->text(), QStringLiteral("ePorto-Modus: Bitte eine PDF auswählen."));
}

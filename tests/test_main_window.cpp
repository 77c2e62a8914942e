// The main window as it opens: its controls, the first page image, the labels, the layout
// when the window is resized, and the keyboard order.
#include "mainform/MainForm.h"
#include "platform/Numbers.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    TTempAppData FAppData;
};

TEST_F(MainWindowTest, OpensInOnlinePostageModeWithABlankDinLangPage)
{
    TMainForm form;

    EXPECT_EQ(form.windowTitle(), QStringLiteral("Velmora 1.0 "));
    EXPECT_EQ(form.size(), QSize(1120, 720));
    EXPECT_EQ(form.minimumSize(), QSize(960, 650));
    EXPECT_EQ(form.font().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(form.font().pixelSize(), 12);
    EXPECT_EQ(form.memSender->font().pixelSize(), 12);

    EXPECT_TRUE(form.rbEPorto->isChecked());
    EXPECT_FALSE(form.rbNoStamp->isChecked());
    EXPECT_EQ(form.cbEnvelope->currentIndex(), 0);
    EXPECT_EQ(form.cbEnvelope->count(), 8);
    EXPECT_EQ(form.cbEnvelope->currentText(), QStringLiteral("DIN lang (DL) - 220 x 110 mm"));
    EXPECT_FALSE(form.cbEnvelope->isEditable());
    EXPECT_FALSE(form.cbPrinter->isEditable());
    EXPECT_FALSE(form.cbLabelPosition->isEditable());
    EXPECT_TRUE(form.chkLongFeed->isChecked());

    // The label row and the letter row are hidden; both PDF fields are empty with hints.
    for (QWidget* w : {static_cast<QWidget*>(form.lblLabelPosition), static_cast<QWidget*>(form.cbLabelPosition),
                       static_cast<QWidget*>(form.lblLetterPdf), static_cast<QWidget*>(form.edLetterPdf),
                       static_cast<QWidget*>(form.btnChooseLetterPdf)})
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_TRUE(form.edPdf->text().isEmpty());
    EXPECT_EQ(form.edPdf->placeholderText(), QStringLiteral("ePorto-PDF auswählen"));
    EXPECT_TRUE(form.edLetterPdf->text().isEmpty());
    EXPECT_EQ(form.edLetterPdf->placeholderText(), QStringLiteral("Brief-PDF auswählen"));

    EXPECT_EQ(form.cbLabelPosition->count(), 12);
    EXPECT_EQ(form.cbLabelPosition->itemText(0), QStringLiteral("Etikett 1 - oben links"));
    EXPECT_EQ(form.cbLabelPosition->itemText(5), QStringLiteral("Etikett 6"));
    EXPECT_EQ(form.cbLabelPosition->itemText(11), QStringLiteral("Etikett 12 - unten rechts"));
    EXPECT_EQ(form.cbLabelPosition->currentIndex(), 0);

    // Sample addresses: three sender lines, four recipient lines, wrapped at words.
    EXPECT_EQ(form.memSender->toPlainText().split(QLatin1Char('\n')).size(), 3);
    EXPECT_EQ(form.memRecipient->toPlainText().split(QLatin1Char('\n')).size(), 4);
    EXPECT_EQ(form.memSender->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_NE(form.memRecipient->wordWrapMode(), QTextOption::NoWrap);

    // The first page image: DIN lang at 300 dpi, white.
    ASSERT_NE(form.PageBitmap(), nullptr);
    const QImage& page = *form.PageBitmap();
    EXPECT_EQ(page.size(), QSize(2598, 1299));
    EXPECT_EQ(page.format(), QImage::Format_RGB32);
    QImage white(page.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_TRUE(page == white);

    EXPECT_EQ(form.lblStatus->text(), QStringLiteral("ePorto-Modus: Bitte eine PDF auswählen."));
    EXPECT_EQ(form.lblZoom->text(), QStringLiteral("Lupe: 100 %"));
    EXPECT_EQ(form.lblPositionOffset->text(), QStringLiteral("Gesamtblock-Korrektur: X: 0 mm   Y: 0 mm"));
    EXPECT_EQ(form.PageWidthMm(), 220.0);
    EXPECT_EQ(form.PageHeightMm(), 110.0);
    EXPECT_EQ(form.Dpi(), 300);
    EXPECT_EQ(form.Zoom(), 1.0);
}

TEST_F(MainWindowTest, CorrectionLabelShowsTheStoredCorrectionRounded)
{
    FAppData.WriteSettings("[Adressblock]\nOffsetXmm=-3\nOffsetYmm=12\n");
    {
        TMainForm form;
        // Three blanks between "mm" and "Y:".
        EXPECT_EQ(form.lblPositionOffset->text(), QStringLiteral("Gesamtblock-Korrektur: X: -3 mm   Y: 12 mm"));
    }
    FAppData.WriteSettings("[Adressblock]\nOffsetXmm=-2.5\nOffsetYmm=0.4\n");
    platform::SetUserLocaleOverride(QLocale(QStringLiteral("en_US")));
    {
        TMainForm form;
        EXPECT_EQ(form.lblPositionOffset->text(), QStringLiteral("Gesamtblock-Korrektur: X: -3 mm   Y: 0 mm"));
        EXPECT_EQ(form.OffsetXmm(), -2.5);
    }
    platform::SetUserLocaleOverride(std::nullopt);
}

TEST_F(MainWindowTest, OnlyThePreviewGrowsAndTheStatusLineFollowsTheBottom)
{
    TMainForm form;
    form.show();
    EXPECT_EQ(form.paintPreview->geometry(), QRect(16, 352, 1088, 316));
    EXPECT_EQ(form.lblStatus->geometry(), QRect(16, 684, 1088, 20));

    const QRect printButton = form.btnPrint->geometry();
    const QRect zoomLabel = form.lblZoom->geometry();
    form.resize(1400, 900);
    QApplication::processEvents();
    EXPECT_EQ(form.paintPreview->geometry(), QRect(16, 352, 1368, 496));
    EXPECT_EQ(form.lblStatus->geometry(), QRect(16, 864, 1368, 20));
    EXPECT_EQ(form.btnPrint->geometry(), printButton);
    EXPECT_EQ(form.lblZoom->geometry(), zoomLabel);

    form.resize(400, 300);
    QApplication::processEvents();
    EXPECT_GE(form.width(), 960);
    EXPECT_GE(form.height(), 650);
}

TEST_F(MainWindowTest, TabFollowsTheTabOrderAndSkipsHiddenControls)
{
    TMainForm form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.cbEnvelope->setFocus();

    // Of the two radio buttons only the checked one; the address memos are not enabled in
    // online-postage mode, and the label list and the letter row are hidden.
    QList<const QWidget*> expected = {
        form.cbPrinter,        form.btnPrinterSetup,   form.chkLongFeed,      form.rbEPorto,   form.edPdf,
        form.btnChoosePdf,     form.btnPreview,        form.btnPrint,         form.btnRecipientUp,
        form.btnRecipientLeft, form.btnRecipientReset, form.btnRecipientRight, form.btnRecipientDown,
        form.btnZoomOut,       form.btnZoomIn,         form.btnZoomFit,       form.Button1,    form.cbEnvelope};
    if (form.memSender->isEnabled()) {
        expected.insert(6, form.memRecipient);
        expected.insert(6, form.memSender);
    }
    for (const QWidget* w : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), w)
            << "expected " << w->objectName().toStdString() << ", got "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    }
    // Labels and the preview box take no focus.
    EXPECT_EQ(form.lblStatus->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(form.paintPreview->focusPolicy(), Qt::NoFocus);
}

} // namespace

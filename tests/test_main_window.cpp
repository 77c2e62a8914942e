// The main window as it opens: its controls, the first page image, the labels, the layout
// when the window is resized, and the keyboard order.
#include "app/FormStart.h"
#include "mainform/MainForm.h"
#include "platform/Numbers.h"
#include "support/MainFormAccess.h"
#include "support/TestEnv.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <utility>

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

// Ink rows of a rendered widget: first and last row holding a pixel darker than mid-grey;
// (-1, -1) without ink.
std::pair<int, int> InkRows(const QImage& image)
{
    int first = -1, last = -1;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        if (std::any_of(row, row + grey.width(), [](uchar v) { return v < 128; })) {
            if (first < 0) first = y;
            last = y;
        }
    }
    return {first, last};
}

// A message of several lines - poppler's syntax errors behind a renderer's message - shows
// its first line whole in the 20-pixel status line, drawn from the top: the line is drawn
// exactly as it is when it stands alone, and it lies inside the line.
TEST_F(MainWindowTest, StatusLineShowsTheFirstLineOfALongMessageWhole)
{
    TMainForm form;
    form.show();
    QApplication::processEvents();
    const QString first = QStringLiteral("Die PDF-Datei konnte nicht gelesen werden: Syntax Error (317): Illegal character");
    form.SetStatus(first + QStringLiteral("\nSyntax Error: Couldn't find trailer dictionary\nSyntax Error: Couldn't read xref table"));
    const QImage several = form.lblStatus->grab().toImage();
    form.SetStatus(first);
    const QImage alone = form.lblStatus->grab().toImage();
    ASSERT_EQ(several.size(), QSize(1088, 20));

    const auto [top, bottom] = InkRows(alone);
    ASSERT_GE(top, 0) << "the first line is not drawn";
    EXPECT_LT(bottom, 20);
    // Drawn from the top: the line starts within its own top half, not lower.
    EXPECT_LT(top, QFontMetrics(form.lblStatus->font()).height() / 2);
    const int lineRows = std::min(20, QFontMetrics(form.lblStatus->font()).height());
    for (int y = 0; y < lineRows; ++y)
        ASSERT_EQ(0, memcmp(several.constScanLine(y), alone.constScanLine(y), several.bytesPerLine()))
            << "row " << y << " of the first line differs when more lines follow";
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

// The room a control gives its caption, in pixels: the label's own width, or the part of
// a button, check box or radio button that its style leaves for the text. 0 for a control
// that shows no caption of its own.
int CaptionRoom(QWidget& w, QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(&w)) {
        text = label->text();
        return label->contentsRect().width() - 2 * label->margin();
    }
    auto* button = qobject_cast<QAbstractButton*>(&w);
    if (!button) return 0;
    text = button->text();
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(button)) {
        contents = QStyle::SE_CheckBoxContents;
    } else if (qobject_cast<QRadioButton*>(button)) {
        contents = QStyle::SE_RadioButtonContents;
    } else if (auto* push = qobject_cast<QPushButton*>(button); push && (push->autoDefault() || push->isDefault())) {
        option.features |= QStyleOptionButton::AutoDefaultButton;
    }
    return button->style()->subElementRect(contents, &option, button).width();
}

// Every caption the window shows now is whole: its text, in the face the control really
// gets, fits the control, and the control's text stays inside the window and clear of
// every other control it shows. Gives back the names of the controls it looked at.
QStringList ExpectCaptionsWhole(QWidget& window, const std::string& state)
{
    QStringList looked;
    const QList<QWidget*> controls = window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : controls) {
        if (!w->isVisibleTo(&window)) continue;
        QString text;
        const int room = CaptionRoom(*w, text);
        if (text.isEmpty()) continue;
        looked << w->objectName();
        const std::string where = state + ": " + w->objectName().toStdString() + " \"" + text.toStdString() + "\" in " +
                                  QFontInfo(w->font()).family().toStdString();
        const int needed = QFontMetrics(w->font()).horizontalAdvance(text);
        EXPECT_LE(needed, room) << where;
        EXPECT_LE(w->geometry().right(), window.width() - 1) << where;
        // A label sized to its text must not run into its neighbour on the row.
        if (qobject_cast<QLabel*>(w)) {
            const QRect shown(w->x(), w->y(), needed, w->height());
            for (QWidget* other : controls)
                if (other != w && other->isVisibleTo(&window))
                    EXPECT_FALSE(shown.intersects(other->geometry()))
                        << where << " runs into " << other->objectName().toStdString();
        }
    }
    return looked;
}

TEST(FormCaptions, EveryCaptionOfBothFormsShowsInFull)
{
    TTempAppData appData;
    {
        TStart start;
        EXPECT_EQ(start.size(), QSize(624, 441));
        const QStringList looked = ExpectCaptionsWhole(start, "start screen");
        for (const char* name : {"lblProgramName", "lblCopyright", "btnMainForm"})
            EXPECT_TRUE(looked.contains(QLatin1String(name))) << name;
    }

    TMainForm form;
    ASSERT_EQ(form.size(), QSize(1120, 720));
    // The correction label is at its widest at the limits of the correction.
    const struct {
        double X, Y;
    } corrections[] = {{0, 0}, {-30, -30}, {30, 30}, {-30, 30}};
    for (const auto& c : corrections) {
        TMainFormTestAccess::SetOffsets(form, c.X, c.Y);
        form.UpdateOffsetLabel();
        ExpectCaptionsWhole(form, "correction " + std::to_string(int(c.X)) + "/" + std::to_string(int(c.Y)));
    }
    TMainFormTestAccess::SetOffsets(form, 0, 0);
    form.UpdateOffsetLabel();
    // Captions and widths change with the format, the controls shown with format and mode.
    for (bool stamp : {false, true}) {
        if (stamp) form.rbNoStamp->setChecked(true);
        for (int format = efDinLang; format <= efLetterPdf; ++format) {
            form.cbEnvelope->setCurrentIndex(format);
            form.EnvelopeChange(form.cbEnvelope);
            const QStringList looked =
                ExpectCaptionsWhole(form, (stamp ? "stamp, format " : "ePorto, format ") + std::to_string(format));
            for (const char* name : {"lblEnvelope", "btnPrinterSetup", "chkLongFeed", "rbEPorto", "rbNoStamp", "btnPrint",
                                     "lblPositionTarget", "btnRecipientReset", "lblPositionOffset", "lblZoom", "Button1"})
                EXPECT_TRUE(looked.contains(QLatin1String(name))) << name;
        }
    }
}

// The first and last column of a row of the image with ink on it: pixels that differ from
// the row's background next to its right end (a highlighted row may have a frame at its
// ends, which is left out). {-1, -1} for a row without ink.
std::pair<int, int> InkColumns(const QImage& image, const QRect& row)
{
    const QRect r = row & image.rect();
    std::pair<int, int> ink{-1, -1};
    if (r.width() < 8) return ink;
    const int background = r.right() - 2;
    for (int x = r.left() + 2; x < background; ++x)
        for (int y = r.top() + 2; y < r.bottom() - 1; ++y)
            if (image.pixel(x, y) != image.pixel(background, y)) {
                if (ink.first < 0) ink.first = x;
                ink.second = x;
                break;
            }
    return ink;
}

TEST(FormCaptions, TheFormatDropDownShowsEveryFormatInFull)
{
    TTempAppData appData;
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Closed, the box keeps the form's width and may cut a long format.
    EXPECT_EQ(form.cbEnvelope->width(), 230);
    form.cbEnvelope->showPopup();
    QAbstractItemView* list = form.cbEnvelope->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QImage shown = list->viewport()->grab().toImage();
    const int width = list->viewport()->width();
    const QFontMetrics metrics(list->font());
    for (int i = 0; i < form.cbEnvelope->count(); ++i) {
        const QString text = form.cbEnvelope->itemText(i);
        const QRect row = list->visualRect(form.cbEnvelope->model()->index(i, 0));
        // Where the entry's text starts, the whole of it must fit before the edge: a cut or
        // shortened ("…") entry would need more room than is left.
        const auto [first, last] = InkColumns(shown, QRect(0, row.top(), width, row.height()));
        ASSERT_GE(first, 0) << text.toStdString() << ": nothing drawn";
        EXPECT_LE(first + metrics.horizontalAdvance(text), width - 2)
            << text.toStdString() << " in " << QFontInfo(list->font()).family().toStdString();
        EXPECT_LT(last, width - 4) << text.toStdString();
    }
    form.cbEnvelope->hidePopup();
}

} // namespace

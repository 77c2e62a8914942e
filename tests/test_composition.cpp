// The page image in stamp mode, checked at 300 dpi against where each layout puts its lines.
#include "mainform/MainForm.h"
#include "platform/Canvas.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "support/MainFormAccess.h"
#include "support/PageInk.h"
#include "support/TestEnv.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// Readable failure messages for texts and lists of them.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

constexpr QRgb kWhite = 0xFFFFFF;

// Rows from..to-1 of two images agree pixel for pixel.
bool SameRows(const QImage& a, const QImage& b, int from, int to)
{
    for (int y = from; y < to; ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) return false;
    return true;
}

const QString kSender = QStringLiteral("Erika Mustermann\nHeidestrasse 17\n51147 Koeln");
const QString kRecipient = QStringLiteral("Herrn\nMax Beispiel\nLindenallee 5\n10115 Berlin");

class CompositionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Online postage with no PDF asks for one: the dialog is cancelled.
        TOpenDialog::ExecuteHook = [](TOpenDialog&, QString&) { return false; };
        platform::MessageBoxHook = [](const QString&, const QString&, int) {};
        form = std::make_unique<TMainForm>();
        form->rbNoStamp->setChecked(true);
    }
    void TearDown() override
    {
        form.reset();
        TOpenDialog::ExecuteHook = nullptr;
        platform::MessageBoxHook = nullptr;
    }

    const QImage& Build(int format, const QString& sender, const QString& recipient)
    {
        form->cbEnvelope->setCurrentIndex(format);
        form->memSender->setPlainText(sender);
        form->memRecipient->setPlainText(recipient);
        form->BuildPreview();
        return *form->PageBitmap();
    }

    // A page drawn by hand with the canvas: the lines at the given points, em height in pixels.
    static QImage Reference(QSize size, std::initializer_list<std::tuple<QPoint, int, QString>> texts)
    {
        QImage page(size, QImage::Format_RGB32);
        page.fill(Qt::white);
        TCanvas canvas(&page);
        canvas.Brush.Style = TBrushStyle::bsClear;
        for (const auto& [at, em, text] : texts) {
            canvas.Font.SetHeight(-em);
            canvas.TextOut(at.x(), at.y(), text);
        }
        return page;
    }

    TTempAppData FAppData;
    std::unique_ptr<TMainForm> form;
};

// The first line of a block begins at the point: its ink lies right of and below it, no
// further off than the glyphs' side bearing and the room above the capitals.
void ExpectBlockAt(const QImage& page, QPoint at, int em, int rows, const char* what)
{
    const QRect ink = InkBox(page, QRect(at.x() - 20, at.y() - 20, page.width(), rows + 20));
    ASSERT_FALSE(ink.isNull()) << what;
    EXPECT_GE(ink.left(), at.x()) << what;
    EXPECT_LE(ink.left(), at.x() + em / 5) << what;
    EXPECT_GE(ink.top(), at.y()) << what;
    EXPECT_LE(ink.top(), at.y() + em * 3 / 10) << what;
}

} // namespace

TEST_F(CompositionTest, EveryLayoutPutsItsLinesWhereTheFormatWantsThem)
{
    struct TCase {
        const char* What;
        int Format, Label;
        double OffsetX, OffsetY;
        QSize Page;
        QPoint Sender;
        int SenderEm;
        QPoint Recipient;
        int RecipientEm;
    };
    const QSize a4(2480, 3508);
    const TCase cases[] = {
        {"DIN lang", 0, 0, 0, 0, {2598, 1299}, {118, 94}, 33, {295, 614}, 50},
        {"C6", 1, 0, 0, 0, {1913, 1346}, {118, 94}, 33, {295, 614}, 50},
        {"C5", 2, 0, 0, 0, {2705, 1913}, {118, 94}, 33, {295, 791}, 50},
        {"C4", 3, 0, 0, 0, {3827, 2705}, {118, 94}, 33, {295, 791}, 50},
        {"large letter", 4, 0, 0, 0, {1913, 2705}, {118, 94}, 33, {295, 791}, 50},
        {"no format chosen", -1, 0, 0, 0, {2598, 1299}, {118, 94}, 33, {295, 614}, 50},
        {"A4 page", 5, 0, 0, 0, a4, {295, 531}, 33, {295, 673}, 50},
        {"A4 page moved +30/-30", 5, 0, 30, -30, a4, {650, 177}, 33, {650, 319}, 50},
        {"label 1", 6, 0, 0, 0, a4, {59, 112}, 33, {118, 254}, 46},
        {"label 12", 6, 11, 0, 0, a4, {1299, 2947}, 33, {1358, 3089}, 46},
        {"no label chosen", 6, -1, 0, 0, a4, {59, 112}, 33, {118, 254}, 46},
        {"label index 12", 6, 12, 0, 0, a4, {59, 112}, 33, {118, 254}, 46},
    };
    // A thirteenth entry, so an index past the sheet can be chosen at all.
    form->cbLabelPosition->addItem(QStringLiteral("kein Etikett"));
    for (const TCase& c : cases) {
        TMainFormTestAccess::SetOffsets(*form, c.OffsetX, c.OffsetY);
        form->cbLabelPosition->setCurrentIndex(c.Label);
        const QImage& page = Build(c.Format, kSender, kRecipient);
        ASSERT_EQ(page.size(), c.Page) << c.What;
        ASSERT_EQ(page.format(), QImage::Format_RGB32);
        // The sender block ends well above the recipient's first line.
        ExpectBlockAt(page, c.Sender, c.SenderEm, c.Recipient.y() - 20 - c.Sender.y(), c.What);
        ExpectBlockAt(page, c.Recipient, c.RecipientEm, 300, c.What);
        // Nothing else on the page (the A4 fold marks lie further down).
        const QRect text = InkBox(page, QRect(0, 0, page.width(), c.Recipient.y() + 300));
        EXPECT_EQ(InkBox(page, QRect(0, 0, page.width(), c.Format == 5 ? 1200 : page.height())), text) << c.What;
        EXPECT_EQ(text.left(), std::min(InkBox(page, QRect(c.Sender, page.size())).left(),
                                        InkBox(page, QRect(c.Recipient, page.size())).left()))
            << c.What;
    }
}

TEST_F(CompositionTest, A4FoldMarksStayPutAndNothingElseIsDrawnWithEmptyMemos)
{
    // Two-pixel strokes along rows 1240 and 2480, 5 to 13 mm and 197 to 205 mm across,
    // the end column left out.
    const QRect marks[] = {QRect(QPoint(59, 1239), QPoint(153, 1240)), QRect(QPoint(2327, 1239), QPoint(2420, 1240)),
                           QRect(QPoint(59, 2479), QPoint(153, 2480)), QRect(QPoint(2327, 2479), QPoint(2420, 2480))};
    for (const double offset : {0.0, 30.0}) {
        TMainFormTestAccess::SetOffsets(*form, offset, -offset);
        const QImage& page = Build(efA4Page, QString(), QString());
        for (int y = 0; y < page.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(page.constScanLine(y));
            for (int x = 0; x < page.width(); ++x) {
                bool inMark = false;
                for (const QRect& m : marks) inMark = inMark || m.contains(x, y);
                ASSERT_EQ(row[x] & 0xFFFFFF, inMark ? 0u : kWhite) << x << "," << y << " offset " << offset;
            }
        }
    }
}

TEST_F(CompositionTest, SenderIsJoinedIntoOneLineExceptOnEnvelopes)
{
    const QString sender = QStringLiteral("  Erika \n\n\tKoeln ");
    // A4 page and label: one line "Erika, Koeln" at the sender's point.
    struct TCase {
        int Format;
        QPoint At;
    };
    for (const TCase& c : {TCase{efA4Page, {295, 531}}, TCase{efHermaSheet, {59, 112}}}) {
        form->cbLabelPosition->setCurrentIndex(0);
        const QImage& page = Build(c.Format, sender, QString());
        const QImage expected = Reference(page.size(), {{c.At, 33, QStringLiteral("Erika, Koeln")}});
        EXPECT_TRUE(SameRows(page, expected, 0, 1200)) << c.Format;
    }
    // Envelope: the memo's own lines, the blank one keeping its place (step 39 at 8 pt).
    const QImage& page = Build(efDinLang, sender, QString());
    const QImage expected =
        Reference(page.size(), {{{118, 94}, 33, QStringLiteral("Erika")}, {{118, 94 + 2 * 39}, 33, QStringLiteral("Koeln")}});
    EXPECT_TRUE(SameRows(page, expected, 0, page.height()));
}

TEST_F(CompositionTest, BlankSenderDrawsNoSenderAndLeavesTheRecipientInPlace)
{
    for (const int format : {int(efDinLang), int(efA4Page), int(efHermaSheet)}) {
        form->cbLabelPosition->setCurrentIndex(0);
        const QImage withSender = Build(format, kSender, kRecipient);
        const QImage& page = Build(format, QStringLiteral(" \n\t\n "), kRecipient);
        const int recipientY = format == efDinLang ? 614 : format == efA4Page ? 673 : 254;
        EXPECT_TRUE(InkBox(page, QRect(0, 0, page.width(), recipientY)).isNull()) << format;
        EXPECT_TRUE(SameRows(page, withSender, recipientY, page.height())) << format;
    }
}

TEST_F(CompositionTest, MemoLinesAreTheLinesTheBoxShows)
{
    struct TCase {
        QString Text;
        QStringList Lines;
    };
    const TCase cases[] = {
        {QString(), {}},
        {QStringLiteral("a\nb"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a\nb\n"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a\n\n"), {QStringLiteral("a"), QString()}},
        {QStringLiteral("\n"), {QString()}},
        // Shift+Enter: a line break inside the paragraph.
        {QStringLiteral("a") + QChar(QChar::LineSeparator) + QChar(QChar::LineSeparator) + QStringLiteral("b"),
         {QStringLiteral("a"), QString(), QStringLiteral("b")}},
    };
    for (const TCase& c : cases) {
        form->memSender->setPlainText(c.Text);
        EXPECT_EQ(TMainForm::MemoLines(form->memSender), c.Lines) << c.Text.toStdString();
    }

    // A typed line wider than the box arrives as the lines the box wraps it into, also
    // when the window has never been shown; a shown window wraps it the same way.
    const QString longLine = QStringLiteral("Wort ").repeated(40).trimmed();
    form->memSender->setPlainText(longLine);
    const QStringList hidden = TMainForm::MemoLines(form->memSender);
    EXPECT_GT(hidden.size(), 1);
    EXPECT_EQ(hidden.join(QString()), longLine);
    const QFontMetrics fm(form->memSender->font());
    for (const QString& line : hidden) EXPECT_LE(fm.horizontalAdvance(line.trimmed()), form->memSender->width());

    TMainForm shown;
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    shown.memSender->setPlainText(longLine);
    EXPECT_EQ(TMainForm::MemoLines(shown.memSender), hidden);

    // On the envelope the wrapped line fills the first text lines of the sender block.
    const QImage& page = Build(efDinLang, longLine, QString());
    for (int i = 0; i < hidden.size(); ++i)
        EXPECT_FALSE(InkBox(page, QRect(0, 94 + i * 39, page.width(), 39)).isNull()) << "text line " << i;
    EXPECT_TRUE(InkBox(page, QRect(0, 94 + hidden.size() * 39, page.width(), 39)).isNull());
}

TEST_F(CompositionTest, OnlinePostageModeDrawsNoTypedLine)
{
    form->rbEPorto->setChecked(true);
    form->edPdf->clear();
    try {
        Build(efA4Page, kSender, kRecipient);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        // The online-postage composition was asked for and found no PDF.
        EXPECT_EQ(e.Message(), QStringLiteral("Bitte zuerst eine ePorto-PDF auswählen."));
    }
    const QImage* page = form->PageBitmap();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), QSize(2480, 3508));
    EXPECT_TRUE(InkBox(*page).isNull());
}

TEST_F(CompositionTest, RebuildRepaintsAtOnceButAFailedOneLeavesABlankPageAndNoRepaint)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    int paints = 0;
    form->paintPreview->OnPaint = [&paints] { ++paints; };

    Build(efA4Page, kSender, kRecipient);
    EXPECT_EQ(paints, 1);  // painted before BuildPreview returned

    TMainFormTestAccess::SetPreviewInfo(*form, QStringLiteral("vorher"));
    form->edLetterPdf->clear();
    try {
        Build(efLetterPdf, kSender, kRecipient);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Bitte zuerst die Brief-PDF auswählen."));
    }
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(form->PreviewInfo(), QStringLiteral("vorher"));
    EXPECT_EQ(form->PageWidthMm(), 210.0);
    EXPECT_EQ(form->PageHeightMm(), 297.0);
    ASSERT_EQ(form->PageBitmap()->size(), QSize(2480, 3508));
    EXPECT_TRUE(InkBox(*form->PageBitmap()).isNull());
}

// Mode and format switching, block correction and the button commands, driven through the
// real main window with the dialogs, message boxes and browser replaced.
#include "mainform/MainForm.h"
#include "platform/Dialogs.h"
#include "platform/Printer.h"
#include "support/PdfFixtures.h"
#include "support/QtPrint.h"
#include "support/TestEnv.h"
#include "support/MainFormAccess.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// One message box the form raised, with its text, caption and flag word as handed to the hook;
// tests compare caption and flags to tell which command path showed it.
struct TBox {
    QString Text, Caption;
    int Flags;
};

// Status texts the tests compare verbatim, so any change to the form's wording has to be made here
// as well.
const QString KPickPdf = QStringLiteral("ePorto-Modus: Bitte eine PDF auswählen.");
// Shown after a successful composition in stamp mode; several tests use it as the baseline that a
// later failed switch must leave untouched.
const QString KStampReady = QStringLiteral("Vorschau für den Versand mit aufgeklebter Briefmarke ist druckfertig.");
const QString KNoSuchEPorto = QStringLiteral("Die ausgewählte ePorto-PDF wurde nicht gefunden.");
const QString KChooseEPortoFirst = QStringLiteral("Bitte zuerst eine ePorto-PDF auswählen.");
const QString KChooseLetterFirst = QStringLiteral("Bitte zuerst die Brief-PDF auswählen.");

// Each test gets a fresh main form whose dialogs, message boxes, browser and printer setup all go
// to lambdas that record the call in this fixture's fields.
class ModesCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every call is counted; an empty FDialogAnswer acts as Cancel (returns false and leaves
        // the name alone), any other value is handed back as the chosen file.
        TOpenDialog::ExecuteHook = [this](TOpenDialog&, QString& name) {
            ++FDialogCalls;
            if (FDialogAnswer.isEmpty()) return false;
            name = FDialogAnswer;
            return true;
        };
        // Boxes are recorded, not shown, so a test that finds FBoxes empty proves a failure went
        // only to the status line.
        platform::MessageBoxHook = [this](const QString& text, const QString& caption, int flags) {
            FBoxes.push_back({text, caption, flags});
        };
        platform::OpenUrlHook = [this](const QUrl& url) {
            FUrls.push_back(url);
            return true;
        };
        // Returns FSetupConfirms, false unless a test sets it, so by default the setup dialog
        // counts as cancelled.
        TPrinterSetupDialog::ExecuteHook = [this](TPrinterSetupDialog&) {
            ++FSetupCalls;
            return FSetupConfirms;
        };
        form = std::make_unique<TMainForm>();
    }

    void TearDown() override
    {
        // The form goes first while the hooks still point here; clearing them afterwards keeps
        // later tests from calling lambdas that captured a fixture which no longer exists.
        form.reset();
        TOpenDialog::ExecuteHook = nullptr;
        platform::MessageBoxHook = nullptr;
        platform::OpenUrlHook = nullptr;
        TPrinterSetupDialog::ExecuteHook = nullptr;
    }

    // Writes into this test's temporary folder, which is removed with the fixture, and returns the
    // path WriteFile reports.
    QString WritePdf(const QString& name, const QByteArray& bytes)
    {
        return fixtures::WriteFile(FFiles.filePath(name), bytes);
    }

    // Setting the index from code runs no handler (see ListsRunTheirHandlersOnlyOnAUsersPick), so
    // the format handler is called by hand, as a user's pick would call it.
    void ChooseFormat(int index)
    {
        form->cbEnvelope->setCurrentIndex(index);
        form->EnvelopeChange(form->cbEnvelope);
    }

    QString Status() const { return form->lblStatus->text(); }

    // Lives from before SetUp creates the form until after TearDown destroys it.
    TTempAppData FAppData;
    QTemporaryDir FFiles;
    std::unique_ptr<TMainForm> form;
    QString FDialogAnswer;
    int FDialogCalls = 0;
    std::vector<TBox> FBoxes;
    std::vector<QUrl> FUrls;
    int FSetupCalls = 0;
    bool FSetupConfirms = false;
};

// ---------------------------------------------------------------- mode switch

TEST_F(ModesCommandsTest, StampModeEnablesAddressesAndComposes)
{
    // The form starts in online mode; checking the stamp radio composes at once, opens no file
    // dialog and makes a page of the default format.
    form->rbNoStamp->setChecked(true);
    EXPECT_EQ(Status(), KStampReady);
    EXPECT_TRUE(form->memSender->isEnabled());
    EXPECT_TRUE(form->memRecipient->isEnabled());
    EXPECT_FALSE(form->edPdf->isEnabled());
    EXPECT_FALSE(form->btnChoosePdf->isEnabled());
    EXPECT_EQ(FDialogCalls, 0);
    ASSERT_NE(form->PageBitmap(), nullptr);
    EXPECT_EQ(form->PageBitmap()->size(), QSize(2598, 1299));
}

TEST_F(ModesCommandsTest, StampModeFailureGoesToStatusWithoutBox)
{
    form->cbEnvelope->setCurrentIndex(efLetterPdf);  // no handler: the letter field stays empty
    form->rbNoStamp->setChecked(true);
    EXPECT_EQ(Status(), KChooseLetterFirst);
    // A failure in stamp mode goes to the status line only; no box is raised.
    EXPECT_TRUE(FBoxes.empty());
    // The letter PDF shows the address controls in stamp mode.
    EXPECT_FALSE(form->memSender->isHidden());
    EXPECT_FALSE(form->memRecipient->isHidden());
    EXPECT_FALSE(form->edLetterPdf->isHidden());
}

TEST_F(ModesCommandsTest, OnlineWithEmptyFieldOpensDialogAndCancelKeepsPageAndStatus)
{
    form->rbNoStamp->setChecked(true);
    const QImage* before = form->PageBitmap();
    form->rbEPorto->setChecked(true);
    EXPECT_EQ(FDialogCalls, 1);
    // A pointer comparison: the very same image object, so the page was not rebuilt, not merely
    // rebuilt alike.
    EXPECT_EQ(form->PageBitmap(), before);
    EXPECT_EQ(Status(), KStampReady);
    // The controls already show online postage.
    EXPECT_FALSE(form->memSender->isEnabled());
    EXPECT_TRUE(form->edPdf->isEnabled());
    EXPECT_TRUE(form->btnChoosePdf->isEnabled());
}

TEST_F(ModesCommandsTest, OnlineWithoutSenderAndEmptyFieldMakesBlankPageOfFormat)
{
    form->cbEnvelope->setCurrentIndex(efC5);
    form->edPdf->setText(QStringLiteral("   "));
    // Called without a sender and with a field of blanks only: the field counts as empty, yet
    // unlike the radio click no dialog opens, and a white page of the chosen format is made.
    form->ModeClick(nullptr);
    EXPECT_EQ(Status(), KPickPdf);
    EXPECT_EQ(FDialogCalls, 0);
    ASSERT_NE(form->PageBitmap(), nullptr);
    EXPECT_EQ(form->PageBitmap()->size(), QSize(2705, 1913));
    EXPECT_EQ(form->PageBitmap()->pixel(1000, 1000), qRgb(255, 255, 255));
}

TEST_F(ModesCommandsTest, OnlineWithMissingFileOrFolderKeepsPreviousPage)
{
    // Two paths that are no readable file, a missing name and the temporary folder itself; both
    // give the same message, keep the previous page object and open no dialog because the field is
    // not empty.
    for (const QString& path : {FFiles.filePath(QStringLiteral("fehlt.pdf")), FFiles.path()}) {
        form->rbNoStamp->setChecked(true);
        const QImage* before = form->PageBitmap();
        form->edPdf->setText(path);
        form->rbEPorto->setChecked(true);
        EXPECT_EQ(Status(), KNoSuchEPorto) << path.toStdString();
        EXPECT_EQ(form->PageBitmap(), before);
        EXPECT_EQ(FDialogCalls, 0);
    }
}

TEST_F(ModesCommandsTest, OnlineWithExistingPdfComposesAndNamesTheRenderer)
{
    const QString pdf = WritePdf(QStringLiteral("porto.pdf"), fixtures::A4Pdf());
    form->rbNoStamp->setChecked(true);
    form->edPdf->setText(pdf);
    form->rbEPorto->setChecked(true);
    // The success text names the renderer that produced the preview.
    EXPECT_EQ(Status(), QStringLiteral("ePorto-PDF geladen. Vorschau: Windows-PDF-Renderer."));

    // Blanks around an existing file pass the mode switch's file test; the composition then
    // gets the field's text as it stands.
    form->rbNoStamp->setChecked(true);
    form->edPdf->setText(QStringLiteral("  ") + pdf + QStringLiteral(" "));
    form->rbEPorto->setChecked(true);
    // Only shows that composition was tried: the status is neither the file-missing text nor the
    // stamp baseline.
    EXPECT_NE(Status(), KNoSuchEPorto);
    EXPECT_NE(Status(), KStampReady);
}

TEST_F(ModesCommandsTest, OnlineCompositionFailureGoesToStatus)
{
    // The file exists, so the mode switch accepts it; the composition then fails, and that failure
    // reaches the status line without a box.
    const QString notPdf = WritePdf(QStringLiteral("kaputt.pdf"), QByteArray("kein PDF"));
    form->rbNoStamp->setChecked(true);
    form->edPdf->setText(notPdf);
    form->rbEPorto->setChecked(true);
    EXPECT_FALSE(Status().startsWith(QStringLiteral("ePorto-PDF geladen.")));
    EXPECT_FALSE(Status().isEmpty());
    EXPECT_NE(Status(), KStampReady);
    EXPECT_TRUE(FBoxes.empty());
}

TEST_F(ModesCommandsTest, OnlineWithEmptyFieldNestsThroughTheDialog)
{
    // With an answer ready, the switch opens the dialog, puts the chosen path into edPdf and
    // composes with it in the same call, while the online radio stays checked.
    FDialogAnswer = WritePdf(QStringLiteral("porto.pdf"), fixtures::A4Pdf());
    form->rbNoStamp->setChecked(true);
    form->rbEPorto->setChecked(true);
    EXPECT_EQ(FDialogCalls, 1);
    EXPECT_EQ(form->edPdf->text(), FDialogAnswer);
    EXPECT_TRUE(form->rbEPorto->isChecked());
    EXPECT_EQ(Status(), QStringLiteral("ePorto-PDF geladen. Vorschau: Windows-PDF-Renderer."));
    EXPECT_TRUE(FBoxes.empty());
}

TEST_F(ModesCommandsTest, LetterFormatHidesAddressesOnlyInOnlineMode)
{
    // In the default online mode the letter format hides the address controls; stamp mode shows
    // them, and the A4 page format shows them but hides the letter field.
    ChooseFormat(efLetterPdf);
    EXPECT_TRUE(form->memSender->isHidden());
    EXPECT_TRUE(form->lblRecipient->isHidden());
    form->rbNoStamp->setChecked(true);
    EXPECT_FALSE(form->memSender->isHidden());
    EXPECT_FALSE(form->lblRecipient->isHidden());
    ChooseFormat(efA4Page);
    EXPECT_FALSE(form->memSender->isHidden());
    EXPECT_TRUE(form->edLetterPdf->isHidden());
}

// ---------------------------------------------------------------- format switch

struct TFormatRow {
    int Index;
    const char* EPorto;
    const char* NoStamp;
    int NoStampWidth;
    bool FeedEnabled;
    const char* Feed;
    const char* Print;
};

// Expected captions per combo index; Index is both the value ChooseFormat picks and the value
// compared with the ef constants, so a row's index must match the combo's order.
const TFormatRow KFormatRows[] = {
    {0, "Kuvert mit ePorto versenden", "Kuvert mit Briefmarke versenden", 220, true,
     "Kuvert längs einziehen (Druckbild 90° drehen)", "KUVERT DRUCKEN"},
    {3, "Kuvert mit ePorto versenden", "Kuvert mit Briefmarke versenden", 220, true,
     "Kuvert längs einziehen (Druckbild 90° drehen)", "KUVERT DRUCKEN"},
    {4, "Kuvert mit ePorto versenden", "Kuvert mit Briefmarke versenden", 220, false,
     "Großbrief: 162-mm-Kante zuerst (keine 90°-Drehung)", "KUVERT DRUCKEN"},
    {5, "Brief mit ePorto versenden", "Brief mit Briefmarke versenden", 250, false,
     "DIN A4: Hochformat (keine 90°-Drehung)", "A4-SEITE DRUCKEN"},
    {6, "Etikett mit ePorto drucken", "Adressen manuell eingeben (ohne Briefmarke)", 300, false,
     "HERMA 4363: DIN A4 Hochformat", "ETIKETTENBLATT DRUCKEN"},
    {7, "Brief mit ePorto versenden", "Brief mit Briefmarke versenden", 250, false,
     "Brief-PDF: DIN A4 Hochformat", "BRIEF DRUCKEN"},
};

TEST_F(ModesCommandsTest, FormatSwitchSetsCaptionsWidthsAndStates)
{
    // Baselines taken before the loop: in online mode with an empty field a format switch must
    // leave the status line and the online controls as they were.
    const QString status = Status();
    const bool pdfEnabled = form->edPdf->isEnabled();
    for (const TFormatRow& row : KFormatRows) {
        SCOPED_TRACE(row.Index);
        ChooseFormat(row.Index);
        EXPECT_EQ(form->rbEPorto->text(), QString::fromUtf8(row.EPorto));
        EXPECT_EQ(form->rbNoStamp->text(), QString::fromUtf8(row.NoStamp));
        EXPECT_EQ(form->rbEPorto->width(), 230);
        EXPECT_EQ(form->rbNoStamp->width(), row.NoStampWidth);
        EXPECT_EQ(form->chkLongFeed->isEnabled(), row.FeedEnabled);
        EXPECT_EQ(form->chkLongFeed->text(), QString::fromUtf8(row.Feed));
        EXPECT_EQ(form->btnPrint->text(), QString::fromUtf8(row.Print));
        EXPECT_EQ(form->cbLabelPosition->isHidden(), row.Index != efHermaSheet);
        EXPECT_EQ(form->lblLabelPosition->isHidden(), row.Index != efHermaSheet);
        EXPECT_EQ(form->cbLabelPosition->isEnabled(), row.Index == efHermaSheet);
        EXPECT_EQ(form->btnChooseLetterPdf->isHidden(), row.Index != efLetterPdf);
        // Online postage with an empty field: the rebuild fails quietly and leaves a blank
        // page of the new format; the status line and the mode controls stay as they were.
        EXPECT_EQ(Status(), status);
        EXPECT_EQ(form->edPdf->isEnabled(), pdfEnabled);
        ASSERT_NE(form->PageBitmap(), nullptr);
        // Ties the rebuilt blank page to the new format through the form's own millimetre-to-pixel
        // conversion.
        EXPECT_EQ(form->PageBitmap()->width(), form->MmToPx(form->PageWidthMm()));
        EXPECT_TRUE(FBoxes.empty());
    }
}

TEST_F(ModesCommandsTest, UprightFormatsClearTheFeedOptionForGood)
{
    // Checked by default; the large letter clears and disables it, and going back to DIN lang
    // enables it again without checking it, so the clearing is not undone.
    ASSERT_TRUE(form->chkLongFeed->isChecked());
    ChooseFormat(efLargeLetter);
    EXPECT_FALSE(form->chkLongFeed->isChecked());
    EXPECT_FALSE(form->chkLongFeed->isEnabled());
    ChooseFormat(efDinLang);
    EXPECT_TRUE(form->chkLongFeed->isEnabled());
    EXPECT_FALSE(form->chkLongFeed->isChecked());
}

TEST_F(ModesCommandsTest, ChosenLabelSurvivesOtherFormats)
{
    ChooseFormat(efHermaSheet);
    // Index 4 is kept while the combo is hidden under another format and shows again on the label
    // sheet.
    form->cbLabelPosition->setCurrentIndex(4);
    ChooseFormat(efC6);
    EXPECT_TRUE(form->cbLabelPosition->isHidden());
    ChooseFormat(efHermaSheet);
    EXPECT_FALSE(form->cbLabelPosition->isHidden());
    EXPECT_EQ(form->cbLabelPosition->currentIndex(), 4);
}

// ---------------------------------------------------------------- block correction

TEST_F(ModesCommandsTest, MovesStepOneMillimetreAndLimitBothCorrections)
{
    form->rbNoStamp->setChecked(true);
    struct {
        double X, Y;
        // A pointer to member, so one loop can click each direction button of the form under test.
        QPushButton* TMainForm::*Button;
        double WantX, WantY;
    } rows[] = {
        {29.5, 0.0, &TMainForm::btnRecipientRight, 30.0, 0.0},
        {0.4, 0.0, &TMainForm::btnRecipientRight, 1.4, 0.0},
        {30.0, 0.0, &TMainForm::btnRecipientRight, 30.0, 0.0},
        {-30.0, 0.0, &TMainForm::btnRecipientLeft, -30.0, 0.0},
        {0.0, -30.0, &TMainForm::btnRecipientUp, 0.0, -30.0},
        {0.0, 29.0, &TMainForm::btnRecipientDown, 0.0, 30.0},
        {5.0, 45.0, &TMainForm::btnRecipientLeft, 4.0, 30.0},  // an X move limits Y too
    };
    for (const auto& row : rows) {
        // Sets start values directly, including Y 45, which the buttons cannot reach, to show that
        // the next move limits it.
        TMainFormTestAccess::SetOffsets(*form, row.X, row.Y);
        (form.get()->*row.Button)->click();
        EXPECT_DOUBLE_EQ(form->OffsetXmm(), row.WantX);
        EXPECT_DOUBLE_EQ(form->OffsetYmm(), row.WantY);
        // The status repeats the offset label's text inside the position sentence, so after a
        // successful stamp-mode rebuild label and status agree.
        EXPECT_EQ(Status(), QStringLiteral("Position geändert: ") + form->lblPositionOffset->text() + QStringLiteral("."));
    }
    TMainFormTestAccess::SetOffsets(*form, 3.0, 3.0);
    // A sender that is no direction button leaves the correction as it was.
    form->PositionMoveClick(form->btnPreview);  // not a direction button: nothing happens
    EXPECT_DOUBLE_EQ(form->OffsetXmm(), 3.0);
}

TEST_F(ModesCommandsTest, ResetAlwaysRebuildsAndReports)
{
    form->rbNoStamp->setChecked(true);
    TMainFormTestAccess::SetOffsets(*form, -12.0, 7.0);
    form->btnRecipientReset->click();
    EXPECT_EQ(form->OffsetXmm(), 0.0);
    EXPECT_EQ(form->OffsetYmm(), 0.0);
    EXPECT_EQ(Status(), QStringLiteral("Position geändert: Gesamtblock-Korrektur: X: 0 mm   Y: 0 mm."));
    // With the offsets already at zero, a second reset still rebuilds and reports; there is no
    // shortcut for an unchanged position.
    form->SetStatus(QString());
    form->btnRecipientReset->click();
    EXPECT_EQ(Status(), QStringLiteral("Position geändert: Gesamtblock-Korrektur: X: 0 mm   Y: 0 mm."));
}

TEST_F(ModesCommandsTest, FailedRebuildAfterMoveKeepsCorrectionAndReportsMessage)
{
    // Online postage without a PDF: the composition refuses.
    form->btnRecipientRight->click();
    // The move itself and its label stand even though the following rebuild fails in online mode
    // without a PDF.
    EXPECT_EQ(form->OffsetXmm(), 1.0);
    EXPECT_EQ(form->lblPositionOffset->text(), QStringLiteral("Gesamtblock-Korrektur: X: 1 mm   Y: 0 mm"));
    // The status then shows the composition's refusal instead of the position sentence.
    EXPECT_EQ(Status(), KChooseEPortoFirst);
}

TEST_F(ModesCommandsTest, LabelChoiceRebuildsOnlyOnTheLabelSheet)
{
    form->rbNoStamp->setChecked(true);
    form->cbLabelPosition->setCurrentIndex(4);
    form->SetStatus(QStringLiteral("vorher"));
    // Stamp mode on a non-label format: the handler leaves the status untouched.
    form->LabelPositionChange(form->cbLabelPosition);
    EXPECT_EQ(Status(), QStringLiteral("vorher"));
    ChooseFormat(efHermaSheet);
    form->LabelPositionChange(form->cbLabelPosition);
    // Labels are reported counting from 1, so combo index 4 reads as label 5.
    EXPECT_EQ(Status(), QStringLiteral("HERMA 4363: Etikett 5 ausgewählt."));
}

// ---------------------------------------------------------------- commands

TEST_F(ModesCommandsTest, PreviewReportsPerModeAndShowsFailuresInABox)
{
    form->btnPreview->click();
    // Preview failures go to the status line and to one error box with an OK button and an error
    // icon.
    EXPECT_EQ(Status(), KChooseEPortoFirst);
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Text, KChooseEPortoFirst);
    EXPECT_EQ(FBoxes[0].Caption, QStringLiteral("Ostrelo"));
    EXPECT_EQ(FBoxes[0].Flags, platform::MB_OK | platform::MB_ICONERROR);

    form->rbNoStamp->setChecked(true);
    // Every format from 0 up to and including efHermaSheet previews successfully in stamp mode,
    // and the box count stays at one.
    for (int i = 0; i <= efHermaSheet; ++i) {
        ChooseFormat(i);
        form->btnPreview->click();
        EXPECT_EQ(Status(), QStringLiteral("Vorschau aktualisiert.")) << i;
    }
    EXPECT_EQ(FBoxes.size(), 1u);
}

TEST_F(ModesCommandsTest, PrintWithoutPdfPrintsNothingAndShowsTheMessage)
{
    // Printing with no ePorto PDF refuses the same way as the preview, with a box under the same
    // caption.
    form->btnPrint->click();
    EXPECT_EQ(Status(), KChooseEPortoFirst);
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Caption, QStringLiteral("Ostrelo"));
}

TEST_F(ModesCommandsTest, LetterChoiceDependsOnModeAndUsesItsOwnCaption)
{
    ChooseFormat(efLetterPdf);
    FDialogAnswer = WritePdf(QStringLiteral("brief.pdf"), fixtures::A4Pdf());

    // The letter PDF is taken even without an ePorto PDF; the status then asks for the ePorto PDF.
    form->btnChooseLetterPdf->click();  // online postage, no ePorto PDF yet
    EXPECT_EQ(form->edLetterPdf->text(), FDialogAnswer);
    EXPECT_EQ(Status(), QStringLiteral("Brief-PDF geladen. Bitte jetzt die ePorto-PDF auswählen."));

    form->edPdf->setText(FFiles.filePath(QStringLiteral("fehlt.pdf")));
    form->btnChooseLetterPdf->click();  // the composition fails on the missing ePorto PDF
    ASSERT_EQ(FBoxes.size(), 1u);
    // This box carries a caption different from the one the preview and print boxes use, and its
    // text is also the status.
    EXPECT_EQ(FBoxes[0].Caption, QStringLiteral("Velmora"));
    EXPECT_EQ(Status(), FBoxes[0].Text);

    form->rbNoStamp->setChecked(true);
    form->btnChooseLetterPdf->click();
    // In stamp mode the letter choice composes at once and raises no further box.
    EXPECT_EQ(Status(), QStringLiteral("Brief-PDF geladen. Porto- und Adressblock eingesetzt."));
    EXPECT_EQ(FBoxes.size(), 1u);
}

TEST_F(ModesCommandsTest, ChoosingABrokenEPortoPdfReportsOnce)
{
    // The bytes open like a PDF header but the file is broken; the chosen path stays in the field
    // although loading fails, and the failure is reported once, as a box whose text is also the
    // status.
    FDialogAnswer = WritePdf(QStringLiteral("kaputt.pdf"), QByteArray("%PDF-1.4 kaputt"));
    form->btnChoosePdf->click();
    EXPECT_EQ(form->edPdf->text(), FDialogAnswer);
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Caption, QStringLiteral("Ostrelo"));
    EXPECT_EQ(Status(), FBoxes[0].Text);
}

TEST_F(ModesCommandsTest, CancelledDialogsChangeNothing)
{
    ChooseFormat(efLetterPdf);
    form->SetStatus(QStringLiteral("vorher"));
    const QImage* page = form->PageBitmap();
    // Both dialogs are cancelled: neither field, the status nor the page object changes, and no
    // box appears.
    form->btnChoosePdf->click();
    form->btnChooseLetterPdf->click();
    EXPECT_EQ(FDialogCalls, 2);
    EXPECT_TRUE(form->edPdf->text().isEmpty());
    EXPECT_TRUE(form->edLetterPdf->text().isEmpty());
    EXPECT_EQ(Status(), QStringLiteral("vorher"));
    EXPECT_EQ(form->PageBitmap(), page);
    EXPECT_TRUE(FBoxes.empty());
}

TEST_F(ModesCommandsTest, PrinterSetupOpensOnTheListedPrinter)
{
    // Needs at least two printers in the list; the second entry is chosen.
    if (form->cbPrinter->count() < 2) GTEST_SKIP() << "needs the CUPS test queues";
    form->cbPrinter->setCurrentIndex(1);
    const QString listed = form->cbPrinter->currentText();
    form->btnPrinterSetup->click();
    EXPECT_EQ(FSetupCalls, 1);
    EXPECT_EQ(TPrinter::Global().CurrentName(), listed);
    FSetupConfirms = true;
    form->btnPrinterSetup->click();
    // A confirmed dialog leaves the list showing the same printer.
    EXPECT_EQ(form->cbPrinter->currentText(), listed);
}

TEST_F(ModesCommandsTest, PreviewInOnlineModeNamesTheSource)
{
    form->edPdf->setText(WritePdf(QStringLiteral("porto.pdf"), fixtures::A4Pdf()));
    ChooseFormat(efA4Page);
    form->btnPreview->click();
    // In online mode with a valid PDF the preview status names the renderer, the format and the
    // base position.
    EXPECT_EQ(Status(), QStringLiteral("Vorschau aktualisiert: Windows-PDF-Renderer, A4-Seite, Grundposition 25/45 mm."));
    EXPECT_TRUE(FBoxes.empty());
}

TEST_F(ModesCommandsTest, FailedLabelChoiceKeepsTheLabelAndReportsTheMessage)
{
    // Every rebuild fails here, yet the chosen index stays and the refusal reaches the status line
    // without a box, unlike the preview.
    ChooseFormat(efHermaSheet);  // online postage, no PDF: every rebuild fails
    form->cbLabelPosition->setCurrentIndex(7);
    form->LabelPositionChange(form->cbLabelPosition);
    EXPECT_EQ(Status(), KChooseEPortoFirst);
    EXPECT_EQ(form->cbLabelPosition->currentIndex(), 7);
    EXPECT_TRUE(FBoxes.empty());
}

TEST_F(ModesCommandsTest, ListsRunTheirHandlersOnlyOnAUsersPick)
{
    form->rbNoStamp->setChecked(true);
    // Set from code: nothing runs.
    form->cbEnvelope->setCurrentIndex(efHermaSheet);
    EXPECT_EQ(form->btnPrint->text(), QStringLiteral("KUVERT DRUCKEN"));
    EXPECT_TRUE(form->cbLabelPosition->isHidden());
    // Picked by the user: the format and then the label handler run.
    emit form->cbEnvelope->activated(efHermaSheet);
    EXPECT_EQ(form->btnPrint->text(), QStringLiteral("ETIKETTENBLATT DRUCKEN"));
    // The same holds for the label list: the status only changes once activated is emitted.
    form->cbLabelPosition->setCurrentIndex(2);
    EXPECT_EQ(Status(), KStampReady);
    emit form->cbLabelPosition->activated(2);
    EXPECT_EQ(Status(), QStringLiteral("HERMA 4363: Etikett 3 ausgewählt."));
}

TEST_F(ModesCommandsTest, PrinterSetupWithoutSelectionKeepsThePrinterObjectsChoice)
{
    if (form->cbPrinter->count() < 1) GTEST_SKIP() << "needs the CUPS test queues";
    const QString current = TPrinter::Global().CurrentName();
    // Index -1 means nothing selected: the setup dialog still opens once, and the global printer
    // keeps its current name.
    form->cbPrinter->setCurrentIndex(-1);
    form->btnPrinterSetup->click();
    EXPECT_EQ(FSetupCalls, 1);
    EXPECT_EQ(TPrinter::Global().CurrentName(), current);
    EXPECT_EQ(form->cbPrinter->currentIndex(), -1) << "a cancelled dialog leaves the list alone";
}

TEST_F(ModesCommandsTest, ShopButtonOpensTheOnlinePostagePageQuietly)
{
    form->SetStatus(QStringLiteral("vorher"));
    // The page opens through the browser hook; only scheme and path are checked, and the status
    // line stays unchanged.
    form->Button1->click();
    ASSERT_EQ(FUrls.size(), 1u);
    EXPECT_EQ(FUrls[0].scheme(), QStringLiteral("https"));
    EXPECT_EQ(FUrls[0].path(), QStringLiteral("/online-porto"));
    EXPECT_EQ(Status(), QStringLiteral("vorher"));
}

} // namespace

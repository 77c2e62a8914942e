// The whole road: an online-postage PDF chosen through the (replaced) file dialog, composed
// by the first renderer, printed through CUPS to a cups-pdf queue; the imprint is then
// looked for on the printed page, in millimetres from the paper's edges.
#include "mainform/MainForm.h"
#include "platform/Dialogs.h"
#include "support/CupsOutput.h"
#include "support/PdfFixtures.h"
#include "support/QtPrint.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString KQueue = QStringLiteral("Velmora-PDF");

// The printed page in colour (the imprint is told apart from the rest by its red).
QImage Rasterise(const QString& pdf, int dpi, const QString& dir)
{
    const QString root = QDir(dir).filePath(QStringLiteral("page"));
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdf, root});
    p.waitForFinished(60000);
    return QImage(root + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// Bounding box of the imprint's red in millimetres.
QRectF RedBoxMm(const QImage& img, int dpi)
{
    int l = img.width(), t = img.height(), r = -1, b = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = row[x];
            if (qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
        }
    }
    if (r < 0) return QRectF();
    const double k = 25.4 / dpi;
    return QRectF(QPointF(l * k, t * k), QPointF((r + 1) * k, (b + 1) * k));
}

TEST(EndToEnd, OnlinePostagePdfChosenComposedAndPrintedAtItsPlace)
{
    TCupsQueue queue(KQueue);
    ASSERT_TRUE(QFileInfo(queue.OutputFolder()).isDir()) << "the CUPS test queues are not set up";

    TTempAppData appData;
    QTemporaryDir files;
    const QString pdf = fixtures::WriteFile(files.filePath(QStringLiteral("Porto Ä.pdf")), fixtures::A4Pdf());
    TOpenDialog::ExecuteHook = [&](TOpenDialog&, QString& name) {
        name = pdf;
        return true;
    };
    std::vector<QString> boxes;
    platform::MessageBoxHook = [&](const QString& text, const QString&, int) { boxes.push_back(text); };

    {
        TMainForm form;
        form.btnChoosePdf->click();
        EXPECT_EQ(form.lblStatus->text(), QStringLiteral("ePorto-PDF geladen. Vorschau: Windows-PDF-Renderer."));

        form.cbEnvelope->setCurrentIndex(efA4Page);
        form.EnvelopeChange(form.cbEnvelope);
        const int printer = form.cbPrinter->findText(KQueue);
        ASSERT_GE(printer, 0);
        form.cbPrinter->setCurrentIndex(printer);

        queue.Snapshot();
        form.btnPrint->click();
        EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? std::string() : boxes.front().toStdString());
        EXPECT_EQ(form.lblStatus->text(), QStringLiteral("Gedruckt. Druckauftrag vollständig beendet."));

        const QString printed = queue.WaitForNewPdf();
        ASSERT_FALSE(printed.isEmpty()) << "no PDF arrived in " << queue.OutputFolder().toStdString();
        const int dpi = 150;
        const QImage page = Rasterise(printed, dpi, files.path());
        queue.RemoveNewPdfs();
        ASSERT_FALSE(page.isNull());
        // The paper is A4 upright.
        EXPECT_NEAR(page.width() * 25.4 / dpi, 210.0, 1.0);
        EXPECT_NEAR(page.height() * 25.4 / dpi, 297.0, 1.0);
        // The imprint (87.5 x 42.3 mm) stands at 25 mm from the left and 45 mm from the top.
        const QRectF red = RedBoxMm(page, dpi);
        ASSERT_FALSE(red.isNull());
        EXPECT_NEAR(red.left(), 25.0, 0.5);
        EXPECT_NEAR(red.top(), 45.0, 0.5);
        EXPECT_NEAR(red.width(), 248.0 * 25.4 / 72.0, 0.5);
        EXPECT_NEAR(red.height(), 120.0 * 25.4 / 72.0, 0.5);
    }
    TOpenDialog::ExecuteHook = nullptr;
    platform::MessageBoxHook = nullptr;
}

} // namespace

#include "mainform/MainForm.h"

#include "mainform/SenderLine.h"
#include "platform/Canvas.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QPlainTextDocumentLayout>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>

namespace {

// Label cell of the HERMA 4363 sheet: two columns of 105 mm, six rows of 48 mm below a
// 4.5 mm top margin, numbered row by row.
struct TLabelOrigin {
    double X;
    double Y;
};

TLabelOrigin LabelOrigin(int index)
{
    if (index < 0 || index > 11) index = 0;
    return {(index % 2) * 105.0, 4.5 + (index / 2) * 48.0};
}

} // namespace

void TMainForm::BuildPreview()
{
    UpdatePageSize();
    MakeBlankPage();

    if (rbEPorto->isChecked()) {
        // The imprint is all the online-postage page carries; typed lines stay off it.
        DrawEPorto();
    } else if (IsLetterPdf()) {
        // The letter page goes under the address block, so it is drawn before the
        // canvas below takes hold of the page image.
        DrawLetterPdf();
        TCanvas canvas(FPageBitmap.get());
        const int x = MmToPx(25.0 + FOffsetXmm);
        DrawTextLines(canvas, QStringList{JoinSenderLine(MemoLines(memSender))}, x, MmToPx(45.0 + FOffsetYmm), 8);
        DrawTextLines(canvas, MemoLines(memRecipient), x, MmToPx((45.0 + FOffsetYmm) + 12.0), 12);
        FPreviewInfo = QStringLiteral("Brief-PDF mit manuellem Adressblock");
    } else if (IsHermaSheet()) {
        const TLabelOrigin cell = LabelOrigin(cbLabelPosition ? cbLabelPosition->currentIndex() : 0);
        TCanvas canvas(FPageBitmap.get());
        // The correction may carry the lines over the label's edges; nothing is clipped
        // to the label, so the user sees where they would land.
        DrawTextLines(canvas, QStringList{JoinSenderLine(MemoLines(memSender))}, MmToPx(cell.X + 5.0 + FOffsetXmm),
                      MmToPx(cell.Y + 5.0 + FOffsetYmm), 8);
        DrawTextLines(canvas, MemoLines(memRecipient), MmToPx(cell.X + 10.0 + FOffsetXmm),
                      MmToPx(cell.Y + 17.0 + FOffsetYmm), 11);
    } else if (IsA4Page()) {
        TCanvas canvas(FPageBitmap.get());
        const int x = MmToPx(25.0 + FOffsetXmm);
        DrawTextLines(canvas, QStringList{JoinSenderLine(MemoLines(memSender))}, x, MmToPx(45.0 + FOffsetYmm), 8);
        DrawTextLines(canvas, MemoLines(memRecipient), x, MmToPx((45.0 + FOffsetYmm) + 12.0), 12);

        // Fold marks for a DL window fold; they belong to the sheet, not to the block,
        // so the correction does not move them.
        canvas.Pen.Style = TPenStyle::psSolid;
        canvas.Pen.Width = std::max(1, MmToPx(0.2));
        canvas.Pen.Color = Qt::black;
        for (const double yMm : {105.0, 210.0}) {
            const int y = MmToPx(yMm);
            canvas.MoveTo(MmToPx(5.0), y);
            canvas.LineTo(MmToPx(13.0), y);
            canvas.MoveTo(MmToPx(197.0), y);
            canvas.LineTo(MmToPx(205.0), y);
        }
        canvas.Pen.Width = 1;
    } else {
        // Envelopes and the folded large letter: the sender's lines as typed, the
        // recipient lower on the tall formats.
        TCanvas canvas(FPageBitmap.get());
        DrawTextLines(canvas, MemoLines(memSender), MmToPx(10.0 + FOffsetXmm), MmToPx(8.0 + FOffsetYmm), 8);
        const double recipientY = FPageHeightMm >= 150.0 ? 67.0 : 52.0;
        DrawTextLines(canvas, MemoLines(memRecipient), MmToPx(25.0 + FOffsetXmm), MmToPx(recipientY + FOffsetYmm),
                      12);
    }

    paintPreview->Repaint();
}

QStringList TMainForm::MemoLines(const QPlainTextEdit* memo)
{
    if (!memo) return {};

    // Qt lays a box out at its size only once it is shown, lays the blocks out lazily and
    // shows or hides the scroll bars (which change the wrap width) one event later. The
    // lines must be the ones the box shows in its settled state, also while it is hidden
    // or was never shown, so the pending steps are run here: the box's own resize places
    // its viewport; for a hidden box the viewport's resize makes the box lay the text out
    // at the viewport's width (a visible viewport gets that one from Qt at once); laying
    // out every block gives the document its height, and with it the scroll bars.
    auto* box = const_cast<QPlainTextEdit*>(memo);
    QTextDocument* doc = box->document();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(doc->documentLayout());
    const auto layOutBlocks = [doc, layout] {
        if (!layout) return;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            if (block.layout()->lineCount() == 0) layout->blockBoundingRect(block);
    };

    if (box->testAttribute(Qt::WA_PendingResizeEvent)) {
        box->ensurePolished();
        QResizeEvent boxResize(box->size(), QSize());
        QCoreApplication::sendEvent(box, &boxResize);
        box->setAttribute(Qt::WA_PendingResizeEvent, false);
    }
    QWidget* viewport = box->viewport();
    // The width the hidden box was last laid out at: text typed or set since then is laid
    // out at that width anyway, so only a new width needs the whole document again.
    static const char* const kLaidOutWidth = "velmoraLaidOutWidth";
    for (int round = 0; round < 3; ++round) {
        const int before = viewport->width();
        if (!viewport->isVisible() && box->property(kLaidOutWidth).toInt() != before) {
            QResizeEvent resize(viewport->size(), QSize());
            QCoreApplication::sendEvent(viewport, &resize);
            box->setProperty(kLaidOutWidth, before);
        }
        layOutBlocks();
        QCoreApplication::sendPostedEvents(box, QEvent::MetaCall);
        if (viewport->width() == before) break;
    }

    QStringList lines;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        const QTextLayout* tl = block.layout();
        const int count = tl ? tl->lineCount() : 0;
        if (count <= 0) {
            lines << text;
            continue;
        }
        for (int i = 0; i < count; ++i) {
            const QTextLine line = tl->lineAt(i);
            QString shown = text.mid(line.textStart(), line.textLength());
            // Shift+Enter breaks the line inside its paragraph: the break itself is no
            // character of the line.
            if (shown.endsWith(QChar::LineSeparator)) shown.chop(1);
            lines << shown;
        }
    }

    // The box shows an empty line after a final line break, but that line holds nothing
    // the user typed.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

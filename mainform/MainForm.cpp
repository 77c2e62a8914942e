#include "mainform/MainForm.h"

#include "pdf/PdfiumLibrary.h"
#include "platform/Exception.h"
#include "platform/Fonts.h"
#include "platform/Numbers.h"
#include "platform/PageImage.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QStyleOptionViewItem>
#include <algorithm>

TMainForm* MainForm = nullptr;

namespace {
void ApplyFormProperties(TMainForm& form)
{
    // Character height 12 pixels for the form and every control; a form file can only
    // give point sizes, which would follow the screen's resolution instead.
    form.setFont(platform::FormFont(QStringLiteral("Segoe UI"), 12));

    // The address boxes show their lines edge to edge, like a plain edit control, so the
    // four recipient lines fit the box's 62 pixels.
    for (QPlainTextEdit* memo : {form.memSender, form.memRecipient}) memo->document()->setDocumentMargin(1);

    // Labels take the size of their text in whatever face the font falls back to; only
    // the status line keeps its fixed size.
    for (QLabel* label : form.findChildren<QLabel*>())
        if (label != form.lblStatus) label->adjustSize();

    // The format box is narrower than its longest formats: closed, it may cut one, but its
    // drop-down is made wide enough to show every format in full. Depending on the style the
    // drop-down draws its entries as menu items or as list items; it gets room for either.
    QComboBox* box = form.cbEnvelope;
    QAbstractItemView* formats = box->view();
    formats->setFont(box->font());
    const QFontMetrics metrics(box->font());
    int widest = 0;
    for (int i = 0; i < box->count(); ++i) {
        QStyleOptionMenuItem item;
        item.initFrom(box);
        item.font = box->font();
        item.text = box->itemText(i);
        item.menuItemType = QStyleOptionMenuItem::Normal;
        item.checkType = QStyleOptionMenuItem::NonExclusive;
        const QSize text(metrics.horizontalAdvance(item.text), metrics.height());
        widest = std::max(widest, box->style()->sizeFromContents(QStyle::CT_MenuItem, &item, text, box).width());
        QStyleOptionViewItem row;
        row.initFrom(box);
        row.font = box->font();
        row.text = item.text;
        row.features = QStyleOptionViewItem::HasDisplay;
        widest = std::max(widest, box->style()->sizeFromContents(QStyle::CT_ItemViewItem, &row, text, box).width());
    }
    formats->setMinimumWidth(widest + 2 * formats->frameWidth());

    // Centred on the screen when it first appears.
    if (form.isWindow()) {
        if (const QScreen* s = form.screen()) form.move(s->geometry().center() - form.rect().center());
    }
}
} // namespace

TMainForm::TMainForm(QWidget* owner)
    : QWidget(owner), openPdf(this), printerSetup(this)
{
    // The form and its components from the form definition; the fields already hold
    // their initial values from the declaration.
    setupUi(this);
    ApplyFormProperties(*this);
    ConnectHandlers();

    LoadSettings();
    FillPrinterList();

    // The PDFium binding. A library that cannot be bound costs the fallback renderer and
    // nothing else; a library that is simply missing leaves an unloaded binding.
    try {
        FPdfium = std::make_unique<TPdfiumLibrary>();
    } catch (const Exception&) {
        FPdfium.reset();
    }

    UpdateOffsetLabel();
    UpdateZoomLabel();
    ModeClick(nullptr);
    paintPreview->Invalidate();
}

TMainForm::~TMainForm()
{
    // Whatever goes wrong while saving, the window still goes away quietly.
    try {
        SaveSettings();
    } catch (...) {
    }
    FPreviewInfo.clear();
    FPageBitmap.reset();
    FPdfium.reset();
}


void TMainForm::ConnectHandlers()
{
    // The lists run their handlers only on a pick by the user, not when code sets the index.
    connect(cbEnvelope, &QComboBox::activated, this, [this] { EnvelopeChange(cbEnvelope); });
    connect(cbLabelPosition, &QComboBox::activated, this, [this] { LabelPositionChange(cbLabelPosition); });
    // A radio button runs ModeClick when it becomes checked, by the user or by code; the
    // partner that gets unchecked runs nothing, and a click on the checked one runs nothing.
    connect(rbEPorto, &QRadioButton::toggled, this, [this](bool on) { if (on) ModeClick(rbEPorto); });
    connect(rbNoStamp, &QRadioButton::toggled, this, [this](bool on) { if (on) ModeClick(rbNoStamp); });

    connect(btnPrinterSetup, &QPushButton::clicked, this, [this] { PrinterSetupClick(btnPrinterSetup); });
    connect(btnChoosePdf, &QPushButton::clicked, this, [this] { ChoosePdfClick(btnChoosePdf); });
    connect(btnChooseLetterPdf, &QPushButton::clicked, this, [this] { ChooseLetterPdfClick(btnChooseLetterPdf); });
    connect(btnPreview, &QPushButton::clicked, this, [this] { PreviewClick(btnPreview); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { PrintClick(btnPrint); });
    connect(btnZoomOut, &QPushButton::clicked, this, [this] { PreviewZoomClick(btnZoomOut); });
    connect(btnZoomIn, &QPushButton::clicked, this, [this] { PreviewZoomClick(btnZoomIn); });
    connect(btnZoomFit, &QPushButton::clicked, this, [this] { PreviewZoomClick(btnZoomFit); });
    connect(btnRecipientLeft, &QPushButton::clicked, this, [this] { PositionMoveClick(btnRecipientLeft); });
    connect(btnRecipientRight, &QPushButton::clicked, this, [this] { PositionMoveClick(btnRecipientRight); });
    connect(btnRecipientUp, &QPushButton::clicked, this, [this] { PositionMoveClick(btnRecipientUp); });
    connect(btnRecipientDown, &QPushButton::clicked, this, [this] { PositionMoveClick(btnRecipientDown); });
    connect(btnRecipientReset, &QPushButton::clicked, this, [this] { PositionResetClick(btnRecipientReset); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });

    paintPreview->OnPaint = [this] { PreviewPaint(paintPreview); };
    paintPreview->OnMouseDown = [this](Qt::MouseButton b, int x, int y) { PreviewMouseDown(paintPreview, b, x, y); };
    paintPreview->OnMouseMove = [this](int x, int y) { PreviewMouseMove(paintPreview, x, y); };
    paintPreview->OnMouseUp = [this](Qt::MouseButton b, int x, int y) { PreviewMouseUp(paintPreview, b, x, y); };
}

void TMainForm::AnchorControls()
{
    // The preview box keeps its distance to all four edges, the status line to the left,
    // right and bottom edges (form definition: 1120 x 720 client area).
    const int w = width();
    const int h = height();
    paintPreview->setGeometry(16, 352, w - 16 - 16, h - 352 - 52);
    lblStatus->setGeometry(16, h - 36, w - 16 - 16, 20);
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    AnchorControls();
    FormResize(this);
}

void TMainForm::keyPressEvent(QKeyEvent* event)
{
    // The help reference names a file that is not part of the program: F1 shows nothing.
    if (event->key() == Qt::Key_F1) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TMainForm::SetStatus(const QString& text)
{
    lblStatus->setText(text);
}

void TMainForm::UpdateOffsetLabel()
{
    lblPositionOffset->setText(QStringLiteral("Gesamtblock-Korrektur: X: ") + platform::FormatWhole(FOffsetXmm) +
                               QStringLiteral(" mm   Y: ") + platform::FormatWhole(FOffsetYmm) +
                               QStringLiteral(" mm"));
    lblPositionOffset->adjustSize();
}

void TMainForm::UpdateZoomLabel()
{
    lblZoom->setText(QStringLiteral("Lupe: ") + QString::number(platform::RoundToInt32(FZoom * 100.0)) +
                     QStringLiteral(" %"));
    lblZoom->adjustSize();
}

void TMainForm::MakeBlankPage()
{
    // The new image takes the old one's place at once, so the old one is gone before the
    // new one is sized and drawn on, also when sizing fails.
    FPageBitmap = std::make_unique<QImage>();
    QImage page = platform::NewRgb32Image(MmToPx(FPageWidthMm), MmToPx(FPageHeightMm));
    if (page.isNull()) throw Exception(QStringLiteral("Für das Seitenbild ist nicht genügend Speicher frei."));
    page.fill(Qt::white);
    *FPageBitmap = std::move(page);
}

#pragma once

#include "platform/Dialogs.h"
#include "ui_MainForm.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class TCanvas;
class TPdfiumLibrary;

// Item index of the format list: every layout, paper and rotation decision branches on it.
enum TEnvelopeFormat : int {
    efDinLang = 0,
    efC6 = 1,
    efC5 = 2,
    efC4 = 3,
    efLargeLetter = 4,
    efA4Page = 5,
    efHermaSheet = 6,
    efLetterPdf = 7,
};

// The main window. Its members are defined one concern per file:
//   MainForm.cpp      construction, destruction, status and labels
//   Settings.cpp      the settings file and the printer list
//   Formats.cpp       formats, page size, unit conversion
//   Drawing.cpp       cut-out, 1:1 placement, text lines
//   Composition.cpp   the page image in stamp mode
//   EPorto.cpp        the online-postage and letter-PDF composition
//   Preview.cpp       preview painting, zoom and pan
//   Modes.cpp         mode and format switching
//   BlockCorrection.cpp  moving the block, choosing the label
//   Commands.cpp      the button commands
//   print/PrintJob.cpp, print/Paper.cpp   printing
class TMainForm : public QWidget, public Ui::MainFormUi {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* owner = nullptr);
    ~TMainForm() override;

    // --- state, lifetime and settings
    void LoadSettings();
    void SaveSettings();
    QString GetSettingsFileName();
    void FillPrinterList();
    void SetStatus(const QString& text);
    void UpdateOffsetLabel();
    void UpdateZoomLabel();

    // --- formats, page sizes and units
    void UpdatePageSize();
    int MmToPx(double mm) const;
    int PtToPx(double pt) const;
    bool IsLargeLetter() const;
    bool IsA4Page() const;
    bool IsHermaSheet() const;
    bool IsLetterPdf() const;

    // --- page drawing primitives
    std::unique_ptr<QImage> CropPortoArea(const QImage& source, double left, double top, double right, double bottom);
    void DrawBitmapAtMm(const QImage* bitmap, double xMm, double yMm);
    void DrawTextLines(TCanvas& canvas, const QStringList& lines, int x, int y, int sizePt);

    // --- page composition
    void BuildPreview();
    void DrawEPorto();
    void DrawLetterPdf();
    // Renderer bridge (no state of the window is read or written).
    std::unique_ptr<QImage> RenderPdfWithWindows(const QString& path, int dpi);

    // --- preview
    void PaintPreview();

    // --- printing
    int PaperSizeCode() const;
    bool ApplyPrinterPaper(bool turn);
    std::unique_ptr<QImage> RotateBitmap90(const QImage& source);
    void PrintPage();

    // Lines of a memo as the box shows them (a wrapped line counts as several).
    static QStringList MemoLines(const QPlainTextEdit* memo);

public slots:
    // Event handlers bound in the constructor.
    void EnvelopeChange(QObject* sender);
    void ModeClick(QObject* sender);
    void ChoosePdfClick(QObject* sender);
    void ChooseLetterPdfClick(QObject* sender);
    void PreviewClick(QObject* sender);
    void PrintClick(QObject* sender);
    void PrinterSetupClick(QObject* sender);
    void Button1Click(QObject* sender);
    void PreviewZoomClick(QObject* sender);
    void PositionMoveClick(QObject* sender);
    void PositionResetClick(QObject* sender);
    void LabelPositionChange(QObject* sender);
    void PreviewPaint(QObject* sender);
    void PreviewMouseDown(QObject* sender, Qt::MouseButton button, int x, int y);
    void PreviewMouseMove(QObject* sender, int x, int y);
    void PreviewMouseUp(QObject* sender, Qt::MouseButton button, int x, int y);
    void FormResize(QObject* sender);

public:
    // Dialog components of the form.
    TOpenDialog openPdf;
    TPrinterSetupDialog printerSetup;

    // Read access for tests and benchmarks.
    const QImage* PageBitmap() const { return FPageBitmap.get(); }
    double PageWidthMm() const { return FPageWidthMm; }
    double PageHeightMm() const { return FPageHeightMm; }
    int Dpi() const { return FDpi; }
    const QString& PreviewInfo() const { return FPreviewInfo; }
    double OffsetXmm() const { return FOffsetXmm; }
    double OffsetYmm() const { return FOffsetYmm; }
    double Zoom() const { return FZoom; }
    int PanX() const { return FPanX; }
    int PanY() const { return FPanY; }
    bool Dragging() const { return FDragging; }
    TPdfiumLibrary* Pdfium() const { return FPdfium.get(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void PositionChanged();
    // Status line and error box with the error icon, for the commands that guard a rebuild.
    void ReportError(const QString& message, const QString& caption);
    void ConnectHandlers();
    void AnchorControls();
    // Makes the blank white page image of the current page size.
    void MakeBlankPage();
    // Renders a PDF with the first renderer, falling back to PDFium (see EPorto.cpp).
    std::unique_ptr<QImage> RenderWithFallback(const QString& path, bool& byPdfium, bool wrapMessage);

    std::unique_ptr<TPdfiumLibrary> FPdfium;
    std::unique_ptr<QImage> FPageBitmap;
    double FPageWidthMm = 220.0;
    double FPageHeightMm = 110.0;
    int FDpi = 300;
    QString FPreviewInfo;
    double FOffsetXmm = 0.0;
    double FOffsetYmm = 0.0;
    double FZoom = 1.0;
    int FPanX = 0;
    int FPanY = 0;
    int FDragX = 0;
    int FDragY = 0;
    bool FDragging = false;
    // The page image scaled to its drawn size, kept between paints (Preview.cpp).
    QImage FPreviewScaled;
    qint64 FPreviewScaledKey = 0;

    friend class TMainFormTestAccess;
};

// The main window while it exists (set by the program entry).
extern TMainForm* MainForm;

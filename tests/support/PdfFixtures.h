#pragma once

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QString>

// Test PDFs made by code, so no sample file from elsewhere enters the suite.
//
// Pattern pages carry, in points from the page's top-left corner:
//  - the imprint rectangle (38, 88)-(286, 208) filled red (kImprintColor), with a blue
//    square (38, 88)-(58, 108) in its top-left corner (kCornerColor);
//  - a white gap of 2 pt around it, then a green frame out to (28, 78)-(296, 218)
//    (kFrameColor): a cut-out that strays out of the rectangle picks up green;
//  - a black square (0, 0)-(20, 20) in the page's top-left corner (orientation);
//  - a black square 20 pt wide in the page's bottom-right corner.
namespace fixtures {

constexpr double kImprintLeftPt = 38, kImprintTopPt = 88, kImprintRightPt = 286, kImprintBottomPt = 208;
constexpr double kCornerSquarePt = 20;
constexpr double kFrameLeftPt = 28, kFrameTopPt = 78, kFrameRightPt = 296, kFrameBottomPt = 218;

inline QColor ImprintColor() { return QColor(220, 0, 0); }
inline QColor CornerColor() { return QColor(0, 0, 230); }
inline QColor FrameColor() { return QColor(0, 160, 0); }

// A page of the given size in points with the pattern above (as much of it as fits).
QByteArray PatternPdf(double widthPt, double heightPt);
inline QByteArray A4Pdf() { return PatternPdf(595, 842); }
inline QByteArray UsLetterPdf() { return PatternPdf(612, 792); }
inline QByteArray LandscapePdf() { return PatternPdf(842, 595); }
// Smaller than the imprint rectangle: 200 x 150 pt, so the cut-out is clipped.
inline QByteArray SmallPagePdf() { return PatternPdf(200, 150); }
// An A4 page grey all over (kBleedColor) except the imprint rectangle, which carries the
// red imprint with its blue corner square: every pixel that is blanked or drawn over
// shows against it.
QByteArray FullBleedPdf();
inline QColor BleedColor() { return QColor(128, 128, 128); }
// The A4 pattern page with "/Rotate " followed by rotate in its page dictionary, as
// written there (a multiple of 90 or not, negative or beyond 360).
QByteArray RotatedPdf(const QByteArray& rotate);
// The A4 pattern page carrying a square annotation and a filled-in text field of a form
// (AcroForm widget), each with an appearance that paints its rectangle black, in empty
// parts of the page: a renderer that leaves annotations and form fields out keeps them white.
QByteArray AnnotatedPdf();
inline QRectF AnnotationRectPt() { return QRectF(QPointF(350, 400), QPointF(450, 500)); }
inline QRectF FormFieldRectPt() { return QRectF(QPointF(350, 600), QPointF(500, 640)); }
// The A4 pattern page followed, in its compressed content stream, by this many operators
// no PDF knows: a few KB of file that makes poppler write one error line per operator.
QByteArray FloodPdf(int unknownOperators);
// An empty white page of the given size (e.g. 100.2 pt wide for the rounding rule).
QByteArray BlankPdf(double widthPt, double heightPt);
// A second page that differs from the first: later pages must never be looked at.
QByteArray TwoPagePdf();
// A well-formed document whose page tree is empty.
QByteArray PagelessPdf();
// The first part of a pattern PDF, cut off inside its page tree.
QByteArray TruncatedPdf();
// An A4 page protected by the user password "geheim" (standard security handler,
// RC4 with a 40-bit key): it cannot be opened without the password.
QByteArray PasswordPdf();
// A 200 x 200 inch page (14400 pt square): 60000 x 60000 pixels at 300 dpi.
QByteArray HugePagePdf();

// A hostile page of 2.5 KB: twelve form XObjects nested, each drawing the next six
// times, so the page asks for 6^12 drawings of one rectangle.
QByteArray NestedFormsPdf();

// An A4 page whose compressed content stream holds this many MiB of filled squares: a
// file of a few hundred KB that PDFium cannot draw without running out of memory under a
// small address space limit.
QByteArray HugeContentStreamPdf(int mebibytes);

// Writes bytes to a file (creating missing folders); returns the path; fails the
// current test when it cannot.
QString WriteFile(const QString& path, const QByteArray& bytes);

// The libpdfium.so that the fetch script put into the build folder (VELMORA_BUILD_DIR,
// else the folder above the test executable).
QString PdfiumLibraryPath();
// The PDFium helper executable, built beside the program in the build folder.
QString PdfiumHelperPath();
// The stand-in PDFium (tests/stubs) beside the test executable.
QString PdfiumStubPath();

// True when the pixel is within tolerance of the colour in each channel.
bool Near(QRgb pixel, const QColor& color, int tolerance = 40);

} // namespace fixtures

/*
 * Builds small PDF files byte by byte for the tests, and supplies the tool paths and the colour
 * check that the tests share. Each public maker lists its objects in order and hands them to
 * AssemblePdf. AssemblePdf numbers them from 1, records each one's byte offset, and appends the
 * cross-reference table and a trailer whose root is object 1. The makers therefore keep the layout
 * catalog 1, page tree 2, first page 3 and its content 4. Page content is drawn with Fill and
 * Rect, which turn top-down point coordinates into PDF operators. PasswordPdf adds an encryption
 * dictionary built with the local RC4 and MD5 helpers.
 */
#include "PdfFixtures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <gtest/gtest.h>

#include <cstdlib>

namespace fixtures {
namespace {

// Ten significant digits in 'g' form, so whole numbers print without a decimal point and fractions
// keep their precision.
QByteArray Num(double v) { return QByteArray::number(v, 'g', 10); }

// Objects are numbered from 1 in the order given; object 1 is the catalog.
QByteArray AssemblePdf(const QList<QByteArray>& objects, const QByteArray& trailerExtra = {})
{
    QByteArray pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The offset is taken before "N 0 obj" is written, because the cross-reference table must
        // point at the start of each object. The header is 15 bytes long, so object 1 sits at
        // offset 15.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // One subsection starting at object 0: the free head entry plus one entry per object, hence
    // size + 1.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n";
    pdf += "0000000000 65535 f \n";
    // Every entry must be exactly 20 bytes: a 10-digit offset, a 5-digit generation, "n", and a
    // space-newline ending. Offset 15 becomes "0000000015 00000 n \n".
    for (qsizetype off : offsets) pdf += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    // trailerExtra is appended as written, so it must begin with a space.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R" + trailerExtra + " >>\n";
    pdf += "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray Stream(const QByteArray& content, const QByteArray& dictExtra = {})
{
    // /Length counts only the content bytes; the newline before "endstream" is the end-of-line
    // marker and is not counted.
    return "<< /Length " + QByteArray::number(content.size()) + dictExtra + " >>\nstream\n" + content + "\nendstream";
}

// A stream compressed with FlateDecode: qCompress writes the zlib stream behind a
// four-byte length of its own.
QByteArray FlateStream(const QByteArray& content)
{
    // qCompress puts a 4-byte length in front of the zlib data. Dropping those 4 bytes leaves the
    // plain zlib stream that FlateDecode expects.
    return Stream(qCompress(content, 9).mid(4), " /Filter /FlateDecode");
}

QByteArray PageObject(double w, double h, bool withContent, int contentObject = 4, const QByteArray& extra = {})
{
    // /Parent is always object 2, so callers must place the page tree there. The empty resource
    // dictionary works because the pattern uses only path fills.
    QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Num(w) + " " + Num(h) + "] /Resources << >>";
    if (withContent) page += " /Contents " + QByteArray::number(contentObject) + " 0 R";
    return page + extra + " >>";
}

QByteArray Fill(const QColor& c)
{
    // The channels are written as fractions from 0 to 1: ImprintColor (220, 0, 0) becomes
    // "0.862745098 0 0 rg".
    return Num(c.redF()) + " " + Num(c.greenF()) + " " + Num(c.blueF()) + " rg\n";
}

// A rectangle given from the page's top-left corner, y downwards, in PDF's y-up space.
QByteArray Rect(double pageHeight, double l, double t, double r, double b)
{
    // Flips y and converts corners into origin plus size. On A4 (h = 842) the imprint (38,
    // 88)-(286, 208) becomes "38 634 248 120 re f".
    return Num(l) + " " + Num(pageHeight - b) + " " + Num(r - l) + " " + Num(b - t) + " re f\n";
}

QByteArray PatternContent(double w, double h)
{
    QByteArray c;
    // The order matters because each fill paints over the ones before it. The green frame comes
    // first, a white rectangle 2 pt larger than the imprint then cuts out the gap, and the red
    // imprint and blue corner are drawn on top.
    c += Fill(FrameColor()) + Rect(h, kFrameLeftPt, kFrameTopPt, kFrameRightPt, kFrameBottomPt);
    c += Fill(Qt::white) + Rect(h, kImprintLeftPt - 2, kImprintTopPt - 2, kImprintRightPt + 2, kImprintBottomPt + 2);
    c += Fill(ImprintColor()) + Rect(h, kImprintLeftPt, kImprintTopPt, kImprintRightPt, kImprintBottomPt);
    c += Fill(CornerColor())
        + Rect(h, kImprintLeftPt, kImprintTopPt, kImprintLeftPt + kCornerSquarePt, kImprintTopPt + kCornerSquarePt);
    c += Fill(Qt::black) + Rect(h, 0, 0, kCornerSquarePt, kCornerSquarePt);
    // The fill colour persists in the graphics state, so this second square is black too. Its
    // bottom edge maps to y = 0, the page's bottom-right corner.
    c += Rect(h, w - kCornerSquarePt, h - kCornerSquarePt, w, h);
    return c;
}

QByteArray SinglePagePdf(double w, double h, const QByteArray& content)
{
    // The objects are ordered to match PageObject's default content object 4.
    return AssemblePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        PageObject(w, h, true), Stream(content)});
}

QByteArray Rc4(const QByteArray& key, const QByteArray& data)
{
    unsigned char s[256];
    // Key scheduling: the key bytes repeat over the 256 steps, so a 5-byte key is used about 51
    // times over.
    for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
        std::swap(s[i], s[j]);
    }
    QByteArray out(data.size(), '\0');
    // Each output byte is the data XORed with the next keystream byte, so the same call both
    // encrypts and decrypts, and the output has the data's length.
    for (int n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        out[n] = static_cast<char>(data[n] ^ s[(s[i] + s[j]) & 0xFF]);
    }
    return out;
}

// The standard security handler's padding string.
const QByteArray& Padding()
{
    static const QByteArray pad = QByteArray::fromHex(
        "28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A");
    return pad;
}

// Shorter passwords are filled from the padding; longer ones are cut to 32 bytes. For "geheim",
// the first 26 padding bytes follow its 6 bytes.
QByteArray Padded(const QByteArray& password) { return (password + Padding()).left(32); }

QByteArray Md5(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5); }

} // namespace

QByteArray PatternPdf(double widthPt, double heightPt)
{
    return SinglePagePdf(widthPt, heightPt, PatternContent(widthPt, heightPt));
}

QByteArray FullBleedPdf()
{
    const double w = 595, h = 842;
    // Grey covers the whole page first, and the imprint and its corner are painted over it. There
    // is no white gap, no frame and no corner marks.
    QByteArray c = Fill(BleedColor()) + Rect(h, 0, 0, w, h);
    c += Fill(ImprintColor()) + Rect(h, kImprintLeftPt, kImprintTopPt, kImprintRightPt, kImprintBottomPt);
    c += Fill(CornerColor())
        + Rect(h, kImprintLeftPt, kImprintTopPt, kImprintLeftPt + kCornerSquarePt, kImprintTopPt + kCornerSquarePt);
    return SinglePagePdf(w, h, c);
}

QByteArray RotatedPdf(const QByteArray& rotate)
{
    const double w = 595, h = 842;
    // The rotate text is placed in the dictionary exactly as given, so values outside 0 to 360, or
    // non-multiples of 90, reach the reader unchanged.
    return AssemblePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        PageObject(w, h, true, 4, " /Rotate " + rotate), Stream(PatternContent(w, h))});
}

QByteArray AnnotatedPdf()
{
    const double w = 595, h = 842;
    // Each annotation's appearance is a black square filling its rectangle.
    auto box = [h](const QRectF& r) {
        // Turns a top-down rectangle into PDF's [llx lly urx ury]: the square (350, 400)-(450,
        // 500) becomes [350 342 450 442].
        return "[" + Num(r.left()) + " " + Num(h - r.bottom()) + " " + Num(r.right()) + " " + Num(h - r.top()) + "]";
    };
    auto appearance = [](const QRectF& r) {
        // The appearance's BBox starts at 0 0 with the rectangle's size, so a reader maps it
        // exactly onto the annotation's /Rect.
        return Stream("0 0 0 rg\n0 0 " + Num(r.width()) + " " + Num(r.height()) + " re f\n",
                      " /Type /XObject /Subtype /Form /BBox [0 0 " + Num(r.width()) + " " + Num(r.height()) + "]");
    };
    const QRectF square = AnnotationRectPt(), field = FormFieldRectPt();
    // Objects 5 and 6 are the annotations listed in /Annots; 6 is also the form's only field, and
    // 7 and 8 are their appearances.
    return AssemblePdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        PageObject(w, h, true, 4, " /Annots [5 0 R 6 0 R]"),
        Stream(PatternContent(w, h)),
        // A square annotation, printable (flag 4), as a reader's comment tool makes it.
        "<< /Type /Annot /Subtype /Square /Rect " + box(square) + " /F 4 /C [0 0 0] /IC [0 0 0] /AP << /N 7 0 R >> >>",
        // A text field of the form, its widget on the page.
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Muster) /Rect " + box(field)
            + " /F 4 /P 3 0 R /DA (/Helv 12 Tf 0 g) /AP << /N 8 0 R >> >>",
        appearance(square),
        appearance(field),
    });
}

QByteArray FloodPdf(int unknownOperators)
{
    const double w = 595, h = 842;
    QByteArray junk;
    junk.reserve(qsizetype(unknownOperators) * 3);
    // Three bytes per operator, matching the reserved size exactly. The repetition lets the
    // compressed stream stay small.
    for (int i = 0; i < unknownOperators; ++i) junk += "xq ";
    return AssemblePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        PageObject(w, h, true), FlateStream(PatternContent(w, h) + junk + "\n")});
}

// A content stream holding only a comment draws nothing.
QByteArray BlankPdf(double widthPt, double heightPt) { return SinglePagePdf(widthPt, heightPt, "% empty\n"); }

QByteArray TwoPagePdf()
{
    // The second page is object 5, in landscape, with content object 6 that fills it entirely with
    // black.
    return AssemblePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
                        PageObject(595, 842, true, 4), Stream(PatternContent(595, 842)), PageObject(842, 595, true, 6),
                        Stream("0 0 0 rg\n0 0 842 595 re f\n")});
}

QByteArray NestedFormsPdf()
{
    const int depth = 12;
    // Object 3 is the page, 4 its content, 5 to 16 the forms; form k draws form k + 1.
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /X 5 0 R "
                              ">> >> /Contents 4 0 R >>",
                              Stream("/X Do\n")};
    for (int k = 0; k < depth; ++k) {
        QByteArray content;
        QByteArray resources;
        if (k + 1 < depth) {
            // Forms 0 to 10 draw the next form six times, each shifted 1 pt further right. The q/Q
            // pair keeps each shift from adding onto the next.
            for (int i = 0; i < 6; ++i) content += "q 1 0 0 1 " + QByteArray::number(i) + " 0 cm /X Do Q\n";
            // Form k is object 5 + k, so it names object 6 + k as /X.
            resources = "/Resources << /XObject << /X " + QByteArray::number(6 + k) + " 0 R >> >> ";
        } else {
            // Only the deepest form paints anything: one blue square.
            content = "0 0 1 rg 100 100 200 200 re f\n";
        }
        objects.append("<< /Type /XObject /Subtype /Form /BBox [0 0 595 842] " + resources + "/Length "
                       + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    return AssemblePdf(objects);
}

QByteArray HugeContentStreamPdf(int mebibytes)
{
    const QByteArray square = "0 0 1 1 re f\n";
    QByteArray content;
    content.reserve(qsizetype(mebibytes) << 20);
    while (content.size() < (qsizetype(mebibytes) << 20)) content += square;
    return AssemblePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        PageObject(595, 842, true), FlateStream(content)});
}

QByteArray PagelessPdf()
{
    return AssemblePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
}

QByteArray TruncatedPdf()
{
    const QByteArray whole = A4Pdf();
    // Keeps "/Ki" of the page tree's "/Kids", so the file stops in the middle of that dictionary,
    // with no xref or trailer.
    return whole.left(whole.indexOf("/Kids") + 3);
}

QByteArray PasswordPdf()
{
    // Revision 2 of the standard security handler: owner key from the padded owner
    // password, O = RC4 of the padded user password, file key from MD5 over the padded
    // user password, O, the permissions and the first file identifier, U = RC4 of the
    // padding under the file key.
    const QByteArray userPassword = "geheim", ownerPassword = "eigner";
    const qint32 permissions = -44;
    const QByteArray id = Md5("velmora test document");
    const QByteArray o = Rc4(Md5(Padded(ownerPassword)).left(5), Padded(userPassword));
    QByteArray p(4, '\0');
    // The permissions enter the key hash as four bytes, low byte first: -44 gives D4 FF FF FF.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((static_cast<quint32>(permissions) >> (8 * i)) & 0xFF);
    // A 5-byte key, the 40 bits that revision 2 uses.
    const QByteArray key = Md5(Padded(userPassword) + o + p + id).left(5);
    const QByteArray u = Rc4(key, Padding());
    const QByteArray encrypt = "<< /Filter /Standard /V 1 /R 2 /O <" + o.toHex() + "> /U <" + u.toHex() + "> /P "
        + QByteArray::number(permissions) + " >>";
    // The page carries no strings or streams, so nothing else needs encrypting.
    return AssemblePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        PageObject(595, 842, false), encrypt},
                       " /Encrypt 4 0 R /ID [<" + id.toHex() + "> <" + id.toHex() + ">]");
}

QByteArray HugePagePdf() { return SinglePagePdf(14400, 14400, "0 0 0 rg\n0 0 100 100 re f\n"); }

QString WriteFile(const QString& path, const QByteArray& bytes)
{
    // The result of mkpath is not checked; a folder that cannot be made shows up when open fails
    // below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        // The failure is non-fatal: the test goes on, and the path is returned even though the
        // file is missing or short.
        ADD_FAILURE() << "cannot write " << path.toStdString();
    }
    return path;
}

namespace {
QString InBuildDir(const QString& name)
{
    QString dir = qEnvironmentVariable("VELMORA_BUILD_DIR");
    // qEnvironmentVariable returns an empty string when the variable is unset, which selects the
    // folder above the executable.
    if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    return QDir(dir).absoluteFilePath(name);
}
} // namespace

QString PdfiumLibraryPath() { return InBuildDir(QStringLiteral("libpdfium.so")); }

QString PdfiumHelperPath() { return InBuildDir(QStringLiteral("velmora-pdfium")); }

// Unlike the two paths above, this ignores VELMORA_BUILD_DIR.
QString PdfiumStubPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/libpdfium_stub.so"); }

bool Near(QRgb pixel, const QColor& color, int tolerance)
{
    // Each channel is compared on its own, with the tolerance inclusive and alpha ignored: with
    // 40, (180, 0, 0) still matches (220, 0, 0).
    return std::abs(qRed(pixel) - color.red()) <= tolerance && std::abs(qGreen(pixel) - color.green()) <= tolerance
        && std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}

} // namespace fixtures

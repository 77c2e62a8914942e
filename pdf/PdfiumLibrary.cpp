#include "pdf/PdfiumLibrary.h"

#include "platform/Exception.h"

TPdfiumLibrary::TPdfiumLibrary() {}
TPdfiumLibrary::~TPdfiumLibrary() {}
std::unique_ptr<QImage> TPdfiumLibrary::RenderFirstPage(const QString&, int)
{
    throw Exception(QStringLiteral("libpdfium.so wurde nicht gefunden. Bitte zuerst PDFium_holen_Linux64.sh ausführen."));
}

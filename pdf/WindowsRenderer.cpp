#include "pdf/WindowsRenderer.h"

#include "platform/Exception.h"

namespace {
unsigned gTimeoutMs = 60000;
}

unsigned RendererTimeoutMs() { return gTimeoutMs; }
void SetRendererTimeoutMs(unsigned ms) { gTimeoutMs = ms; }

std::unique_ptr<QImage> RenderPdfWithWindows(const QString&, int)
{
    throw Exception(QStringLiteral("Windows konnte die PDF-Seite nicht in ein Vorschaubild umwandeln."));
}

int RunHiddenProcess(const QStringList&, const QString&, unsigned)
{
    throw Exception(QStringLiteral("Windows-PDF-Renderer konnte nicht gestartet werden (PowerShell)."));
}

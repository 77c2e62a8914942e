#pragma once

#include <QImage>
#include <QString>
#include <memory>

// Binding to the PDFium library, loaded at run time.
class TPdfiumLibrary {
public:
    TPdfiumLibrary();
    ~TPdfiumLibrary();
    bool IsLoaded() const { return FModule != nullptr; }
    std::unique_ptr<QImage> RenderFirstPage(const QString& path, int dpi);

private:
    void* FModule = nullptr;
};

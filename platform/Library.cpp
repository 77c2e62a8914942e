#include "platform/Library.h"

#include <QFile>

#include <dlfcn.h>

namespace platform {

void* LoadLibrary(const QString& fileName, LibraryBinding binding)
{
    // A name without a slash makes the loader search its library path; with one it is a path.
    const QByteArray encoded = QFile::encodeName(fileName);
    return encoded.isEmpty() ? nullptr : LoadLibraryFile(encoded.constData(), binding);
}

QString LastLibraryError()
{
    const char* text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QString();
}

} // namespace platform

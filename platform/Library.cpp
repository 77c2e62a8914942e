#include "platform/Library.h"

#include <QFile>

#include <dlfcn.h>

namespace platform {

void* LoadLibrary(const QString& fileName, LibraryBinding binding)
{
    int flags = RTLD_NOW | RTLD_LOCAL;
#if !defined(VELMORA_SANITIZE)
    // The sanitizer runtime cannot intercept calls from a deep-bound library: leave the
    // flag out in sanitizer builds.
    if (binding == LibraryBinding::Isolated) flags |= RTLD_DEEPBIND;
#else
    (void)binding;
#endif
    // A name without a slash makes the loader search its library path; with one it is a path.
    const QByteArray encoded = QFile::encodeName(fileName);
    return encoded.isEmpty() ? nullptr : dlopen(encoded.constData(), flags);
}

void* ResolveSymbol(void* library, const char* name)
{
    if (!library || !name) return nullptr;
    dlerror();
    return dlsym(library, name);
}

void FreeLibrary(void* library)
{
    if (library) dlclose(library);
}

QString LastLibraryError()
{
    const char* text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QString();
}

} // namespace platform

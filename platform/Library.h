#pragma once

#include <QString>

// Shared libraries loaded at run time. This is the only place that knows dlopen.
namespace platform {

enum class LibraryBinding {
    // The library's own symbols come first when it resolves its references, so a library
    // that carries its own copy of a common dependency (PDFium's FreeType) does not bind
    // to the copy the program has already loaded.
    Isolated,
    Default,
};

// Loads the library named by a full path, or by a bare name through the library search
// path, with every reference resolved at once and its symbols kept out of the global
// namespace. Returns null when it cannot be loaded.
void* LoadLibrary(const QString& fileName, LibraryBinding binding = LibraryBinding::Default);

// The address of the named entry point, or null when the library has none of that name.
void* ResolveSymbol(void* library, const char* name);

// Releases a library that LoadLibrary returned; null is ignored.
void FreeLibrary(void* library);

// The loader's description of the last failure, for the log.
QString LastLibraryError();

} // namespace platform

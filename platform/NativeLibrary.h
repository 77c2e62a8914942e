#pragma once

#include <string>

// Shared libraries loaded at run time, without Qt: the part of Library.h that the PDFium
// helper process (which carries no Qt) needs as well. This and Library.h are the only
// places that know dlopen.
namespace platform {

enum class LibraryBinding {
    // The library's own symbols come first when it resolves its references, so a library
    // that carries its own copy of a common dependency (PDFium's FreeType) does not bind
    // to the copy the program has already loaded.
    Isolated,
    Default,
};

// Loads the library named by a full path (a name with a slash), or by a bare name through
// the library search path, with every reference resolved at once and its symbols kept out
// of the global namespace. Returns null when it cannot be loaded.
void* LoadLibraryFile(const char* fileName, LibraryBinding binding = LibraryBinding::Default);

// The address of the named entry point, or null when the library has none of that name.
void* ResolveSymbol(void* library, const char* name);

// Releases a library that LoadLibrary or LoadLibraryFile returned; null is ignored.
void FreeLibrary(void* library);

// Makes the calling thread's thread-local data of a loaded library now. The C library
// makes it only on its first use, and should that come when memory has run out, it ends
// the process on the spot (exit code 127, a line on standard error), before anyone could
// be told why.
void MakeThreadLocalData(void* library);

// The full path of the file a loaded library came from (a bare name resolved by the
// loader's search), so another process can load exactly the same file. Empty when unknown.
std::string LibraryFilePath(void* library);

} // namespace platform

#pragma once

#include "platform/NativeLibrary.h"

#include <QString>

// Shared libraries loaded at run time, named by QString. This and NativeLibrary.h are the
// only places that know dlopen.
namespace platform {

// Loads the library named by a full path, or by a bare name through the library search
// path, with every reference resolved at once and its symbols kept out of the global
// namespace. Returns null when it cannot be loaded.
void* LoadLibrary(const QString& fileName, LibraryBinding binding = LibraryBinding::Default);

// The loader's description of the last failure, for the log.
QString LastLibraryError();

} // namespace platform

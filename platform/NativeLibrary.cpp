#include "platform/NativeLibrary.h"

#include <dlfcn.h>
#include <link.h>

namespace platform {

void* LoadLibraryFile(const char* fileName, LibraryBinding binding)
{
    if (!fileName || !*fileName) return nullptr;
    int flags = RTLD_NOW | RTLD_LOCAL;
#if !defined(VELMORA_SANITIZE)
    // The sanitizer runtime cannot intercept calls from a deep-bound library: leave the
    // flag out in sanitizer builds.
    if (binding == LibraryBinding::Isolated) flags |= RTLD_DEEPBIND;
#else
    (void)binding;
#endif
    return dlopen(fileName, flags);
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

namespace {
// The C library's entry that hands out (and first makes) a module's thread-local data.
struct TlsIndex {
    unsigned long Module;
    unsigned long Offset;
};
} // namespace
extern "C" void* __tls_get_addr(TlsIndex* index);

void MakeThreadLocalData(void* library)
{
    size_t module = 0;
    if (!library || dlinfo(library, RTLD_DI_TLS_MODID, &module) != 0 || module == 0) return;
    TlsIndex index{module, 0};
    __tls_get_addr(&index);
}

std::string LibraryFilePath(void* library)
{
    if (!library) return {};
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
    return map->l_name;
}

} // namespace platform

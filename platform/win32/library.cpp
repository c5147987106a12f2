// Win32 backend of platform/library.h.
#include "platform/library.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {

// A failed load yields a null handle, which LibrarySymbol answers with a null pointer, so a caller
// may test just the final symbol.
LibraryHandle OpenSharedLibrary(const std::string& fileName) {
  return reinterpret_cast<LibraryHandle>(LoadLibraryW(Wide(fileName).c_str()));
}

void* LibrarySymbol(LibraryHandle library, const char* name) {
  if (!library) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace platform

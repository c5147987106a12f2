/*
 * Wraps dlopen and dlsym, reporting failure as nullptr.
 */
#include "platform/library.h"

#include <dlfcn.h>

namespace platform {

LibraryHandle OpenSharedLibrary(const std::string& fileName) {
  return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* LibrarySymbol(LibraryHandle library, const char* name) {
  // On glibc, dlsym takes a null handle as RTLD_DEFAULT and searches globally.
  return library ? dlsym(library, name) : nullptr;
}

}  // namespace platform

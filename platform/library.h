// Shared libraries opened at their first use, so that a feature used now and then
// (the HTTPS relay) costs neither memory nor start-up time in every run.
// Threads: any thread.
#pragma once

#include <string>

namespace platform {

using LibraryHandle = void*;

// The library of this file name, found by the system's rules; nullptr when it
// cannot be loaded. A library stays loaded until the process ends.
LibraryHandle OpenSharedLibrary(const std::string& fileName);

// The address of an exported function or object; nullptr when it is missing.
void* LibrarySymbol(LibraryHandle library, const char* name);

}  // namespace platform

// Test seams of the POSIX operating-system backend (platform/posix/os.cpp).
#pragma once

#include <string>

namespace platform {

// Lets tests take away the random sources: the kernel call fails when
// `kernelCallWorks` is false, and the random device is read from `devicePath`
// ("/dev/urandom" in a real run).
void SetRandomSourcesForTest(bool kernelCallWorks, const std::string& devicePath);

}  // namespace platform

// The test hook of OsCopyFileReplacing (platform/os.h), shared by the file backends.
#pragma once

#include <atomic>

namespace platform::detail {

// Runs the hook set with SetCopyPieceHook, when one is set. Any thread.
void RunCopyPieceHook(const std::atomic<bool>* abandon);

}  // namespace platform::detail

// Small file systems for tests of what happens when the disk goes wrong (Linux, as
// root): a mount namespace of the test program's own, a size-limited tmpfs, a
// read-only view of a folder and a file system filled to the last block.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

// Gives this test program mounts of its own, so that its mounts go with it; false
// where the system does not allow it (not root).
inline bool UsePrivateMounts() {
  static const bool own = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return own;
}

// A tmpfs of `size` ("2m") at `folder`, made when missing.
inline bool MountSmallFileSystem(const std::string& folder, const char* size) {
  std::filesystem::create_directories(folder);
  return mount("tmpfs", folder.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
}

// `folder` seen read-only at `view` (a bind mount made read-only).
inline bool MountReadOnlyView(const std::string& folder, const std::string& view) {
  std::filesystem::create_directories(view);
  return mount(folder.c_str(), view.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         mount(nullptr, view.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Writes zeros into `<folder>/filler` until its file system is full.
inline void FillUp(const std::string& folder) {
  int file = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  std::vector<char> block(4096, 0);
  while (file >= 0 && write(file, block.data(), block.size()) > 0) {
  }
  if (file >= 0) close(file);
}

inline void Unmount(const std::string& folder) { umount2(folder.c_str(), MNT_DETACH); }

// SHA-256 through the system's cryptography primitives (BCrypt).
#include "platform/digest.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

namespace platform {

namespace {

// The algorithm provider, opened once; nullptr when the system has none.
BCRYPT_ALG_HANDLE Sha256Provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return BCRYPT_ALG_HANDLE(nullptr);
    return handle;
  }();
  return provider;
}

}  // namespace

std::string Sha256Hex(std::string_view text) {
  unsigned char digest[32] = {};
  BCRYPT_ALG_HANDLE provider = Sha256Provider();
  // A one-shot hash; BCryptHash takes no more than ULONG bytes at once.
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (provider && BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) >= 0) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t left = text.size();
    while (left > 0) {
      ULONG chunk = left > 0x40000000 ? 0x40000000 : ULONG(left);
      BCryptHashData(hash, const_cast<PUCHAR>(bytes), chunk, 0);
      bytes += chunk;
      left -= chunk;
    }
    BCryptFinishHash(hash, digest, sizeof digest, 0);
    BCryptDestroyHash(hash);
  }
  std::string hex;
  char pair[3];
  for (unsigned char byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

}  // namespace platform

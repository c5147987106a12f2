// GLib backend of platform/digest.h.
#include "platform/digest.h"

#include <glib.h>

namespace platform {

// Passes the length along, so zero bytes inside the text count, and copies GLib's allocated string
// before freeing it.
std::string Sha256Hex(std::string_view text) {
  gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()),
                                              text.size());
  std::string hex = digest ? digest : "";
  g_free(digest);
  return hex;
}

}  // namespace platform

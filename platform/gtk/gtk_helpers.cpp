/*
 * Works out zoom steps, shared keys, filter patterns, key values and plain text from the arguments
 * alone; the only static data are constant tables. WebKeyOf asks ZoomStepOfKey first and searches
 * its own table only for keys that do not zoom. The other functions stand on their own.
 */
#include "platform/gtk/gtk_helpers.h"

#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>
#include <glib.h>

#include <cmath>

namespace platform {

bool ZoomStepOfKey(unsigned keyValue, unsigned hardwareKeyCode, int* step) {
  struct ZoomKey {
    unsigned keyValue;
    unsigned hardwareKeyCode;  // the key's place (evdev code + 8, as X and Wayland report it)
    int step;
  };
  // A hardware code of 0 marks a row matched by key value only.
  static const ZoomKey keys[] = {
      {GDK_KEY_plus, 0, +1},      {GDK_KEY_equal, 21, +1}, {GDK_KEY_KP_Add, 86, +1},
      {GDK_KEY_minus, 20, -1},    {GDK_KEY_underscore, 0, -1}, {GDK_KEY_KP_Subtract, 82, -1},
      {GDK_KEY_0, 19, 0},         {GDK_KEY_KP_0, 90, 0},   {GDK_KEY_KP_Insert, 0, 0},
  };
  // The whole table is tried by value before any place counts: a layout that sends plus from place
  // 20 gets +1, not that row's -1.
  for (const ZoomKey& key : keys)
    if (key.keyValue == keyValue) return *step = key.step, true;
  // Shift+0 on a US layout sends a parenthesis, which no row holds, but its code 19 still gives
  // step 0. When nothing matches, *step stays untouched.
  for (const ZoomKey& key : keys)
    if (key.hardwareKeyCode != 0 && key.hardwareKeyCode == hardwareKeyCode) return *step = key.step, true;
  return false;
}

WebKey WebKeyOf(unsigned keyValue, unsigned hardwareKeyCode) {
  int step = 0;
  // Step 0 is a found key too, so the returned bool decides, not the step.
  if (ZoomStepOfKey(keyValue, hardwareKeyCode, &step)) return step > 0 ? WebKey::Plus : step < 0 ? WebKey::Minus : WebKey::Zero;
  struct Named {
    unsigned keyValue;
    WebKey key;
  };
  static const Named keys[] = {
      {GDK_KEY_space, WebKey::Space}, {GDK_KEY_F3, WebKey::F3},   {GDK_KEY_F4, WebKey::F4},
      {GDK_KEY_F5, WebKey::F5},       {GDK_KEY_F10, WebKey::F10}, {GDK_KEY_F12, WebKey::F12},
      {GDK_KEY_f, WebKey::LetterF},   {GDK_KEY_g, WebKey::LetterG}, {GDK_KEY_i, WebKey::LetterI},
      {GDK_KEY_p, WebKey::LetterP},   {GDK_KEY_r, WebKey::LetterR}, {GDK_KEY_s, WebKey::LetterS},
  };
  // With Shift or Caps Lock a letter arrives as a capital; the table holds small ones.
  unsigned lower = gdk_keyval_to_lower(keyValue);
  for (const Named& named : keys)
    if (named.keyValue == lower) return named.key;
  return WebKey::Other;
}

std::vector<std::string> SplitFilterPatterns(const std::string& pattern) {
  std::vector<std::string> patterns;
  size_t start = 0;
  while (start <= pattern.size()) {
    size_t end = pattern.find(';', start);
    // Left at npos, end + 1 would wrap to 0 and the loop would never finish.
    if (end == std::string::npos) end = pattern.size();
    std::string piece = pattern.substr(start, end - start);
    size_t first = piece.find_first_not_of(' ');
    size_t last = piece.find_last_not_of(' ');
    // Empty or all-space pieces are dropped, so ";;" gives no patterns.
    if (first != std::string::npos) patterns.push_back(piece.substr(first, last - first + 1));
    start = end + 1;
  }
  return patterns;
}

unsigned KeyValueForKeyCode(int keyCode) {
  if (keyCode == 13) return GDK_KEY_Return;
  if (keyCode == 27) return GDK_KEY_Escape;
  if (keyCode == 9) return GDK_KEY_Tab;
  if (keyCode == 32) return GDK_KEY_space;
  if (keyCode == 46) return GDK_KEY_Delete;
  // Letters come out small: 'C' gives GDK_KEY_a + 2, which is c.
  if (keyCode >= 'A' && keyCode <= 'Z') return GDK_KEY_a + unsigned(keyCode - 'A');
  if (keyCode >= '0' && keyCode <= '9') return GDK_KEY_0 + unsigned(keyCode - '0');
  if (keyCode >= 112 && keyCode <= 123) return GDK_KEY_F1 + unsigned(keyCode - 112);
  return 0;
}

bool DmabufRendererOff(bool userSetVariable, bool nvidiaDriverLoaded, bool firstFrameMissed) {
  return !userSetVariable && (nvidiaDriverLoaded || firstFrameMissed);
}

std::string PlainLineEnds(const std::string& text) {
  std::string plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      plain += text[i];
    } else {
      plain += '\n';
      // Skips the second half of a pair, so "a\r\n\rb" becomes "a\n\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return plain;
}

}  // namespace platform

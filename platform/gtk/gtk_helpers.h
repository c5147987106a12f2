// Pure helpers of the GTK backend (no display needed), kept apart so they can be
// tested on their own.
#pragma once

#include <string>
#include <vector>

#include "platform/common/web_policy.h"

namespace platform {

// The zoom step of a key pressed with Ctrl: +1 larger, -1 smaller, 0 back to 100 %;
// false for any other key. The key value decides, or else the key's place on the
// keyboard (its hardware code), so that a layout whose digit row sends other
// characters (Farsi_0 on a Persian layout) still zooms.
bool ZoomStepOfKey(unsigned keyValue, unsigned hardwareKeyCode, int* step);
// The key of the shared key table (platform/common/web_policy.h) for a GDK key value
// and hardware code; the zoom keys as ZoomStepOfKey finds them.
WebKey WebKeyOf(unsigned keyValue, unsigned hardwareKeyCode);

// The patterns of a file-dialog filter ("*.json;*.txt" -> "*.json", "*.txt").
std::vector<std::string> SplitFilterPatterns(const std::string& pattern);

// The GDK key value for a Windows virtual-key code (13 Enter, 27 Escape, 'A'..'Z',
// '0'..'9', 112..123 F1..F12); 0 when unknown.
unsigned KeyValueForKeyCode(int keyCode);

// Whether the web engine starts without its DMA-BUF renderer, which draws nothing
// (or ends with a Wayland protocol error) on NVIDIA's own driver and in some virtual
// machines: when that driver is loaded or an earlier run never showed its first
// page, unless the user set WEBKIT_DISABLE_DMABUF_RENDERER (then their value holds).
bool DmabufRendererOff(bool userSetVariable, bool nvidiaDriverLoaded, bool firstFrameMissed);

// Message-box text with Windows line ends made plain ("\r\n" and "\r" -> "\n").
std::string PlainLineEnds(const std::string& text);

}  // namespace platform

// Controls at pixel positions in a window's client area, on USER32's own classes.
// A control's child identifier is its handle, and its notifications come back
// through the window procedure as control events.
//
// The positions are made for the program's font at 96 dots per inch; the screen's
// font may be wider (another face, another scale). Each control's text is measured
// with its own font, and a text that does not fit widens its control towards its
// free side: a right-aligned text to the left, any other to the right, and a text of
// several lines downwards, moving the controls below it. Where that passes the edge
// of the client area, the window grows by as much and its controls move with it.
#include <algorithm>
#include <map>
#include <vector>

#include "platform/win32/window/win32_internal.h"

namespace platform {

namespace {
// The kind picks the notification that counts as use and the messages that read or set a control,
// since several kinds share one system class: Button and CheckBox are BUTTON, Label, Link and
// Picture are STATIC, Field and TextBox are EDIT.
enum class Kind { Button, CheckBox, Label, Link, Picture, List, Field, TextBox };

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

struct ControlRecord {
  Kind kind;
  WindowHandle window = 0;
  HWND hwnd = nullptr;
  unsigned flags = 0;
  COLORREF linkColor = 0;
  HBITMAP source = nullptr;  // a picture's image at its own size
  HBITMAP bitmap = nullptr;  // and as shown, at the window's dots per inch
  Area area;                 // in program pixels
};

// A combo box's height includes its dropped-down list.
constexpr int DroppedListHeight = 200;

std::map<ControlHandle, ControlRecord> controls;
// The link last seen under the pointer: ControlCursor sets it, ControlColors paints its text
// black, ForgetControls clears it with its window.
HWND hoveredLink = nullptr;
bool programChange = false;  // the program itself changes a control: no event
HBRUSH whiteBrush = nullptr;

// Null for an unknown handle. The pointer stays valid while other controls are added, because a
// std::map does not move its entries, and dies when ForgetControls erases the entry.
ControlRecord* Record(ControlHandle control) {
  auto it = controls.find(control);
  return it == controls.end() ? nullptr : &it->second;
}

ControlRecord* RecordOfHwnd(HWND hwnd, ControlHandle* handle = nullptr) {
  for (auto& [key, record] : controls)
    if (record.hwnd == hwnd) {
      if (handle) *handle = key;
      return &record;
    }
  return nullptr;
}

ControlHandle Add(WindowHandle window, Kind kind, const wchar_t* className, const std::string& text, DWORD style,
                  DWORD extended, int x, int y, int w, int h, unsigned flags = 0) {
  HWND parent = WindowHwnd(window);
  if (!parent) return 0;
  int dpi = WindowDpi(window);
  UseCommonControls();
  ControlHandle handle = NewPlatformHandle();
  // Shown once its record exists: its first painting asks the window for its colours.
  HWND hwnd = CreateWindowExW(extended, className, Wide(text).c_str(), WS_CHILD | style, DevicePixels(x, dpi),
                              DevicePixels(y, dpi), DevicePixels(w, dpi), DevicePixels(h, dpi), parent,
                              reinterpret_cast<HMENU>(INT_PTR(handle)), GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return 0;
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont(dpi)), FALSE);
  controls[handle] = {kind, window, hwnd, flags, 0, nullptr, nullptr, Area{x, y, w, h}};
  LayOutControlsAgain(window);
  ShowWindow(hwnd, SW_SHOWNA);
  return handle;
}

bool HoldsText(Kind kind) {
  return kind == Kind::Button || kind == Kind::CheckBox || kind == Kind::Label || kind == Kind::Link;
}

bool AlignedRight(const ControlRecord& record) {
  return (record.kind == Kind::Label || record.kind == Kind::CheckBox) && (record.flags & ControlAlignRight);
}

// The room a control's text needs, in device pixels: its width on one line and, for a
// `width` above 0, its height when broken into lines of that width; with what the
// control draws beside the text (a button's edges, a check box's box).
SIZE TextRoom(const ControlRecord& record, HFONT font, int dpi, int width) {
  std::wstring text = Wide(WindowText(record.hwnd));
  SIZE room{};
  if (text.empty()) return room;
  HDC dc = GetDC(record.hwnd);
  HGDIOBJ previous = SelectObject(dc, font);
  int beside = record.kind == Kind::Button     ? DevicePixels(12, dpi)
               : record.kind == Kind::CheckBox ? DevicePixels(20, dpi)
                                               : 1;
  RECT line{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), int(text.size()), &line, DT_CALCRECT | DT_SINGLELINE);
  room.cx = line.right + beside;
  if (width > 0) {
    RECT lines{0, 0, std::max(1, width - beside), 0};
    DrawTextW(dc, text.c_str(), int(text.size()), &lines, DT_CALCRECT | DT_WORDBREAK);
    room.cy = lines.bottom;
  }
  SelectObject(dc, previous);
  ReleaseDC(record.hwnd, dc);
  return room;
}

// The least room between a widened control and the window's edge.
constexpr int WidenedMargin = 5;

struct Placed {
  ControlRecord* record;
  RECT rect;  // device pixels
};

int LineHeight(HWND hwnd, HFONT font) {
  TEXTMETRICW metrics{};
  HDC dc = GetDC(hwnd);
  HGDIOBJ previous = SelectObject(dc, font);
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, previous);
  ReleaseDC(hwnd, dc);
  return metrics.tmHeight;
}

// A label with room for several lines breaks its text into them.
bool HoldsLines(const Placed& placed, HFONT font) {
  return placed.record->kind == Kind::Label &&
         placed.rect.bottom - placed.rect.top >= 2 * LineHeight(placed.record->hwnd, font);
}

// A text of one line that does not fit widens its control (device pixels); returns how
// far the control, with a margin, now passes the client area's left edge (0: not at all).
int WidenForText(Placed& placed, HFONT font, int dpi) {
  if (HoldsLines(placed, font)) return 0;
  SIZE room = TextRoom(*placed.record, font, dpi, 0);
  int width = placed.rect.right - placed.rect.left;
  if (room.cx <= width) return 0;
  if (AlignedRight(*placed.record))
    placed.rect.left = placed.rect.right - room.cx;
  else
    placed.rect.right = placed.rect.left + room.cx;
  return std::max(0, DevicePixels(WidenedMargin, dpi) - int(placed.rect.left));
}

// A label of several lines whose broken text is taller than it grows downwards, and
// every control below it moves down as much.
void LengthenForText(std::vector<Placed>& placed, size_t index, HFONT font, int dpi) {
  Placed& label = placed[index];
  int width = label.rect.right - label.rect.left, height = label.rect.bottom - label.rect.top;
  if (!HoldsLines(label, font)) return;
  int more = TextRoom(*label.record, font, dpi, width).cy - height;
  if (more <= 0) return;
  LONG bottom = label.rect.bottom;
  for (Placed& other : placed)
    if (other.rect.top >= bottom) OffsetRect(&other.rect, 0, more);
  label.rect.bottom += more;
}

// A picture's image at the size of its control, scaled with the system's smoothing.
HBITMAP ScaledBitmap(HBITMAP source, int width, int height) {
  BITMAP shape{};
  if (!source || !GetObjectW(source, sizeof shape, &shape) || width <= 0 || height <= 0) return nullptr;
  if (shape.bmWidth == width && shape.bmHeight == height) return source;
  HDC screen = GetDC(nullptr);
  HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
  HBITMAP scaled = CreateCompatibleBitmap(screen, width, height);
  if (from && to && scaled) {
    HGDIOBJ oldFrom = SelectObject(from, source), oldTo = SelectObject(to, scaled);
    SetStretchBltMode(to, HALFTONE);
    SetBrushOrgEx(to, 0, 0, nullptr);
    StretchBlt(to, 0, 0, width, height, from, 0, 0, shape.bmWidth, shape.bmHeight, SRCCOPY);
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
  }
  if (from) DeleteDC(from);
  if (to) DeleteDC(to);
  ReleaseDC(nullptr, screen);
  return scaled;
}

void ShowPictureAt(ControlRecord& record, int width, int height) {
  if (!record.source) return;
  BITMAP shown{};
  if (record.bitmap && GetObjectW(record.bitmap, sizeof shown, &shown) && shown.bmWidth == width &&
      shown.bmHeight == height)
    return;
  HBITMAP scaled = ScaledBitmap(record.source, width, height);
  if (!scaled) return;
  SendMessageW(record.hwnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(scaled));
  if (record.bitmap && record.bitmap != record.source) DeleteObject(record.bitmap);
  record.bitmap = scaled;
}

// Needs three bytes per pixel, red first: a 4 by 2 image must bring at least 24 bytes. An empty or
// too short image gives null; otherwise the caller owns the bitmap.
HBITMAP BitmapOf(const Image& image) {
  if (image.width <= 0 || image.height <= 0 || image.rgb.size() < size_t(image.width) * size_t(image.height) * 3)
    return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  // With four bytes a pixel no row needs padding, so one loop can run through all rows. At 24 bits
  // a row of 3 pixels would take 9 bytes, padded to 12.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return bitmap;
  auto* pixel = static_cast<unsigned char*>(bits);
  for (size_t i = 0; i < size_t(image.width) * size_t(image.height); ++i, pixel += 4) {
    // The bitmap stores blue, green, red: the source bytes 10, 20, 30 become 30, 20, 10, 255.
    pixel[0] = image.rgb[i * 3 + 2];
    pixel[1] = image.rgb[i * 3 + 1];
    pixel[2] = image.rgb[i * 3];
    pixel[3] = 255;
  }
  return bitmap;
}

std::string ListItemText(HWND list, int index) {
  LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, WPARAM(index), 0);
  if (length == CB_ERR) return "";
  // The reported length leaves out the terminator that CB_GETLBTEXT also writes, hence one extra
  // place, cut off again afterwards.
  std::wstring text(size_t(length) + 1, L'\0');
  SendMessageW(list, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(size_t(length));
  return Narrow(text);
}

// Windows line ends in a multi-line edit control; the other controls take text as is.
std::wstring EditText(const std::string& text) {
  std::string crlf;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a bare line feed gains a carriage return: "a\nb" becomes "a\r\nb", while text that
    // already has "\r\n" passes unchanged.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crlf += '\r';
    crlf += text[i];
  }
  return Wide(crlf);
}
}  // namespace

void ControlCommand(WindowHandle window, HWND control, int notification) {
  ControlHandle handle = 0;
  ControlRecord* record = RecordOfHwnd(control, &handle);
  if (!record || programChange || WindowingStopped()) return;
  bool used = false;
  // Notification codes mean something only together with the kind, as the classes reuse the same
  // small numbers: BN_CLICKED and STN_CLICKED are both 0, CBN_SELCHANGE is 1.
  switch (record->kind) {
    case Kind::Button:
    case Kind::CheckBox:
      used = notification == BN_CLICKED;
      break;
    case Kind::Link:
    case Kind::Picture:
      used = notification == STN_CLICKED;
      break;
    case Kind::List:
      used = notification == CBN_SELCHANGE;
      break;
    case Kind::Field:
      used = notification == EN_CHANGE;
      break;
    case Kind::Label:
    case Kind::TextBox:
      break;
  }
  if (used) QueueEvent(EventKind::Control, window, handle);
}

// Sets the text or background colour in dc and returns the brush to go with it; null means this
// control has no colours of its own.
HBRUSH ControlColors(WindowHandle window, HWND control, HDC dc) {
  ControlRecord* record = RecordOfHwnd(control);
  if (!record) return nullptr;
  if (record->kind == Kind::Link) {
    SetTextColor(dc, control == hoveredLink ? RGB(0, 0, 0) : record->linkColor);
    SetBkMode(dc, TRANSPARENT);
    return WindowBackground(window);
  }
  if (record->flags & ControlWhiteBackground) {
    // Made on first need and shared by all white controls, so a caller must not delete it.
    if (!whiteBrush) whiteBrush = CreateSolidBrush(RGB(255, 255, 255));
    SetBkColor(dc, RGB(255, 255, 255));
    return whiteBrush;
  }
  if (record->kind == Kind::TextBox) {  // read-only, yet white like a text
    SetBkColor(dc, RGB(255, 255, 255));
    if (!whiteBrush) whiteBrush = CreateSolidBrush(RGB(255, 255, 255));
    return whiteBrush;
  }
  return nullptr;
}

// Anything but a link, a null or unknown control included, ends the hover. The result is true only
// when the hand cursor was set.
bool ControlCursor(HWND control) {
  ControlRecord* record = RecordOfHwnd(control);
  HWND link = record && record->kind == Kind::Link ? control : nullptr;
  // Repainting only on a change avoids flicker while the pointer moves within one link. Going
  // straight from one link to another repaints both, and ControlColors then picks the new colours.
  if (link != hoveredLink) {
    HWND previous = hoveredLink;
    hoveredLink = link;
    if (previous) InvalidateRect(previous, nullptr, TRUE);
    if (link) InvalidateRect(link, nullptr, TRUE);
  }
  if (!link) return false;
  SetCursor(LoadCursorW(nullptr, IDC_HAND));
  return true;
}

void LayOutControlsAgain(WindowHandle window) {
  int dpi = WindowDpi(window);
  HFONT font = UiFont(dpi);
  std::vector<Placed> placed;
  for (auto& [handle, record] : controls) {
    if (record.window != window) continue;
    SendMessageW(record.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    const Area& area = record.area;
    int left = DevicePixels(area.x, dpi), top = DevicePixels(area.y, dpi);
    placed.push_back({&record, {left, top, left + DevicePixels(area.width, dpi), top + DevicePixels(area.height, dpi)}});
  }
  Size client = RequestedClientSize(window);
  int clientWidth = DevicePixels(client.width, dpi), clientHeight = DevicePixels(client.height, dpi);
  int pastLeft = 0;
  for (Placed& control : placed)
    if (HoldsText(control.record->kind)) pastLeft = std::max(pastLeft, WidenForText(control, font, dpi));
  for (size_t i = 0; i < placed.size(); ++i)
    if (HoldsText(placed[i].record->kind)) LengthenForText(placed, i, font, dpi);
  // The window holds every control (a control at the edge may pass it by the
  // rounding of its scaled place and size).
  int right = clientWidth, bottom = clientHeight;
  for (const Placed& control : placed) {
    int dropped = control.record->kind == Kind::List ? DevicePixels(DroppedListHeight, dpi) : 0;
    bool widened = control.rect.right - control.rect.left > DevicePixels(control.record->area.width, dpi);
    right = std::max(right, int(control.rect.right) + (widened ? DevicePixels(WidenedMargin, dpi) : 0));
    bottom = std::max(bottom, int(control.rect.bottom) - dropped);
  }
  GrowWindowClient(window, pastLeft + right - clientWidth, bottom - clientHeight);
  for (Placed& control : placed) {
    RECT& rect = control.rect;
    SetWindowPos(control.record->hwnd, nullptr, rect.left + pastLeft, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (control.record->kind == Kind::Picture)
      ShowPictureAt(*control.record, rect.right - rect.left, rect.bottom - rect.top);
    InvalidateRect(control.record->hwnd, nullptr, TRUE);
  }
}

void ForgetControls(WindowHandle window) {
  for (auto it = controls.begin(); it != controls.end();) {
    if (it->second.window != window) {
      ++it;
      continue;
    }
    if (it->second.hwnd == hoveredLink) hoveredLink = nullptr;
    if (it->second.bitmap && it->second.bitmap != it->second.source) DeleteObject(it->second.bitmap);
    if (it->second.source) DeleteObject(it->second.source);
    it = controls.erase(it);
  }
}

ControlHandle CreateButton(WindowHandle window, int x, int y, int w, int h, const std::string& text, unsigned flags) {
  DWORD style = WS_TABSTOP | ((flags & ControlDefaultButton) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
  return Add(window, Kind::Button, L"BUTTON", text, style, 0, x, y, w, h, flags);
}

ControlHandle CreateCheckBox(WindowHandle window, int x, int y, int w, int h, const std::string& text,
                             unsigned flags) {
  DWORD style = WS_TABSTOP | BS_AUTOCHECKBOX | ((flags & ControlAlignRight) ? BS_RIGHT : 0);
  return Add(window, Kind::CheckBox, L"BUTTON", text, style, 0, x, y, w, h, flags);
}

ControlHandle CreateLabel(WindowHandle window, int x, int y, int w, int h, const std::string& text, unsigned flags) {
  DWORD style = (flags & ControlAlignRight) ? SS_RIGHT : SS_LEFT;
  return Add(window, Kind::Label, L"STATIC", text, style, 0, x, y, w, h, flags);
}

ControlHandle CreateLink(WindowHandle window, int x, int y, int w, int h, const std::string& text, uint32_t rgb) {
  ControlHandle handle = Add(window, Kind::Link, L"STATIC", text, SS_LEFT | SS_NOTIFY, 0, x, y, w, h);
  // 0xRRGGBB is turned round into the system's order with red lowest: 0x3366CC is stored as
  // 0x00CC6633.
  if (ControlRecord* record = Record(handle))
    record->linkColor = RGB((rgb >> 16) & 255u, (rgb >> 8) & 255u, rgb & 255u);
  return handle;
}

ControlHandle CreatePicture(WindowHandle window, int x, int y, int w, int h, const Image& image) {
  ControlHandle handle = Add(window, Kind::Picture, L"STATIC", "", SS_BITMAP | SS_NOTIFY, 0, x, y, w, h);
  ControlRecord* record = Record(handle);
  if (!record) return handle;
  record->source = BitmapOf(image);
  LayOutControlsAgain(window);  // shows it at the control's size
  return handle;
}

ControlHandle CreateDropDownList(WindowHandle window, int x, int y, int w, int h) {
  return Add(window, Kind::List, L"COMBOBOX", "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, x, y, w,
             h + DroppedListHeight);
}

ControlHandle CreateTextField(WindowHandle window, int x, int y, int w, int h) {
  return Add(window, Kind::Field, L"EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, x, y, w, h);
}

ControlHandle CreateTextBox(WindowHandle window, int x, int y, int w, int h) {
  return Add(window, Kind::TextBox, L"EDIT", "", WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
             WS_EX_CLIENTEDGE, x, y, w, h);
}

void AddListItem(ControlHandle list, const std::string& text) {
  ControlRecord* record = Record(list);
  if (record && record->kind == Kind::List)
    SendMessageW(record->hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(text).c_str()));
}

// A check box gives 1 or 0, a list the index of its selected item or -1 for none, other kinds and
// unknown handles 0.
int GetControlState(ControlHandle control) {
  ControlRecord* record = Record(control);
  if (!record) return 0;
  if (record->kind == Kind::CheckBox) return SendMessageW(record->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  if (record->kind == Kind::List) return int(SendMessageW(record->hwnd, CB_GETCURSEL, 0, 0));
  return 0;
}

void SetControlState(ControlHandle control, int state) {
  ControlRecord* record = Record(control);
  if (!record) return;
  // Notifications caused by the messages below arrive before SendMessageW returns, so holding the
  // flag across them is enough for ControlCommand to ignore them. It must be cleared on every way
  // out.
  programChange = true;
  if (record->kind == Kind::CheckBox) SendMessageW(record->hwnd, BM_SETCHECK, state ? BST_CHECKED : BST_UNCHECKED, 0);
  if (record->kind == Kind::List) {
    LRESULT count = SendMessageW(record->hwnd, CB_GETCOUNT, 0, 0);
    // An index outside the list clears the selection: with 3 items, 0 to 2 select and 3 or -1 show
    // nothing.
    SendMessageW(record->hwnd, CB_SETCURSEL, state >= 0 && state < count ? WPARAM(state) : WPARAM(-1), 0);
  }
  programChange = false;
}

std::string GetControlText(ControlHandle control) {
  ControlRecord* record = Record(control);
  if (!record || record->kind == Kind::Picture) return "";
  if (record->kind == Kind::List) {
    int index = int(SendMessageW(record->hwnd, CB_GETCURSEL, 0, 0));
    return index < 0 ? "" : ListItemText(record->hwnd, index);
  }
  return WindowText(record->hwnd);
}

void SetControlText(ControlHandle control, const std::string& text) {
  ControlRecord* record = Record(control);
  if (!record || record->kind == Kind::Picture) return;
  programChange = true;
  if (record->kind == Kind::List) {  // shows the item of that text, or none
    LRESULT index = SendMessageW(record->hwnd, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(Wide(text).c_str()));
    bool same = index != CB_ERR && ListItemText(record->hwnd, int(index)) == text;
    SendMessageW(record->hwnd, CB_SETCURSEL, same ? WPARAM(index) : WPARAM(-1), 0);
  } else if (record->kind == Kind::TextBox) {
    SetWindowTextW(record->hwnd, EditText(text).c_str());
  } else {
    SetWindowTextW(record->hwnd, Wide(text).c_str());
    if (HoldsText(record->kind)) LayOutControlsAgain(record->window);  // the new text may need more room
  }
  programChange = false;
}

void SetDefaultButton(ControlHandle button) {
  ControlRecord* record = Record(button);
  if (!record || record->kind != Kind::Button) return;
  SendMessageW(record->hwnd, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  // The identifier sent is the handle itself, which Add gave the child window as its identifier.
  SendMessageW(GetParent(record->hwnd), DM_SETDEFID, WPARAM(button), 0);
}

}  // namespace platform

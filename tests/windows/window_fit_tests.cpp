// The program's own windows hold their texts at the screen's dots per inch and in the
// user's language: each window is opened under Wine by its real entry, with the real
// window layer, and once it is up every control is looked at with the system's own
// calls: its text measured with the font the control draws with, against the
// control's size; every control inside the client area and none over another; the
// logo drawn at the window's scale. run_at_scales.sh runs this program at several dots
// per inch and languages (QUORIN_EXPECTED_DPI, QUORIN_EXPECTED_LOCALE say which).
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/wide.h"
#include "platform/window.h"
#include "shell/runtime_check.h"
#include "shell/shell_state.h"
#include "shell/switches.h"
#include "ui/settings_window.h"

namespace {

struct Control {
  std::wstring className;
  std::wstring text;
  std::vector<std::wstring> items;  // a drop-down list's
  LONG style = 0;
  RECT rect{};       // in the window's client area
  SIZE textSize{};   // the text on one line, in the control's font
  int brokenHeight = 0;  // the text broken into lines of the control's width
  int lineHeight = 0;
  int widestItem = 0;
  SIZE picture{};    // a picture's bitmap
};

struct Seen {
  bool opened = false;
  int dpi = 0;
  RECT client{};
  RECT frame{};  // on the screen
  SIZE screen{};
  std::vector<Control> controls;
};

Seen seen;

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

std::wstring TextOf(HWND hwnd) {
  std::wstring text(size_t(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(hwnd, text.data(), int(text.size()))));
  return text;
}

SIZE Extent(HDC dc, const std::wstring& text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
  return size;
}

BOOL CALLBACK MeasureControl(HWND hwnd, LPARAM topLevel) {
  Control c;
  c.className = ClassOf(hwnd);
  c.text = TextOf(hwnd);
  c.style = GetWindowLongW(hwnd, GWL_STYLE);
  GetWindowRect(hwnd, &c.rect);
  MapWindowPoints(nullptr, reinterpret_cast<HWND>(topLevel), reinterpret_cast<POINT*>(&c.rect), 2);
  HDC dc = GetDC(hwnd);
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  c.lineHeight = metrics.tmHeight;
  c.textSize = Extent(dc, c.text);
  RECT client{};
  GetClientRect(hwnd, &client);
  RECT broken{0, 0, client.right, 0};
  DrawTextW(dc, c.text.c_str(), int(c.text.size()), &broken, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  c.brokenHeight = broken.bottom;
  if (_wcsicmp(c.className.c_str(), L"ComboBox") == 0) {
    int count = int(SendMessageW(hwnd, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      std::wstring item(size_t(SendMessageW(hwnd, CB_GETLBTEXTLEN, WPARAM(i), 0)) + 1, L'\0');
      item.resize(size_t(SendMessageW(hwnd, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(item.data()))));
      c.items.push_back(item);
      // A separator line is a row of underscores, wider than any list on purpose.
      if (item.find_first_not_of(L'_') != std::wstring::npos) c.widestItem = std::max(c.widestItem, int(Extent(dc, item).cx));
    }
  }
  SelectObject(dc, previous);
  ReleaseDC(hwnd, dc);
  if ((c.style & SS_TYPEMASK) == SS_BITMAP && _wcsicmp(c.className.c_str(), L"Static") == 0) {
    BITMAP shape{};
    HGDIOBJ image = reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, STM_GETIMAGE, IMAGE_BITMAP, 0));
    if (image && GetObjectW(image, sizeof shape, &shape)) c.picture = {shape.bmWidth, shape.bmHeight};
  }
  seen.controls.push_back(c);
  return TRUE;
}

BOOL CALLBACK FindShown(HWND hwnd, LPARAM found) {
  if (!IsWindowVisible(hwnd) || ClassOf(hwnd) != L"QuorinWindow") return TRUE;
  *reinterpret_cast<HWND*>(found) = hwnd;
  return FALSE;
}

// Runs inside the window's own event loop: looks at the window, then closes it.
void CALLBACK LookAtWindow(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  HWND window = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindShown, reinterpret_cast<LPARAM>(&window));
  if (!window) return;
  seen.opened = true;
  HDC screen = GetDC(nullptr);
  seen.dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  GetClientRect(window, &seen.client);
  GetWindowRect(window, &seen.frame);
  seen.screen = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  EnumChildWindows(window, MeasureControl, reinterpret_cast<LPARAM>(window));
  PostMessageW(window, WM_CLOSE, 0, 0);
}

Seen Open(const std::function<void()>& entry) {
  seen = Seen{};
  SetTimer(nullptr, 0, 100, LookAtWindow);
  entry();
  if (ui::SettingsWindow) {  // closed by the main loop in the program
    platform::CloseWindow(ui::SettingsWindow);
    ui::SettingsWindow = 0;
  }
  return seen;
}

bool IsClass(const Control& c, const wchar_t* name) { return _wcsicmp(c.className.c_str(), name) == 0; }
bool IsCheckBox(const Control& c) {
  LONG kind = c.style & BS_TYPEMASK;
  return IsClass(c, L"Button") && (kind == BS_AUTOCHECKBOX || kind == BS_CHECKBOX);
}
bool IsPicture(const Control& c) { return IsClass(c, L"Static") && (c.style & SS_TYPEMASK) == SS_BITMAP; }
int Scaled(int size, int dpi) { return MulDiv(size, dpi, 96); }
std::string Named(const Control& c) { return platform::Narrow(c.className + L" \"" + c.text + L"\""); }

// What every control of a window must hold.
void ExpectFits(const Seen& window) {
  ASSERT_TRUE(window.opened) << "the window did not come up";
  int dpi = window.dpi;
  // Each of these windows opens in the middle of the screen, and stays there when its
  // texts make it grow.
  EXPECT_NEAR(window.frame.left + window.frame.right, window.screen.cx, 2) << "the window is not centred across";
  EXPECT_NEAR(window.frame.top + window.frame.bottom, window.screen.cy, 2) << "the window is not centred down";
  for (const Control& c : window.controls) {
    int width = c.rect.right - c.rect.left, height = c.rect.bottom - c.rect.top;
    if (IsClass(c, L"Static") && !IsPicture(c) && !c.text.empty()) {
      if (height >= 2 * c.lineHeight)
        EXPECT_LE(c.brokenHeight, height) << Named(c) << " is cut off below";
      else
        EXPECT_LE(c.textSize.cx, width) << Named(c) << " is wider than its control";
      EXPECT_LE(c.lineHeight, height) << Named(c) << " is taller than its control";
    }
    if (IsCheckBox(c))  // the box, a gap, then the text
      EXPECT_LE(Scaled(13 + 4, dpi) + c.textSize.cx, width) << Named(c) << " is wider than its control";
    else if (IsClass(c, L"Button"))
      EXPECT_LE(c.textSize.cx + Scaled(8, dpi), width) << Named(c) << " is wider than its button";
    if (IsClass(c, L"ComboBox"))
      EXPECT_LE(c.widestItem + GetSystemMetrics(SM_CXVSCROLL), width) << "an item of the list is wider than it";
    if (IsPicture(c)) {  // drawn at the window's scale
      EXPECT_NEAR(c.picture.cx, Scaled(480, dpi), 1) << "the logo's width";
      EXPECT_NEAR(c.picture.cy, Scaled(267, dpi), 1) << "the logo's height";
    } else {
      EXPECT_GE(c.rect.left, 0) << Named(c) << " starts left of the window";
    }
    EXPECT_LE(c.rect.right, window.client.right) << Named(c) << " passes the window's right edge";
    EXPECT_LE(c.rect.bottom, window.client.bottom) << Named(c) << " passes the window's bottom";
  }
  for (size_t i = 0; i < window.controls.size(); ++i)
    for (size_t j = i + 1; j < window.controls.size(); ++j) {
      RECT both{};
      EXPECT_FALSE(IntersectRect(&both, &window.controls[i].rect, &window.controls[j].rect))
          << Named(window.controls[i]) << " lies over " << Named(window.controls[j]);
    }
}

struct Case {
  const char* name;
  std::function<void()> entry;
};

const Case Cases[] = {
    {"switch_window", [] { shell::ShowSwitchWindow(); }},
    {"settings_window", [] { ui::OpenSettingsWindow(); }},
    {"runtime_prompt", [] { shell::ShowRuntimePrompt(); }},
    {"runtime_prompt_with_its_reason",
     [] {
       shell::ShowRuntimePrompt(
           "Why: 0x80070002 (The system cannot find the file specified. The engine's loader was not found beside "
           "the program.)");
     }},
};

class WindowFit : public testing::TestWithParam<Case> {};

TEST_P(WindowFit, EveryTextFitsItsControl) { ExpectFits(Open(GetParam().entry)); }

INSTANTIATE_TEST_SUITE_P(Windows, WindowFit, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The run is at the dots per inch and in the language the caller set up.
TEST(WindowFitRun, RunsAtTheAskedScaleAndLanguage) {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  if (const char* expected = std::getenv("QUORIN_EXPECTED_DPI")) EXPECT_EQ(dpi, std::atoi(expected));
  wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
  GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH);
  if (const char* expected = std::getenv("QUORIN_EXPECTED_LOCALE")) EXPECT_EQ(platform::Narrow(locale), expected);
}

class WindowFitEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    shell::ShellState.ApplicationTitle = "quorin";
    shell::ShellState.DeveloperMode = true;  // every switch listed, the addresses among them
    int argc = 0;
    char** argv = nullptr;
    ASSERT_TRUE(platform::StartWindowing(&argc, &argv));
  }
};

const auto* const environment = testing::AddGlobalTestEnvironment(new WindowFitEnvironment);

}  // namespace

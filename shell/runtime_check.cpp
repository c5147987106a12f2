// The web view runtime check at start and the prompt that offers the runtime.
#include "shell/runtime_check.h"

#include <cstdint>

#include "base/messages.h"
#include "base/quit.h"
#include "build_config.h"
#include "devlog/devlog.h"
#include "platform/desktop.h"
#include "platform/webview.h"
#include "platform/window.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "shell/shell_state.h"
#include "shell/startup.h"

namespace shell {

namespace {
// The id under which the runtime's updater registers it.
constexpr const char* RuntimeClientId = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// One registry place where the runtime may be registered. PlaceCounts appends the client id
// straight to keyPath, so each path must end in a backslash.
struct RuntimePlace {
  uint32_t root;
  const char* keyPath;
  int view;  // 0: 32-bit view, 1: 64-bit view
};

constexpr RuntimePlace RuntimePlaces[] = {
    {settings::HKEY_LOCAL_MACHINE_ID, "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\", 0},
    {settings::HKEY_LOCAL_MACHINE_ID, "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\", 1},
    {settings::HKEY_CURRENT_USER_ID, "Software\\Microsoft\\EdgeUpdate\\Clients\\", 0},
};

// Asks RuntimePlaceCounts with an empty name first, so "name" is read from the registry only when
// "pv" does not settle the matter.
bool PlaceCounts(const RuntimePlace& place) {
  std::string key = std::string(place.keyPath) + RuntimeClientId;
  std::string pv = settings::RegistryRead(place.root, key, "pv", place.view).text;
  if (RuntimePlaceCounts(pv, "")) return true;
  return RuntimePlaceCounts(pv, settings::RegistryRead(place.root, key, "name", place.view).text);
}

constexpr uint32_t LinkColor = 0x0080FF;  // RGB(0, 128, 255)

// The prompt's own texts below its controls, with the room they take.
constexpr const char* RuntimeSentence =
    "Quorin shows its pages with the Microsoft Edge WebView2 Runtime; where it is missing or cannot start, "
    "the blue link above opens its download page in your browser.";
constexpr int PromptWidth = 475, PromptHeight = 365;
constexpr int SentenceHeight = 50, ReasonHeight = 50;
}  // namespace

bool RuntimePlaceCounts(const std::string& pv, const std::string& name) {
  if (!pv.empty() && pv != "0.0.0.0") return true;
  return !name.empty();
}

bool RuntimeRegistered() {
  // The first place that counts ends the search, so later ones are not read.
  for (const RuntimePlace& place : RuntimePlaces)
    if (PlaceCounts(place)) return true;
  return false;
}

// A link in the prompt asks to quit, so RunShell tests for a quit right after this call. Closing
// the prompt without a link lets the start go on.
void CheckWebViewRuntime() {
  // Where no registration is kept (Linux), the platform knows its own web engine.
  if (RuntimeRegistered() || platform::WebEngineInstalled()) return;
  ShowRuntimePrompt();
}

namespace {
void OpenAndEnd(const std::string& address) {
  platform::OpenAddress(address);  // the program ends whether or not the browser came up
  // This only records the request; the prompt's loop sees it at its next test and ends.
  base::RequestQuit(0);
}
}  // namespace

void HelpAfterWebViewFailure() {
  platform::WebViewFailure failure = platform::LastWebViewFailure();
  // The fallback keeps the reason from being empty, so the prompt opened below always has its
  // reason label.
  std::string reason = failure.text.empty() ? "The web view could not be made, and the engine gave no reason."
                                            : failure.text;
  devlog::WriteDeveloperLog("WebView2 not run: " + reason);
  ShowRuntimePrompt("Why: " + reason);
}

void ShowRuntimePrompt(const std::string& reason) {
  // Without a reason the window is 365 + 50 = 415 high, with one 465. The sentence starts at 365
  // and the reason below it at 415.
  int height = PromptHeight + SentenceHeight + (reason.empty() ? 0 : ReasonHeight);
  platform::WindowHandle prompt = platform::OpenWindow(0, 0, PromptWidth, height, base::RuntimePromptTitle,
                                                       platform::WindowTool | platform::WindowCentered);
  if (!prompt) return;  // no display
  platform::SetWindowTopmost(prompt, true);
  if (ShellState.LogoImage.rgb.empty()) DecodeLogoImage();  // decoded only when a prompt shows it
  // Starting at -5, the 480 wide picture ends at 475, exactly the prompt's width.
  platform::ControlHandle picture = platform::CreatePicture(prompt, -5, 0, 480, 267, ShellState.LogoImage);
  platform::ControlHandle mainLink = platform::CreateLink(prompt, 60, 275, 415, 25, QUORIN_RUNTIME_DOWNLOAD_ADDRESS, LinkColor);
  platform::ControlHandle close = platform::CreateButton(prompt, 285, 305, 180, 30, base::CloseButton);
  platform::ControlHandle silence =
      platform::CreateCheckBox(prompt, 285, 340, 180, 20, base::RuntimePromptSilenceBox, platform::ControlAlignRight);
  platform::ControlHandle persianLink = platform::CreateLink(prompt, 5, 335, 100, 25, base::PersianHelpLink, LinkColor);
  platform::CreateLabel(prompt, 10, PromptHeight, PromptWidth - 20, SentenceHeight, RuntimeSentence);
  if (!reason.empty())
    platform::CreateLabel(prompt, 10, PromptHeight + SentenceHeight, PromptWidth - 20, ReasonHeight, reason);
  // The quit request is tested before each wait, so one made by a link below or by OnInterrupt
  // ends the prompt too.
  while (!base::QuitRequested()) {
    platform::EventKind event = platform::WaitForEvent(20);
    // A Close event for another window does not end the prompt.
    if (event == platform::EventKind::Close && platform::CurrentEventWindow() == prompt) break;
    if (event != platform::EventKind::Control) continue;
    platform::ControlHandle control = platform::CurrentEventControl();
    if (control == picture || control == mainLink) OpenAndEnd(QUORIN_RUNTIME_DOWNLOAD_ADDRESS);
    if (control == persianLink) OpenAndEnd(QUORIN_PERSIAN_HELP_ADDRESS);
    // Leaves without asking to quit; what follows is up to the caller.
    if (control == close) break;
    // Stored at each click, not when the prompt closes. With "1" RunShell skips
    // CheckWebViewRuntime at later starts; clearing the box stores "0" and brings the check back.
    if (control == silence) settings::WriteSetting("CheckingWebView2", platform::GetControlState(silence) == 1 ? "1" : "0");
  }
  // Closing the window, the button and a quit request all end here, so the prompt does not outlive
  // the call.
  platform::CloseWindow(prompt);
}

}  // namespace shell

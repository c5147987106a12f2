#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/quit.h"
#include "build_config.h"
#include "platform/fake/fake_platform.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "shell/runtime_check.h"
#include "shell/shell_state.h"
#include "platform/regstore.h"
#include "tests/settings_fixture.h"
#include "tests/window_test_helpers.h"

namespace {
// Handles of the prompt in creation order.
constexpr WindowHandle Prompt = 1;
constexpr ControlHandle Picture = 2, MainLink = 3, CloseButton = 4, SilenceBox = 5, PersianLink = 6;

class RuntimeCheck : public FreshHives {
 protected:
  void SetUp() override {
    FreshHives::SetUp();
    FakeReset();
  }
};
}  // namespace

TEST(RuntimeRule, OnePlace) {
  struct Case {
    std::string pv, name;
    bool counts;
  } cases[] = {
      {"120.0.2210.91", "", true},
      {"0.0.0.0", "Microsoft Edge WebView2 Runtime", true},
      {"0.0.0.0", "", false},
      {"", "Microsoft Edge WebView2 Runtime", true},
      {"", "", false},
      {" 0.0.0.0", "", true},  // only the exact text "0.0.0.0" stands for no version
  };
  for (const Case& c : cases) EXPECT_EQ(RuntimePlaceCounts(c.pv, c.name), c.counts) << c.pv << "|" << c.name;
}

TEST_F(RuntimeCheck, PromptLayout) {
  Fake().events.push_back(Event(EventClose, Prompt));
  ShowRuntimePrompt();
  const FakeWindow& window = Fake().windows[Prompt];
  ExpectTopmostToolWindow(window, "🌍 Checking Edge WebView Runtime", 475, 365);
  EXPECT_FALSE(window.open);  // the close box closed it

  struct Expected {
    ControlHandle handle;
    std::string kind;
    int x, y, width, height;
    std::string text;
  } expected[] = {
      {Picture, "picture", -5, 0, 480, 267, ""},
      {MainLink, "link", 60, 275, 415, 25, QUORIN_RUNTIME_DOWNLOAD_ADDRESS},
      {CloseButton, "button", 285, 305, 180, 30, "Close"},
      {SilenceBox, "checkbox", 285, 340, 180, 20, "Dont show this window again."},
      {PersianLink, "link", 5, 335, 100, 25, "فارسی لطفا"},
  };
  ASSERT_EQ(Fake().controls.size(), std::size(expected));
  for (const Expected& e : expected) {
    const FakeControl& c = Fake().controls[e.handle];
    EXPECT_EQ(std::tie(c.window, c.kind, c.x, c.y, c.w, c.h, c.text),
              std::tie(Prompt, e.kind, e.x, e.y, e.width, e.height, e.text))
        << e.handle;
  }
  EXPECT_EQ(Fake().controls[MainLink].rgb, 0x0080FFu);
  EXPECT_EQ(Fake().controls[PersianLink].rgb, 0x0080FFu);
  EXPECT_EQ(Fake().controls[SilenceBox].flags & ControlAlignRight, unsigned(ControlAlignRight));
  EXPECT_EQ(Fake().controls[SilenceBox].state, 0);
}

TEST_F(RuntimeCheck, CloseButtonEndsThePromptOnly) {
  Fake().events = {Event(EventClose, 99), Event(EventSize, Prompt), Event(EventControl, Prompt, CloseButton)};
  ShowRuntimePrompt();
  EXPECT_TRUE(Fake().events.empty());
  EXPECT_FALSE(Fake().windows[Prompt].open);
  EXPECT_TRUE(Fake().openedAddresses.empty());
}

TEST_F(RuntimeCheck, EveryClickOfTheBoxWritesItsState) {
  std::string afterTick, afterUntick;
  auto click = [](int state) {
    return Event(EventControl, Prompt, SilenceBox, [=] { SetControlState(SilenceBox, state); });
  };
  Fake().events = {
      click(1), Event(EventNone, 0, 0, [&] { afterTick = ReadSetting("CheckingWebView2"); }),
      click(0), Event(EventNone, 0, 0, [&] { afterUntick = ReadSetting("CheckingWebView2"); }),
      click(1), Event(EventControl, Prompt, CloseButton),
  };
  ShowRuntimePrompt();
  EXPECT_EQ(afterTick, "1");
  EXPECT_EQ(afterUntick, "0");
  EXPECT_EQ(ReadSetting("CheckingWebView2"), "1");
}

TEST_F(RuntimeCheck, LinksOpenTheirAddressAndEndTheProgram) {
  struct Case {
    ControlHandle control;
    std::string address;
  } cases[] = {
      {Picture, QUORIN_RUNTIME_DOWNLOAD_ADDRESS},
      {MainLink, QUORIN_RUNTIME_DOWNLOAD_ADDRESS},
      {PersianLink, QUORIN_PERSIAN_HELP_ADDRESS},
  };
  for (const Case& c : cases) {
    for (bool browserStarts : {true, false}) {
      FakeReset();
      Fake().openAddressWorks = browserStarts;
      // The close button after the link is never reached: the prompt ends at the link.
      Fake().events = {Event(EventControl, Prompt, c.control), Event(EventControl, Prompt, CloseButton)};
      ShowRuntimePrompt();
      EXPECT_EQ(TakeQuitRequest(), 0) << c.control;
      EXPECT_EQ(Fake().openedAddresses, std::vector<std::string>{c.address}) << c.control;
      EXPECT_EQ(Fake().events.size(), 1u) << c.control;
      EXPECT_TRUE(Fake().messageBoxes.empty()) << c.control;
    }
  }
}


namespace {
// Separates a missing key from a key without values. An empty string cannot express a value that
// exists but is empty.
struct Registration {
  bool present = false;  // the key exists
  std::string pv, name;  // "" leaves the value out
};

// Writes one place of the runtime's registration as the updater would.
void Register(uint32_t root, const std::string& keyPath, const Registration& r) {
  if (!r.present) return;
  std::string key = keyPath + "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  RegStoreAllowMachineWrites(true);
  RegistryCreateKey(root, key, 0, nullptr);
  if (!r.pv.empty()) RegistryWriteValue(root, key, "pv", r.pv, REG_SZ_TYPE, 0, nullptr);
  if (!r.name.empty()) RegistryWriteValue(root, key, "name", r.name, REG_SZ_TYPE, 0, nullptr);
  RegStoreAllowMachineWrites(false);
}
}  // namespace

TEST_F(RuntimeCheck, RegistrationOverTheThreePlaces) {
  const Registration none;
  const Registration empty{true, "", ""};
  struct Case {
    const char* what;
    Registration machine32, machine64, user;
    bool registered;
  } cases[] = {
      {"missing everywhere", none, none, none, false},
      {"keys without values", empty, empty, empty, false},
      {"no version but a name", {true, "0.0.0.0", "WebView2 Runtime"}, none, none, true},
      {"no version, no name", {true, "0.0.0.0", ""}, {true, "0.0.0.0", ""}, {true, "0.0.0.0", ""}, false},
      {"machine 64-bit place", none, {true, "120.0.2210.91", ""}, none, true},
      {"only the per-user place", {true, "0.0.0.0", ""}, none, {true, "120.0.2210.91", ""}, true},
      {"per-user name only", none, none, {true, "", "WebView2 Runtime"}, true},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Register(HKEY_LOCAL_MACHINE_ID, "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\", c.machine32);
    Register(HKEY_LOCAL_MACHINE_ID, "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\", c.machine64);
    Register(HKEY_CURRENT_USER_ID, "Software\\Microsoft\\EdgeUpdate\\Clients\\", c.user);
    EXPECT_EQ(RuntimeRegistered(), c.registered) << c.what;

    // At start the prompt comes only when neither the registry nor the platform
    // finds an engine.
    for (bool engineInstalled : {true, false}) {
      FakeReset();
      Fake().webEngineInstalled = engineInstalled;
      Fake().events = {Event(EventClose, Prompt)};
      CheckWebViewRuntime();
      bool prompted = !Fake().windows.empty();
      EXPECT_EQ(prompted, !c.registered && !engineInstalled) << c.what << " engine " << engineInstalled;
    }
  }
}

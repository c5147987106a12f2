#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/quit.h"
#include "build_config.h"
#include "platform/fake/fake_platform.h"
#include "settings/registry.h"
#include "tools/registry_records.h"
#include "settings/settings.h"
#include "shell/runtime_check.h"
#include "shell/shell_state.h"
#include "platform/regstore.h"
#include "platform/webview.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/window_test_helpers.h"

namespace {
// Handles of the prompt in creation order.
constexpr platform::WindowHandle Prompt = 1;
constexpr platform::ControlHandle Picture = 2, MainLink = 3, CloseButton = 4, SilenceBox = 5, PersianLink = 6,
                                  Sentence = 7, Reason = 8;

class RuntimeCheck : public FreshHives {
 protected:
  void SetUp() override {
    FreshHives::SetUp();
    platform::FakeReset();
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
  for (const Case& c : cases) EXPECT_EQ(shell::RuntimePlaceCounts(c.pv, c.name), c.counts) << c.pv << "|" << c.name;
}

TEST_F(RuntimeCheck, PromptLayout) {
  platform::Fake().events.push_back(Event(platform::EventKind::Close, Prompt));
  shell::ShowRuntimePrompt();
  const platform::FakeWindow& window = platform::Fake().windows[Prompt];
  ExpectTopmostToolWindow(window, "🌍 Checking Edge WebView Runtime", 475, 415);
  EXPECT_FALSE(window.open);  // the close box closed it

  struct Expected {
    platform::ControlHandle handle;
    std::string kind;
    int x, y, width, height;
    std::string text;
  } expected[] = {
      {Picture, "picture", -5, 0, 480, 267, ""},
      {MainLink, "link", 60, 275, 415, 25, QUORIN_RUNTIME_DOWNLOAD_ADDRESS},
      {CloseButton, "button", 285, 305, 180, 30, "Close"},
      {SilenceBox, "checkbox", 285, 340, 180, 20, "Dont show this window again."},
      {PersianLink, "link", 5, 335, 100, 25, "فارسی لطفا"},
      {Sentence, "label", 10, 365, 455, 50,
       "Quorin shows its pages with the Microsoft Edge WebView2 Runtime; where it is missing or cannot start, "
       "the blue link above opens its download page in your browser."},
  };
  ASSERT_EQ(platform::Fake().controls.size(), std::size(expected));
  for (const Expected& e : expected) {
    const platform::FakeControl& c = platform::Fake().controls[e.handle];
    EXPECT_EQ(std::tie(c.window, c.kind, c.x, c.y, c.w, c.h, c.text),
              std::tie(Prompt, e.kind, e.x, e.y, e.width, e.height, e.text))
        << e.handle;
  }
  EXPECT_EQ(platform::Fake().controls[MainLink].rgb, 0x0080FFu);
  EXPECT_EQ(platform::Fake().controls[PersianLink].rgb, 0x0080FFu);
  EXPECT_EQ(platform::Fake().controls[SilenceBox].flags & platform::ControlAlignRight, unsigned(platform::ControlAlignRight));
  EXPECT_EQ(platform::Fake().controls[SilenceBox].state, 0);
}

// After the web view could not be made, the prompt comes whatever "CheckingWebView2"
// says, with the engine's reason under the sentence.
TEST_F(RuntimeCheck, HelpAfterAFailedWebViewShowsTheReason) {
  struct Case {
    uint32_t code;
    std::string text, shown;
  } cases[] = {
      {0x8007007Eu, "WebView2Loader.dll could not be loaded from the program's folder: not found (0x8007007E)",
       "Why: WebView2Loader.dll could not be loaded from the program's folder: not found (0x8007007E)"},
      {0, "", "Why: The web view could not be made, and the engine gave no reason."},
  };
  for (const Case& c : cases) {
    platform::FakeReset();
    settings::WriteSetting("CheckingWebView2", "1");
    platform::NoteWebViewFailure(c.code, c.text);
    platform::Fake().events.push_back(Event(platform::EventKind::Close, Prompt));
    shell::HelpAfterWebViewFailure();
    const platform::FakeWindow& window = platform::Fake().windows[Prompt];
    ExpectTopmostToolWindow(window, "🌍 Checking Edge WebView Runtime", 475, 465);
    ASSERT_EQ(platform::Fake().controls.count(Reason), 1u) << c.text;
    const platform::FakeControl& reason = platform::Fake().controls[Reason];
    EXPECT_EQ(std::tie(reason.kind, reason.x, reason.y, reason.w, reason.h, reason.text),
              std::make_tuple(std::string("label"), 10, 415, 455, 50, c.shown));
    EXPECT_EQ(platform::Fake().controls[MainLink].text, QUORIN_RUNTIME_DOWNLOAD_ADDRESS);
    EXPECT_EQ(settings::ReadSetting("CheckingWebView2"), "1");  // the stored choice stays
  }
  platform::NoteWebViewFailure(0, "");
}

TEST_F(RuntimeCheck, CloseButtonEndsThePromptOnly) {
  platform::Fake().events = {Event(platform::EventKind::Close, 99), Event(platform::EventKind::Size, Prompt), Event(platform::EventKind::Control, Prompt, CloseButton)};
  shell::ShowRuntimePrompt();
  EXPECT_TRUE(platform::Fake().events.empty());
  EXPECT_FALSE(platform::Fake().windows[Prompt].open);
  EXPECT_TRUE(platform::Fake().openedAddresses.empty());
}

TEST_F(RuntimeCheck, EveryClickOfTheBoxWritesItsState) {
  std::string afterTick, afterUntick;
  auto click = [](int state) {
    return Event(platform::EventKind::Control, Prompt, SilenceBox, [=] { platform::SetControlState(SilenceBox, state); });
  };
  platform::Fake().events = {
      click(1), Event(platform::EventKind::None, 0, 0, [&] { afterTick = settings::ReadSetting("CheckingWebView2"); }),
      click(0), Event(platform::EventKind::None, 0, 0, [&] { afterUntick = settings::ReadSetting("CheckingWebView2"); }),
      click(1), Event(platform::EventKind::Control, Prompt, CloseButton),
  };
  shell::ShowRuntimePrompt();
  EXPECT_EQ(afterTick, "1");
  EXPECT_EQ(afterUntick, "0");
  EXPECT_EQ(settings::ReadSetting("CheckingWebView2"), "1");
}

TEST_F(RuntimeCheck, LinksOpenTheirAddressAndEndTheProgram) {
  struct Case {
    platform::ControlHandle control;
    std::string address;
  } cases[] = {
      {Picture, QUORIN_RUNTIME_DOWNLOAD_ADDRESS},
      {MainLink, QUORIN_RUNTIME_DOWNLOAD_ADDRESS},
      {PersianLink, QUORIN_PERSIAN_HELP_ADDRESS},
  };
  for (const Case& c : cases) {
    for (bool browserStarts : {true, false}) {
      platform::FakeReset();
      platform::Fake().openAddressWorks = browserStarts;
      // The close button after the link is never reached: the prompt ends at the link.
      platform::Fake().events = {Event(platform::EventKind::Control, Prompt, c.control), Event(platform::EventKind::Control, Prompt, CloseButton)};
      shell::ShowRuntimePrompt();
      EXPECT_EQ(base::TakeQuitRequest(), 0) << c.control;
      EXPECT_EQ(platform::Fake().openedAddresses, std::vector<std::string>{c.address}) << c.control;
      EXPECT_EQ(platform::Fake().events.size(), 1u) << c.control;
      EXPECT_TRUE(platform::Fake().messageBoxes.empty()) << c.control;
    }
  }
}


namespace {
struct Registration {
  bool present = false;  // the key exists
  std::string pv, name;  // "" leaves the value out
};

// Writes one place of the runtime's registration as the updater would.
void Register(uint32_t root, const std::string& keyPath, const Registration& r) {
  if (!r.present) return;
  std::string key = keyPath + "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  platform::RegStoreAllowMachineWrites(true);
  tools::RegistryCreateKey(root, key, 0, nullptr);
  if (!r.pv.empty()) tools::RegistryWriteValue(root, key, "pv", r.pv, settings::REG_SZ_TYPE, 0, nullptr);
  if (!r.name.empty()) tools::RegistryWriteValue(root, key, "name", r.name, settings::REG_SZ_TYPE, 0, nullptr);
  platform::RegStoreAllowMachineWrites(false);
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
    Register(settings::HKEY_LOCAL_MACHINE_ID, "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\", c.machine32);
    Register(settings::HKEY_LOCAL_MACHINE_ID, "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\", c.machine64);
    Register(settings::HKEY_CURRENT_USER_ID, "Software\\Microsoft\\EdgeUpdate\\Clients\\", c.user);
    EXPECT_EQ(shell::RuntimeRegistered(), c.registered) << c.what;

    // At start the prompt comes only when neither the registry nor the platform
    // finds an engine.
    for (bool engineInstalled : {true, false}) {
      platform::FakeReset();
      platform::Fake().webEngineInstalled = engineInstalled;
      platform::Fake().events = {Event(platform::EventKind::Close, Prompt)};
      shell::CheckWebViewRuntime();
      bool prompted = !platform::Fake().windows.empty();
      EXPECT_EQ(prompted, !c.registered && !engineInstalled) << c.what << " engine " << engineInstalled;
    }
  }
}

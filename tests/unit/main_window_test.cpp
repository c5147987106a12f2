// The main window on the fake window layer, with the real settings store in a
// private configuration folder.
#include "ui/main_window_internal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/quit.h"
#include "base/text.h"
#include "platform/fake/fake_platform.h"
#include "server/http_server.h"
#include "settings/settings.h"
#include "shell/shell_state.h"
#include "ui/settings_window.h"
#include "tests/support/test_env.h"

using namespace ui;

namespace {
// The start page's query carries this value unchanged, so tests compare it character for character
// at the end of "&token=".
constexpr const char* kToken = "0123456789ABCDEF0123456789ABCDEF";
constexpr const char* kStartUrl = "http://127.0.0.1:8123/index.html";

// Each test opens the real main window on the fake layer and then reads what the fake recorded.
// The window code keeps its handles in the globals MainWindow, MainWebView and SettingsWindow, so
// a test has to start with them at zero, and the helpers below use them as keys into the fake's
// maps.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configFolder = MakeTemporaryFolder("quorin-mw-");
    ASSERT_FALSE(configFolder.empty());
    // ASSERT leaves SetUp at once, so a test never goes on to read or write settings without the
    // fresh store in the private folder.
    ASSERT_TRUE(UseFreshSettingsStore(configFolder));
    platform::FakeReset();
    // The three handles are globals that outlive a test. The hook test, for one, relies on
    // SettingsWindow being 0 until the settings entry is picked.
    MainWindow = 0;
    MainWebView = 0;
    SettingsWindow = 0;
    preferences = MainWindowPreferences{};
    preferences.run.startAddress = kStartUrl;
    preferences.run.homeOrigin = "http://127.0.0.1:8123";
    preferences.run.sessionToken = kToken;
    // The space and the © make the encoding visible in the start address: they must arrive as
    // "%20" and "%C2%A9", the two UTF-8 bytes of the sign.
    preferences.versionText = "2.0.0.0 ©";
    preferences.programName = "quorin";
    preferences.title = "Quorin";
  }
  void TearDown() override { std::filesystem::remove_all(configFolder); }

  // The lookup uses at(), which throws for a handle the fake does not know, so a window that was
  // never opened fails the test where operator[] on a map would have made an empty entry.
  const platform::FakeWindow& Window() { return platform::Fake().windows.at(MainWindow); }
  const platform::FakeControl& View() { return platform::Fake().controls.at(MainWebView); }
  // The system menu's entries and those of its one submenu.
  const platform::FakeMenu& SystemMenu() { return platform::Fake().menus.at(platform::Fake().systemMenus.at(MainWindow)); }
  // The sizes hang one level down: the window's system menu is found by its handle, and the handle
  // of its first submenu leads to the list of presets.
  const platform::FakeMenu& SizeMenu() { return platform::Fake().menus.at(SystemMenu().submenus.at(0)); }

  std::string configFolder;
  MainWindowPreferences preferences;
};

// Full screen alone decides the style; the reading direction is only passed through. The four rows
// cover both flags in combination, so a change that lets one affect the other shows up.
TEST_F(MainWindowTest, OpensOverlappedCentredOrBorderlessPopup) {
  struct Case {
    bool fullScreen;
    bool rightToLeft;
    unsigned style;
  };
  for (const Case& c : std::vector<Case>{{false, false, platform::WindowOverlapped | platform::WindowCentered},
                                         {true, false, platform::WindowPopup},
                                         {false, true, platform::WindowOverlapped | platform::WindowCentered},
                                         {true, true, platform::WindowPopup}}) {
    SCOPED_TRACE(std::to_string(c.fullScreen) + "/" + std::to_string(c.rightToLeft));
    // Each row starts with an empty window layer, while the settings store stays as it is. No size
    // is stored in this test, so the window keeps the position 0, 0 even with the centred style.
    platform::FakeReset();
    preferences.fullScreen = c.fullScreen;
    preferences.rightToLeft = c.rightToLeft;
    ASSERT_EQ(OpenMainWindow(preferences), 1);
    const platform::FakeWindow& window = Window();
    EXPECT_EQ(window.style, c.style);
    EXPECT_EQ(window.x, 0);
    EXPECT_EQ(window.y, 0);
    EXPECT_EQ(window.red, 102);
    EXPECT_EQ(window.green, 126);
    EXPECT_EQ(window.blue, 234);
    EXPECT_EQ(window.rightToLeft, c.rightToLeft);
    EXPECT_FALSE(window.topmost);
    EXPECT_EQ(window.state, platform::WindowState::Maximized);
    EXPECT_EQ(platform::Fake().hook, &MainWindowHook);
    // The system-menu entries are there in full-screen mode too.
    EXPECT_EQ(SystemMenu().entries,
              (std::vector<std::string>{"-", "1000:Settings ...", "-", "sub:Set Window Size"}));
  }
}

// The suffix is added as it stands after the token, so it has to bring its own "&". The view takes
// the client size of a window without a stored size, 1027 by 768, and has the focus although it is
// still hidden.
TEST_F(MainWindowTest, CreatesTheWebViewHiddenAndNavigatesToTheStartPage) {
  preferences.startPageSuffix = "&logodelay=500";
  ASSERT_EQ(OpenMainWindow(preferences), 1);
  const platform::FakeControl& view = View();
  EXPECT_EQ(view.window, MainWindow);
  EXPECT_EQ(view.kind, "webview");
  EXPECT_EQ(view.x, 0);
  EXPECT_EQ(view.y, 0);
  EXPECT_EQ(view.w, 1027);
  EXPECT_EQ(view.h, 768);
  EXPECT_FALSE(view.visible);
  EXPECT_TRUE(view.focused);
  EXPECT_EQ(platform::Fake().navigations,
            std::vector<std::string>{std::string(kStartUrl) + "?ver=2.0.0.0%20%C2%A9&exe=quorin&token=" + kToken +
                                     "&logodelay=500"});
  EXPECT_EQ(platform::Fake().homeOrigin, "http://127.0.0.1:8123");
  EXPECT_TRUE(platform::Fake().messageBoxes.empty());
  EXPECT_EQ(platform::Fake().webViewProgramName, "quorin") << "the engine's data folder is the program's own";
  EXPECT_NE(platform::Fake().webViewLog, nullptr) << "the engine's failures reach the developer log";
}

// The handler is called directly, as the window layer would call it when the web process ends. The
// first call repeats the navigation and nothing else; the second adds no navigation but shows the
// box and requests the quit. The count of navigations staying at 2 is what shows that the retry
// happens once.
TEST_F(MainWindowTest, AnEndedWebProcessLoadsTheStartPageOnceThenTheErrorBoxEnds) {
  ASSERT_EQ(OpenMainWindow(preferences), 1);
  ASSERT_NE(platform::Fake().endedHandler, nullptr);
  platform::Fake().endedHandler(MainWebView);
  ASSERT_EQ(platform::Fake().navigations.size(), 2u);
  EXPECT_EQ(platform::Fake().navigations[1], platform::Fake().navigations[0]);  // the same token
  EXPECT_TRUE(platform::Fake().messageBoxes.empty());
  EXPECT_FALSE(base::QuitRequested());
  platform::Fake().endedHandler(MainWebView);
  EXPECT_EQ(base::TakeQuitRequest(), 0);
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(platform::Fake().messageBoxes[0].title, "Error");
  EXPECT_EQ(platform::Fake().messageBoxes[0].text, "WebView2 not run!");
  EXPECT_EQ(platform::Fake().navigations.size(), 2u);
}

// Where the engine starts with the navigation (WebKitGTK), the page is asked for
// before the window is shown; elsewhere (WebView2, whose view creation waits for the
// engine) the window is shown and arranged first. Shown, the window is arranged the
// same way, and ends the same either way.
TEST_F(MainWindowTest, StartsThePageBeforeShowingTheWindowWhereTheEngineStartsWithIt) {
  // The last field is the number of navigations already made at the moment the window was shown.
  // It can be 1 only where the engine starts with the navigation and a view exists; without a view
  // there is no navigation at all, so both failing rows expect 0.
  struct Case {
    bool engineStartsAtNavigation;
    bool webViewCreates;
    size_t navigationsWhenShown;
  };
  for (const Case& c : std::vector<Case>{{false, true, 0}, {true, true, 1}, {false, false, 0}, {true, false, 0}}) {
    SCOPED_TRACE(std::to_string(c.engineStartsAtNavigation) + "/" + std::to_string(c.webViewCreates));
    platform::FakeReset();
    platform::Fake().engineStartsAtNavigation = c.engineStartsAtNavigation;
    platform::Fake().webViewCreates = c.webViewCreates;
    // A stored size makes the arranging visible: 800 by 600 on the fake's 1920 wide screen puts
    // the window at x = (1920 - 800) / 2 = 560. The failing rows expect the same, so the window is
    // arranged even when no view can be made.
    settings::WriteSetting("WindowWidth", "800");
    settings::WriteSetting("WindowHeight", "600");
    EXPECT_EQ(OpenMainWindow(preferences), c.webViewCreates ? 1 : 0);
    const platform::FakeWindow& window = Window();
    EXPECT_TRUE(window.shown);
    EXPECT_EQ(window.navigationsWhenShown, c.navigationsWhenShown);
    EXPECT_FALSE(window.colouredWhenShown) << "shown first, then arranged";
    EXPECT_EQ(window.red, 102);
    EXPECT_EQ(window.state, platform::WindowState::Maximized);
    EXPECT_EQ(window.clientWidth, 800);
    EXPECT_EQ(window.x, (1920 - 800) / 2);
    EXPECT_EQ(platform::Fake().hook, &MainWindowHook);
    EXPECT_EQ(SystemMenu().entries.size(), 4u);
    EXPECT_EQ(platform::Fake().navigations.size(), c.webViewCreates ? 1u : 0u);
    EXPECT_EQ(platform::Fake().messageBoxes.size(), c.webViewCreates ? 0u : 1u) << "WebView2 not run!";
    // The checks that follow read the view, which the two failing rows do not have.
    if (!c.webViewCreates) continue;
    EXPECT_FALSE(View().visible) << "hidden until the page's \"load\"";
    EXPECT_TRUE(View().focused);
  }
}

TEST_F(MainWindowTest, OpensTheGivenStartPageWithItsOriginAsHome) {
  preferences.run.startAddress = "http://127.0.0.1:8123/supperadministrator.html";
  ASSERT_EQ(OpenMainWindow(preferences), 1);
  ASSERT_EQ(platform::Fake().navigations.size(), 1u);
  // rfind with position 0 can match only at the start, so comparing with 0 is a prefix test. The
  // rest of the query is checked in full elsewhere.
  EXPECT_EQ(platform::Fake().navigations[0].rfind("http://127.0.0.1:8123/supperadministrator.html?ver=", 0), 0u);
  EXPECT_EQ(platform::Fake().homeOrigin, "http://127.0.0.1:8123");
}

TEST(MainWindowOrigin, OriginOfAnAddress) {
  struct Case {
    const char* address;
    const char* origin;
  } cases[] = {
      {"http://127.0.0.1:8123/index.html", "http://127.0.0.1:8123"},
      {"http://127.0.0.1:8123", "http://127.0.0.1:8123"},
      {"", ""},
      {"127.0.0.1:8123/index.html", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(OriginOf(c.address), c.origin) << c.address;
}

// A view that cannot be made ends in the same box as a web process that ended twice, but here
// OpenMainWindow itself reports it by returning 0, and no page is asked for.
TEST_F(MainWindowTest, ReportsAWebViewThatCannotBeMade) {
  platform::Fake().webViewCreates = false;
  EXPECT_EQ(OpenMainWindow(preferences), 0);
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(platform::Fake().messageBoxes[0].title, "Error");
  EXPECT_EQ(platform::Fake().messageBoxes[0].text, "WebView2 not run!");
  EXPECT_TRUE(platform::Fake().navigations.empty());
}

// The setting is compared as text, without trimming: "1 " and " 1" are refused just like "true".
// The port is stored before the loop and has to survive each FakeReset, which clears the window
// layer and not the settings.
TEST_F(MainWindowTest, TitleShowsThePortOnlyWhenCanSetPortIsExactlyOne) {
  struct Case {
    const char* cansetport;
    const char* title;
  };
  settings::WriteSetting("port", "8080");
  for (const Case& c : std::vector<Case>{{"1", "Quorin port: 8080"},
                                         {"true", "Quorin"},
                                         {"1 ", "Quorin"},
                                         {" 1", "Quorin"},
                                         {"", "Quorin"}}) {
    SCOPED_TRACE(std::string("cansetport '") + c.cansetport + "'");
    platform::FakeReset();
    // The empty row stands for a setting that is absent, so it is deleted; this also removes the "
    // 1" that the row before it stored.
    if (*c.cansetport)
      settings::WriteSetting("cansetport", c.cansetport);
    else
      settings::DeleteSetting("cansetport");
    ASSERT_EQ(OpenMainWindow(preferences), 1);
    EXPECT_EQ(Window().title, c.title);
  }
}

// The range is 25 to 500 with both ends included, and the factor is the percentage divided by 100.
// Parsing takes the leading number and ignores the rest: " +80x" counts as 80 and gives 0.8. Text
// with no number at all counts as out of range.
TEST_F(MainWindowTest, StoredZoomInRangeIsAppliedOtherwiseReplacedByHundred) {
  struct Case {
    const char* stored;
    double factor;  // applied factor; 1.0 = left at the default
    const char* after;
  };
  for (const Case& c : std::vector<Case>{{"25", 0.25, "25"},
                                         {"500", 5.0, "500"},
                                         {"150", 1.5, "150"},
                                         {" +80x", 0.8, " +80x"},
                                         {"24", 1.0, "100"},
                                         {"501", 1.0, "100"},
                                         {"", 1.0, "100"},
                                         {"abc", 1.0, "100"}}) {
    SCOPED_TRACE(std::string("WindowZoom '") + c.stored + "'");
    platform::FakeReset();
    settings::WriteSetting("WindowZoom", c.stored);
    ASSERT_EQ(OpenMainWindow(preferences), 1);
    EXPECT_DOUBLE_EQ(platform::Fake().zoom, c.factor);
    // An accepted value is left as it was written, so " +80x" is not tidied up to "80". Only a
    // refused one is overwritten, with "100".
    EXPECT_EQ(settings::ReadSetting("WindowZoom"), c.after);
  }
}

// With no controller there is nothing to set the zoom on. The stored 150 must then stay, so that
// it is neither lost nor replaced by the default and can apply on a later start.
TEST_F(MainWindowTest, StoredZoomIsNotAppliedWithoutAController) {
  platform::Fake().hasController = false;
  settings::WriteSetting("WindowZoom", "150");
  ASSERT_EQ(OpenMainWindow(preferences), 1);
  EXPECT_DOUBLE_EQ(platform::Fake().zoom, 1.0);
  EXPECT_EQ(settings::ReadSetting("WindowZoom"), "150");
}

// The same text goes in as version and as program name, so one row checks both places. Encoding
// works on UTF-8 bytes, which is why "ی" gives "%DB%8C". A space becomes "%20" and a plus sign
// "%2B", so neither can be taken for the other when the query is decoded.
TEST_F(MainWindowTest, QueryEncodesVersionAndNameButNotTheToken) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  for (const Case& c : std::vector<Case>{{"2.0.0.0 ©", "2.0.0.0%20%C2%A9"},
                                         {"+", "%2B"},
                                         {" ", "%20"},
                                         {"!#$&'()*,-./:;=?@_~", "!#$&'()*,-./:;=?@_~"},
                                         {"AZaz09", "AZaz09"},
                                         {"%\"<>[]^`{|}\\", "%25%22%3C%3E%5B%5D%5E%60%7B%7C%7D%5C"},
                                         {"ی", "%DB%8C"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StartQuery(c.text, c.text, kToken), std::string("?ver=") + c.encoded + "&exe=" + c.encoded + "&token=" + kToken);
  }
}

// A preset is listed when both its width and its height fit, equality included. Its id is 2000
// plus its place in the full list, not in the shown one: at 1366 by 768 the 1280 × 1024 preset is
// too tall, so 2003 is missing and 1366 × 768 keeps 2004. On a screen too small for any preset the
// submenu is still there, but empty.
TEST_F(MainWindowTest, SizeMenuListsThePresetsThatFitTheScreen) {
  struct Case {
    platform::Size screen;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {{1366, 768}, {"2000:800 × 600", "2001:1024 × 768", "2002:1280 × 720", "2004:1366 × 768"}},
      {{1920, 1080},
       {"2000:800 × 600", "2001:1024 × 768", "2002:1280 × 720", "2003:1280 × 1024", "2004:1366 × 768",
        "2005:1440 × 900", "2006:1600 × 900", "2007:1680 × 1050", "2008:1920 × 1080"}},
      {{799, 599}, {}},
      {{800, 600}, {"2000:800 × 600"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.screen.width) + "x" + std::to_string(c.screen.height));
    platform::FakeReset();
    platform::Fake().screen = c.screen;
    // The window is opened directly and only the menu is built, so the entries depend on nothing
    // but the screen size set above.
    MainWindow = platform::OpenWindow(0, 0, 1027, 768, "", platform::WindowOverlapped);
    AddSystemMenuItems(platform::WindowSystemMenu(MainWindow));
    EXPECT_EQ(SystemMenu().entries,
              (std::vector<std::string>{"-", "1000:Settings ...", "-", "sub:Set Window Size"}));
    EXPECT_EQ(SizeMenu().entries, c.items);
  }
}

// Both sides must reach the minimum, so 799 by 600 and 800 by 599 are each refused as a whole.
// There is no upper limit: 5000 by 3000 is applied on a 1920 by 1080 screen, which puts the window
// at x = (1920 - 5000) / 2 = -1540. A leading "$" marks a hexadecimal number, and "$320" is 800.
TEST_F(MainWindowTest, SavedSizeIsAppliedFromEightHundredBySixHundred) {
  struct Case {
    const char* width;
    const char* height;
    bool applied;
    int clientWidth;  // the size restored to
    int clientHeight;
  };
  for (const Case& c : std::vector<Case>{{"799", "600", false, 1027, 768},
                                         {"800", "599", false, 1027, 768},
                                         {"", "", false, 1027, 768},
                                         {"abc", "768", false, 1027, 768},
                                         {"800", "600", true, 800, 600},
                                         {"$320", "600", true, 800, 600},
                                         {"5000", "3000", true, 5000, 3000}}) {
    SCOPED_TRACE(std::string(c.width) + "x" + c.height);
    platform::FakeReset();
    settings::WriteSetting("WindowWidth", c.width);
    settings::WriteSetting("WindowHeight", c.height);
    ASSERT_EQ(OpenMainWindow(preferences), 1);
    const platform::FakeWindow& window = Window();
    // Maximised on every start; the stored size is the one restored to.
    EXPECT_EQ(window.state, platform::WindowState::Maximized);
    int width = c.clientWidth;
    int height = c.clientHeight;
    EXPECT_EQ(window.clientWidth, width);
    EXPECT_EQ(window.clientHeight, height);
    if (c.applied) {
      EXPECT_EQ(window.x, (1920 - width) / 2);
      EXPECT_EQ(window.y, (1080 - height) / 2);
    }
    // A size below the minimum leaves the settings as they were.
    EXPECT_EQ(settings::ReadSetting("WindowWidth"), c.applied ? std::to_string(width) : c.width);
    EXPECT_EQ(settings::ReadSetting("WindowHeight"), c.applied ? std::to_string(height) : c.height);
  }
}

// The frame is added to the client size before centring: 990 + 10 = 1000 gives x = (1920 - 1000) /
// 2 = 460. Halves are rounded toward zero, also for a window larger than the screen: 1366 - 1375 =
// -9 gives -4, not -5.
TEST_F(MainWindowTest, CentresTheOuterFrameOnThePrimaryScreen) {
  struct Case {
    platform::Size screen;
    platform::Size client;
    int x, y;
  };
  platform::Fake().frameWidth = 10;
  platform::Fake().frameHeight = 40;
  for (const Case& c : std::vector<Case>{{{1920, 1080}, {990, 660}, 460, 190},
                                         {{1366, 768}, {1365, 700}, -4, 14},
                                         {{1920, 1080}, {1991, 1120}, -40, -40}}) {
    platform::Fake().screen = c.screen;
    platform::WindowHandle window = platform::OpenWindow(5, 5, c.client.width, c.client.height, "", platform::WindowOverlapped);
    CenterWindowOnScreen(window);
    EXPECT_EQ(platform::Fake().windows.at(window).x, c.x);
    EXPECT_EQ(platform::Fake().windows.at(window).y, c.y);
  }
}

TEST_F(MainWindowTest, HookHandlesSettingsAndSizePresetsOnly) {
  ASSERT_EQ(OpenMainWindow(preferences), 1);
  // The frame size is set after the window is open, so only the centring done by the hook later in
  // this test takes it into account.
  platform::Fake().frameWidth = 16;
  platform::Fake().frameHeight = 38;

  // Four calls that must change nothing: another message with a valid id, an id just below the
  // presets, the id just past the last preset, 2011, and a preset id with a bit set above the low
  // 32. The last one would pass as 2004 if the parameter were cut to 32 bits before the
  // comparison.
  MainWindowHook(MainWindow, platform::kSystemCommandMessage + 1, 1000, 0);
  MainWindowHook(MainWindow, platform::kSystemCommandMessage, 1999, 0);
  MainWindowHook(MainWindow, platform::kSystemCommandMessage, 2012, 0);
  MainWindowHook(MainWindow, platform::kSystemCommandMessage, (uintptr_t(1) << 32) | 2004, 0);
  EXPECT_EQ(SettingsWindow, 0);
  EXPECT_EQ(Window().state, platform::WindowState::Maximized);
  EXPECT_EQ(settings::ReadSetting("WindowWidth"), "");

  // "Settings ..." opens the settings window at once; it is closed when its loop ends.
  platform::FakeEvent closeSettings;
  closeSettings.code = platform::EventKind::Close;
  closeSettings.windowTitle = "⚙️ Settings";
  // The close event must be queued before the hook is called, because the settings window runs its
  // own event loop inside that call. The global keeps the handle after the window is closed, so it
  // can still be looked up.
  platform::Fake().events = {closeSettings};
  MainWindowHook(MainWindow, platform::kSystemCommandMessage, 1000, 0);
  ASSERT_NE(SettingsWindow, 0);
  EXPECT_TRUE(platform::Fake().events.empty());
  EXPECT_FALSE(platform::Fake().windows.at(SettingsWindow).open);

  // A preset picked while maximised restores, sizes, centres and stores.
  MainWindowHook(MainWindow, platform::kSystemCommandMessage, 2004, 0);
  const platform::FakeWindow& window = Window();
  EXPECT_EQ(window.state, platform::WindowState::Normal);
  EXPECT_EQ(window.clientWidth, 1366);
  EXPECT_EQ(window.clientHeight, 768);
  // The outer size is what gets centred: 1366 + 16 = 1382 and 768 + 38 = 806, so the window lands
  // at 269, 137.
  EXPECT_EQ(window.x, (1920 - 1382) / 2);
  EXPECT_EQ(window.y, (1080 - 806) / 2);
  EXPECT_EQ(settings::ReadSetting("WindowWidth"), "1366");
  EXPECT_EQ(settings::ReadSetting("WindowHeight"), "768");

  // 2011 is the last preset, 3840 by 2160. The hook applies it on a smaller screen too; only the
  // menu leaves out sizes that do not fit.
  MainWindowHook(MainWindow, platform::kSystemCommandMessage, 2011, 0);
  EXPECT_EQ(Window().clientWidth, 3840);
  EXPECT_EQ(settings::ReadSetting("WindowHeight"), "2160");
}

// Fitting does two things at once: it shows the view, which opening leaves hidden, and gives it
// the client size the window has at that moment.
TEST_F(MainWindowTest, FitShowsTheWebViewOverTheClientArea) {
  ASSERT_EQ(OpenMainWindow(preferences), 1);
  platform::ResizeWindowClient(MainWindow, 1500, 900);
  FitWebViewToWindow();
  const platform::FakeControl& view = View();
  EXPECT_TRUE(view.visible);
  EXPECT_EQ(view.x, 0);
  EXPECT_EQ(view.y, 0);
  EXPECT_EQ(view.w, 1500);
  EXPECT_EQ(view.h, 900);
}
}  // namespace

// Handing work to the main thread, on the fake window layer.
#include "platform/main_thread.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_platform.h"

// Work from other threads runs on the main thread while it waits for events, in the
// order each thread queued it; on the main thread itself it runs at once.
TEST(MainThread, WorkFromOtherThreadsRunsOnTheMainThreadInOrder) {
  platform::FakeReset();
  const std::thread::id main = std::this_thread::get_id();
  std::vector<std::string> ran;
  std::vector<std::thread::id> ranOn;
  auto record = [&](std::string name) {
    return [&, name] {
      ran.push_back(name);
      ranOn.push_back(std::this_thread::get_id());
    };
  };
  platform::RunOnMainThread(record("at once"));
  EXPECT_EQ(ran, std::vector<std::string>{"at once"});
  std::thread worker([&] {
    platform::RunOnMainThread(record("first"));
    platform::RunOnMainThread(record("second"));
    platform::RunOnMainThread([] { platform::ShowMessageBox("Quorin", "from a worker"); });
  });
  worker.join();
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_TRUE(platform::Fake().messageBoxes.empty());
  EXPECT_EQ(platform::WaitForEvent(0), platform::EventKind::None);
  EXPECT_EQ(ran, (std::vector<std::string>{"at once", "first", "second"}));
  for (std::thread::id id : ranOn) EXPECT_EQ(id, main);
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(platform::Fake().messageBoxes[0].text, "from a worker");
  EXPECT_FALSE(platform::FakeMainThreadWorkWaits());
}

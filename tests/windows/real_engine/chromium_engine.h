// The real engine behind the stand-in web view: a Chromium on the build host, run by
// tests/windows/real_engine/driver.mjs and reached over a TCP socket on 127.0.0.1
// (Wine programs share the host's loopback). Each engine is one connection; its
// reports arrive on a reader thread and are handed to the thread that started it
// through a message-only window, so they reach StandInEngineEvents from that
// thread's message loop only.
#pragma once

#include <memory>
#include <string>

#include "tests/windows/stand_in_engine.h"

namespace real_engine {

// The driver's port from QUORIN_REAL_ENGINE_PORT; 0 when it is not set or not a port.
int DriverPort();
// An engine that talks to the driver at `port`; its Start fails (later, through its
// `done`) when the driver cannot be reached.
std::unique_ptr<StandInEngine> MakeChromiumEngine(int port);
// The browser's version as the driver reports it; empty when the driver cannot be
// reached. Blocks for at most a few seconds; any thread.
std::string AskBrowserVersion(int port);

}  // namespace real_engine

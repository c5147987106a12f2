// The facts of one run that start-up decides once and hands down, as one value, to
// the bridge and the main window (the server gets its part in its own
// configuration). Nobody reads them from another module's globals. Plain data.
#pragma once

#include <cstdint>
#include <string>

namespace base {

struct RunFacts {
  std::string sessionToken;    // the run's token: 32 upper-case hex digits; never empty in a run
  int64_t servedPort = 0;      // the port our server listens on; 0 when none serves
  std::string startAddress;    // "http://127.0.0.1:<port>/index.html" (or the administration
                               // page); "" when no server serves
  std::string homeOrigin;      // the start address's origin; "" when no server serves
  bool developerMode = false;  // as the start decided it (the bridge may turn it on later)
};

}  // namespace base

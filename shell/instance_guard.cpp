#include "shell/instance_guard.h"
std::vector<uint32_t> SameNameProcesses(const std::string&) { return {}; }
void RefuseDuplicate() {}
void EndOtherCopies(const std::string&) {}

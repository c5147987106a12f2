#include "bridge/export_backup.h"
std::string SaveExportFile(const std::string&, const std::string&) { return ""; }
void RunAutoBackup(const std::string&, const std::string&) {}
std::string GetAppDataFolder() { return ""; }
std::string KeepDigits(const std::string&) { return ""; }

// File export and the automatic backup.
#pragma once

#include <string>

std::string SaveExportFile(const std::string& suggestedName, const std::string& contentBase64);
void RunAutoBackup(const std::string& sourcePath, const std::string& expectedSize);
std::string GetAppDataFolder();
std::string KeepDigits(const std::string& text);

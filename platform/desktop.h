// Desktop services of the window library: clipboard, opening addresses and
// programs. Backends: platform/gtk, platform/win32/window and platform/fake.
// Threads: every call belongs to the main thread (others hand work over with
// RunOnMainThread, platform/main_thread.h).
#pragma once

#include <string>

namespace platform {

// The text on the clipboard; `hasText` false when it holds no text.
std::string GetClipboardText(bool* hasText);
// Puts the text on the clipboard; false when the desktop did not take it (under
// Wayland it takes it only from a program that holds the keyboard focus).
bool SetClipboardText(const std::string& text);
// Keeps the text this program put on the clipboard there after the program ends:
// hands it to the desktop's clipboard manager, or, where none runs, goes on serving
// it until another program takes the clipboard, a new copy of this program starts
// (EndClipboardServer) or `maxMilliseconds` have passed.
void HandOverClipboard(int maxMilliseconds);
// Ends the copy of this program that still serves clipboard text after its end
// (HandOverClipboard with no clipboard manager), so that it no longer counts as a
// running copy; returns once it has gone. Nothing where the system keeps the text.
void EndClipboardServer();
// Opens an address in the default web browser without waiting; false on failure.
bool OpenAddress(const std::string& address);
// Opens the date and time settings of the running desktop (GNOME, KDE, Cinnamon,
// MATE, Xfce, LXQt, Unity), or of any of them that is installed; false when none
// could be started.
bool OpenDateTimeSettings();
// Starts a program with an argument text (split at blanks into arguments) and a
// working folder, without waiting; false when it could not be started.
bool StartProgram(const std::string& path, const std::string& argumentText, const std::string& folder);
// Starts this program's file again, in its folder, with the argument text, without
// waiting. When it cannot be started, says so in an error box ("The program could not
// be started again:" and the path) and returns false. Main thread.
bool RestartProgram(const std::string& argumentText);

}  // namespace platform

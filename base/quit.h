// Quitting as a request: code anywhere asks for the program's end with an exit
// status; the event loops see the request and return to their callers, and the
// shell's entry returns the status. Nothing here ends the process.
#pragma once

namespace base {

// Asks for the end with `status`; the first request holds until it is taken. Any
// thread, also a signal handler.
void RequestQuit(int status);
// True while a request waits to be taken. Any thread.
bool QuitRequested();
// The requested status, and the request is forgotten; -1 when none was made. Any thread.
int TakeQuitRequest();

}  // namespace base

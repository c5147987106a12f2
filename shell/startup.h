// Start-up in its fixed order and the main loop: the top of the program.
#pragma once

namespace shell {

// Runs start-up steps 2 to 27 and the main loop until a quit is requested, then
// releases the platform's objects (the orderly end) and returns the requested exit
// status. Main thread, once, after StartWindowing and SetShellArguments.
int RunShell();

// Decodes the embedded logo picture (baseline JPEG, 480 x 267) into the shell's
// state; false when it does not decode. Main thread.
bool DecodeLogoImage();

}  // namespace shell

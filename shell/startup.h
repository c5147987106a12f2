// Start-up in its fixed order and the main loop: the top of the program.
#pragma once

// Runs start-up steps 2 to 27 and then the main loop; returns only through
// EndProgram. Main thread, once, after StartWindowing and SetShellArguments.
[[noreturn]] void RunShell();

/* A look-alike of a system library, put beside a test program under the system
 * library's name, as another program could put one beside ours. It refuses to load:
 * a program that takes it instead of the system's fails at that call. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  return reason != DLL_PROCESS_ATTACH;
}

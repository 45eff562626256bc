// The Windows load handler: it only asks not to be told of threads starting
// and ending; the library has no initialisation and no work at unload.
// Other platforms run nothing at load.
//
// Windows refuses the request for a DLL with a TLS directory, which the
// MinGW-w64 runtime gives cfit.dll; the notifications then stay on, and the
// runtime's per-thread cleanup of thread_local state keeps running. Nothing
// of the library's own depends on either.
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
#endif

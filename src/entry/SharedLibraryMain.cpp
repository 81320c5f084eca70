// The shared library's own translation unit. The parser itself comes whole from the core library;
// on Windows this is also where the load/unload routine lives.
#include "tarvix.h"

#if defined(_WIN32)
#include "WinApi.h"

// Nothing to set up or tear down per process or thread.
extern "C" int __stdcall DllMain(void*, unsigned long, void*) { return 1; }
#endif

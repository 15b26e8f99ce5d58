// Every test program of a sanitizer build carries the leak checker's suppressions itself, so a
// program run directly (outside ctest) reports the same as under ctest. Fontconfig and D-Bus keep
// caches for the life of the process. Nothing broader: Qt's and GLib's event loop frames sit under
// every handler, so naming those libraries would hide our own leaks too.
#if defined(__SANITIZE_ADDRESS__) || defined(MORVANE_ASAN_RUNTIME)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus\n"; }
#endif

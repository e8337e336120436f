// Sanitizer reports that belong to the system libraries under Qt, not to our code: fontconfig
// keeps a cache for the life of the process, and Qt (built without ThreadSanitizer) hands
// queued calls between threads through locks the sanitizer cannot see.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\n"
           "race:libQt6Gui.so\n"
           "race:libQt6Widgets.so\n"
           "race:libfontconfig.so\n"
           "deadlock:libQt6Core.so\n";
}

// AddressSanitizer defaults of the widget test executables. Qt loads plugins
// with dlopen, and the clang 14 runtime's tracking of their dynamic thread-
// local blocks (through its __tls_get_addr interception) can record a range
// that is no memory at all; LeakSanitizer then crashes scanning it at exit,
// in whichever test the addresses happen to fall that way, and a change
// anywhere in the program moves them. The interception is off here;
// ASAN_OPTIONS still adds to or overrides these defaults.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}

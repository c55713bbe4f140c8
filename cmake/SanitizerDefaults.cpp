// The AddressSanitizer defaults of every sanitised program the project builds (hosts, test suites,
// fuzz targets, benchmarks): compiled into each executable, since the runtime looks the function up
// in the program itself. Options given in ASAN_OPTIONS are read after these and add to them.
//
// The leak checker tracks the dynamic TLS of libraries loaded at run time (Mesa's driver) through
// __tls_get_addr and, depending on the process's layout, keeps a stale record that its exit-time
// scan reads and crashes on ("Tracer caught signal 11"): the programs do without that tracking.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

// SDL's video reaches libdbus, which without a session bus (a virtual X server, a CI machine) keeps
// one allocation of its failed connection attempt for the rest of the process: the library's, not
// the program's. Weak: a fuzz target that passes over its own libraries' leaks defines its list
// instead (none of them starts a video).
extern "C" __attribute__((weak, used, visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

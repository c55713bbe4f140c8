#pragma once
// Included once by each host program's main source.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MICA_HOST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MICA_HOST_ASAN 1
#endif

#ifdef MICA_HOST_ASAN
// The leak checker tracks the dynamic TLS of libraries loaded at run time (Mesa's driver) through
// __tls_get_addr and, depending on the process's layout, keeps a stale record that its exit-time
// scan reads and crashes on ("Tracer caught signal 11"): a sanitised host does without that
// tracking, as the test programs do. Options given in ASAN_OPTIONS still apply on top.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

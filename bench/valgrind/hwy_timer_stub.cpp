// Preloaded under valgrind only. libhwy (pulled in through FFmpeg) measures its timer with
// rdtscp while loading; valgrind does not emulate that instruction on every CPU (seen on AMD
// EPYC) and stops the program before main. Counting instructions never needs the timer.
//
//   LD_PRELOAD=./build/release/bench/valgrind/libhwy_timer_stub.so valgrind --tool=callgrind ...
#include <cstdint>

namespace hwy::platform {

uint64_t TimerResolution() { return 1; }

} // namespace hwy::platform

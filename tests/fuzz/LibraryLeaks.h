#pragma once

// Leaks of the sound libraries' own failure paths, not of the engine, that LeakSanitizer is to pass
// over in the targets that read sound files (include this header in the target's one source).
// libsndfile leaves libvorbis's header blocks (from vorbis_info_init on) behind when it gives up
// on a broken Ogg Vorbis header; blocks the engine allocates are still checked.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:vorbis_info_init\n"
           "leak:libvorbis.so\n";
}

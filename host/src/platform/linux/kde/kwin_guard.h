// What the program holds in KWin outlives it when it is killed or crashes:
// F1–F6 stay grabbed for a component that no longer answers, and the
// pointer script keeps calling a name that has gone at every pointer move.
// A small process forked at start, before any thread runs, waits for the
// program to end and lets go of both when the program could not.
#pragma once

#include <sys/types.h>

namespace glowdeck::platform {

// Before any thread starts (fork copies only the calling thread). Nothing
// when the guard cannot be made: the program runs as before, unguarded.
void start_kwin_guard();

// This run has made its actions known to KGlobalAccel: the guard lets go of
// them should the program end without doing so. On the UI thread.
void kwin_guard_holds_keys();

// The script file this run wrote: the guard removes that file, and no
// other, should the program end without removing it. On the UI thread.
void kwin_guard_script_written(dev_t device, ino_t inode);

// At a clean exit, once the program has let go itself: the guard ends
// without doing anything. On the UI thread.
void disarm_kwin_guard();

}  // namespace glowdeck::platform

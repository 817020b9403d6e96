// Names the calling thread for profilers and /proc (at most 15 bytes are
// kept), so per-thread figures tell the samplers apart.
#pragma once

namespace glowdeck {

void name_current_thread(const char* name);

}  // namespace glowdeck

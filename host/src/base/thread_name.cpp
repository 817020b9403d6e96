#include "base/thread_name.h"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace glowdeck {

void name_current_thread(const char* name) {
#if defined(__linux__)
  // A name that is too long is refused and the thread keeps the program's.
  (void)pthread_setname_np(pthread_self(), name);
#else
  (void)name;
#endif
}

}  // namespace glowdeck

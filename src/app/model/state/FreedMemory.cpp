#include "app/model/state/FreedMemory.hpp"

#if defined(VELTO_JEMALLOC)
#include <jemalloc/jemalloc.h>

#include <string>

// The application's heap. glibc gives every thread that allocates an arena of its own and
// keeps the part-used pages of each: a load parses on every core, so each reload left the
// process larger (about 1.9 times after 100 of them). Two arenas, freed pages handed back
// within half a second by a background thread, keep it near its size after the first load
// without slowing the load.
extern "C" {
const char* malloc_conf = "narenas:2,background_thread:true,dirty_decay_ms:500,muzzy_decay_ms:0";
}
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velto::app {

void releaseFreedMemory() {
#if defined(VELTO_JEMALLOC)
    static const std::string purgeAll = "arena." + std::to_string(MALLCTL_ARENAS_ALL) + ".purge";
    mallctl(purgeAll.c_str(), nullptr, nullptr, nullptr, 0);
#elif defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace velto::app

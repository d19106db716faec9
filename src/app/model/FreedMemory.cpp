/*
 * Trims glibc's malloc arenas to return freed pages; elsewhere does nothing.
 */
#include "app/model/FreedMemory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velto::app {

void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace velto::app

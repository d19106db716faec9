#include "app/model/state/ListArena.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#include "veltokit/foundation/ParallelFor.hpp"

#if defined(VELTO_JEMALLOC)
#include <jemalloc/jemalloc.h>
#endif

namespace velto::app {

namespace {

thread_local unsigned boundArena = 0;

#if defined(VELTO_JEMALLOC)
// Moves the calling thread to `arena`. The blocks the thread keeps cached go back to their
// arenas, so that none from the former arena is handed out for the new one's work.
bool bindThread(unsigned arena, unsigned* previous) {
    std::size_t size = sizeof(unsigned);
    if (mallctl("thread.arena", previous, previous ? &size : nullptr, &arena, sizeof arena) != 0) return false;
    mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
    return true;
}

// The two arenas the lists take turns in, made at the first load; none where the
// allocator refuses.
const std::array<unsigned, 2>& listArenas() {
    static const std::array<unsigned, 2> arenas = [] {
        std::array<unsigned, 2> made{};
        for (unsigned& arena : made) {
            std::size_t size = sizeof arena;
            if (mallctl("arenas.create", &arena, &size, nullptr, 0) != 0) return std::array<unsigned, 2>{};
        }
        // A parallel job started by a thread bound to a list's arena builds that list too.
        setHelperThreadHooks({[]() -> std::uintptr_t { return boundArena; },
                              [](std::uintptr_t arena) {
                                  if (arena == 0) return;
                                  if (bindThread(static_cast<unsigned>(arena), nullptr)) {
                                      boundArena = static_cast<unsigned>(arena);
                                  }
                              }});
        return made;
    }();
    return arenas;
}
#endif

}  // namespace

ListArena ListArena::apartFrom(ListArena shown) {
#if defined(VELTO_JEMALLOC)
    const std::array<unsigned, 2>& arenas = listArenas();
    return ListArena(shown.index_ == arenas[0] ? arenas[1] : arenas[0]);
#else
    (void)shown;
    return {};
#endif
}

ListArena::Use::Use(ListArena arena) : outer_(boundArena) {
#if defined(VELTO_JEMALLOC)
    if (arena.isNone() || arena.index_ == outer_) return;
    bound_ = bindThread(arena.index_, &previous_);
    if (bound_) boundArena = arena.index_;
#else
    (void)arena;
#endif
}

ListArena::Use::~Use() {
#if defined(VELTO_JEMALLOC)
    if (!bound_) return;
    bindThread(previous_, nullptr);
    boundArena = outer_;
#endif
}

}  // namespace velto::app

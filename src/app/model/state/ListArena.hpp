#pragma once

namespace velto::app {

// Where a load builds its list of prompts. A load builds the new list while the shown one
// still lives: in the same arenas, the new list's blocks fill the gaps between the shown
// list's, and once that list goes its pages stay part-used. The heap grew with every reload,
// for some 200 reloads, until its pages held two fifths more than it used. Each list is built
// in an arena of its own, apart from the shown list's: the list it replaces leaves its arena
// with free pages only, which go back to the system. Without jemalloc (the sanitized builds)
// there are no such arenas, and lists go where the heap puts them.
class ListArena {
public:
    // None: the heap's own arenas.
    ListArena() = default;

    // The arena for a list built while the list in `shown` is shown: one of two, not that one.
    static ListArena apartFrom(ListArena shown);

    bool isNone() const { return index_ == 0; }

    // While it lives, what the calling thread allocates, and what the helper threads of the
    // parallel jobs it starts allocate, goes to `arena`.
    class Use {
    public:
        explicit Use(ListArena arena);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        unsigned previous_ = 0;
        bool bound_ = false;
        unsigned outer_ = 0;
    };

private:
    explicit ListArena(unsigned index) : index_(index) {}

    unsigned index_ = 0;  // the allocator's arena index (never 0 for one of ours)
};

}  // namespace velto::app

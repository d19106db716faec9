#pragma once

// Independent pieces of work spread over the processor's cores, with the outcome of
// doing them one after another: the caller sees the error of the first failing piece
// in index order, never a race between threads.

#include <cstddef>
#include <functional>

namespace velto {

// The cores this process may run on (at least 1).
std::size_t availableCores();

// Calls work(i) for every i below `count`, on up to availableCores() threads (the
// calling thread among them), each piece at most once. When pieces throw, rethrows the
// exception of the smallest failing index, after every smaller index has run; larger
// indices may have run or not. `minimumPerThread` keeps small jobs from paying for
// threads: a thread is started only for that many pieces.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& work, std::size_t minimumPerThread = 64);

}  // namespace velto

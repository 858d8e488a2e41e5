#pragma once

// How the program's memory goes back to the system. An office keeps the program open all day
// and loads libraries of hundreds of megabytes into it: glibc's allocator gives each thread
// that contends for the heap an arena of its own (up to eight per core), and memory freed in
// one arena stays there, so after many concurrent commands the process holds gigabytes no
// value uses any more.

#include <cstddef>
#include <mutex>

namespace delva::memory {

// At most eight arenas (unless MALLOC_ARENA_MAX says otherwise). Runs when the program is
// loaded, before any thread exists: the limit only binds arenas not made yet. Calling it
// again changes nothing.
void limit_arenas();

// Gives the free memory of every arena back to the system (after a project is dropped).
void return_free_memory();

// The turn of one large load (a library's attribute file, its properties, a project): a
// later one waits, so that concurrent loads do not each hold a whole document and its
// parse at once.
std::unique_lock<std::mutex> large_load_turn();

// Makes the pages of a buffer about to be written whole (a large file read into it) resident
// at once, `workers` threads each asking for a share, instead of taking a fault for each
// page as it is first written. What the buffer holds is left as it is; where the system
// cannot do it, the pages come one fault at a time as before.
void prefault(void* data, std::size_t bytes, unsigned workers);

}  // namespace delva::memory

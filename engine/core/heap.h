// engine/core/heap.h — handing freed memory back to the system.
#pragma once

namespace iron {

// Gives the allocator's free pages back to the system (glibc's malloc_trim: every arena, the
// calling thread's too); elsewhere it does nothing. Safe from any thread: calls are taken one at
// a time, since glibc sets up its allocator inside the first call when nothing has used it yet
// (a build whose sanitizer replaces malloc) and two first calls at once would race there.
// Costs a walk over the free lists: after a load or a burst of work, never per frame.
void ReturnFreedMemory();

}  // namespace iron

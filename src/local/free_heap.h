#pragma once

namespace pebbo {

// Hands the heap's free memory back to the system (glibc keeps it for reuse otherwise). For after
// large transient work; costs a few milliseconds.
void releaseFreeHeap();

} // namespace pebbo

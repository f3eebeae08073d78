/*
 * Returns the heap's free memory to the system on glibc; elsewhere does nothing.
 */
#include "local/free_heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pebbo {

void releaseFreeHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace pebbo

/*
 * A thin wrapper over malloc_trim; the 0 keeps no spare heap top.
 */
#include "core/memory_release.h"

#include <malloc.h>

void releaseFreeMemory() {
    malloc_trim(0);
}

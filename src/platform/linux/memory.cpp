// LocalAlloc and LocalFree over the C heap: every block comes back zero-filled.
#include <stdlib.h>

#include "platform/linux/winlayer.h"

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  (void)flags;  // every block is zero-filled, whatever the flags say
  return calloc(1, bytes ? bytes : 1);
}

HLOCAL LocalFree(HLOCAL memory) {
  free(memory);
  return nullptr;
}

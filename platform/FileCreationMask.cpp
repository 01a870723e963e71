/*
 * Swaps the process-wide umask in one call.
 */
#include "platform/FileCreationMask.h"

#include <sys/stat.h>

unsigned KeepNewFilesPrivate()
{
    // The old mask is replaced, not merged: 0277 becomes 077.
    return ::umask(S_IRWXG | S_IRWXO);
}

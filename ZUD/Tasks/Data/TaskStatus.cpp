/*
 * Maps five legacy status codes to current ones; translating a current code changes nothing.
 */
#include "ZUD/Tasks/Data/TaskStatus.h"

Integer LegacyToTaskStatus(Integer aStatus)
{
    switch (aStatus) {
    case -1:
        return 80;
    case 0:
        return 90;
    case 1:
        return 96;
    case 2:
        return 150;
    case 3:
        return 200;
    default:
        return aStatus;
    }
}

// A template's recurrence text as another client wrote it: its sentence and its next run
// must come out for any text, and the next run for any numbers (the search is bounded).
#include "ZUD/Tasks/Data/TaskPeriod.h"

#include <QString>

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    TDateTime next = 0;
    GetPeriodTaskText(text, 0, &next);
    if (aSize >= 32) {
        Int64 from = 0;
        Integer values[6];
        std::memcpy(&from, aData, sizeof from);
        std::memcpy(values, aData + 8, sizeof values);
        NextPeriodRun(from, values[0] % 9, values[1], values[2], values[3], values[4], values[5] & 1);
    }
    return 0;
}

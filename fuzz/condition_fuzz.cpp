// Condition texts come with view markup that the server may send: any text must evaluate
// to a value without crashing or hanging.
#include "SDK/UnitNumLogicAnalyse.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    EvalNumLogic(text, false);
    EvalNumLogic(text, true);
    return 0;
}

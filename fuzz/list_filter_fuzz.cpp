// A list filter's stored line comes back from the settings file, where anything may have
// been written: any text must load without crashing, and what a filter saves must load back
// to the same text.
#include "SDK/Tree/ListFilters.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TSearchFilter first(QStringLiteral("Search"));
    first.LoadFromStr(text);
    const QString saved = first.SaveToStr();
    TSearchFilter second(QStringLiteral("Search"));
    second.LoadFromStr(saved);
    if (second.Text() != first.Text() || second.SaveToStr() != saved)
        std::abort();
    return 0;
}

#pragma once
// A 16-byte identifier kept as its bytes in storage order, as the original platform's GUID
// record lies in memory.
#include "platform/WinTypes.h"

#include <array>

struct TGUID
{
    std::array<Byte, 16> Bytes{};

    bool operator==(const TGUID &aOther) const = default;
};

#pragma once
// A 16-byte identifier kept as its bytes in storage order: it is compared, stored and sent
// as those bytes, never as numbers.
#include "platform/WinTypes.h"

#include <array>

struct TGUID
{
    std::array<Byte, 16> Bytes{};

    bool operator==(const TGUID &aOther) const = default;
};

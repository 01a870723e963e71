#pragma once
// Basic types of the desktop platform the client was first written for, as far as our code
// uses them. Message parameters are pointer-sized so that objects can travel in them.
#include <cstdint>

using Integer = std::int32_t;
using Cardinal = std::uint32_t;
using Word = std::uint16_t;
using Byte = std::uint8_t;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

// A window handle: the number of one of our message targets; 0 is "no window".
using HWND = std::uintptr_t;

struct TMessage
{
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_POWERBROADCAST = 0x0218;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

// WM_POWERBROADCAST events (wParam).
constexpr WPARAM PBT_APMSUSPEND = 0x0004;
constexpr WPARAM PBT_APMRESUMESUSPEND = 0x0007;
constexpr WPARAM PBT_APMRESUMEAUTOMATIC = 0x0012;

// What WM_COPYDATA carries in lParam: a value, and a block of bytes valid while the
// message is handled.
struct TCopyDataStruct
{
    std::uintptr_t dwData = 0;
    Cardinal cbData = 0;
    const void *lpData = nullptr;
};

// Multiplies, then divides, with a 64-bit intermediate, rounding halves away from zero.
// A zero divisor or a result outside the 32-bit range gives -1.
constexpr Integer MulDiv(Integer aNumber, Integer aNumerator, Integer aDenominator)
{
    if (aDenominator == 0)
        return -1;
    Int64 number = aNumber;
    Int64 denominator = aDenominator;
    if (denominator < 0) {
        number = -number;
        denominator = -denominator;
    }
    const Int64 product = number * aNumerator;
    const Int64 r = product >= 0 ? (product + denominator / 2) / denominator : (product - denominator / 2) / denominator;
    if (r > 2147483647 || r < -2147483647)
        return -1;
    return static_cast<Integer>(r);
}

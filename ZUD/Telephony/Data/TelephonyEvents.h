#pragma once
// The telephony device layer: the call state the user sees and hears, and the keys of a
// phone (a USB handset's or the phone window's keypad) as the phone controller gets them.
#include <QString>

#include <cstdint>

// Call states, in this order (stored in one byte).
enum TTElephonyState : std::uint8_t
{
    tsReady = 0,
    tsConnecting = 1,
    tsRingBack = 2,
    tsSessionStarted = 3,
    tsCallFailed = 4,
    tsTalking = 5,
    tsCallIn = 6,
    tsCallEnd = 7,
};

// Phone keys, in this order (stored in one byte).
enum TSysPhoneKeys : std::uint8_t
{
    spkUnknown = 0,
    spkAccept = 1,
    spkReject = 2,
    spkOffHookHangUp = 3,
    spkRedial = 4,
    spkHold = 5,
    spkRefer = 6,
    spkConf = 7,
    spkNewCall = 8,
    spkArrowUp = 9,
    spkArrowDown = 10,
    spkArrowLeft = 11,
    spkArrowRight = 12,
    spkVolumeUp = 13,
    spkVolumeDown = 14,
    spkClearOne = 15,
    spkClearAll = 16,
    spk0 = 17,
    spk1 = 18,
    spk2 = 19,
    spk3 = 20,
    spk4 = 21,
    spk5 = 22,
    spk6 = 23,
    spk7 = 24,
    spk8 = 25,
    spk9 = 26,
    spkStar = 27,
    spkPound = 28,
};

// The state's name for the log ("tsReady", ...); "unknown" for any other value (masked with 127).
QString PhoneStateName(int aValue);

#include "ZUD/Telephony/Data/TelephonyEvents.h"

QString PhoneStateName(int aValue)
{
    switch (aValue & 127) {
    case tsReady: return QStringLiteral("tsReady");
    case tsConnecting: return QStringLiteral("tsConnecting");
    case tsRingBack: return QStringLiteral("tsRingBack");
    case tsSessionStarted: return QStringLiteral("tsSessionStarted");
    case tsCallFailed: return QStringLiteral("tsCallFailed");
    case tsTalking: return QStringLiteral("tsTalking");
    case tsCallIn: return QStringLiteral("tsCallIn");
    case tsCallEnd: return QStringLiteral("tsCallEnd");
    default: return QStringLiteral("unknown");
    }
}

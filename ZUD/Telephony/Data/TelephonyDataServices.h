#pragma once
// The program-wide objects of the telephony feature's data: the phone controller, where the call history's
// synchronisation is (SyncCallHistory(); its owner makes it while this set is installed and it
// leaves when it goes). The program's application object holds one set after the
// catalogue's; a test makes its own for its scope. Main thread.
#include "platform/Services.h"

#include <memory>

class TSipPhoneCtrl;
class TSyncCallHistory;

class TTelephonyDataServices : public TServiceSet<TTelephonyDataServices>
{
public:
    static constexpr const char *kName = "telephony data services";
    TTelephonyDataServices();
    ~TTelephonyDataServices();

    TSyncCallHistory *CallHistory = nullptr;
    // The phone controller, shared by reference count (AcquireSipPhoneCtrl).
    std::unique_ptr<TSipPhoneCtrl> PhoneCtrl;
    int PhoneCtrlRefs = 0;
};

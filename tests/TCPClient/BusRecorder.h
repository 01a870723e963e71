#pragma once
// Records the online session's bus messages for the session tests.
#include "SDK/KYTHandler.h"
#include "TCPClient/OnlineClient.h"
#include "platform/Messages.h"

#include <vector>

namespace kyttest {

struct TBusMessage
{
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
};

// Records the session's bus messages.
class TBusRecorder
{
public:
    TBusRecorder()
    {
        FEvents.SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg >= RM_ONLINE_STATUS_CHANGED && aMsg.Msg <= RM_CONNECT_FAILD)
                Messages.push_back({aMsg.Msg, aMsg.WParam, aMsg.LParam});
        });
    }
    int Count(UINT aMsg) const
    {
        int n = 0;
        for (const TBusMessage &m : Messages)
            n += m.Msg == aMsg;
        return n;
    }
    const TBusMessage *Last(UINT aMsg) const
    {
        for (auto it = Messages.rbegin(); it != Messages.rend(); ++it)
            if (it->Msg == aMsg)
                return &*it;
        return nullptr;
    }
    std::vector<TBusMessage> Messages;

private:
    TKYTEvents FEvents;
};

} // namespace kyttest

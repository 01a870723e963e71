#pragma once
// The program-wide objects of the messages feature's data: the private-message controller,
// shared by reference count (made on the first AcquireMsgController, freed at the last
// release) and freed with this set whatever its count. Making the set registers the
// controller as the contact list's message store; while no set is installed the store is
// absent and a received message is not stored. The program's application object holds one
// set after the catalogue's; a test makes its own for its scope.
#include "ZUD/Messages/Data/ComposerLinks.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "platform/RefCountedSlot.h"
#include "platform/Services.h"

#include <memory>
#include <mutex>
#include <vector>

class TMsgController;
class TUnreadMsgsIndicator;
class TSendingController;
class TTypingManager;
class TMsgManager;
class TDraftController;
class TTypingHelper;
class TDarvoNewMessageEditor;

class TMessagesDataServices : public TServiceSet<TMessagesDataServices>
{
public:
    static constexpr const char *kName = "message store services";
    TMessagesDataServices();
    ~TMessagesDataServices();

    // The message controller (AcquireMsgController): the senders' threads take it too.
    TRefCountedSlot<TMsgController, std::mutex> MsgController;
    // What a received or sent-elsewhere message asks of the windows (MsgViews()): filled by
    // the user interface.
    TMsgViews Views;
    // The read-by-recipient indicator (AcquireUnreadMsgsIndicator).
    TRefCountedSlot<TUnreadMsgsIndicator> UnreadIndicator;
    // Frees an indicator taken out of its slot and takes back the catalogue's question to it.
    static void DropUnreadIndicator(std::unique_ptr<TUnreadMsgsIndicator> aIndicator);
    // The sending road (GetSendingController), made on first use with a reference to the
    // message controller, which it gives back when it ends.
    std::unique_ptr<TSendingController> SendingController;
    bool SendingControllerHoldsStore = false;
    // The typing-notice registry and the message manager, made by the program with the
    // contacts (CreateTypingManager, CreateMsgManager) and freed before them.
    std::unique_ptr<TTypingManager> TypingManager;
    std::unique_ptr<TMsgManager> MsgManager;
    // The composers' drafts (GetDraftController), made on first use.
    std::unique_ptr<TDraftController> DraftController;
    // Who is told that the user types (GetTypingHelper), made on first use.
    std::unique_ptr<TTypingHelper> TypingHelper;
    // What the composers ask of other parts, and every composer alive (each adds itself when
    // made and leaves when freed).
    TComposerLinks ComposerLinks;
    std::vector<TDarvoNewMessageEditor *> Composers;
};

#include "program/ProgramHistory.h"

#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Boards/UnitDarvo.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/CatalogWindows/FormHistory.h"
#include "ZUD/CatalogWindows/FormHistoryViews.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/KYTForm.h"

#include <algorithm>
#include <vector>

namespace {

// Private messages are exchanged with users only.
constexpr Integer kProgramHistoryUsersCatalog = 2;
// Messages read from the database in one query; the window asks for them a screen or so at
// a time, so one batch stays in memory whatever the length of the conversation.
constexpr Integer kProgramHistoryBatch = 64;

THistoryMsg ProgramShownMsg(const TStoredMsg &aMsg, const QString &aPeerName)
{
    THistoryMsg result;
    result.Date = aMsg.Date;
    result.Outgoing = aMsg.Direction == mdSent;
    result.Sender = result.Outgoing ? QStringLiteral("Вы") : aPeerName;
    result.Text = aMsg.Content;
    return result;
}

// The file of the user's history database while it is open; empty otherwise.
QString ProgramHistoryFile()
{
    THistoryDBGuard guard;
    return IsHistoryDBOpened() ? GetHistoryDBBridge()->DBFileName() : QString();
}

// The messages of a conversation found by a search, all read by the one query.
class TProgramFoundMessages : public THistoryMsgSource
{
public:
    TProgramFoundMessages(std::vector<TStoredMsg> aFound, QString aPeerName)
        : FFound(std::move(aFound)), FPeerName(std::move(aPeerName))
    {
    }
    Integer Count() const override { return static_cast<Integer>(FFound.size()); }
    THistoryMsg Message(Integer aIndex) const override
    {
        if (aIndex < 0 || aIndex >= Count())
            return THistoryMsg();
        return ProgramShownMsg(FFound[static_cast<size_t>(aIndex)], FPeerName);
    }

private:
    std::vector<TStoredMsg> FFound;
    QString FPeerName;
};

// One conversation as stored by the message controller, oldest first, read in batches.
// The count is taken when the conversation is opened (the window opens it again when it
// reloads); once the controller is on another database (the user changed meanwhile: each
// user's history lies in his own folder) the rest reads as empty messages rather than
// mixing two users' histories.
class TProgramStoredConversation : public THistoryMsgSource
{
public:
    TProgramStoredConversation(TMsgController *aMessages, Cardinal aPeer, QString aPeerName)
        : FMessages(aMessages), FFile(ProgramHistoryFile()), FPeer(aPeer), FPeerName(std::move(aPeerName)),
          FStored(aMessages, aPeer, kProgramHistoryBatch)
    {
    }

    Integer Count() const override { return FStored.Count(); }

    THistoryMsg Message(Integer aIndex) const override
    {
        if (FFile.isEmpty() || ProgramHistoryFile() != FFile)
            return THistoryMsg();
        const TStoredMsg *m = FStored.Message(aIndex);
        return m ? ProgramShownMsg(*m, FPeerName) : THistoryMsg();
    }

    std::unique_ptr<THistoryMsgSource> Search(const QString &aText) const override
    {
        if (FFile.isEmpty() || ProgramHistoryFile() != FFile)
            return std::make_unique<TProgramFoundMessages>(std::vector<TStoredMsg>(), FPeerName);
        return std::make_unique<TProgramFoundMessages>(FMessages->ConversationSearch(FPeer, aText), FPeerName);
    }

private:
    TMsgController *FMessages;
    QString FFile;
    Cardinal FPeer;
    QString FPeerName;
    mutable TStoredConversation FStored;
};

// Read-only: the window never writes through it.
class TProgramHistoryStore : public THistoryMsgStore
{
public:
    explicit TProgramHistoryStore(TMsgController *aMessages) : FMessages(aMessages) {}

    std::unique_ptr<THistoryMsgSource> Conversation(TBaseElement *aElement) override
    {
        if (!FMessages || !aElement || aElement->CatID() != kProgramHistoryUsersCatalog || aElement->ElID() <= 0)
            return nullptr;
        return std::make_unique<TProgramStoredConversation>(FMessages, static_cast<Cardinal>(aElement->ElID()),
                                                            aElement->ViewName());
    }

    // The boards keep their posts elsewhere; none are stored here.
    std::unique_ptr<THistoryMsgSource> BoardPosts(TBaseElement *, Integer) override { return nullptr; }

private:
    TMsgController *FMessages;
};

} // namespace

TProgramHistoryWindow::TProgramHistoryWindow(TMsgController *aMessages, TKYTUserCallBack *aUserCallBack)
    : FStore(std::make_unique<TProgramHistoryStore>(aMessages))
{
    SetHistoryMsgStore(FStore.get());
    try {
        FForm = std::make_unique<TFormHistory>();
        if (TKYTForm *main = KYTForm())
            FForm->CatalogClient = main->CatalogClient();
        // A board asked for without its element opens in the main window.
        FForm->OnShowMainFormPage = [](TDarvoMainStateKind aMain, TDarvoSubStateKind aSub, TBaseElement *aElement) {
            ShellLinks().ShowMainFormPage(aMain, aSub, aElement, QString(), false);
        };
        FForm->InitForm();
        FDarvo = std::make_unique<TDarvo>(aUserCallBack);
        FDarvo->SetCatalogClient(FForm->CatalogClient);
    } catch (...) {
        FDarvo.reset();
        FForm.reset();
        SetHistoryMsgStore(nullptr);
        throw;
    }
}

TProgramHistoryWindow::~TProgramHistoryWindow()
{
    FDarvo.reset();
    FForm.reset();
    if (HistoryMsgStore() == FStore.get())
        SetHistoryMsgStore(nullptr);
}

bool TProgramHistoryWindow::ShowConversation(TBaseElement *aElement)
{
    if (!FForm || !aElement)
        return false;
    try {
        FForm->ShowMessagesInHistory(aElement, false, QString());
        return true;
    } catch (...) {
        LogException(QStringLiteral("TProgramHistoryWindow.ShowConversation"), std::current_exception(), QString());
        return false;
    }
}

#include "program/ProgramHistory.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Boards/Data/BoardsDataServices.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/Data/UnitUserCallBack.h"
#include "ZUD/Boards/FrameViewBoard.h"
#include "ZUD/Boards/NoticeHistoryView.h"
#include "ZUD/Boards/UnitDarvo.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Marks/FormComment.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MonsterUCBNotifications.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/CatalogWindows/FormHistory.h"
#include "ZUD/CatalogWindows/FormHistoryViews.h"
#include "ZUD/CatalogViews/CatEdit.h"
#include "ZUD/CatalogViews/Data/CatElementLists.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "ZUD/Messages/FrameViewMsg.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/KYTForm.h"

#include <algorithm>
#include <vector>

namespace {

// The sender box's entry for everyone (a picker's "all" command).
constexpr Integer kBoardAllSendersCommandID = 2;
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
        if (!FMessages || !aElement || aElement->CatID() != kUsersCatalogID || aElement->ElID() <= 0)
            return nullptr;
        return std::make_unique<TProgramStoredConversation>(FMessages, static_cast<Cardinal>(aElement->ElID()),
                                                            aElement->ViewName());
    }

    // The boards keep their posts elsewhere; none are stored here.
    std::unique_ptr<THistoryMsgSource> BoardPosts(TBaseElement *, Integer) override { return nullptr; }

private:
    TMsgController *FMessages;
};


// The history window's message page is the classic message list of the messages feature.
class TProgramClassicMsgView : public THistoryMsgView
{
public:
    TProgramClassicMsgView(TWinControl *aPage, TBaseCatalogClient *aCatalogClient, TBaseCatContainer *aCatViews)
        : FFrame(new TFrameViewMsg(aPage))
    {
        FFrame->SetParent(aPage);
        FFrame->InitFrame(aCatalogClient);
        if (aCatViews) {
            // The colleague filter picks a user or a department with the catalogue edit.
            auto *picker = new TCatEdit(FFrame);
            picker->SetColor(clWindow);
            picker->SetCatalogContainer(aCatViews);
            const TCatalogIDs kinds = CatalogIDs({cidUsers, cidSections});
            picker->SetCataloguesAllowed(kinds);
            picker->SetCataloguesDefault(kinds);
            picker->SetCataloguesShowBtn(TCatalogIDs());
            picker->LoadFromCatalog();
            FFrame->SetUserPicker(picker, picker->FilterPicker());
        }
    }
    TFrameViewMsg *Frame() const { return FFrame; }

    TWinControl *Control() override { return FFrame; }
    void LoadSettings() override {}
    void StoreSettings() override {}
    void Activate() override { FFrame->SetActive(true); }
    void Deactivate() override { FFrame->SetActive(false); }
    bool Active() const override { return FFrame->Active(); }
    bool SortDescended() const override { return FFrame->NewItemsOnTop(); }
    void SetSortDescended(bool aValue) override { FFrame->SetNewItemsOnTop(aValue); }
    void SetShowElipsis(bool aValue) override { FFrame->SetShowElepsis(aValue); }
    void CancelFilters() override { FFrame->CancelFilters(); }
    void ChooseElement(TBaseElement *aElement) override { FFrame->ChooseElement(aElement); }
    TBaseElement *Element() const override { return FFrame->Element(); }
    void BeginFilterUpdate() override { FFrame->BeginFilterUpdate(); }
    void EndFilterUpdate() override { FFrame->EndFilterUpdate(); }
    void ShowSearch(const QString &aText) override { FFrame->ShowSearch(aText); }
    void SetOnHeaderMouseMove(const TMouseMoveEvent &aEvent) override { FFrame->Tree()->OnHeaderMouseMove = aEvent; }

private:
    // A child of the page, freed with it.
    TFrameViewMsg *FFrame;
};

// The board page is the classic board frame of the boards feature.
class TProgramClassicBoardView : public THistoryBoardView
{
public:
    TProgramClassicBoardView(TWinControl *aPage, TBaseCatalogClient *aCatalogClient, TBaseCatContainer *aCatViews)
        : FFrame(new TFrameViewBoard(aPage))
    {
        FFrame->SetParent(aPage);
        FFrame->InitFrame(aCatalogClient);
        FFrame->OnShowSettings = TNotifyEvent([](TComponent *) { ShellLinks().ShowParamsForm(tfpsBoard, 0); });
        if (aCatViews) {
            // The sender box picks a user or a department with the catalogue edit.
            auto *picker = new TCatEdit(FFrame);
            picker->SetColor(clWindow);
            picker->SetEmptyCaption(QStringLiteral("Сотрудник"));
            picker->SetCatalogContainer(aCatViews);
            const TCatalogIDs kinds = CatalogIDs({cidUsers, cidSections});
            picker->SetCataloguesAllowed(kinds);
            picker->SetCataloguesDefault(kinds);
            picker->SetCataloguesShowBtn(TCatalogIDs());
            // "Все" first lists everyone's notices again; the user and his organisation are
            // offered next when they wrote any.
            picker->SetSelectNilCommand(std::make_unique<TCommandElement>(kBoardAllSendersCommandID, QStringLiteral("Все")));
            picker->ExHotElementsTypes.set(eheCurTrader);
            picker->ExHotElementsTypes.set(eheCurOrg);
            picker->MaxVisibleDropItems = 25;
            picker->LoadFromCatalog();
            FFrame->SetUserPicker(picker, picker->FilterPicker());
        }
    }
    TFrameViewBoard *Frame() const { return FFrame; }

    TWinControl *Control() override { return FFrame; }
    void LoadSettings() override { FFrame->IniLoad(); }
    void StoreSettings() override { FFrame->IniSave(); }
    // Shown with no board to list, the page offers the subscription at once.
    void Activate() override { FFrame->OnActivate(); }
    void Deactivate() override { FFrame->SetActive(false); }
    bool Active() const override { return FFrame->Active(); }
    bool SortDescended() const override { return FFrame->NewItemsOnTop(); }
    void SetSortDescended(bool aValue) override { FFrame->SetNewItemsOnTop(aValue); }
    void SetShowElipsis(bool aValue) override { FFrame->SetShowElepsis(aValue); }
    void CancelFilters() override { FFrame->CancelFilters(); }
    // A board opens its notices; anyone else is the sender whose notices are shown.
    void ChooseElement(TBaseElement *aElement) override
    {
        if (aElement && aElement->CatID() == FORUM_CATALOG_ID) {
            FFrame->ChooseElement(nullptr);
            FFrame->SetForumID(aElement->ElID());
        } else {
            FFrame->ChooseElement(aElement);
        }
    }
    TBaseElement *Element() const override { return FFrame->Element(); }
    void SetOnHeaderMouseMove(const TMouseMoveEvent &aEvent) override { FFrame->Tree()->OnHeaderMouseMove = aEvent; }
    // The page keeps no notices of its own across a change of board.
    std::vector<Int64> LastViewedIDs() const override { return {}; }
    void SetLastViewedIDs(const std::vector<Int64> &) override {}
    void SetForumFilter(Integer aForumID) override { FFrame->SetForumID(aForumID); }
    Integer ForumFilter() const override { return FFrame->ForumID(); }
    void Subscribe() override { FFrame->Subscribe(); }

private:
    // A child of the page, freed with it.
    TFrameViewBoard *FFrame;
};

class TProgramHistoryViewFactory : public THistoryViewFactory
{
public:
    explicit TProgramHistoryViewFactory(TBaseCatContainer *aCatViews) : FCatViews(aCatViews) {}
    std::unique_ptr<THistoryMsgView> CreateMsgView(TWinControl *aPage) override
    {
        TKYTForm *main = KYTForm();
        return std::make_unique<TProgramClassicMsgView>(aPage, main ? main->CatalogClient() : nullptr, FCatViews);
    }
    std::unique_ptr<THistoryBoardView> CreateBoardView(TWinControl *aPage) override
    {
        TKYTForm *main = KYTForm();
        return std::make_unique<TProgramClassicBoardView>(aPage, main ? main->CatalogClient() : nullptr, FCatViews);
    }

private:
    TBaseCatContainer *FCatViews;
};

// What the main window's notifications page reads of the notifications: the manager's
// templates, the receiver's counters and sending, the read state's counts.
class TProgramUCBFeedLinks : public TUCBFeedLinks
{
public:
    TProgramUCBFeedLinks(TDarvo *aDarvo, TKYTUserCallBack *aUserCallBack) : FDarvo(aDarvo), FUserCallBack(aUserCallBack) {}

    bool ReceiverReady() const override { return FUserCallBack && TADOSimpleBridge::GetIsOpened(FUserCallBack->Bridge()); }
    int GetFilledSkin(const TBridgeRow &aRow, QString &aHtml) override
    {
        if (!FDarvo)
            return -1;
        const auto wide = [&aRow](int aIndex) { return aRow.GetStrField(aIndex).toLongLong(); };
        TUCBRow r;
        r.Type = aRow.GetIntField(0);
        r.SID = aRow.GetStrField(1);
        r.UID = aRow.GetStrField(2);
        r.Status = aRow.GetIntField(3);
        r.SendStatus = aRow.GetIntField(4);
        r.DateAdd = wide(5);
        r.DateMod = wide(6);
        r.DateStart = wide(7);
        r.DateEnd = wide(8);
        r.Content = aRow.GetStrField(9);
        r.Answer = aRow.GetStrField(10);
        r.AnswerUserID = wide(11);
        return FDarvo->GetFilledSkin(r, aHtml);
    }
    Integer NextOperationIncrementID() override { return FUserCallBack ? FUserCallBack->NextOperationIncrementID() : 0; }
    void SendAll() override
    {
        if (FUserCallBack)
            FUserCallBack->SendAll();
    }
    void ScheduleRecount() override
    {
        if (auto *set = TBoardsDataServices::Current(); set && set->Unread)
            set->Unread->ScheduleUCBRecount(500);
    }
    Integer SignedInUserID() const override
    {
        TBaseCatalogClient *client = FDarvo ? FDarvo->CatalogClient() : nullptr;
        return client ? client->CurrentUserID() : 0;
    }
    void Counts(Integer &aNew, Integer &aNewImportant, Integer &aDialogs) const override
    {
        aNew = aNewImportant = aDialogs = -1;
        if (auto *set = TBoardsDataServices::Current(); set && set->Unread) {
            aNew = set->Unread->NewNotifyCount();
            aNewImportant = set->Unread->NewImportantNotifyCount();
            aDialogs = set->Unread->OpenDialogsCount();
        }
    }
    TBaseElement *Sender(Integer aUserID) const override
    {
        TBaseCatalogClient *client = FDarvo ? FDarvo->CatalogClient() : nullptr;
        return client ? client->GetElementByID(aUserID, kUsersCatalogID) : nullptr;
    }

private:
    TDarvo *FDarvo;
    TKYTUserCallBack *FUserCallBack;
};

} // namespace

TProgramHistoryWindow::TProgramHistoryWindow(TMsgController *aMessages, TKYTUserCallBack *aUserCallBack,
                                             TBaseCatContainer *aCatViews)
    : FStore(std::make_unique<TProgramHistoryStore>(aMessages)),
      FViews(std::make_unique<TProgramHistoryViewFactory>(aCatViews))
{
    SetHistoryMsgStore(FStore.get());
    SetHistoryViewFactory(FViews.get());
    try {
        FForm = std::make_unique<TFormHistory>();
        if (TKYTForm *main = KYTForm())
            FForm->CatalogClient = main->CatalogClient();
        // A board asked for without its element opens in the main window.
        FForm->OnShowMainFormPage = [](TDarvoMainStateKind aMain, TDarvoSubStateKind aSub, TBaseElement *aElement) {
            ShellLinks().ShowMainFormPage(aMain, aSub, aElement, QString(), false);
        };
        FForm->InitForm();
        // The pickers' recent and favourite lists travel with the window's settings.
        if (aCatViews) {
            FForm->GuideLists.Hot = [aCatViews] { return aCatViews->HotElementsAsStr(); };
            FForm->GuideLists.Own = [aCatViews] { return aCatViews->OwnElementsAsStr(); };
            FForm->GuideLists.SetHot = [aCatViews](const QString &aText) { aCatViews->SetHotElementsAsStr(aText); };
            FForm->GuideLists.SetOwn = [aCatViews](const QString &aText) { aCatViews->SetOwnElementsAsStr(aText); };
        }
        FDarvo = std::make_unique<TDarvo>(aUserCallBack);
        FDarvo->SetCatalogClient(FForm->CatalogClient);
        // A sender's notices ("actRunBoardBySender" from a menu) on the window's board page.
        FDarvo->OnShowBoardBySender = [form = FForm.get()](TBaseElement *aSender) { form->ShowBoardInHistory(0, 0, aSender, false); };
        // A link to a notice's edit history opens it in the shared comment window.
        UCBViews().ShowNoticeHistory = [](const TNoticeHistory &aHistory) {
            TForumController *forums = ForumController();
            const auto nameOf = [](Cardinal aUserID) {
                TCatalogUsers *users = UsersCatalog();
                return users ? GetElementViewName(users->GetElementByID(static_cast<Integer>(aUserID))) : QString();
            };
            ShowCommentForm(NoticeHistoryTitle(aHistory), NoticeHistoryText(aHistory, forums ? forums->CurrentUserID() : 0, nameOf),
                            true);
        };
        UCBViews().ImportantInformer = [](Integer aForumID, bool aShow) {
            if (aShow)
                AddInformer(aForumID, itImportantNotice);
            else
                RemoveInformer(aForumID, itImportantNotice);
        };
        FUCBFeed = std::make_unique<TProgramUCBFeedLinks>(FDarvo.get(), aUserCallBack);
        FUCBFeedHook = InstallUCBFeedLinks(*FUCBFeed);
    } catch (...) {
        FUCBFeedHook.Reset();
        FUCBFeed.reset();
        FDarvo.reset();
        FForm.reset();
        SetHistoryViewFactory(nullptr);
        SetHistoryMsgStore(nullptr);
        throw;
    }
}

TProgramHistoryWindow::~TProgramHistoryWindow()
{
    FUCBFeedHook.Reset();
    FUCBFeed.reset();
    FDarvo.reset();
    FForm.reset();
    // The shared comment window goes with the history window.
    delete CommentForm();
    if (HistoryViewFactory() == FViews.get())
        SetHistoryViewFactory(nullptr);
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

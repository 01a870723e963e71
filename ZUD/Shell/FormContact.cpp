#include "ZUD/Shell/FormContact.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Tree/ExVSTree.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Shell/ContactDragSource.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/FormContactRestorerByClickAtScreenBorder.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Menus.h"
#include "platform/ui/WindowStack.h"

#include <QWidget>

namespace {

// The window's size at 96 dpi when it first opens: a narrow column beside the desktop.
constexpr Integer kFormContactWidth = 260;
constexpr Integer kFormContactHeight = 520;

// The items of the status menu: name, caption, the status they stand for (usWantAsk for the
// "offline everywhere" item, which shows the unknown person).
struct TContactsStatusItem {
    const char *Name;
    const char16_t *Caption;
    TUserStatus Status;
    bool Visible;
};
constexpr TContactsStatusItem kContactsStatusItems[] = {
    {"NGoOnline", u"В Сети", usOnline, true},     {"NGoOffline", u"Не в сети", usOffline, true},
    {"NGoAway", u"Отошел", usAway, true},         {"NGoNotA", u"Отошел надолго", usNA, false},
    {"NGoDnd", u"Не беспокоить", usDnd, true},    {"NGoOffAll", u"Не в сети везде", usWantAsk, true},
};

} // namespace

QString ContactsStatusImageName(TUserStatus aStatus)
{
    QString name;
    switch (aStatus) {
    case usWantAsk: name = QStringLiteral("SVG_HUMAN_UNK"); break;
    case usOffline:
    case usDndOffline: name = QStringLiteral("SVG_HUMAN_OFFLINE"); break;
    case usOnline:
    case usAway:
    case usNA:
    case usDnd:
    case usDndAway:
    case usDndNA: name = QStringLiteral("SVG_HUMAN_ONLINE"); break;
    default: return QStringLiteral("SVG_HUMAN_UNK");
    }
    if (aStatus == usAway || aStatus == usDndAway)
        name += QStringLiteral(";SVG_ADD_AWAY");
    if (aStatus == usNA || aStatus == usDndNA)
        name += QStringLiteral(";SVG_ADD_NA");
    if (aStatus == usDnd)
        name += QStringLiteral(";SVG_ADD_DND_0");
    if (aStatus == usDndAway || aStatus == usDndNA)
        name += QStringLiteral(";SVG_ADD_DND_1");
    return name;
}

TFormContact::TFormContact(TComponent *aOwner) : TBaseForm(aOwner, nullptr)
{
    SetCaption(QStringLiteral("Контакты"));
    SetClientSize(MulDiv(kFormContactWidth, CurrentPPI(), 96), MulDiv(kFormContactHeight, CurrentPPI(), 96));
    FTree = new TExVSTree();
    FTree->SetParent(this);
    FTree->SetAlign(alClient);

    PopupMenuDarvo = new TPopupMenu(this);
    PopupMenuDarvo->Name = QStringLiteral("PopupMenuDarvo");
    const auto addItem = [this](const QString &aName, const QString &aCaption) {
        auto *item = new TMenuItem(PopupMenuDarvo);
        item->Name = aName;
        item->SetCaption(aCaption);
        item->OnClick = [this](TComponent *aSender) { MenuClick(aSender); };
        PopupMenuDarvo->Items()->Add(item);
        return item;
    };
    miDarvoOpenFeeds = addItem(QStringLiteral("miDarvoOpenFeeds"), QStringLiteral("Каналы"));
    miDarvoOpenFeeds->OnClick = TNotifyEvent();
    miDarvoOpenFeeds->SetVisible(false);
    miDarvoFeedsDelimiter = addItem(QStringLiteral("miDarvoFeedsDelimiter"), QStringLiteral("-"));
    miDarvoFeedsDelimiter->OnClick = TNotifyEvent();
    miDarvoFeedsDelimiter->SetVisible(false);
    miDarvoChangeUser = addItem(QStringLiteral("miDarvoChangeUser"), QStringLiteral("Сменить пользователя"));
    miDarvoExit = addItem(QStringLiteral("miDarvoExit"), QStringLiteral("Выход"));
    try {
        PopupMenuDarvo->SetImages(AcquireResourceImages(16)->ImageList16x16());
        FResImagesAcquired = true;
    } catch (...) {
        LogException(QStringLiteral("TFormContact.Create images"), std::current_exception());
    }
    PopupMenuDarvo->OnPopup = [this](TComponent *aSender) { PopupMenuDarvoPopup(aSender); };
    SetPopupMenu(PopupMenuDarvo);

    PopupMenuInfoUser = new TPopupMenu(this);
    PopupMenuInfoUser->Name = QStringLiteral("PopupMenuInfoUser");
    const std::pair<const char *, const char *> kInfoUserItems[] = {
        {"NSendMsg", "actSendMessage"},           {"NViewHisMes", "actViewHistoryFrom"},
        {"NSendEmail", "actSendEmail"},           {"NCopyEmail", "actCopyEmail"},
        {"NCancelUserRename", "actCancelUserRename"}, {"miDarvoUserToBlackList", "actUserToBlackList"},
        {"miMyLiveMessage", "actSetLiveMessageElement"}};
    for (const auto &[name, action] : kInfoUserItems) {
        auto *item = new TMenuItem(PopupMenuInfoUser);
        item->Name = QString::fromLatin1(name);
        PopupMenuInfoUser->Items()->Add(item);
        LinkExActionToMenuItem(QString::fromLatin1(action), item);
        if (item->Name == QLatin1String("NSendMsg"))
            NSendMsg = item;
    }
    if (FResImagesAcquired)
        PopupMenuInfoUser->SetImages(AcquireResourceImages(16)->ImageList16x16());
    PopupMenuInfoUser->OnPopup = [this](TComponent *aSender) { PopupMenuInfoUserPopup(aSender); };
    FTree->SetPopupMenu(PopupMenuInfoUser);

    PopupMenuStatus = new TPopupMenu(this);
    PopupMenuStatus->Name = QStringLiteral("PopupMenuStatus");
    for (const TContactsStatusItem &spec : kContactsStatusItems) {
        auto *item = new TMenuItem(PopupMenuStatus);
        item->Name = QLatin1String(spec.Name);
        item->SetCaption(QString::fromUtf16(spec.Caption));
        item->SetVisible(spec.Visible);
        item->OnClick = [this](TComponent *aSender) { OnChangeStatus(aSender); };
        PopupMenuStatus->Items()->Add(item);
    }
    auto *delimiter = new TMenuItem(PopupMenuStatus);
    delimiter->SetCaption(QStringLiteral("-"));
    PopupMenuStatus->Items()->Add(delimiter);
    auto *liveMsg = new TMenuItem(PopupMenuStatus);
    liveMsg->Name = QStringLiteral("miMyLiveMsgSt");
    liveMsg->SetCaption(QStringLiteral("Публичная заметка"));
    liveMsg->OnClick = [](TComponent *) {
        try {
            RunExAction(QStringLiteral("actSetLiveMessage"));
        } catch (...) {
            LogException(QStringLiteral("TFormContact.miMyLiveMsgSt"), std::current_exception());
        }
    };
    PopupMenuStatus->Items()->Add(liveMsg);
    if (FResImagesAcquired)
        PopupMenuStatus->SetImages(PopupMenuDarvo->Images());
    UpdateStatusMenuImages();
    FKytEvents = std::make_unique<TKYTEvents>(nullptr);
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(FLifetime, this, &TFormContact::OnKYTMessage));
    // The strip at the screen border that brings the window back (none where the display
    // cannot tell the pointer's place).
    FBorderRestorer = MakeFormContactRestorer(Widget());
}

void TFormContact::PopupMenuInfoUserPopup(TComponent *)
{
    try {
        // The items follow the contact the menu was opened (or its key pressed) on.
        DetectExActionObjFor(FTree);
        for (Integer i = 0; i < PopupMenuInfoUser->Items()->Count(); ++i)
            PopupMenuInfoUser->Items()->Items(i)->InitiateAction();
    } catch (...) {
        LogException(QStringLiteral("TFormContact.PopupMenuInfoUserPopup"), std::current_exception());
    }
}

void TFormContact::UpdateStatusMenuImages()
{
    if (!FResImagesAcquired)
        return;
    TMenuItem *items = PopupMenuStatus->Items();
    for (Integer i = 0; i < items->Count(); ++i)
        for (const TContactsStatusItem &spec : kContactsStatusItems)
            if (items->Items(i)->Name == QLatin1String(spec.Name))
                items->Items(i)->SetImageIndex(GetResourceImageIndex(ContactsStatusImageName(spec.Status), 0, 16));
}

void TFormContact::OnChangeStatus(TComponent *aSender)
{
    auto *item = dynamic_cast<TMenuItem *>(aSender);
    auto *list = dynamic_cast<TContactList *>(FContactList);
    if (!item || !list)
        return;
    try {
        // "NGoOffline" holds none of the first three words, so the order of the tests counts.
        const QString &name = item->Name;
        if (name.contains(QLatin1String("Online")))
            list->SetOnLine(usOnline, true);
        else if (name.contains(QLatin1String("Away")))
            list->SetOnLine(usAway, true);
        else if (name.contains(QLatin1String("Dnd")))
            list->SetOnLine(usDnd, true);
        else if (name.contains(QLatin1String("OffAll")))
            list->SetOfflineAll(true);
        else
            list->SetOffline(true);
    } catch (...) {
        LogException(QStringLiteral("TFormContact.OnChangeStatus"), std::current_exception());
    }
}

void TFormContact::OnUserInfoStatusChanged()
{
    if (!FSBStatusMDarvo)
        return;
    try {
        TUserElement *own = nullptr;
        if (TCatalogUsers *users = UsersCatalog())
            own = users->CurrUserElement();
        const TUserStatus status = own ? own->LineStatus() : usOffline;
        const QString image = own ? own->GetRecourceForStatus(true) : ContactsStatusImageName(status);
        FSBStatusMDarvo->SetImageIndex(GetResourceImageIndex(image.isEmpty() ? ContactsStatusImageName(status) : image, 0, 16));
        FSBStatusMDarvo->SetCaption(QString());
        FSBStatusMDarvo->Hint = GetUserStatusText(status, own && own->IsFemale());
        FSBStatusMDarvo->ShowHint = true;
        FSBStatusMDarvo->Invalidate();
    } catch (...) {
        LogException(QStringLiteral("TFormContact.OnUserInfoStatusChanged"), std::current_exception());
    }
}

void TFormContact::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    auto *list = dynamic_cast<TContactList *>(FContactList);
    if (!list)
        return;
    TCatalogUsers *users = UsersCatalog();
    TUserElement *own = users ? users->CurrUserElement() : nullptr;
    try {
        switch (aMsg.Msg) {
        case RM_ONLINE_STATUS_CHANGED:
            // The server took a new own status: the tray and the status button show it.
            list->PrepareForStatusChanged();
            OnUserInfoStatusChanged();
            break;
        case RM_KYTCENTER_ONLINE:
            // The server answers the own status to the sessions that subscribe to it, never
            // to the one that sent it: the own element takes what this session went online
            // with.
            if (own && list->KYTCenter())
                own->SetStrLineStatus(list->KYTCenter()->StrStatus(), QStringLiteral("RM_KYTCENTER_ONLINE"));
            list->PrepareForOnline();
            list->TryConnectState = csttConnectErrorDialogNotShown;
            OnUserInfoStatusChanged();
            break;
        case RM_KYTCENTER_OFFLINE:
            list->PrepareForOffline();
            OnUserInfoStatusChanged();
            break;
        case RM_CONNECT_LOST:
        case RM_CONNECT_FAILD:
            if (own)
                own->SetStrLineStatus(QString(), QStringLiteral("RM_CONNECT_LOST, RM_CONNECT_FAILD"));
            ContactListViews().SetTrayAnimate(false);
            break;
        case RM_IMAGE_CHANGED:
            // A status batch of the users catalogue that changed the user himself.
            if (aMsg.WParam == 2 && own &&
                (users->StatusChangeList().IndexOf(own) >= 0 || aMsg.LParam == static_cast<LPARAM>(users->CurrUserID())))
                OnUserInfoStatusChanged();
            break;
        default:
            break;
        }
    } catch (...) {
        LogException(QStringLiteral("TFormContact.OnKYTMessage"), std::current_exception());
    }
}

void TFormContact::PopupMenuDarvoPopup(TComponent *)
{
    try {
        // The channels come from the main-window action set, which also decides whether the
        // submenu has anything to show; they belong to the user's organisation.
        const bool filled = RunExActionDetectForMenuItem(QStringLiteral("actFillMenuForums"), miDarvoOpenFeeds);
        miDarvoOpenFeeds->SetVisible(filled && HasCurrentUserGUID() && miDarvoOpenFeeds->Count() > 0);
    } catch (...) {
        miDarvoOpenFeeds->SetVisible(false);
        LogException(QStringLiteral("PopupMenuDarvo/miDarvoOpenFeeds "), std::current_exception());
    }
    miDarvoFeedsDelimiter->SetVisible(miDarvoOpenFeeds->Visible());
}

void TFormContact::MenuClick(TComponent *aSender)
{
    try {
        if (aSender == miDarvoChangeUser) {
            TShellServices *shell = TShellServices::Current();
            ShowChangeUserDialog(shell ? shell->Registration.get() : nullptr);
        } else if (aSender == miDarvoExit) {
            Application().Terminate();
        }
    } catch (...) {
        LogException(QStringLiteral("TFormContact.MenuClick"), std::current_exception());
    }
}

TFormContact::~TFormContact()
{
    FKytEvents.reset();
    // The view leaves the list before the tree it fills goes with the window.
    if (auto *list = dynamic_cast<TContactList *>(FContactList))
        list->OnUserInfoStatusChanged = nullptr;
    FDragSource.reset();
    FView.reset();
    if (FResImagesAcquired) {
        PopupMenuStatus->SetImages(nullptr);
        PopupMenuDarvo->SetImages(nullptr);
        ReleaseResourceImages(16);
        if (PopupMenuInfoUser->Images()) {
            PopupMenuInfoUser->SetImages(nullptr);
            ReleaseResourceImages(16);
        }
    }
}

void TFormContact::InitForm(TBaseContactList *aList)
{
    if (aList == FContactList)
        return;
    if (auto *old = dynamic_cast<TContactList *>(FContactList))
        old->OnUserInfoStatusChanged = nullptr;
    FDragSource.reset();
    FView.reset();
    FContactList = aList;
    // The own presence changed: the status button follows.
    if (auto *list = dynamic_cast<TContactList *>(aList))
        list->OnUserInfoStatusChanged = [this](TComponent *) { OnUserInfoStatusChanged(); };
    try {
        // The rows blink with the tray's notifications; a window made without the shell's
        // services (shown on its own) has no tray to follow.
        if (aList)
            FView = std::make_unique<TContactTree>(aList, FTree, TShellServices::Current() != nullptr);
        // Long names end in "..." only when the list asks for it; otherwise the row shows
        // the whole name, cut at the edge.
        FTree->OnShortenString = [aList](TBaseVirtualTree *, TCanvas &, PVirtualNode, TColumnIndex, const QString &aText, Integer,
                                         QString &aResult, bool &aDone) {
            if (aList && !aList->ShowElipsis()) {
                aResult = aText;
                aDone = true;
            }
        };
        // The named actions run on the focused contact where the program keeps its action list.
        if (FView && TUIServicesSet::Current())
            FDragSource = std::make_unique<TContactDragSource>(FView.get());
    } catch (...) {
        LogException(QStringLiteral("TFormContact.InitForm"), std::current_exception());
    }
}

bool TFormContact::Visibility() const
{
    return Visible();
}

void TFormContact::SetVisibility(bool aValue)
{
    if (aValue && Visible()) {
        // Shown again while shown: it comes in front of what covered it.
        BringWindowToTop(WidgetHandle(Widget()));
        Widget()->activateWindow();
        return;
    }
    if (aValue == Visible())
        return;
    SetVisible(aValue);
    if (aValue)
        SetFormStyle(FIsTopMost ? fsStayOnTop : fsNormal);
}

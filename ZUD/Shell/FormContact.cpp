#include "ZUD/Shell/FormContact.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Log.h"
#include "SDK/Tree/ExVSTree.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Shell/ContactDragSource.h"
#include "ZUD/Shell/ContactTree.h"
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

} // namespace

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
    // The view leaves the list before the tree it fills goes with the window.
    FDragSource.reset();
    FView.reset();
    if (FResImagesAcquired) {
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
    FDragSource.reset();
    FView.reset();
    FContactList = aList;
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

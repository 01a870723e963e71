#include "ZUD/MainWindows/FormDarvoTabs.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/FormAddOns.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/DarvoTabStrip.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "ZUD/UIServices/DarvoMsgTabs.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "platform/ui/WindowStack.h"

#include <QWidget>

#include <algorithm>

namespace {

const QString kTabsFormCaption = QStringLiteral("Переписка");
const QString kTabsFormSection = QStringLiteral("DarvoMsgForm");

// Reads the shared bounds once per run, when they are not known yet.
void ReadSharedTabsBounds(TDarvoTabsForms &aState)
{
    if (aState.Width > 0 && aState.Height > 0)
        return;
    aState.X = 90;
    aState.Y = 100;
    aState.Width = 712;
    aState.Height = 606;
    aState.Maximized = false;
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        aState.X = ini->reStoreIntSetting(QStringLiteral("typeFormX"), 90, kTabsFormSection);
        aState.Y = ini->reStoreIntSetting(QStringLiteral("typeFormY"), 100, kTabsFormSection);
        aState.Width = ini->reStoreIntSetting(QStringLiteral("typeFormWidth"), 712, kTabsFormSection);
        aState.Height = ini->reStoreIntSetting(QStringLiteral("typeFormHeight"), 606, kTabsFormSection);
        aState.Maximized = ini->reStoreBoolSetting(QStringLiteral("typeFormMaximized"), false, kTabsFormSection);
        ReleaseIniFileEx();
    } catch (...) {
        // No settings file (no services): the defaults stand.
    }
}

} // namespace

// ---------------------------------------------------------------- the shared state

TDarvoTabsForms::TDarvoTabsForms() = default;

TDarvoTabsForms::~TDarvoTabsForms()
{
    Lifetime.Close();
    FreeAll();
}

void TDarvoTabsForms::FreeAll()
{
    // Each goes on its own: a window's end may not reach the list being emptied.
    while (!Forms.empty()) {
        std::unique_ptr<TFormDarvoTabs> form = std::move(Forms.back());
        Forms.pop_back();
    }
    Leaving.clear();
}

void TDarvoTabsForms::FreeLater(TFormDarvoTabs *aForm)
{
    auto it = std::find_if(Forms.begin(), Forms.end(), [aForm](const auto &f) { return f.get() == aForm; });
    if (it == Forms.end())
        return;
    Leaving.push_back(std::move(*it));
    Forms.erase(it);
    aForm->Hide();
    // The close handler that asked for it is still on the stack.
    RunOnMain(Lifetime, [this] { Leaving.clear(); });
}

TDarvoTabsForms *DarvoTabsForms()
{
    TMainWindowsServices *set = TMainWindowsServices::Current();
    return set ? &set->TabsForms : nullptr;
}

bool DarvoTabsAllowed()
{
    TDarvoTabsForms *state = DarvoTabsForms();
    if (!state)
        return true;
    if (!state->AllowTabsRead) {
        state->AllowTabsRead = true;
        try {
            state->AllowTabs = IniReadBool(QStringLiteral("msgtabs"), true, QStringLiteral("Options"));
        } catch (...) {
            state->AllowTabs = true;
        }
    }
    return state->AllowTabs;
}

// ---------------------------------------------------------------- the window

TFormDarvoTabs::TFormDarvoTabs(TComponent *aOwner, bool aMinimized) : TForm(aOwner), FCreateMinimized(aMinimized)
{
    SetClientSize(MulDiv(kClientWidth, CurrentPPI(), 96), MulDiv(kClientHeight, CurrentPPI(), 96));
    if (QWidget *w = Widget())
        w->setMinimumSize(MulDiv(196, CurrentPPI(), 96), MulDiv(196, CurrentPPI(), 96));
    KeyPreview = true;
    FFormIconChanger = new TFormIconChanger(this);
    FBlinkCtrlDarvoMsg = new TBlinkingController(this);
    SetCaption(kTabsFormCaption);
    OnClose = TCloseEvent(FLifetime, this, &TFormDarvoTabs::FormClose);
    ApplyFormDPI(this);
    // A partner's presence or typing changes the window's icon.
    FKytEvents = std::make_unique<TKYTEvents>(nullptr);
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(FLifetime, this, &TFormDarvoTabs::OnKYTMessage));
}

TFormDarvoTabs::~TFormDarvoTabs()
{
    FDestroying = true;
    if (FTabs)
        FTabs->SetPopupMenu(nullptr);
    if (FDarvoNavi && FDarvoNavi->DarvoSubStateView()->Header())
        FDarvoNavi->DarvoSubStateView()->Header()->SetPopupMenu(nullptr);
    if (Handle())
        KillTimer(Handle(), kSaveBoundsTimer);
    FKytEvents.reset();
    // The navigation goes before the form it laid out, the strip's adapter with it.
    FDarvoNavi.reset();
    FStrip.reset();
}

void TFormDarvoTabs::CreateNavigation(bool aAllowTabs)
{
    TDarvoManager *manager = DarvoManager();
    TDarvoManagerLinks *links = manager ? &manager->Links() : nullptr;
    FDarvoNavi = std::make_unique<TDarvoNavigation>(this, TDarvoNavigation::dnvTabs, aAllowTabs,
                                                    links ? links->ViewFactory() : nullptr,
                                                    links ? links->NaviData() : nullptr);
    FDarvoNavi->OnDefaultActionForElement = [](TBaseElement *aElement) {
        if (dynamic_cast<TUserElement *>(aElement))
            OpenElementInTabsForm(aElement, false);
    };
    FTabsMenu = std::make_unique<TPopupMenu>(nullptr);
    auto *toggle = new TMenuItem(FTabsMenu.get());
    toggle->Name = QStringLiteral("MONSTER_MENU_TOGLE_TABS_ALLOW");
    // The switch frees this window: it goes once the click has been handled.
    toggle->OnClick = [](TComponent *aSender) { OnTogleAllowTabs(aSender); };
    FTabsMenu->Items()->Add(toggle);
    FToggleItem = toggle;
    auto *closeAll = new TMenuItem(FTabsMenu.get());
    closeAll->Name = QStringLiteral("MONSTER_MENU_CLOSE_ALLTABS");
    closeAll->SetCaption(QStringLiteral("Закрыть все вкладки"));
    closeAll->OnClick = TNotifyEvent(FLifetime, [this](TComponent *) {
        TDarvoTabsForms *state = DarvoTabsForms();
        if (!state)
            return;
        state->CloseMode = 2;
        try {
            Close();
        } catch (...) {
            state->CloseMode = 0;
            throw;
        }
        state->CloseMode = 0;
    });
    FTabsMenu->Items()->Add(closeAll);
    FCloseAllItem = closeAll;
    FTabsMenu->OnPopup = TNotifyEvent(FLifetime, this, &TFormDarvoTabs::TabsMenuPopup);
    // The header's page menu carries the same two commands.
    TDarvoPageMenuHooks &hooks = FDarvoNavi->DarvoSubStateView()->PageMenuHooks;
    hooks.TabbedWindow = true;
    hooks.TabsAllowed = aAllowTabs;
    hooks.ToggleTabs = [](TComponent *aSender) { OnTogleAllowTabs(aSender); };
    hooks.CloseAllTabs = TNotifyEvent(FLifetime, [this](TComponent *aSender) {
        if (FCloseAllItem)
            FCloseAllItem->OnClick(aSender);
    });
    if (!aAllowTabs)
        return;
    FTabs = new TDarvoMsgTabs(this);
    FTabs->SetParent(this);
    FTabs->SetAlign(alTop);
    FTabs->SetHeight(MulDiv(24, CurrentPPI(), 96));
    FTabs->SetShowCloseButtons(true);
    if (TResourceImages *images = GetResourceImagesBySize(16))
        FTabs->SetImages(images->ImageList());
    FTabs->SetPopupMenu(FTabsMenu.get());
    FStrip = std::make_unique<TDarvoMsgTabStrip>(FTabs);
    auto *tabs = dynamic_cast<TDarvoMainStateTabs *>(FDarvoNavi->DarvoMainStateView());
    if (!tabs)
        return;
    tabs->SetTabStrip(FStrip.get());
    // The user's choice of tab selects its conversation, and the caption follows.
    TNotifyEvent select = FStrip->OnFocusedTabChanged;
    FStrip->OnFocusedTabChanged = [this, select](TComponent *aSender) {
        if (select)
            select(aSender);
        reloadFormCaption();
    };
    FTabs->OnStructureChanged = [this](TComponent *) { reloadFormCaption(); };
}

void TFormDarvoTabs::TabsMenuPopup(TComponent *)
{
    const bool allow = DarvoTabsAllowed();
    FToggleItem->SetCaption(allow ? QStringLiteral("Переписки в отдельных окнах") : QStringLiteral("Все переписки в одном окне"));
    FCloseAllItem->SetVisible(allow && ElementTabs() != nullptr);
}

void TFormDarvoTabs::UpdateTabImages()
{
    TResourceImages *images = GetResourceImagesBySize(16);
    if (!FTabs || !images)
        return;
    for (Integer i = 0; i < FTabs->Count(); ++i)
        if (TDarvoMsgTab *t = FTabs->ElementTab(i))
            if (auto *user = dynamic_cast<TUserElement *>(t->Element()))
                t->SetStatusImageIndex(images->GetImageIndex(user->GetRecourceForStatus(true), user->GetLineStatusForImgRes()));
}

void TFormDarvoTabs::PlaceNewWindow()
{
    TDarvoTabsForms *state = DarvoTabsForms();
    if (!state)
        return;
    ReadSharedTabsBounds(*state);
    const Integer width = state->Width;
    const Integer height = state->Height;
    Integer left = state->X;
    Integer top = state->Y;
    const TRect desktop = TWindowServices::Current() ? Screen().DesktopRect() : Rect(0, 0, 0, 0);
    const Integer desktopW = desktop.Right - desktop.Left;
    const Integer desktopH = desktop.Bottom - desktop.Top;
    std::vector<TPoint> taken;
    if (TWindowServices::Current())
        for (TCustomForm *f : Screen().Forms())
            if (f != this && f->Handle() && f->Visible())
                taken.push_back(Point(f->Left(), f->Top()));
    bool found = false;
    const Integer columns = (desktopW - width - state->X) / 24;
    const Integer rows = (desktopH - height - state->Y) / 24;
    for (Integer i = 0; i < columns && !found; ++i)
        for (Integer j = 0; j < rows && !found; ++j) {
            const TPoint p = Point(state->X + 24 * i + 12 * j, state->Y + 24 * j);
            if (std::none_of(taken.begin(), taken.end(), [&p](const TPoint &t) { return t.X == p.X && t.Y == p.Y; })) {
                left = p.X;
                top = p.Y;
                found = true;
            }
        }
    SetBounds(left, top, width, height);
}

void TFormDarvoTabs::reloadFormCaption()
{
    UpdateTabImages();
    QString caption = kTabsFormCaption;
    TDarvoMsgTabs *tabs = ElementTabs();
    TDarvoMsgTab *focused = tabs ? tabs->ActiveTab() : nullptr;
    if (focused && focused->Element() && FDarvoNavi) {
        TBaseElement *element = FDarvoNavi->SubSelectedElement();
        if (!element)
            element = focused->Element();
        caption = element->ShownViewName();
        if (auto *user = dynamic_cast<TUserElement *>(element)) {
            if (user->LineStatusEx().Contains(ulseTypingMsg))
                FFormIconChanger->SetIcon(QStringLiteral("SVG_TYPING_PENCIL"), 0, true);
            else
                FFormIconChanger->SetIcon(user->GetRecourceForStatus(true), user->GetLineStatusForImgRes(), true);
        }
        Integer blinking = 0;
        bool focusedBlinks = false;
        for (Integer i = 0; i < tabs->Count(); ++i)
            if (TDarvoMsgTab *t = tabs->ElementTab(i); t && t->BlinkTypes() != 0) {
                ++blinking;
                focusedBlinks = focusedBlinks || t == focused;
            }
        if (blinking == 1 && focusedBlinks)
            blinking = 0;
        if (blinking > 0)
            caption = QStringLiteral("(%1) ").arg(blinking) + caption;
    }
    if (caption != Caption())
        SetCaption(caption);
}

void TFormDarvoTabs::GoOnTop(bool aNotActive, TBaseElement *)
{
    TDarvoTabsForms *state = DarvoTabsForms();
    if (state && state->Maximized)
        SetWindowState(wsMaximized);
    ShowFormNoActivate(this, aNotActive, false);
}

bool TFormDarvoTabs::GetIsForeGround() const
{
    return WindowState() != wsMinimized && Widget() && Widget()->isActiveWindow();
}

void TFormDarvoTabs::FormClose(TComponent *, TCloseAction &aAction)
{
    TDarvoTabsForms *state = DarvoTabsForms();
    if (state && state->CloseMode == 2) {
        // Every tab closed: the next window starts with its own conversation alone.
        if (TStoreTabHisotyCnt *history = GetMessagesTabHistory()) {
            history->setLastOpenedTabs({});
            StoreTabHistories();
        }
    } else if (DarvoTabsAllowed() && state && state->ToggleCounter == 0) {
        aAction = caHide;
        if (TDarvoMsgTabs *tabs = ElementTabs())
            if (TStoreTabHisotyCnt *history = GetMessagesTabHistory()) {
                history->setLastOpenedTabs(tabs->getElList());
                // Written at once: the next start reopens them whatever ends this one.
                StoreTabHistories();
            }
        return;
    }
    aAction = caNone;
    if (state)
        state->FreeLater(this);
}

void TFormDarvoTabs::SaveBounds()
{
    TDarvoTabsForms *state = DarvoTabsForms();
    if (!state)
        return;
    QWidget *w = Widget();
    const QRect normal = w && (w->isMaximized() || w->isMinimized()) ? w->normalGeometry() : QRect();
    if (normal.isValid()) {
        state->X = normal.x();
        state->Y = normal.y();
        state->Width = normal.width();
        state->Height = normal.height();
    } else {
        state->X = Left();
        state->Y = Top();
        state->Width = Width();
        state->Height = Height();
    }
    state->Maximized = WindowState() == wsMaximized || FRestoreToMaximized;
    if (state->Width <= 0 || state->Height <= 0)
        return;
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        ini->StoreIntSetting(QStringLiteral("typeFormX"), state->X, kTabsFormSection);
        ini->StoreIntSetting(QStringLiteral("typeFormY"), state->Y, kTabsFormSection);
        ini->StoreIntSetting(QStringLiteral("typeFormWidth"), state->Width, kTabsFormSection);
        ini->StoreIntSetting(QStringLiteral("typeFormHeight"), state->Height, kTabsFormSection);
        ini->StoreBoolSetting(QStringLiteral("typeFormMaximized"), state->Maximized, kTabsFormSection);
        ReleaseIniFileEx();
    } catch (...) {
        LogException(QStringLiteral("TFormDarvoTabs.SaveBounds"), std::current_exception());
    }
}

void TFormDarvoTabs::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    if (FDestroying)
        return;
    if (aMsg.Msg == RM_NEW_UNREAD_MESSAGES_COUNT)
        UpdateTabUnreadCounts();
    // People read into the catalogue (the tabs restored at a start were made before it was
    // read): the tabs take their names.
    if (aMsg.Msg == RM_CATALOG_CHANGED && (aMsg.WParam == 0 || aMsg.WParam == 1 || aMsg.WParam == 2 || aMsg.WParam == 4)) {
        if (TDarvoMsgTabs *tabs = ElementTabs())
            tabs->UpdateUsersInfo();
        reloadFormCaption();
    }
    // A presence (typing too) changed: the users catalogue says so as a changed image.
    if (aMsg.Msg == RM_USER_STATUS_CHANGED || aMsg.Msg == RM_IMAGE_CHANGED || aMsg.Msg == RM_NEW_UNREAD_MESSAGES_COUNT)
        reloadFormCaption();
}

void TFormDarvoTabs::UpdateTabUnreadCounts()
{
    TDarvoMsgTabs *tabs = ElementTabs();
    if (!tabs || !FDarvoNavi)
        return;
    for (Integer i = 0; i < tabs->Count(); ++i)
        if (TDarvoMsgTab *t = tabs->ElementTab(i); t && t->Element())
            t->SetCountUnreadMessages(FDarvoNavi->Data().UnreadMessagesOf(t->Element()));
}

void TFormDarvoTabs::WndProc(TMessage &aMessage)
{
    const bool wasMinimized = aMessage.Msg == WM_SIZE && FRestoreToMaximized;
    TForm::WndProc(aMessage);
    switch (aMessage.Msg) {
    case WM_ACTIVATE:
        // 1 for an activation, 2 for one by a click, 0 for a deactivation.
        if (aMessage.WParam == 1 || aMessage.WParam == 2) {
            // A window made minimised may be counted active by the desktop: the user does
            // not see it, so its conversation is not read.
            if (!FDestroying && FDarvoNavi && WindowState() != wsMinimized) {
                try {
                    if (TDarvoManager *manager = DarvoManager())
                        manager->OnFormActivated(this);
                    FBlinkCtrlDarvoMsg->SetBlinking(false);
                    reloadFormCaption();
                } catch (...) {
                    LogException(QStringLiteral("TFormDarvoTabs.WMACTIVATE exception="), std::current_exception());
                }
            }
        }
        FActivateTickCount = aMessage.WParam != 0 ? std::max<UInt64>(GetTickCount64(), 1) : 0;
        break;
    case WM_MOVE:
    case WM_SIZE:
        // A restore from the task bar of a window made minimised while the shared bounds were
        // maximised gives the maximised window back.
        if (wasMinimized && WindowState() == wsNormal && Visible()) {
            FRestoreToMaximized = false;
            SetWindowState(wsMaximized);
        }
        // The system's own moves in the first half second after an activation (placing,
        // restoring) are not the user's: only later ones are written, once they stop.
        if (FActivateTickCount != 0 && GetTickCount64() - FActivateTickCount > 500 && Handle()) {
            SetTimer(Handle(), kSaveBoundsTimer, 500);
            FSaveBoundsPending = true;
        }
        break;
    case WM_TIMER:
        if (aMessage.WParam == kSaveBoundsTimer) {
            KillTimer(Handle(), kSaveBoundsTimer);
            FSaveBoundsPending = false;
            SaveBounds();
        }
        break;
    default:
        break;
    }
}

void TFormDarvoTabs::OnTogleAllowTabs(TComponent *)
{
    TDarvoTabsForms *state = DarvoTabsForms();
    if (!state)
        return;
    state->ToggleCounter = 1;
    try {
        std::vector<TBaseElement *> elements;
        const auto collect = [&elements](TBaseElement *aElement) {
            if (std::find(elements.begin(), elements.end(), aElement) == elements.end())
                elements.push_back(aElement);
        };
        std::vector<TFormDarvoTabs *> forms;
        for (const auto &f : state->Forms)
            forms.push_back(f.get());
        for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
            TFormDarvoTabs *form = *it;
            TDarvoNavigation *navi = form->DarvoNavi();
            if (navi && navi->AllowTabs() && dynamic_cast<TDarvoMainStateTabs *>(navi->DarvoMainStateView())) {
                if (TDarvoMsgTabs *tabs = form->ElementTabs())
                    for (Integer i = tabs->Count() - 1; i >= 0; --i)
                        if (TDarvoMsgTab *t = tabs->ElementTab(i))
                            collect(t->Element());
            } else if (navi) {
                collect(navi->SelectedElement());
            }
            form->Close();
        }
        // Whatever a close left (a window hidden, not freed) goes too.
        while (!state->Forms.empty())
            state->FreeLater(state->Forms.back().get());
        state->AllowTabs = !DarvoTabsAllowed();
        IniWriteBool(QStringLiteral("msgtabs"), state->AllowTabs, QStringLiteral("Options"));
        for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
            LogFmt(QStringLiteral("OpenFormMsgUserByID=%d>TFormDarvoTabs.OnTogleAllowTabs"), {*it ? (*it)->ElID() : -1});
            OpenElementInTabsForm(*it, false);
        }
    } catch (...) {
        state->ToggleCounter = 0;
        throw;
    }
    state->ToggleCounter = 0;
}

// ---------------------------------------------------------------- opening

TFormDarvoTabs *FindTabsFormForElement(TBaseElement *aElement)
{
    TDarvoTabsForms *state = DarvoTabsForms();
    if (!state)
        return nullptr;
    const bool allow = DarvoTabsAllowed();
    for (const auto &f : state->Forms) {
        TDarvoNavigation *navi = f->DarvoNavi();
        if (!navi || !dynamic_cast<TDarvoMainStateTabs *>(navi->DarvoMainStateView()))
            continue;
        if (allow ? navi->AllowTabs() : navi->SelectedElement() == aElement)
            return f.get();
    }
    return nullptr;
}

TFormDarvoTabs *OpenOrCreateTabsForm(TComponent *aOwner, bool aMinimized, TBaseElement *aElement)
{
    TDarvoTabsForms *state = DarvoTabsForms();
    if (!state)
        return nullptr;
    const bool allow = DarvoTabsAllowed();
    TFormDarvoTabs *form = FindTabsFormForElement(aElement);
    const bool created = form == nullptr;
    if (created) {
        state->Forms.push_back(std::make_unique<TFormDarvoTabs>(aOwner, aMinimized));
        form = state->Forms.back().get();
        form->FReopenStoredTabs = state->ToggleCounter == 0 && allow;
        form->PlaceNewWindow();
        form->CreateNavigation(allow);
    }
    TDarvoNavigation *navi = form->DarvoNavi();
    TDarvoSubState *sub = navi->DarvoSubStateView();
    auto *tabs = dynamic_cast<TDarvoMainStateTabs *>(navi->DarvoMainStateView());
    sub->BeginMonsterUpdate();
    try {
        if (form->FReopenStoredTabs && tabs) {
            form->FReopenStoredTabs = false;
            if (TStoreTabHisotyCnt *history = GetMessagesTabHistory())
                for (TBaseElement *e : std::vector<TBaseElement *>(history->OpenedOrderedList()))
                    tabs->addPageByElement(e, false);
        }
        if (tabs)
            tabs->addPageByElement(aElement, !aMinimized);
        if (!(aMinimized && allow))
            navi->SetSelectedElement(aElement);
        navi->DarvoMainStateView()->SetMainStateKind(bmskContacts);
        sub->SetSubStateKind(bsskMessages);
    } catch (...) {
        sub->EndMonsterUpdate();
        throw;
    }
    sub->EndMonsterUpdate();
    form->UpdateTabUnreadCounts();
    form->reloadFormCaption();
    if (created && aMinimized) {
        if (state->Maximized)
            form->FRestoreToMaximized = true;
        form->SetWindowState(wsMinimized);
        ShowFormNoActivate(form, true, false);
    } else if (!aMinimized) {
        form->GoOnTop(false, aElement);
    }
    if (state->ToggleCounter == 0)
        if (TDarvoManager *manager = DarvoManager())
            manager->Links().MainWindowCreated();
    return form;
}

TFormDarvoTabs *OpenElementInTabsForm(TBaseElement *aElement, bool aMinimized, bool aFocusEditor, const QString &aText)
{
    TFormDarvoTabs *form = OpenOrCreateTabsForm(nullptr, aMinimized, aElement);
    if (!form || (!aFocusEditor && aText.isEmpty()))
        return form;
    TDarvoPageView *page = form->DarvoNavi()->getActiveMonsterView();
    if (!dynamic_cast<TMonsterMsgView *>(page))
        return form;
    page->showEditor();
    if (TWinControl *editor = page->VisibleEditor()) {
        if (!aText.isEmpty())
            TypeIntoEditor(editor, aText);
        if (aFocusEditor && editor->CanFocus())
            editor->SetFocus();
    }
    return form;
}

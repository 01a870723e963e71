#include "ZUD/Shell/FormContact.h"

#include "SDK/Controls/ControlColors.h"
#include "SDK/AppPaths.h"
#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/FormAddOns.h"
#include "SDK/Controls/PanelLayout.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/WTSplitButton.h"
#include "SDK/IniFileEx.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "platform/IniFile.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Screen.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/VGPImageList.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Shell/FindContacts.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/Tree/TreeUtils.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "ZUD/Shell/ContactDragSource.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/FormBlackList.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/Shell/WTrayIcon.h"
#include "ZUD/Catalog/IdleWatcher.h"
#include "ZUD/Shell/FormContactRestorerByClickAtScreenBorder.h"
#include "ZUD/Shell/DarvoUrlsHandler.h"
#include "ZUD/Shell/KYTForm.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Menus.h"
#include "platform/ui/WindowStack.h"

#include <QDateTime>
#include <QFileInfo>
#include <QWidget>
#include <QWindow>

namespace {

// The activation states of WM_ACTIVATE's low word.
constexpr Word kActivateInactive = 0;
constexpr Word kActivateActive = 1;
constexpr Word kActivateClick = 2;
// Asks for a bottom-bar button's menu (wParam the button's kind, lParam the menu).
constexpr UINT RM_FILL_HOTBTN_POPUP_MENU = WM_USER + 5011;

// The window's size at 96 dpi when it first opens: a narrow column beside the desktop.
constexpr Integer kFormContactWidth = 260;
constexpr Integer kFormContactHeight = 520;

// The title bar's height, the borderless frame's width and the depth of its corners at 96 dpi.
constexpr Integer kFormContactTitleHeight = 32;
constexpr Integer kFormContactFrameWidth = 2;
constexpr Integer kFormContactCornerSize = 10;
constexpr Integer kFormContactCloseSize = 16;

QString FormContactBool(bool aValue)
{
    return aValue ? QStringLiteral("True") : QStringLiteral("False");
}

QString FormContactBoundsText(const TControl *aForm)
{
    return QStringLiteral("l=%1,t=%2,w=%3,h=%4").arg(aForm->Left()).arg(aForm->Top()).arg(aForm->Width()).arg(aForm->Height());
}

// The Qt edges of a resize zone.
Qt::Edges FormContactResizeEdges(LRESULT aHit)
{
    switch (aHit) {
    case HTLEFT: return Qt::LeftEdge;
    case HTRIGHT: return Qt::RightEdge;
    case HTTOP: return Qt::TopEdge;
    case HTBOTTOM: return Qt::BottomEdge;
    case HTTOPLEFT: return Qt::TopEdge | Qt::LeftEdge;
    case HTTOPRIGHT: return Qt::TopEdge | Qt::RightEdge;
    case HTBOTTOMLEFT: return Qt::BottomEdge | Qt::LeftEdge;
    case HTBOTTOMRIGHT: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
    }
}

Qt::CursorShape FormContactResizeCursor(LRESULT aHit)
{
    switch (aHit) {
    case HTLEFT:
    case HTRIGHT: return Qt::SizeHorCursor;
    case HTTOP:
    case HTBOTTOM: return Qt::SizeVerCursor;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return Qt::SizeFDiagCursor;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
    }
}


// Whether some board the user follows has notices he has not read.
bool BoardsHaveUnreadNotices()
{
    TKYTForm *form = KYTForm();
    TBaseCatalogClient *client = form ? form->CatalogClient() : nullptr;
    const auto *forums = client ? dynamic_cast<const TCatalogForums *>(client->GetCatalogByID(9)) : nullptr;
    return forums && forums->HasUnreadNotices();
}

} // namespace

QString LogDBInfo()
{
    QString text;
    const auto add = [&text](const QString &aKind, const QString &aFile) {
        if (aFile.isEmpty())
            return;
        const QFileInfo info(aFile);
        if (info.exists() && !text.isEmpty())
            text += QStringLiteral("\r\n");
        text += QString::asprintf("%s name=%s size=%.3f Mb", qPrintable(aKind), qPrintable(info.fileName()),
                                  static_cast<double>(info.exists() ? info.size() : 0) / 1048576.0);
    };
    try {
        TKYTForm *form = KYTForm();
        TBaseCatalogClient *client = form ? form->CatalogClient() : nullptr;
        add(QStringLiteral("catalog"), client && client->UserBridge() ? client->UserBridge()->DBFileName() : QString());
        TADOSimpleBridge *history = GetHistoryDBBridge();
        add(QStringLiteral("history"), history ? history->DBFileName() : QString());
    } catch (...) {
        LogException(QStringLiteral("LogDBInfo"), std::current_exception());
    }
    if (!text.isEmpty())
        Log(QStringLiteral("DBInfo: ") + text);
    return text;
}

void ClearSavedLogin()
{
    try {
        TIniFile ini(GetIniFileName());
        for (const QString &section : {GetWindowsUserSIDText(), QStringLiteral("Main")}) {
            ini.DeleteKey(section, QStringLiteral("SLast"));
            ini.WriteBool(section, QStringLiteral("ULastChSavePwd"), false);
        }
    } catch (...) {
        LogException(QStringLiteral("ClearSavedLogin"), std::current_exception());
    }
}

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
    SetCaption(QStringLiteral("Корпоративный коммуникатор"));
    SetClientSize(MulDiv(kFormContactWidth, CurrentPPI(), 96), MulDiv(kFormContactHeight, CurrentPPI(), 96));
    OnClose = [this](TComponent *aSender, TCloseAction &aAction) { FormClosing(aSender, aAction); };
    // The title bar: the own name, and the close button of the borderless window.
    FOwnTitlePanel = new TPanel(this);
    FOwnTitlePanel->SetParent(this);
    FOwnTitlePanel->SetAlign(alTop);
    FOwnTitlePanel->SetBevelOuter(bvNone);
    FOwnTitlePanel->ShowCaption = false;
    FOwnTitlePanel->SetHeight(MulDiv(kFormContactTitleHeight, CurrentPPI(), 96));
    gpTop = FOwnTitlePanel;
    lUsName = new TWTSpeedButton(this);
    lUsName->Name = QStringLiteral("lUsName");
    lUsName->SetParent(FOwnTitlePanel);
    lUsName->SetAlign(alClient);
    lUsName->SetCaption(QStringLiteral("Демо режим"));
    lUsName->Font().SetStyle(fsBold);
    FNameColor = lUsName->Font().Color();
    lUsName->SetFlat(true);
    lUsName->OnDblClick = [this](TComponent *) {
        TCatalogUsers *users = UsersCatalog();
        if (TUserElement *own = users ? users->CurrUserElement() : nullptr)
            RunExActionForElement(QStringLiteral("actSendMessage"), own, 0, 0);
    };
    FBtnCloseForm = new TWTSystemButton(this);
    FBtnCloseForm->Name = QStringLiteral("FBtnCloseForm");
    FBtnCloseForm->SetParent(FOwnTitlePanel);
    FBtnCloseForm->SetAlign(alRight);
    FBtnCloseForm->SetWidth(MulDiv(kFormContactCloseSize, CurrentPPI(), 96));
    FBtnCloseForm->SetVisible(false);
    FBtnCloseForm->OnClick = [this](TComponent *aSender) { OnMenuItemClick(aSender); };
    FTree = new TExVSTree();
    FTree->SetParent(this);
    FTree->SetAlign(alClient);
    // People are dragged out of the list (into its groups, onto catalogue pickers) with the
    // tree's own drag.
    FTree->DragType = dtVCL;
    FTree->AllowMyCustomDrag = true;
    LinkLabel = new TLabelWithImage(this);
    LinkLabel->Name = QStringLiteral("LinkLabel");
    LinkLabel->SetParent(this);
    LinkLabel->SetAlign(alBottom);
    LinkLabel->SetHeight(MulDiv(22, CurrentPPI(), 96));
    LinkLabel->Font().SetName(QStringLiteral("Arial"));
    LinkLabel->Font().SetColor(clBlue);
    LinkLabel->Font().SetStyle(fsUnderline);
    LinkLabel->SetCursor(crHandPoint);
    LinkLabel->SetVisible(false);
    LinkLabel->OnClick = [this](TComponent *aSender) { OnMenuItemClick(aSender); };

    // The portal's pages of the menus' elements are its named actions: there before the items bind.
    StartPortalLinks();
    BuildMenus();
    OnShortCut = TEvent<TMessage &, bool &>(this, &TFormContact::FormShortCut);
    FKytEvents = std::make_unique<TKYTEvents>(nullptr);
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(FLifetime, this, &TFormContact::OnKYTMessage));
    // The program-wide services this window stands for, once, in their order.
    if (TShellServices *shell = TShellServices::Current()) {
        TShellLinks &links = ShellLinks();
        FServicesMade = true;
        for (const TContactsWindowService service : kContactsWindowServices) {
            try {
                if (service == cwsCatalogViewer)
                    FCatalogViewer = links.MakeCatalogViewer();
                else if (service == cwsHotBar)
                    FHotBar = links.MakeContactsHotBar();
                else
                    links.CreateContactsWindowService(service);
            } catch (...) {
                LogException(QStringLiteral("TFormContact.Create ") + ContactsWindowServiceName(service), std::current_exception());
            }
        }
        (void)shell;
    }
    // The compact look keeps the classic hot bar hidden.
    if (FHotBar)
        FHotBar->SetVisible(false);
    UpdateMinWidth();
    FAddBtnContr = new TAddBtnController(this);
    FAddBtnContr->SetCheckingForm(this);
    FTranspContr = new TTransparencyController(this);
    SetBoundsRect(GetDefaultBounds());
}

void TFormContact::UpdateMinWidth()
{
    // The classic hot bar must fit between the frames.
    const Integer width = 2 * (BorderWidth() + 1) + (FHotBar ? FHotBar->AdjustedWidth() : 0);
    if (Width() < width)
        SetWidth(width);
}

TRect TFormContact::GetDefaultBounds() const
{
    TRect area;
    GetActiveMonitorWorkArea(area);
    const Integer width = Width();
    const Integer height = area.Height() * 60 / 100;
    return TRect(area.Right - width, area.Top + (area.Height() - height) / 2, area.Right, area.Top + (area.Height() - height) / 2 + height);
}

void TFormContact::SetDefaultPosition()
{
    SetBoundsRect(GetDefaultBounds());
}

void TFormContact::GoOnTop()
{
    if (Visible()) {
        Log(QStringLiteral("fc:got from vis"));
        BringWindowToTop(WidgetHandle(Widget()));
        Widget()->activateWindow();
        FTree->SetFocus();
    } else {
        Log(QStringLiteral("fc:got from not vis"));
        SetVisible(true);
        BringWindowToTop(WidgetHandle(Widget()));
        Widget()->activateWindow();
    }
    Log(QStringLiteral("fc:initialpos->") + FormContactBoundsText(this));
    Integer left = Left(), top = Top(), width = Width(), height = Height();
    bool changed = false;
    FitBoundsToWorkArea(left, top, width, height, changed);
    if (!changed)
        return;
    // A window only partly outside stays where the user put it.
    if (std::abs(left - Left()) <= qRound(2.0 * Width() / 3) && std::abs(top - Top()) <= qRound(2.0 * Height() / 3))
        return;
    Log(QStringLiteral("fc:newpos->l=%1,t=%2,w=%3,h=%4").arg(left).arg(top).arg(width).arg(height));
    SetBounds(left, top, width, height);
}

bool TFormContact::NowTopMost() const
{
    return FormStyle() == fsStayOnTop;
}

void TFormContact::ApplyTopMost(bool aValue)
{
    if (NowTopMost() == aValue)
        return;
    SetFormStyle(aValue ? fsStayOnTop : fsNormal);
    LogTopMostChange();
}

void TFormContact::LogTopMostChange()
{
    const bool now = NowTopMost();
    if (now == FTEST_LOG_TOPMOST_NOW_VALUE)
        return;
    FTEST_LOG_TOPMOST_NOW_VALUE = now;
    Log(now ? QStringLiteral("APP_GONA_BEEEEEEE_TOPPPPPMOSSTTTTT!!!!!!!!") : QStringLiteral("APP_NOW_NOT_TOPPPPPMOST@@@@@@@"));
}

void TFormContact::SetisTopMost(bool aValue)
{
    FIsTopMost = aValue;
    ApplyTopMost(aValue);
    if (FMouseAtBorderActivatorHoder)
        FMouseAtBorderActivatorHoder->SetTrackingFormStaysOnTop(FIsTopMost);
}

void TFormContact::SetHideFormBorder(bool aValue)
{
    if (aValue == FHideFormBorder)
        return;
    FHideFormBorder = aValue;
    FBtnCloseForm->SetVisible(aValue);
    if (aValue) {
        // The title bar moves the window; the thin frame around it resizes it.
        FLikeFormCptMouseMoveCtrl = new TWTLikeFormCaptionCtrl(this);
        FLikeFormCptMouseMoveCtrl->setPanelHeader(gpTop);
        SetBorderWidth(MulDiv(kFormContactFrameWidth, CurrentPPI(), 96));
        SetBorderStyle(bsNone);
        SetColor(gpTop->Color());
        // The extra caption button needs a caption.
        SetExButtonVisible(false);
    } else {
        delete FLikeFormCptMouseMoveCtrl;
        FLikeFormCptMouseMoveCtrl = nullptr;
        SetBorderWidth(0);
        SetBorderStyle(bsSizeable);
    }
}

LRESULT TFormContact::BorderHitTest(const TPoint &aScreenPoint) const
{
    const TRect rect(Left(), Top(), Left() + Width(), Top() + Height());
    return GetBorderHitTest(rect, aScreenPoint, MulDiv(kFormContactCornerSize, CurrentPPI(), 96));
}

void TFormContact::SetAutoRestoreFormBoundMouse(bool aValue)
{
    if (aValue != FAutoRestoreFormBoundMouse) {
        FAutoRestoreFormBoundMouse = aValue;
        if (!aValue)
            FMouseAtBorderActivatorHoder.reset();
        else // none where the display cannot tell the pointer's place
            FMouseAtBorderActivatorHoder = MakeFormContactRestorer(Widget());
    }
    if (FMouseAtBorderActivatorHoder)
        FMouseAtBorderActivatorHoder->SetTrackingFormStaysOnTop(FIsTopMost);
}

bool TFormContact::ExButtonVisible() const
{
    return FAddBtnContr && FAddBtnContr->ExButtonVisible();
}

void TFormContact::SetExButtonVisible(bool aValue)
{
    if (FAddBtnContr)
        FAddBtnContr->SetExButtonVisible(aValue && !FHideFormBorder);
}

bool TFormContact::IsTransparent() const
{
    return FTranspContr && FTranspContr->Transparent();
}

void TFormContact::SetIsTransparent(bool aValue)
{
    if (FTranspContr)
        FTranspContr->SetTransparent(aValue);
}

Integer TFormContact::ActiveFormTransparency() const
{
    return FTranspContr ? FTranspContr->ActiveTransparency() : 100;
}

void TFormContact::SetActiveFormTransparency(Integer aValue)
{
    if (FTranspContr)
        FTranspContr->SetActiveTransparency(aValue);
}

Integer TFormContact::NonActiveFormTransparency() const
{
    return FTranspContr ? FTranspContr->NonActiveTransparency() : 100;
}

void TFormContact::SetNonActiveFormTransparency(Integer aValue)
{
    if (FTranspContr)
        FTranspContr->SetNonActiveTransparency(aValue);
}

void TFormContact::SetNeedShowUnreadNoticesPresent(bool aValue)
{
    if (aValue == FNeedShowUnreadNoticesPresent)
        return;
    FNeedShowUnreadNoticesPresent = aValue;
    if (auto *list = dynamic_cast<TContactList *>(FContactList); list && FUnreadNoticesPresent)
        list->ShowUserStatus();
}

void TFormContact::RestoreSettings()
{
    TIniFileEx *ini = nullptr;
    try {
        ini = AcquireIniFileEx();
    } catch (...) {
        LogException(QStringLiteral("TFormContact.RestoreSettings"), std::current_exception());
        return;
    }
    try {
        // A window with no stored place goes to the right edge of the work area.
        const QString section = Name.isEmpty() ? QStringLiteral("FormContact") : Name;
        if (ini->SectionExists(section))
            ini->RestoreObjectSettings(this, section);
        else
            SetDefaultPosition();
        SetisTopMost(ini->reStoreBoolSetting(QStringLiteral("ContactFormOnTop"), true));
        FshowOwnStatusWithDevice = true;
        SetHideFormBorder(ini->reStoreBoolSetting(QStringLiteral("ChHideContactFormCaption"), true));
        SetIsTransparent(ini->reStoreBoolSetting(QStringLiteral("ChContactFormTransparent"), false));
        SetActiveFormTransparency(ini->reStoreIntSetting(QStringLiteral("speActiveFormTransparency"), 80));
        SetNonActiveFormTransparency(ini->reStoreIntSetting(QStringLiteral("speNonActiveFormTransparency"), 20));
        if (ini->reStoreBoolSetting(QStringLiteral("ChDontShowFormAtStart"), false))
            SetVisibility(false);
        else
            SetVisibility(ini->reStoreBoolSetting(QStringLiteral("ContactFormVisibility"), true));
        SetExButtonVisible(ini->reStoreBoolSetting(QStringLiteral("ContactMinimizeBtn"), false));
        FOpenByLeftClickOnTray = ini->reStoreBoolSetting(QStringLiteral("ChMenuByOneClick"), false);
        SetNeedShowUnreadNoticesPresent(ini->reStoreBoolSetting(QStringLiteral("chAllowUnreadNotices"), true));
        SetAutoRestoreFormBoundMouse(ini->reStoreBoolSetting(QStringLiteral("chAutoRestoreCntForm"), false));
        if (FHotBar)
            FHotBar->SetVisible(false);
    } catch (...) {
        LogException(QStringLiteral("TFormContact.RestoreSettings"), std::current_exception());
    }
    ReleaseIniFileEx();
}

bool TFormContact::IsSoundsEnabled() const
{
    auto *list = dynamic_cast<TContactList *>(FContactList);
    return list && list->Options.Contains(coPlaySound) && list->Options.Contains(coPlaySoundVoice);
}

void TFormContact::SetIsSoundsEnabled(bool aValue)
{
    if (TIniFileEx *ini = AcquireIniFileEx()) {
        ini->StoreBoolSetting(QStringLiteral("PlaySoundOnRcvMsg"), aValue);
        ini->StoreBoolSetting(QStringLiteral("PlaySoundOnRcvMsgVoice"), aValue);
        ReleaseIniFileEx();
    }
    if (auto *list = dynamic_cast<TContactList *>(FContactList)) {
        list->Options.Set(coPlaySound, aValue);
        list->Options.Set(coPlaySoundVoice, aValue);
    }
    SyncParamsFormSounds(aValue);
}

void TFormContact::StoreSettings()
{
    TIniFileEx *ini = nullptr;
    try {
        ini = AcquireIniFileEx();
    } catch (...) {
        LogException(QStringLiteral("TFormContact.StoreSettings"), std::current_exception());
        return;
    }
    try {
        ini->StoreObjectSettings(this, Name.isEmpty() ? QStringLiteral("FormContact") : Name);
        ini->StoreBoolSetting(QStringLiteral("ContactFormVisibility"), FVisibilityAtTotalClose.value_or(Visibility()));
        FVisibilityAtTotalClose.reset();
        ini->StoreBoolSetting(QStringLiteral("ContactTransparent"), IsTransparent());
    } catch (...) {
        LogException(QStringLiteral("TFormContact.StoreSettings"), std::current_exception());
    }
    ReleaseIniFileEx();
}

void TFormContact::AdoptTitlePanel(TWinControl *aPanel)
{
    if (!aPanel || aPanel == gpTop)
        return;
    const bool borderless = FHideFormBorder;
    // The caption control follows the bar: rebind it.
    if (borderless)
        SetHideFormBorder(false);
    lUsName->SetParent(aPanel);
    // The manager's bar is dark: the name is written in white on it.
    FNameColor = clWhite;
    lUsName->Font().SetColor(OwnNameColor());
    FBtnCloseForm->SetParent(aPanel);
    FOwnTitlePanel->SetVisible(false);
    gpTop = aPanel;
    if (borderless)
        SetHideFormBorder(true);
}

void TFormContact::FormClosing(TComponent *, TCloseAction &aAction)
{
    aAction = caHide;
    Log(QStringLiteral("TFormContact.FormClose pos->") + FormContactBoundsText(this));
    // The foreground goes back to the window that had it.
    if (FLastActiveHWND)
        BringWindowToTop(FLastActiveHWND);
    FLastActiveHWND = 0;
}

void TFormContact::WndProc(TMessage &aMessage)
{
    try {
        if (HandleFormMessage(aMessage) || HandleContactsCommand(aMessage))
            return;
        TBaseForm::WndProc(aMessage);
    } catch (...) {
        LogException(QStringLiteral("TFormContact.WndProc ") + QStringLiteral("msg=%1,wparam=%2,lparam=%3")
                                                                   .arg(aMessage.Msg)
                                                                   .arg(static_cast<qulonglong>(aMessage.WParam))
                                                                   .arg(static_cast<qlonglong>(aMessage.LParam)),
                     std::current_exception());
    }
}

bool TFormContact::HandleFormMessage(TMessage &aMessage)
{
    switch (aMessage.Msg) {
    case WM_ACTIVATE:
        try {
            FLastActiveHWND = 0;
            const Word state = static_cast<Word>(aMessage.WParam & 0xFFFF);
            if ((state == kActivateActive || state == kActivateClick) && aMessage.LParam)
                FLastActiveHWND = static_cast<HWND>(aMessage.LParam);
            // The keys go to the contacts from the moment the window is active.
            if (state != kActivateInactive && FTree && FTree->Visible() && !FTree->Focused() &&
                !(FFindContacts && FFindContacts->Visible()))
                FTree->SetFocus();
        } catch (...) {
            LogException(QStringLiteral("TFormContact.WndProc.WMACTIVATE exception="), std::current_exception());
        }
        break;
    case WM_CLOSE:
        aMessage.Result = 0;
        if (!ExButtonVisible()) {
            Close();
        } else if (TKYTForm *form = KYTForm()) {
            if (form->TotalCloseQuery(nullptr, false, QStringLiteral("TFormContact.WndProc wm_close")))
                Application().Terminate();
        }
        return true;
    case WM_COPYDATA:
        // A second start hands its command line to the hidden main form, never here.
        aMessage.Result = 0;
        return true;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
        // The borderless window's frame is the form's own client edge: the cursor says
        // which way it resizes, a press starts the resize.
        if (FHideFormBorder) {
            const TPoint local(static_cast<int16_t>(aMessage.LParam & 0xFFFF), static_cast<int16_t>((aMessage.LParam >> 16) & 0xFFFF));
            const LRESULT hit = BorderHitTest(TPoint(Left() + local.X, Top() + local.Y));
            Widget()->setCursor(FormContactResizeCursor(hit));
            if (aMessage.Msg == WM_LBUTTONDOWN && Widget()->windowHandle())
                Widget()->windowHandle()->startSystemResize(FormContactResizeEdges(hit));
        }
        break;
    default:
        break;
    }
    return false;
}

void TFormContact::ShowBoardOfMessage(TMessage &aMessage)
{
    aMessage.Result = 1;
    TBaseElement *board = nullptr;
    try {
        TKYTForm *form = KYTForm();
        TBaseCatalogClient *client = form ? form->CatalogClient() : nullptr;
        const Integer catalog = aMessage.LParam ? static_cast<Integer>(aMessage.LParam) : 9;
        board = client ? client->GetElementByID(static_cast<Integer>(aMessage.WParam), catalog) : nullptr;
    } catch (...) {
        LogException(QStringLiteral("NOTIFY_VIEW_BOARD/CANDO "), std::current_exception());
    }
    try {
        if (board && TShellServices::Current())
            ShellLinks().ShowMainFormPage(bmskLines, bsskLines, board, QString(), false);
    } catch (...) {
        LogException(QStringLiteral("NOTIFY_VIEW_BOARD/SHOW "), std::current_exception());
    }
}

bool TFormContact::HandleContactsCommand(TMessage &aMessage)
{
    switch (aMessage.Msg) {
    case WMU_FC_HIDE:
        SetVisibility(false);
        return true;
    case WMU_FC_VIEW_BOARD:
        ShowBoardOfMessage(aMessage);
        return true;
    case WMU_FC_SHOW_LOG:
        aMessage.Result = 1;
        if (TShellServices::Current())
            ShellLinks().ShowLogForm();
        return true;
    case WMU_FC_SHOW_PARAMS:
        aMessage.Result = 1;
        if (TShellServices::Current())
            ShellLinks().ShowParamsForm(static_cast<Integer>(aMessage.WParam & 0xFF), static_cast<Integer>(aMessage.LParam));
        return true;
    case WMU_FC_ABOUT:
        aMessage.Result = 1;
        if (TShellServices::Current())
            ShellLinks().ShowAboutForm();
        return true;
    case WMU_FC_GO_ON_TOP:
        GoOnTop();
        return true;
    case WMU_FC_NOTEPAD:
        aMessage.Result = 1;
        return true;
    case WMU_FC_SUPPORT_MAIL:
        aMessage.Result = 1;
        if (TShellServices::Current())
            ShellLinks().RunSupportMailer();
        return true;
    case WMU_PLAYSOUND_POSTPONE:
        aMessage.Result = 1;
        if (auto *list = dynamic_cast<TContactList *>(FContactList))
            list->PlayIncomingMsgSound();
        else
            Log(QStringLiteral("TFormContact.WndProc WMU_PLAYSOUND_POSTPONE no contact list!!!"));
        return true;
    case WMU_FC_NEW_GROUP:
        // A group was just added from a menu: its row comes into view. The pointer is only
        // compared with the list's groups, never followed, as the group may be gone.
        try {
            for (int i = 0; FContactList && i < FContactList->GroupsCount(); ++i)
                if (TBaseGroup *group = FContactList->GetGroupByIndex(i);
                    reinterpret_cast<WPARAM>(group) == aMessage.WParam && group->VNode)
                    FTree->ScrollIntoView(static_cast<PVirtualNode>(group->VNode), false);
        } catch (...) {
            LogException(QStringLiteral("TFormContact.HandleContactsCommand"), std::current_exception());
        }
        return true;
    case WMU_FC_OPEN_CONTACT_UNDER_CURSOR:
        // The one click is over: it opens what it was made on.
        if (FPendingOneClick) {
            const THitInfo hit = *FPendingOneClick;
            FPendingOneClick.reset();
            OpenContactAt(hit);
        }
        return true;
    case WMU_FC_RUN_CMDLINE: {
        // The program's own command line, after a change of user.
        Integer actions = 0;
        AppProcessCmdLine(GetCommandLineParams(), actions);
        return true;
    }
    default:
        break;
    }
    return false;
}

void TFormContact::ResendStatusWhenIdle()
{
    // An away or not-available status the server may have dropped on a long idle is sent
    // again while the user stays away from the machine.
    TIdleWatcher *idle = ControlAutoAway();
    TCatalogUsers *users = idle ? UsersCatalog() : nullptr;
    TUserElement *own = users ? users->CurrUserElement() : nullptr;
    if (!own || (own->LineStatus() != usAway && own->LineStatus() != usNA) || idle->GetIdleTime(0) <= kFormContactIdleResendMs) {
        FIdleStatusResent = false;
        return;
    }
    // Every contact hears each status sent: the same one again only once while the user
    // stays away. The auto-away sends the status itself when it takes him away (or not
    // available); that send is this stretch's.
    if (idle->ActivePosition() > 0)
        FIdleStatusResent = true;
    if (FIdleStatusResent)
        return;
    FIdleStatusResent = true;
    Log(QStringLiteral("gTCPClient.UpdateOnlineStatus() after IDLE"));
    if (TOnlineClient *client = OnlineClient())
        client->UpdateOnlineStatus();
}

void TFormContact::ShowTrayAnimationFrame(Integer aIndex)
{
    if (!FSBStatusMDarvo)
        return;
    // The frames come from the tray's timer thread and the end from the main thread, so a
    // late frame may arrive after the end: it counts as the end.
    TInformers *informers = Informers();
    TWBlinkTrayIcon *tray = informers ? informers->TrayIcon() : nullptr;
    if (!tray || !tray->Animate())
        aIndex = -1;
    if (aIndex < 0) {
        // The connection is settled: the button shows the presence again.
        if (FAnimatingStatusButton) {
            FAnimatingStatusButton = false;
            FSBStatusMDarvo->SetImages(FStatusButtonImages);
            FSBStatusMDarvo->Font().SetColor(FStatusButtonTextColor);
        }
        OnUserInfoStatusChanged();
        return;
    }
    // While connecting the button runs the tray icon's frames.
    TCustomImageList *frames = tray->AnimateImages();
    if (!frames || frames->Count() == 0)
        return;
    if (!FAnimatingStatusButton) {
        FAnimatingStatusButton = true;
        FStatusButtonImages = FSBStatusMDarvo->Images();
        FStatusButtonTextColor = FSBStatusMDarvo->Font().Color();
    }
    FSBStatusMDarvo->Font().SetColor(clWhite);
    FSBStatusMDarvo->SetImages(frames);
    FSBStatusMDarvo->SetImageIndex(aIndex % frames->Count());
    FSBStatusMDarvo->Invalidate();
}

void TFormContact::SetOwnDraftMark(bool aValue)
{
    FOwnDraftMark = aValue;
    // Underlined in red while a message of the user to himself waits unsent.
    lUsName->Font().SetStyle(aValue ? (fsBold | fsUnderline) : TFontStyles(fsBold));
    lUsName->Font().SetColor(OwnNameColor());
    lUsName->Invalidate();
}

TColor TFormContact::OwnNameColor() const
{
    if (!FOwnDraftMark)
        return FNameColor;
    // Red on the light bar; on the manager's dark bar plain red is lost (1.1:1), so it is
    // lightened until it reads there as the bold name it is.
    const TWinControl *bar = lUsName->Parent();
    return bar ? ReadableColorOn(ColorToRGB(bar->Color()), clRed, 3.0) : TColor(clRed);
}

void TFormContact::StartPortalLinks()
{
    try {
        TDarvoUrlsHandler *handler = AcquireDarvoUrlsHandler();
        FDarvoUrlsAcquired = true;
        handler->SetCatalogClient(KYTForm() ? KYTForm()->CatalogClient() : nullptr);
    } catch (...) {
        LogException(QStringLiteral("TFormContact.StartPortalLinks"), std::current_exception());
    }
    try {
        ShellLinks().AcquirePublicFiles(KYTForm() ? KYTForm()->CatalogClient() : nullptr);
        FPublicFilesAcquired = true;
    } catch (...) {
        LogException(QStringLiteral("TFormContact.StartPortalLinks public files"), std::current_exception());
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
        // While the button runs the tray's frames its index is a frame's: the presence picture
        // is set again when the frames end.
        if (!FAnimatingStatusButton)
            FSBStatusMDarvo->SetImageIndex(GetResourceImageIndex(image.isEmpty() ? ContactsStatusImageName(status) : image, 0, 16));
        FSBStatusMDarvo->SetCaption(QString());
        FSBStatusMDarvo->Hint = GetUserStatusText(status, own && own->IsFemale());
        FSBStatusMDarvo->ShowHint = true;
        FSBStatusMDarvo->Invalidate();
        if (own) {
            lUsName->SetCaption(own->GetViewName());
            lUsName->Hint = FSBStatusMDarvo->Hint;
            lUsName->ShowHint = true;
        }
    } catch (...) {
        LogException(QStringLiteral("TFormContact.OnUserInfoStatusChanged"), std::current_exception());
    }
}

void TFormContact::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    try {
        if (OnWindowKYTMessage(aMsg))
            return;
    } catch (...) {
        LogException(QStringLiteral("TFormContact.OnKYTMessage"), std::current_exception());
    }
    auto *list = dynamic_cast<TContactList *>(FContactList);
    if (!list)
        return;
    try {
        OnSessionKYTMessage(*list, aMsg);
    } catch (...) {
        LogException(QStringLiteral("TFormContact.OnKYTMessage"), std::current_exception());
    }
}

void TFormContact::ToggleContactsCaption()
{
    SetHideFormBorder(!FHideFormBorder);
    IniWriteBool(QStringLiteral("ChHideContactFormCaption"), FHideFormBorder);
}

void TFormContact::LogTimeCheck()
{
    Log(QStringLiteral("showTimeToUnix(now())=") + QString::number(QDateTime::currentSecsSinceEpoch()));
}

bool TFormContact::OnWindowKYTMessage(TMessage &aMsg)
{
    switch (aMsg.Msg) {
    case RM_TOTAL_CLOSE_STARTED:
        // The windows close before the settings are stored: the window the user had on
        // screen is what the next start shows.
        FVisibilityAtTotalClose = Visible();
        return false;
    case RM_APP_ACTIVE_CHANGED:
        // Another road may have left the window on top against the user's wish.
        if (aMsg.WParam == 0 && !FIsTopMost && NowTopMost()) {
            Log(QStringLiteral("appDeactivate..try restone notTopmost!"));
            ApplyTopMost(false);
        }
        return true;
    case RM_TOGGLE_CONTACTS_CAPTION:
        ToggleContactsCaption();
        return true;
    case RM_LOG_TIME_CHECK:
        LogTimeCheck();
        return true;
    case RM_LOAD_SETTINGS:
        FUseOneClickAsDblClickAndPaintContactsAsLink =
            !IniReadBool(QStringLiteral("NotUseOneClickAsDblClickAndPaintContactsAsLink"), false);
        FMiddleClickByContactShowMarks = IniReadBool(QStringLiteral("ChMiddleClickByContactShowMarks"), true);
        return true;
    case RM_ALLONLINEOBJRCVED:
        if (aMsg.WParam == 0 && IniReadBool(QStringLiteral("RunAllAttOnAtStart"), true))
            AskGoAllAttantionOn(true);
        return true;
    case RM_TRAY_ANIMATION_FRAME:
        if (aMsg.WParam == 1)
            ShowTrayAnimationFrame(static_cast<Integer>(aMsg.LParam));
        return true;
    case RM_USER_CHANGED:
        // The complaint address is the new user's organisation's.
        RefreshComplainUrl();
        // The «now online» balloons read the new user's object.
        InformNowOnlineObject();
        InvalidateLink();
        return true;
    case RM_KYTCENTER_IDLE:
        ResendStatusWhenIdle();
        return true;
    case RM_FILL_HOTBTN_POPUP_MENU:
        // A bottom-bar button's menu that this window answers for: emptied, with the
        // shared vector pictures.
        if (aMsg.WParam == 23 && aMsg.LParam) {
            aMsg.Result = 1;
            auto *menu = reinterpret_cast<TPopupMenu *>(aMsg.LParam);
            menu->Items()->Clear();
            menu->SetImages(GetVGPImageContainer()->getImageList(16));
        }
        return true;
    case RM_NOTIFY_ELEMENT_DRAFTS_CHANGED:
        if (TCatalogUsers *users = UsersCatalog()) {
            TUserElement *own = users->CurrUserElement();
            // The element comes as the draft store's object; only its address is compared.
            if (aMsg.LParam == 0 || (own && aMsg.LParam == reinterpret_cast<LPARAM>(static_cast<TBase2IntIDObj *>(own))))
                SetOwnDraftMark(own && users->hasDraftMessage(own));
        }
        return true;
    default:
        break;
    }
    return false;
}

void TFormContact::OnSessionKYTMessage(TContactList &aList, TMessage &aMsg)
{
    TCatalogUsers *users = UsersCatalog();
    TUserElement *own = users ? users->CurrUserElement() : nullptr;
    switch (aMsg.Msg) {
    case RM_USER_CHANGING:
        Log(QStringLiteral("UnitMain.RM_USER_CHANGING started"));
        FUnreadNoticesPresent = false;
        aList.PrepareForExit();
        Log(QStringLiteral("UnitMain.RM_USER_CHANGING ended"));
        break;
    case RM_CATALOG_CHANGED:
        if (aMsg.WParam == 2) {
            try {
                FTree->Invalidate();
                // The users catalogue's list of the elements that changed.
                const auto *changed = reinterpret_cast<const TElementPtrList *>(aMsg.LParam);
                if (changed && own && changed->contains(own))
                    OnUserInfoStatusChanged();
                PostKYTMessage(RM_IMAGE_CHANGED, kUsersCatalogID, 0);
            } catch (...) {
                LogException(QStringLiteral("TFormContact.OnSessionKYTMessage"), std::current_exception());
            }
        }
        break;
    case RM_ONLINE_STATUS_CHANGED:
        // The server took a new own status: the tray and the status button show it, and it
        // may be resent once in the stretch of idleness it starts.
        FIdleStatusResent = false;
        aList.PrepareForStatusChanged();
        OnUserInfoStatusChanged();
        break;
    case RM_KYTCENTER_ONLINE:
        // The server answers the own status to the sessions that subscribe to it, never
        // to the one that sent it: the own element takes what this session went online
        // with.
        if (own && aList.KYTCenter())
            own->SetStrLineStatus(aList.KYTCenter()->StrStatus(), QStringLiteral("RM_KYTCENTER_ONLINE"));
        aList.PrepareForOnline();
        aList.TryConnectState = csttConnectErrorDialogNotShown;
        OnUserInfoStatusChanged();
        break;
    case RM_KYTCENTER_OFFLINE:
        aList.PrepareForOffline();
        OnUserInfoStatusChanged();
        break;
    case RM_CONNECT_LOST:
    case RM_CONNECT_FAILD:
        if (own)
            own->SetStrLineStatus(QString(), QStringLiteral("RM_CONNECT_LOST, RM_CONNECT_FAILD"));
        ContactListViews().SetTrayAnimate(false);
        break;
    case RM_IMAGE_CHANGED:
        if (aMsg.WParam == 2 && own) {
            // A status batch of the users catalogue that changed the user himself.
            const bool fromList = users->StatusChangeList().IndexOf(own) >= 0;
            const bool refresh = fromList || aMsg.LParam == static_cast<LPARAM>(users->CurrUserID());
            LogFmt(QStringLiteral("RM_IMAGE_CHANGED CATALOG_USERS_ID need to refresh status=%s from_list=%s"),
                   {FormContactBool(refresh), FormContactBool(fromList)});
            if (refresh)
                OnUserInfoStatusChanged();
        } else if (aMsg.WParam == 9) {
            // The boards' unread notices: the user's status shows whether there are any.
            const bool unread = BoardsHaveUnreadNotices();
            if (unread != FUnreadNoticesPresent) {
                FUnreadNoticesPresent = unread;
                if (FNeedShowUnreadNoticesPresent)
                    aList.ShowUserStatus();
            }
        }
        break;
    default:
        break;
    }
}

TFormContact::~TFormContact()
{
    FKytEvents.reset();
    FMouseAtBorderActivatorHoder.reset();
    // The services end in the reverse order of their making.
    if (FServicesMade && TShellServices::Current()) {
        TShellLinks &links = ShellLinks();
        for (auto it = std::rbegin(kContactsWindowServices); it != std::rend(kContactsWindowServices); ++it) {
            try {
                if (*it == cwsCatalogViewer)
                    FCatalogViewer.reset();
                else if (*it == cwsHotBar)
                    FHotBar.reset();
                else
                    links.FreeContactsWindowService(*it);
            } catch (...) {
                LogException(QStringLiteral("TFormContact.Destroy ") + ContactsWindowServiceName(*it), std::current_exception());
            }
        }
    }
    FHotBar.reset();
    FCatalogViewer.reset();
    // Without the window nobody is announced on coming online.
    if (TCatalogServices::Current())
        ContactListViews().InformNowOnlineObject = nullptr;
    if (FDarvoUrlsAcquired)
        ReleaseDarvoUrlsHandler();
    if (FPublicFilesAcquired)
        ShellLinks().ReleasePublicFiles();
    // The view leaves the list before the tree it fills goes with the window.
    FListHook.Reset();
    FDragSource.reset();
    FView.reset();
    if (FResImagesAcquired) {
        // The menus share the one acquired image set.
        for (TPopupMenu *menu : {static_cast<TPopupMenu *>(PopupMenuStatus), static_cast<TPopupMenu *>(PopupMenuDarvo),
                                 static_cast<TPopupMenu *>(PopupMenuInfoUser), static_cast<TPopupMenu *>(PopupMenuOpen),
                                 static_cast<TPopupMenu *>(PopupMenuMain)})
            menu->SetImages(nullptr);
        ReleaseResourceImages(16);
    }
}

void TFormContact::InitForm(TBaseContactList *aList)
{
    if (aList == FContactList)
        return;
    FListHook.Reset();
    FDragSource.reset();
    FView.reset();
    FContactList = aList;
    // The own presence changed: the status button follows.
    if (auto *list = dynamic_cast<TContactList *>(aList)) {
        FListHook = InstallHook(list->OnUserInfoStatusChanged, [this](TComponent *) { OnUserInfoStatusChanged(); });
        // The list's settings carry the window's: they are read and written with them.
        if (TCatalogServices::Current()) {
            InformNowOnlineObject();
            InvalidateLink();
            ContactListViews().RestoreWindowSettings = TEvent<>(FLifetime, [this] { RestoreSettings(); });
            ContactListViews().StoreWindowSettings = TEvent<>(FLifetime, [this] { StoreSettings(); });
            // The own status at the tray carries the boards' mark while there are unread
            // notices, unless the user asked not to be told of them.
            ContactListViews().OldForumsHaveUnread = TEvent<bool &>(FLifetime, [this](bool &aUnread) {
                aUnread = FNeedShowUnreadNoticesPresent && BoardsHaveUnreadNotices();
            });
        }
    }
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
        FTree->OnMouseDown = [this](TComponent *, TMouseButton aButton, TShiftState, Integer aX, Integer aY) {
            OnContactsMouseDown(aButton, aX, aY);
        };
        FTree->OnNodeDblClick = [this](TBaseVirtualTree *, const THitInfo &aHit) {
            StateDblClickNow = true;
            OpenContactAt(aHit);
            StateDblClickNow = false;
        };
        // In the one-click look a click on a person opens him once the click is over, and a
        // click on a group's caption opens or closes it (the view does so on its picture).
        const auto viewClick = FTree->OnNodeClick;
        FTree->OnNodeClick = [this, viewClick](TBaseVirtualTree *aSender, const THitInfo &aHit) {
            if (viewClick)
                viewClick(aSender, aHit);
            if (!OneClickMode() || aHit.Button != mbLeft || !FView)
                return;
            TBaseContact *object = nullptr;
            THitInfo hit;
            const THitTestCmInfo kind = FView->GetHitTestCmInfo(aHit.HitPoint, object, hit);
            if (kind == htciGroup && !(aHit.HitPositions & hiOnNormalIcon)) {
                FTree->ToggleNode(hit.HitNode);
            } else if ((kind == htciUser || kind == htciStatic) && HandleAllocated()) {
                FPendingOneClick = aHit;
                PostMessage(Handle(), WMU_FC_OPEN_CONTACT_UNDER_CURSOR, 0, 0);
            }
        };
        // The named actions run on the focused contact where the program keeps its action list.
        if (FView && TUIServicesSet::Current())
            FDragSource = std::make_unique<TContactDragSource>(FView.get());
    } catch (...) {
        LogException(QStringLiteral("TFormContact.InitForm"), std::current_exception());
    }
}

void TFormContact::SetLinkLabelType(TTypeLinkLabel aValue)
{
    if (aValue == FLinkLabelType)
        return;
    FLinkLabelType = aValue;
    static const struct {
        const char16_t *Caption, *Hint;
        const char *Image;
        Integer Cell;
    } kLinks[] = {{u"", u"", nullptr, 0},
                  {u"Вход в Ombrelia", u"Авторизация пользователя в Ombrelia", "REG_ACT", 1},
                  {u"Новый контакт", u"Поиск и добавление новых контактов", "BTN_NEWCONTACT", 0}}; // static: constant
    const auto &link = kLinks[aValue];
    LinkLabel->SetCaption(QString::fromUtf16(link.Caption));
    LinkLabel->Hint = QString::fromUtf16(link.Hint);
    LinkLabel->ShowHint = aValue != tllNone;
    if (FResImagesAcquired && link.Image) {
        LinkLabel->SetImageList(PopupMenuDarvo->Images());
        LinkLabel->SetImageIndex(GetResourceImageIndex(QLatin1String(link.Image), link.Cell, 16));
    } else {
        LinkLabel->SetImageIndex(-1);
    }
    LinkLabel->SetVisible(aValue != tllNone);
}

void TFormContact::InvalidateLink()
{
    if (!FContactList)
        return;
    TCatalogUsers *users = UsersCatalog();
    TKYTForm *form = KYTForm();
    TRegContainer *accounts = form ? form->Registration() : nullptr;
    const bool demo = users && users->CurrUserIsDemo();
    SetLinkLabelType(demo && accounts && accounts->ActiveTraderSeted() ? tllSetUser : tllNone);
}

bool TFormContact::AtPhoneEdge(TBaseUser *aUser, Integer aX) const
{
    TShellLinks *links = TShellServices::Current() ? &ShellLinks() : nullptr;
    auto *element = aUser ? dynamic_cast<TUserElement *>(aUser->Element()) : nullptr;
    if (!links || !element || !links->PhoneItemsShown() || !element->LineStatusEx().Contains(ulseVoip))
        return false;
    const Integer ppi = CurrentPPI() > 0 ? CurrentPPI() : 96;
    return aX >= FTree->ClientWidth() - MulDiv(20, ppi, 96);
}

void TFormContact::OnContactsMouseDown(TMouseButton aButton, Integer aX, Integer aY)
{
    THitInfo hit;
    FTree->GetHitTestInfoAt(aX, aY, true, hit);
    if (!hit.HitNode) {
        FocusAndSelectNode(FTree, nullptr);
        return;
    }
    if (!(hit.HitPositions & hiOnItemRight))
        return;
    if (aButton != mbRight) {
        FocusAndSelectNode(FTree, hit.HitNode);
        return;
    }
    // The right button beside a caption: only the phone's mark at the edge of a person with
    // a phone line takes the focus (his menu then offers the call); elsewhere nothing stays
    // selected. Without the phone the tree is left as it is.
    TShellLinks *links = TShellServices::Current() ? &ShellLinks() : nullptr;
    if (!links || !links->PhoneItemsShown())
        return;
    auto *user = FView ? dynamic_cast<TBaseUser *>(FView->GetNodeObject(hit.HitNode)) : nullptr;
    FocusAndSelectNode(FTree, AtPhoneEdge(user, aX) ? hit.HitNode : nullptr);
}

bool TFormContact::DialAtRightEdge(TBaseUser *aUser, Integer aX)
{
    if (!AtPhoneEdge(aUser, aX))
        return false;
    auto *element = dynamic_cast<TUserElement *>(aUser->Element());
    TShellLinks *links = &ShellLinks();
    TBaseCatalogClient *client = element->Catalog() ? element->Catalog()->CatalogClient() : nullptr;
    auto *phones = client ? dynamic_cast<TPhoneCntCatalog *>(client->GetCatalogByID(PHONE_CONTACTS_CAT_ID)) : nullptr;
    QString number;
    TPhoneType type = ptOther;
    if (!phones || !phones->GetElDefNumber(element, number, type))
        return false;
    links->DialOnPhone(number, element);
    return true;
}

void TFormContact::OpenContactAt(const THitInfo &aHit)
{
    if (!FView)
        return;
    try {
        TBaseContact *object = nullptr;
        THitInfo hit;
        const THitTestCmInfo kind = FView->GetHitTestCmInfo(aHit.HitPoint, object, hit);
        if (kind == htciGroup) {
            FTree->ToggleNode(hit.HitNode);
            return;
        }
        auto *user = dynamic_cast<TBaseUser *>(object);
        if (!user || (kind != htciUser && kind != htciStatic))
            return;
        // Near the right edge of a person with a phone, his default number is dialled.
        if (DialAtRightEdge(user, aHit.HitPoint.X))
            return;
        const bool shift = (aHit.Shift & ssShift) != 0;
        // Unread messages always open the conversation; an idle person's picture gives his
        // information, Shift his public folder.
        if (user->BlinkIndex() < 0 && user->Element()) {
            if (kind == htciStatic) {
                if (shift && RunExActionForElement(QStringLiteral("actRunPublicUserFolder"), user->Element(), 0, 0))
                    return;
                if (RunExActionForElement(QStringLiteral("actRunInformationByElement"), user->Element(), 0, 0))
                    return;
            } else if (shift && RunExActionForElement(QStringLiteral("actRunPublicUserFolder"), user->Element(), 0, 0)) {
                return;
            }
        }
        Log(QStringLiteral("TFormContact.OpenContactUnderCursor user=%1").arg(user->ID()));
        if (TShellServices::Current())
            ShellLinks().OpenContactConversation(static_cast<Integer>(user->ID()));
    } catch (...) {
        LogException(QStringLiteral("TFormContact.OpenContactUnderCursor"), std::current_exception());
    }
}

bool TFormContact::Visibility() const
{
    return Visible();
}

void TFormContact::SetVisibility(bool aValue)
{
    LogFmt(QStringLiteral("fc: nowTopmost=%s, needTopmost=%s, vis_now=%s, vis to %s"),
           {FormContactBool(NowTopMost()), FormContactBool(FIsTopMost), FormContactBool(Visible()), FormContactBool(aValue)});
    if (aValue == Visible() && FIsTopMost) {
        Log(QStringLiteral("fc: no_set_vis"));
        return;
    }
    if (aValue) {
        Log(QStringLiteral("fc:->show"));
        GoOnTop();
        if (NowTopMost() != FIsTopMost)
            ApplyTopMost(FIsTopMost);
    } else {
        Log(QStringLiteral("fc:->hide"));
        Close();
    }
}

/*
 * Shows the blocked users with a button to unblock each, and lets the user send a complaint about
 * somebody. The black list window never edits its own rows: a click asks the contact list for the
 * change, and the online object's message then reloads the list and rebuilds or closes the window.
 * Complaint windows are kept in a map in the shell services, one per user id; Init registers a
 * window and its destructor removes it. The complaint address is read from the settings by
 * RefreshComplainUrl and served from the shell services afterwards. Sending runs from the type
 * check through the black list question to the server call.
 */
#include "ZUD/Shell/FormBlackList.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/FormAddOns.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/SVG.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTCheckBox.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFOutSideControl.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/WebAuthUrls.h"
#include "SDK/uDB.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UserPresence.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "platform/OneWindow.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Memo.h"
#include "platform/ui/StdCtrls.h"

#include <QWidget>

#include <algorithm>
#include <map>

namespace {

// aKnown separates a user missing from the catalog, or a missing catalog, from a known user whose
// view name is empty; both cases return an empty string.
QString UserViewName(Integer aUserId, bool &aKnown)
{
    aKnown = false;
    TCatalogUsers *users = UsersCatalog();
    TUserElement *user = users ? users->GetTraderByID(aUserId) : nullptr;
    if (!user)
        return QString();
    aKnown = true;
    return user->GetViewName();
}

} // namespace

// --- the black list

TContactList *BlackListContactList()
{
    // The list belongs to the contact window, so there is none before the shell services and that
    // window exist. Callers have to expect nullptr.
    TShellServices *shell = TShellServices::Current();
    if (!shell || !ShellLinks().FormContactExists())
        return nullptr;
    return ShellLinks().FormContactContactList();
}

bool IsBlackListAllowed()
{
    return true;
}

// Counts the stored entries, not the rows shown: an entry whose user is not in the catalog still
// makes the list non-empty.
bool HasBlackList()
{
    TContactList *list = BlackListContactList();
    return list && !static_cast<TBaseContactList *>(list)->BlackListAsStrs().isEmpty();
}

// Asks the user's catalog element rather than the contact list; an unknown user counts as not
// blocked.
bool IsUserInBlackList(Integer aUserId)
{
    TCatalogUsers *users = UsersCatalog();
    TUserElement *user = users ? users->GetTraderByID(aUserId) : nullptr;
    return user && user->IsInBlackList();
}

TBlackListForm *FindBlackListForm()
{
    return OneWindowOf(&TShellServices::BlackListForm);
}

TBlackListForm *ShowBlackListForm()
{
    // An empty or unavailable list gives nullptr even if a window is open, so the caller has to
    // test the result before using it.
    if (!HasBlackList())
        return nullptr;
    return OneWindowOrNew(&TShellServices::BlackListForm, [] { return new TBlackListForm(); });
}

TBlackListForm::TBlackListForm(TComponent *aOwner) : TForm(aOwner)
{
    // Registered first, so FindBlackListForm finds the window; the destructor takes the entry
    // back.
    if (TShellServices *shell = TShellServices::Current())
        shell->BlackListForm = this;
    Name = QStringLiteral("BlackListForm");
    SetCaption(QStringLiteral("\"Черный список\""));
    // The icon is only decoration: a failure is logged and the window is built without it.
    try {
        TSVG icon;
        icon.LoadFromResourceName(QStringLiteral("BLACKLIST"));
        Icon().SetImage(icon.RenderToBitmap(32, 32));
    } catch (...) {
        LogException(QStringLiteral("TBlackListForm icon"), std::current_exception());
    }
    OnClose = [](TComponent *, TCloseAction &aAction) { aAction = caFree; };
    SetWidth(400);
    SetHeight(500);
    FRFControl = new TRFControl(this);
    FRFControl->SetParent(this);
    FRFControl->SetAlign(alClient);
    FRFControl->SetColor(clWindow);
    // A list read from its start, not a conversation growing upwards.
    FRFControl->SetShortContentAtTop(true);
    // The shared style table has to be set up before it is handed to the control, as the rows take
    // their text style from it.
    InitDefRFStyles();
    FRFControl->SetStyles(GetDefRFStyles());
    FKYTEvents = std::make_unique<TKYTEvents>(nullptr);
    FKYTEvents->SetOnKYTMessage([this](TComponent *aSender, TMessage &aMsg) { OnKYTMessage(aSender, aMsg); });
    // The first fill comes after the styles are set, since ShowRows adds its paragraph style to
    // the control's table.
    RebuildView();
    ApplyFormDPI(this);
    // Centred last, because ApplyFormDPI can change the width and height that the position is
    // computed from.
    Integer left = 0, top = 0;
    CenterInWorkArea(Width(), Height(), left, top);
    SetBounds(left, top, Width(), Height());
}

TBlackListForm::~TBlackListForm()
{
    // No bus message reaches the window once it goes.
    FKYTEvents.reset();
    // Only this window's own entry is cleared; a pointer to another instance stays.
    if (TShellServices *shell = TShellServices::Current(); shell && shell->BlackListForm == this)
        shell->BlackListForm = nullptr;
}

void TBlackListForm::GoOnTop()
{
    ShowFormOnTop(this);
}

// Reads the whole list anew and replaces every row. With the entries "17", "abc" and "99", and
// only user 17 in the catalog, one row appears and the log says rows=1 of 3. Without a contact
// list the view becomes empty.
void TBlackListForm::RebuildView()
{
    auto *list = static_cast<TBaseContactList *>(BlackListContactList());
    const QStringList ids = list ? list->BlackListAsStrs() : QStringList();
    std::vector<std::pair<Integer, QString>> rows;
    for (const QString &text : ids) {
        // Entries that are not numbers or not known users have no row.
        bool number = false;
        const Integer id = text.toInt(&number);
        bool known = false;
        const QString name = number ? UserViewName(id, known) : QString();
        if (known)
            rows.emplace_back(id, name);
    }
    ShowRows(rows);
    Log(QStringLiteral("TBlackListForm rows=%1 of %2").arg(rows.size()).arg(ids.size()));
}

void TBlackListForm::ShowRows(const std::vector<std::pair<Integer, QString>> &aRows)
{
    FRFControl->BeginUpdate();
    FRFControl->Clear();
    // Emptied together with the view, so that DeleteButton searches only the buttons of the
    // current rows.
    FButtons.clear();
    // A negative value means the style has not been added yet. Its index is kept, so later
    // rebuilds reuse it and the style table does not grow with each one.
    if (FParaStyle < 0) {
        TRFParaStyle style;
        style.Margin = TRect(2, 2, 2, 2);
        style.TextMargin = TRect(2, 2, 2, 2);
        FParaStyle = FRFControl->Styles()->AddParaStyle(style, true);
    }
    for (const auto &[id, name] : aRows) {
        TRFItems *para = FRFControl->Items()->AddParagraph(FParaStyle);
        // Plain black text: style 0 of the shared table draws as a link.
        para->AddText(name, DefRFStyleIds().DefTextBlack, 0, false);
        auto *button = new TWTSpeedButton(FRFControl);
        // The name carries the user id to OnDeleteClick and DeleteButton: for user 17 it is the
        // prefix followed by "17". Changing the format means changing both of them.
        button->Name = kBlackListButtonPrefix + QString::number(id);
        button->SetParent(FRFControl);
        button->SetFlat(true);
        button->SetTransparent(true);
        button->Font().SetStyle(button->Font().Style() | fsBold);
        button->SetImages(GetResourceImageList16(16));
        button->SetCaption(kBlackListButtonCaption);
        // Made after the window took its density: the text follows it, the height is given.
        button->SetHeight(MulDiv(19, CurrentPPI(), 96));
        // Taken after the font, images and caption are set, because the fitting width depends on
        // them.
        button->SetWidth(button->AdjustedWidth());
        button->OnClick = [this](TComponent *aSender) { OnDeleteClick(aSender); };
        TRFIOutSideControl *host = para->AddControl(button, false);
        host->SetRightSpace(1);
        FButtons.push_back(button);
    }
    FRFControl->EndUpdate();
    // The layout runs once for all rows, after the update block has ended, rather than for each
    // paragraph added.
    FRFControl->Format(false);
}

// Finds the button by the name ShowRows gave it; nullptr when the user has no row.
TWTSpeedButton *TBlackListForm::DeleteButton(Integer aUserId) const
{
    const QString name = kBlackListButtonPrefix + QString::number(aUserId);
    for (TWTSpeedButton *b : FButtons)
        if (b->Name == name)
            return b;
    return nullptr;
}

void TBlackListForm::OnDeleteClick(TComponent *aSender)
{
    if (!aSender || !aSender->Name.startsWith(kBlackListButtonPrefix))
        return;
    bool ok = false;
    // What follows the prefix must be a whole number. Otherwise ok stays false and the click does
    // nothing, as it does when the contact list is gone.
    const Integer id = aSender->Name.mid(kBlackListButtonPrefix.size()).toInt(&ok);
    TContactList *contacts = BlackListContactList();
    if (!ok || !contacts)
        return;
    Log(QStringLiteral("TBlackListForm: remove from the black list ") + QString::number(id));
    // The change comes back from the server as the online object's change: the view follows then.
    static_cast<TBaseContactList *>(contacts)->AddUserToBlackList(static_cast<Cardinal>(id), false);
}

void TBlackListForm::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    if (aMsg.Msg != RM_ONLINEOBJ_LOADED && aMsg.Msg != RM_ONLINEOBJ_CHANGED)
        return;
    // The message's WParam holds an object id. Changes of other online objects are ignored, and so
    // is everything while the list or its object is missing.
    auto *list = static_cast<TBaseContactList *>(BlackListContactList());
    if (!list || !list->OOBlackList() || static_cast<Cardinal>(aMsg.WParam) != list->OOBlackList()->ObjID())
        return;
    // The list has to be reloaded first: both the empty test and RebuildView read its entries.
    // When the last entry is gone the window closes, which also frees it.
    list->ReloadBlackListFromOnlineObject();
    if (list->BlackListAsStrs().isEmpty())
        Close();
    else
        RebuildView();
}

// --- complaints

QString GetComplaintTypesXml()
{
    // A missing client and an exception both give an empty text, so the caller has one case to
    // handle.
    try {
        TShellServices *shell = TShellServices::Current();
        TBaseCatalogClient *client = shell ? shell->CatalogClient.get() : nullptr;
        if (!client)
            return QString();
        return WrapComplaintTypes(GetSettingsTagValue(client, QStringLiteral("REALTY_URLS"), QStringLiteral("complaint_types"), QString()));
    } catch (...) {
        return QString();
    }
}

bool GetComplainUrl(QString &aUrl)
{
    // Cleared at the start and again after an exception, so a false result always comes with an
    // empty address.
    aUrl.clear();
    try {
        TShellServices *shell = TShellServices::Current();
        TBaseCatalogClient *client = shell ? shell->CatalogClient.get() : nullptr;
        TCatalogUsers *users = UsersCatalog();
        if (!client || !users)
            return false;
        aUrl = GetSettingsTagValue(client, QStringLiteral("REALTY_URLS"), QStringLiteral("complain_url"), QString()).trimmed();
        // The marker is replaced by the current user's id: for user 42, "id=__ID__" becomes
        // "id=42". A setting that is missing or holds only spaces ends as an empty address and the
        // result false.
        aUrl.replace(QLatin1String("__ID__"), QString::number(users->CurrUserID()));
    } catch (...) {
        aUrl.clear();
    }
    return !aUrl.isEmpty();
}

// Stores the address and whether it exists in the shell services. ComplaintsAvailable and
// ComplainUrl only read these stored values, so a changed setting or current user shows there only
// after another call.
void RefreshComplainUrl()
{
    TShellServices &shell = TShellServices::Required();
    shell.ComplainUrlExists = GetComplainUrl(shell.ComplainUrl);
}

bool ComplaintsAvailable()
{
    TShellServices *shell = TShellServices::Current();
    return shell && shell->ComplainUrlExists;
}

QString ComplainUrl()
{
    TShellServices *shell = TShellServices::Current();
    return shell ? shell->ComplainUrl : QString();
}

// Returns the newest matching message as "date : text", or an empty text when there is no row, the
// history database is not open or the query fails.
QString GetLastMsgFromUser(Integer aUserId)
{
    QString text;
    try {
        TADOSimpleBridge *bridge = GetHistoryDB()->GetBridge();
        if (!bridge || !bridge->GetIsOpened())
            return QString();
        // Descending order with LIMIT 1 leaves at most the latest row. The field numbers in the
        // callback follow the SELECT list: 0 is the date, 1 the content. The two parameters fill
        // the question marks in order.
        bridge->ForEachRow(QStringLiteral("SELECT MSG_DATE, MSG_CONTENT FROM MSGS WHERE USER_ID=? AND MSG_DIRECTION=? "
                                          "ORDER BY MSG_DATE DESC LIMIT 1"),
                           {aUserId, 1}, [&](const TBridgeRow &row) {
                               text = UnixToFriendlyDate(row.GetIntField(0)) + QStringLiteral(" : ") + row.GetStrField(1);
                               return false;
                           });
    } catch (...) {
        LogException(QStringLiteral("GetLastMsgFromUser"), std::current_exception());
        return QString();
    }
    return text;
}

QString ComplaintBlackListQuestion()
{
    return WrapTextAt(kComplaintBlackListQuestion, 45);
}

TComplaintForm *FindComplaintForm(Integer aUserId)
{
    TShellServices *shell = TShellServices::Current();
    if (!shell)
        return nullptr;
    // Looked up with find, because operator[] would insert a null entry for a user who has no
    // window.
    const auto it = shell->ComplaintForms.find(aUserId);
    return it == shell->ComplaintForms.end() ? nullptr : it->second;
}

TComplaintForm *ShowComplaintForm(Integer aUserId, const QString &aComplainUrl, const QString &aComplaints,
                                  const QString &aLastMsg)
{
    // An open window is returned as it is: the address, types and last message passed now are not
    // applied, and what the user has typed stays.
    if (TComplaintForm *open = FindComplaintForm(aUserId))
        return open;
    auto *form = new TComplaintForm();
    // Init comes before the centring because it lays the controls out and scales the form, which
    // fixes the size used below.
    form->Init(aUserId, aComplainUrl, aComplaints, aLastMsg);
    Integer left = 0, top = 0;
    CenterInWorkArea(form->Width(), form->Height(), left, top);
    form->SetBounds(left, top, form->Width(), form->Height());
    return form;
}

// Creates the controls without their final places; the user, the types and the layout come with
// Init, which has to be called once before the window is shown.
TComplaintForm::TComplaintForm(TComponent *aOwner) : TForm(aOwner)
{
    SetBorderStyle(bsSizeable);
    OnClose = [](TComponent *, TCloseAction &aAction) { aAction = caFree; };
    // Both buttons share one handler, and OnEvent tells them apart by the sender.
    const TNotifyEvent onEvent = [this](TComponent *aSender) { OnEvent(aSender); };

    FBottom = new TPanel(this);
    FBottom->SetParent(this);
    FBottom->SetAlign(alBottom);
    FBottom->SetHeight(40);
    FBottom->SetBevelOuter(bvNone);
    FBottom->SetBevelInner(bvLowered);
    FBottom->ShowCaption = false;
    FBtnSend = new TWTButton(this);
    FBtnSend->Name = QStringLiteral("BtnSend");
    FBtnSend->SetParent(FBottom);
    FBtnSend->SetCaption(QStringLiteral("Отправить"));
    FBtnSend->OnClick = onEvent;
    FBtnCancel = new TWTButton(this);
    FBtnCancel->Name = QStringLiteral("BtnCancel");
    FBtnCancel->SetParent(FBottom);
    FBtnCancel->SetCaption(QStringLiteral("Отмена"));
    FBtnCancel->OnClick = onEvent;

    FTop = new TPanel(this);
    FTop->SetParent(this);
    FTop->SetAlign(alTop);
    FTop->SetBevelOuter(bvNone);
    FTop->ShowCaption = false;
    FLabel = new TLabel(this);
    FLabel->SetParent(FTop);
    FLabel->SetCaption(QStringLiteral("Выберите тип жалобы: "));
    FComplainCombo = new TComboBox(this);
    FComplainCombo->Name = QStringLiteral("ComplainCombo");
    FComplainCombo->SetParent(FTop);
    // A list, not an edit: only the offered captions can be chosen.
    FComplainCombo->SetStyle(csDropDownList);
    FAddLastMsgCheckBox = new TWTCheckBox(this);
    FAddLastMsgCheckBox->Name = QStringLiteral("AddLastMsgCheckBox");
    FAddLastMsgCheckBox->SetParent(FTop);
    FAddLastMsgCheckBox->SetCaption(QStringLiteral("Добавить последнее сообщение от пользователя"));
    // The last message is included unless the user clears the box.
    FAddLastMsgCheckBox->SetChecked(true);

    FComplaintTextMemo = new TMemo(this);
    FComplaintTextMemo->Name = QStringLiteral("ComplaintTextMemo");
    FComplaintTextMemo->SetParent(this);
    FComplaintTextMemo->SetAlign(alClient);
    FComplaintTextMemo->WordWrap = true;
    FComplaintTextMemo->SetVerticalScrollBar(true);
}

TComplaintForm::~TComplaintForm()
{
    TShellServices *shell = TShellServices::Current();
    if (!shell)
        return;
    // The entry is erased only if it points to this window. A form that never went through Init,
    // or whose place another has taken, leaves the map untouched.
    const auto it = shell->ComplaintForms.find(FUserID);
    if (it != shell->ComplaintForms.end() && it->second == this)
        shell->ComplaintForms.erase(it);
}

void TComplaintForm::Init(Integer aUserId, const QString &aComplainUrl, const QString &aComplaints, const QString &aLastMsg)
{
    FUserID = aUserId;
    // From here on FindComplaintForm returns this window for the user. The key has to match
    // FUserID, which the destructor uses to find the entry.
    if (TShellServices *shell = TShellServices::Current())
        shell->ComplaintForms[aUserId] = this;
    Name = QStringLiteral("ComplaintForm") + QString::number(aUserId);
    bool known = false;
    const QString name = UserViewName(aUserId, known);
    // For an unknown user 17 the caption is "Пользователь с id 17 - жалоба на пользователя".
    SetCaption((known ? name : QStringLiteral("Пользователь с id ") + QString::number(aUserId)) +
               QStringLiteral(" - жалоба на пользователя"));
    FComplainUrl = aComplainUrl;
    // Works on the window's own copy, so the address is complete before SendComplaintToServer uses
    // it.
    FillWebUrlPlaceholders(FComplainUrl);
    FLastMessage = aLastMsg;
    // The order matters: PlaceControls measures the type names set here, and ApplyFormDPI then
    // scales the 96 dpi layout. Placing after scaling would leave the sizes unscaled.
    SetComplaints(aComplaints);
    PlaceControls();
    ApplyFormDPI(this);
    // The width the layout was made for, scaled, is the narrowest the window gets.
    if (QWidget *w = Widget())
        w->setMinimumWidth(Width());
}

void TComplaintForm::SetComplaints(const QString &aComplaints)
{
    FComplainTypes = aComplaints;
    FTypes = ParseComplaintTypes(aComplaints);
    FComplainCombo->Items().Clear();
    for (const TComplaintType &t : FTypes)
        FComplainCombo->Items().Add(t.Name);
    // No type is selected in advance, so the user has to pick one before OnEvent lets the
    // complaint go out.
    FComplainCombo->SetItemIndex(-1);
}

void TComplaintForm::PlaceControls()
{
    // Sizes at 96 dpi; the form is scaled afterwards.
    const Integer margin = 10;
    FLabel->SetBounds(margin, 20, FLabel->Width(), FLabel->Height());
    // The bitmap is never drawn; its canvas, set to the combo box's font, only measures the names.
    TBitmap measure(20, 20);
    measure.Canvas().Font().Assign(FComplainCombo->Font());
    Integer widest = 0;
    for (const TComplaintType &t : FTypes)
        widest = std::max(widest, measure.Canvas().TextWidth(t.Name));
    // The text, the frame and focus border on both sides and the drop button.
    const Integer comboWidth = widest + 2 * (2 + 1 + 1) + 17;
    const Integer comboLeft = FLabel->Left() + FLabel->Width() + 10;
    // Centred on the label's height, so the text and the box look like one line even when their
    // heights differ.
    FComplainCombo->SetBounds(comboLeft, FLabel->Top() + (FLabel->Height() - FComplainCombo->Height()) / 2, comboWidth,
                              FComplainCombo->Height());
    FAddLastMsgCheckBox->SetBounds(margin, FComplainCombo->Top() + FComplainCombo->Height() + 20, FAddLastMsgCheckBox->Width(),
                                   FAddLastMsgCheckBox->Height());
    FTop->SetHeight(FAddLastMsgCheckBox->Top() + FAddLastMsgCheckBox->Height() + 20);
    FBtnSend->SetWidth(FBtnSend->AdjustedWidth());
    FBtnCancel->SetWidth(FBtnCancel->AdjustedWidth());
    // The widest of three rows decides: the label with the type box, the two buttons, or the check
    // box. With the box at 140 and 175 wide, the first row needs 140 + 175 + 10 = 325.
    const Integer minWidth = std::max({comboLeft + comboWidth + margin, margin + FBtnSend->Width() + 20 + FBtnCancel->Width() + margin,
                                       FAddLastMsgCheckBox->Left() + FAddLastMsgCheckBox->Width() + margin});
    // The extra 300 is the height left to the memo, which fills the space between the two panels.
    SetClientSize(minWidth, FBottom->Height() + FTop->Height() + 300);
    // The buttons have only their widths so far; this call gives them their positions.
    Resize();
}

void TComplaintForm::Resize()
{
    TForm::Resize();
    // Resizing can happen while the constructor is still adding controls. FBtnCancel and FLabel
    // are created before FComplainCombo, so once the combo box exists they do too.
    if (!FBtnSend || !FComplainCombo || !FBottom)
        return;
    // The two buttons stay centred with their gap; the type box reaches the right margin.
    const Integer gap = MulDiv(20, CurrentPPI(), 96);
    const Integer row = FBtnSend->Width() + gap + FBtnCancel->Width();
    // With a panel 400 wide, buttons of 90 and 70 and a gap of 20, the row is 180 and starts at
    // 110; the second button starts at 220. A panel narrower than the row starts it at 0.
    const Integer left = std::max<Integer>(0, (FBottom->ClientWidth() - row) / 2);
    const Integer top = (FBottom->ClientHeight() - FBtnSend->Height()) / 2;
    FBtnSend->SetBounds(left, top, FBtnSend->Width(), FBtnSend->Height());
    FBtnCancel->SetBounds(left + FBtnSend->Width() + gap, top, FBtnCancel->Width(), FBtnCancel->Height());
    // The form's width: the top panel is aligned to it only after this.
    const Integer right = ClientWidth() - FLabel->Left();
    if (right > FComplainCombo->Left())
        FComplainCombo->SetWidth(std::max(FComplainCombo->Width(), right - FComplainCombo->Left()));
}

void TComplaintForm::GoOnTop()
{
    // Shown before the focus is set, because a control in a hidden window cannot take it.
    ShowFormOnTop(this);
    if (FComplaintTextMemo->CanFocus())
        FComplaintTextMemo->SetFocus();
}

// Turns the caption shown in the combo box back into the value sent to the server. OnEvent treats
// an empty result as no choice made.
QString TComplaintForm::ChosenType() const
{
    return ChosenComplaintValue(FTypes, FComplainCombo->Text());
}

bool TComplaintForm::SendComplaintToServer(QString &aError)
{
    TCatalogUsers *users = UsersCatalog();
    TComplaintFields fields;
    // Without a user catalog the sender is sent as 0.
    fields.SenderID = QString::number(users ? users->CurrUserID() : 0);
    fields.SubjectID = QString::number(FUserID);
    fields.Type = ChosenType();
    // The check box decides whether the last message, stored by Init, goes along with the typed
    // text.
    fields.Text = ComplaintText(FComplaintTextMemo->Text(), FAddLastMsgCheckBox->Checked(), FLastMessage);
    return SendComplaint(FComplainUrl, fields, aError);
}

void TComplaintForm::OnEvent(TComponent *aSender)
{
    if (aSender == FBtnCancel) {
        Close();
        return;
    }
    if (aSender != FBtnSend)
        return;
    // Checked before anything is changed or sent, so a refused click leaves the black list alone
    // and the window open with the focus on the type box.
    if (ChosenType().isEmpty()) {
        Log(QStringLiteral("TComplaintForm.OnEvent user did not choose type or typed wrong one"));
        ShowMessageDlgEx(this, kComplaintNoTypeText, mtError, MsgDlgBtn(mbOK), false, false);
        if (FComplainCombo->CanFocus())
            FComplainCombo->SetFocus();
        return;
    }
    // A user who is already blocked causes no question. The answer affects only the black list:
    // the complaint is sent after either one, and a block requested here is not taken back if the
    // sending fails.
    if (!IsUserInBlackList(FUserID) &&
        ShowMessageDlgEx(this, ComplaintBlackListQuestion(), mtConfirmation, mbYesNo, false, false) == mrYes) {
        if (TContactList *contacts = BlackListContactList())
            static_cast<TBaseContactList *>(contacts)->AddUserToBlackList(static_cast<Cardinal>(FUserID), true);
    }
    QString error;
    if (SendComplaintToServer(error)) {
        ShowMessageDlgEx(this, kComplaintSentText, mtInformation, MsgDlgBtn(mbOK), false, false);
        // Closing frees the form, so nothing may touch its members after this.
        Close();
        return;
    }
    // After a failure the window stays open with the type and text in place, so the user can press
    // the button again.
    Log(QStringLiteral("TComplaintForm.OnEvent send complaint error = \"") + error + QLatin1Char('"'));
    ShowMessageDlgEx(this, kComplaintErrorPrefix + error, mtError, MsgDlgBtn(mbOK), false, false);
}

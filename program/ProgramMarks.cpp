/*
 * Answers the shared action list and the window messages on behalf of the marks, and fills the
 * menus that list recent marks and marked contacts. A TProgramMarks object registers an action
 * handler, a message receiver and several hooks in its constructor and takes them back when it is
 * destroyed. Actions pass through MarkActionState, which decides caption and availability without
 * touching a window, before the handler applies the result or runs it. Menu items carry their own
 * data in name and tag, so the click handlers need no other record of what was listed.
 */
#include "program/ProgramMarks.h"

#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFBBCode.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Marks/Data/ControlMarks.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/FormNewNotice.h"
#include "ZUD/Marks/FormOneMarkEdit.h"
#include "ZUD/Messages/Data/LocalStoreData.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "ZUD/Messages/Data/SendingController.h"
#include "ZUD/UIServices/HotBar.h"
#include "ZUD/UIServices/NamedActions.h"
#include "platform/ui/Menus.h"

// MarkActionState and OnDetectActionHandler compare against these names as literals, so a renamed
// entry must be changed there too. A name missing here is never claimed, even if a branch for it
// exists.
const std::array<const char *, 4> kMarkActionNames = {"actAddNewMarkByElement", "actShowMarksByElement", "actOpenMarks",
                                                      "actOpenMarkById"};

namespace {

// The main window's marks button asks for its menu with this kind.
constexpr UINT RM_FILL_HOTBTN_POPUP_MENU = 6035;
constexpr WPARAM kRecentMarksMenu = 18;

bool IsMarkActionName(const QString &aName)
{
    for (const char *name : kMarkActionNames)
        if (aName == QLatin1String(name))
            return true;
    return false;
}

// A picture that cannot be loaded gives -1 instead of an exception, so the action still gets its
// caption and state.
Integer MarkActionImage()
{
    try {
        return GetResourceImageIndex(QStringLiteral("SVG_TAB_MARKS_DARK"), 0, 16);
    } catch (...) {
        return -1;
    }
}

// Caught per item: a flag without a loadable picture costs that one item its image, and the
// remaining recent marks are still listed.
Integer MarkFlagMenuImage(Integer aColor)
{
    try {
        return GetResourceImageIndex(GetMarkFlagImageName(aColor), 0, 16);
    } catch (...) {
        return -1;
    }
}

} // namespace

TMarkActionState MarkActionState(const QString &aName, TDragBaseObj *aSet, Integer aCurrentUser)
{
    TMarkActionState s;
    if (!IsMarkActionName(aName))
        return s;
    // Handled only says that the name belongs to the marks. Enabled and Caption stay at their
    // defaults, false and empty, until a branch below fills them, and OnDetectActionHandler hides
    // an action left in that state.
    s.Handled = true;
    if (aName == QLatin1String("actOpenMarks")) {
        s.Caption = QStringLiteral("Список пометок");
        s.Enabled = true;
    } else if (aName == QLatin1String("actShowMarksByElement")) {
        TBaseElement *element = GetActiveElementOf(aSet);
        // With no active element the action is claimed but disabled, so callers may use Element
        // only when Enabled is true for this action.
        if (!element)
            return s;
        s.Element = element;
        s.Enabled = true;
        // The caption for one's own marks needs three things: the users catalog, an equal id, and
        // a positive current user. With nobody known the caller passes 0, and an element with id 0
        // then still gets the general caption with its quoted name.
        s.Caption = element->CatID() == kUsersCatalogID && element->ElID() == aCurrentUser && aCurrentUser > 0
                        ? QStringLiteral("Показать пометки к себе")
                        : QStringLiteral("Пометки к ") + GetElementQuotedViewName(element);
    }
    // The other two are claimed and stay hidden: a mark is added and opened in the views.
    return s;
}

void FillRecentMarksMenu(TPopupMenu *aMenu, bool aClearFirst, const TNotifyEvent &aOnClick)
{
    TControlMarks *marks = ControlMarks();
    if (!aMenu || !marks)
        return;
    if (aClearFirst)
        aMenu->Items()->Clear();
    for (const TRecentMark &mark : marks->RecentMarks()) {
        auto *item = new TMenuItem(aMenu);
        // RecentMarkClick parses this name, so its shape is fixed. Mark 57 becomes
        // "miSgowMark_57_0", where the last part is the archive date, 0 for a recent mark.
        item->Name = QStringLiteral("miSgowMark_%1_0").arg(mark.IncrementID);
        // A copy, because GetMessagePreviewLine rewrites the string in place and the store's list
        // is const here. The attachments flag is an output the call demands and is not used
        // further.
        QString caption = mark.Text;
        bool attachments = false;
        GetMessagePreviewLine(caption, attachments);
        item->SetCaption(caption);
        item->SetImageIndex(MarkFlagMenuImage(mark.FlagColor));
        item->Tag = mark.IncrementID;
        item->OnClick = aOnClick;
        aMenu->Items()->Add(item);
    }
}

TProgramMarks::TProgramMarks()
{
    // Registered under this object as the key; the destructor passes the same pointer to
    // ReleaseExActionList.
    FExActionList = AcquireNamedActions(this, kMarkActionNames, TDetectActionEvent(this, &TProgramMarks::OnDetectActionHandler));
    FKytEvents = std::make_unique<TKYTEvents>(nullptr);
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(FLifetime, this, &TProgramMarks::OnKYTMessage));
    // The marks store hands a mark to open (a recent mark, the mark opened last) to the
    // mark editor.
    if (TMarksDataServices *set = TMarksDataServices::Current())
        FHooks += InstallHook(set->OpenMarkEditor, [](Integer aIncrementID, Integer aArchDate) {
            // An exception ends here and is logged, so the store that called the hook does not see
            // a failed editor.
            try {
                ::OpenMarkEditor(aIncrementID, aArchDate);
            } catch (...) {
                LogException(QStringLiteral("TControlMarks.OpenMarkEditor"), std::current_exception());
            }
        });
    // A picture pasted into a mark waits in the sending road's picture store until the mark
    // goes, as a composer's does.
    if (TMarksDataServices *set = TMarksDataServices::Current())
        FHooks += InstallHook(set->StoreMarkPicture, [](const QByteArray &aJpeg, const QByteArray &aPreview, Integer aCatID,
                                                        Integer aElID, QString &aError) {
            // Looked up on every call, not captured once, so the hook follows whichever controller
            // exists when a picture is pasted. Without a store the caller gets an empty string and
            // the reason in aError.
            TSendingController *sending = GetSendingController();
            TLocalStoreData *store = sending ? sending->GetLocalStoreData() : nullptr;
            if (!store) {
                aError = QStringLiteral("no picture store");
                return QString();
            }
            TAttachmentPlace place;
            place.TableKey = QStringLiteral("MRK");
            place.CatID = aCatID;
            place.ElID = aElID;
            return store->StoreAttachment(place, aJpeg, aPreview, aError);
        });
    // The boards' pages open the notice editor.
    if (TCatalogServices::Current()) {
        InstallNoticeEditor();
        // The registration holds the undo step: replacing the notice editor's hooks with empty
        // ones. The catalog services are checked again there because they may already be gone by
        // the time it runs.
        FHooks += THookRegistration([] {
            if (TCatalogServices::Current())
                RegisterNoticeEditor(TNoticeEditorHooks());
        });
    }
}

TProgramMarks::~TProgramMarks()
{
    // The temporary unique_ptr takes over each window and deletes it at the end of its own pass.
    for (TFormNewNotice *w : NoticeEditorWindows())
        std::unique_ptr<TFormNewNotice> gone(w);
    // Mark windows still open end with the marks' links; a typed text is kept.
    for (TFormOneMarkEdit *w : MarkEditorWindows()) {
        // The save comes before the deletion below, since the text lives in the window's rich
        // edit. The try block is inside the loop, so a failed save is logged and that window and
        // the following ones are still closed.
        try {
            if (w->RFControl())
                w->RFControl()->Save();
        } catch (...) {
            LogException(QStringLiteral("TFormOneMarkEdit save at exit"), std::current_exception());
        }
        std::unique_ptr<TFormOneMarkEdit> gone(w);
    }
    // Reset by hand because members are destroyed in reverse order of declaration: FLifetime, to
    // which the message handler is bound, would otherwise go before the receiver.
    FKytEvents.reset();
    ReleaseExActionList(this);
}

void TProgramMarks::OnDetectActionHandler(TBasicAction *aAction, TComponent *, TDragBaseObj *aDragObj, bool aRunNow,
                                          bool &aHandled)
{
    // A null action gives an empty name, which matches none of the four, so aHandled is left as
    // the caller set it.
    const QString name = aAction ? aAction->Name : QString();
    if (!IsMarkActionName(name))
        return;
    // Set before the try block, so a mark action counts as handled even when the work below
    // throws.
    aHandled = true;
    try {
        TControlMarks *marks = ControlMarks();
        // With no marks control the user id is 0, which MarkActionState treats as no signed-in
        // user.
        const TMarkActionState s = MarkActionState(name, aDragObj, marks ? marks->CurrentUserID() : 0);
        if (auto *action = dynamic_cast<TCustomAction *>(aAction)) {
            action->SetCaption(s.Caption);
            action->SetImageIndex(MarkActionImage());
            action->SetEnabled(s.Enabled);
            action->SetShortCut(0);
            // An action that cannot run is hidden, not greyed. "actAddNewMarkByElement", for
            // example, comes back disabled with no caption and so is never shown by this handler.
            action->SetVisible(s.Enabled && !s.Caption.isEmpty());
        }
        // The same handler serves both refreshing and running. With aRunNow false it stops once
        // caption and visibility are up to date.
        if (!aRunNow || !s.Enabled)
            return;
        TDarvoManager *manager = DarvoManager();
        if (!manager) {
            Log(QStringLiteral("TControlMarks.OnDetectActionHandler %1: no main window").arg(name));
            return;
        }
        if (name == QLatin1String("actOpenMarks"))
            manager->showMarksFromAll(false);
        else if (name == QLatin1String("actShowMarksByElement"))
            manager->showMarksFrom(s.Element);
    } catch (...) {
        LogException(QStringLiteral("TControlMarks.OnDetectActionHandler ") + name, std::current_exception());
        ShowWarningMessage(nullptr, QStringLiteral("Ошибка при обработке действия по пометкам"));
    }
}

void TProgramMarks::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    // Notices being written belong to the user who signs out.
    if (aMsg.Msg == RM_USER_CHANGING) {
        CloseAllNoticeEditors();
        return;
    }
    // LParam carries the menu as a pointer, so zero means there is nothing to fill. Result is an
    // input here: nonzero asks for the menu to be emptied first.
    if (aMsg.Msg != RM_FILL_HOTBTN_POPUP_MENU || aMsg.WParam != kRecentMarksMenu || !aMsg.LParam)
        return;
    try {
        FillRecentMarksMenu(reinterpret_cast<TPopupMenu *>(aMsg.LParam), aMsg.Result != 0,
                            TNotifyEvent(FLifetime, this, &TProgramMarks::RecentMarkClick));
    } catch (...) {
        LogException(QStringLiteral("TControlMarks.RM_FILL_HOTBTN_POPUP_MENU"), std::current_exception());
    }
}

void TProgramMarks::RecentMarkClick(TComponent *aSender)
{
    auto *item = dynamic_cast<TMenuItem *>(aSender);
    TControlMarks *marks = ControlMarks();
    if (!item || !marks)
        return;
    // The name carries the increment id and the archive date: "miSgowMark_<id>_<date>".
    const QStringList parts = item->Name.split(QLatin1Char('_'));
    // "miSgowMark_57_0" splits into three parts, and parts 1 and 2 give id 57 and archive date 0.
    // A name with any other number of underscores is ignored.
    if (parts.size() != 3)
        return;
    marks->OpenMarkEditor(parts[1].toInt(), parts[2].toInt());
}

// ---------------------------------------------------------------- marked contacts

namespace {

// An unknown id, an element that is not a user, or a picture that fails to load all give -1, and
// the contact is still listed without an image.
Integer MarkedContactImage(Integer aUserID)
{
    try {
        TCatalogUsers *users = UsersCatalog();
        auto *user = users ? dynamic_cast<TUserElement *>(users->GetElementByID(aUserID)) : nullptr;
        return user ? GetResourceImageIndex(user->GetRecourceForStatus(false), user->GetLineStatusForImgRes(), 16) : -1;
    } catch (...) {
        return -1;
    }
}

} // namespace

void FillMarkedContactsHotMenu(THotBar &aBar, const std::vector<TMarkedContactItem> &aItems, const TNotifyEvent &aOnClick)
{
    for (const TMarkedContactItem &entry : aItems) {
        if (entry.Name == QLatin1String("-")) {
            aBar.AddNewBottomLine(nullptr);
            continue;
        }
        // A null parent means the top of the bar's menu, which is right only for level 1. For
        // other levels null means the folder does not exist, so the entry is skipped instead of
        // landing at the top.
        TMenuItem *parent = entry.Level == 1 ? nullptr : GetMarksFolderMenuItem(entry.Level);
        if (entry.Level != 1 && !parent)
            continue;
        TExMenuItem *item =
            aBar.AddMenuItem(entry.Name, entry.Caption, MarkedContactImage(entry.UserID), aOnClick, parent, -1);
        if (!item)
            continue;
        item->SetGroupIndex(1);
        // MarkedContactHotMenuClick reads the user id back from this tag.
        item->Tag = entry.UserID;
    }
}

void PrepareAttentionHotMenu()
{
    // The folders are fetched before the message goes out, because the fill puts entries under
    // them. Their counts can be judged only afterwards, so the visibility loop must stay last.
    TMenuItem *folders[] = {GetMarksFolderMenuItem(3), GetMarksFolderMenuItem(2)};
    SendKYTMessage(RM_UPDATE_HOTBTN_POPUP_MENU, hbAttentionOn, 0);
    for (TMenuItem *folder : folders)
        if (folder)
            folder->SetVisible(folder->Count() > 0);
}

void MarkedContactHotMenuClick(TComponent *aSender)
{
    auto *item = dynamic_cast<TMenuItem *>(aSender);
    TMsgManager *manager = MsgManager();
    if (!item || !manager)
        return;
    // Name, caption and user id return to the manager as FillMarkedContactsHotMenu stored them on
    // the item.
    manager->OnEvent({0, item->Name, item->Caption(), static_cast<Integer>(item->Tag)});
}

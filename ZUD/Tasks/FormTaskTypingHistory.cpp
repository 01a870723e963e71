// The conversation window's change history of a message: the par menu's "История изменений"
// and the "История" link of an edited message open it in the program's shared comment window.
#include "ZUD/Tasks/FormTaskTyping.h"
#include "ZUD/Tasks/TaskChangeHistoryView.h"

#include "SDK/Log.h"
#include "SDK/RichView/RFBBCode.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFLine.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskChangeText.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/MonsterTaskView.h"
#include "ZUD/Tasks/TaskMsgItems.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/UIServices/KytLinks.h"
#include "platform/ui/Menus.h"

namespace {

// ViewLinkClick tests this as a prefix only. What follows the equals sign is not read, because the
// message is found from the clicked item itself.
const QString kEditedViewLink = QStringLiteral("?editedview=");
constexpr TColor kHistoryRuleColor = TColor(0x808080);

// Writes one version as a single paragraph: date, author and colon in the header style, then the
// message text. The author's ID compared with aMe picks between the two header styles.
void AddVersion(TRFControl &aView, const TTaskMsgVersion &aVersion, Integer aMe,
                const std::function<QString(Integer)> &aPathOf, Integer aMyStyle, Integer aHisStyle)
{
    TRFItems *para = aView.Items()->AddParagraph(DefRFStyleIds().DefParaIncomingMsg1Wrap);
    QString path = aPathOf ? aPathOf(aVersion.UserID) : QString();
    // An empty path covers both a missing callback and an author the callback could not name, so
    // the header still gets a word in the author's place.
    if (path.isEmpty())
        path = QStringLiteral("ошибка");
    para->AddText(TaskChangeDateText(aVersion.Date) + QLatin1Char(' ') + path + QStringLiteral(": "),
                  aVersion.UserID == aMe ? aMyStyle : aHisStyle, -1, false);
    // A version without text still gets a visible placeholder, otherwise its header would stand
    // alone.
    QString text = GetTaskXMLMessageText(aVersion.XML);
    if (text.isEmpty())
        text = QStringLiteral("<пусто>");
    AddBBCodeTextToRFItems(para, text, DefRFStyleIds().DefTextBlack, false, bbtoAll, false, -1, false);
}

// Gives an empty string when the catalogue is absent or does not know the user; AddVersion
// replaces that with its own word.
QString UserPathName(Integer aUserID)
{
    TCatalogUsers *users = UsersCatalog();
    TBaseElement *user = users ? users->GetTraderByID(aUserID) : nullptr;
    return user ? user->GetPathToRoot(QStringLiteral("\\"), nullptr, false) : QString();
}

} // namespace

void FillTaskChangeHistory(TRFControl &aView, const std::vector<TTaskMsgVersion> &aVersions, Integer aMe,
                           const std::function<QString(Integer)> &aPathOf)
{
    InitDefRFStyles();
    // Acquired here and released after the try block. The catch does not rethrow, so a failure
    // while adding versions still reaches EndUpdate and the release.
    TKYTManager *manager = AcquireKYTManager();
    const Integer mine = manager ? manager->StyleIDHdrByMe() : DefRFStyleIds().DefTextBlack;
    const Integer his = manager ? manager->StyleIDHdrByHe() : DefRFStyleIds().DefTextBlack;
    aView.BeginUpdate();
    try {
        aView.Clear();
        for (size_t i = 0; i < aVersions.size(); ++i) {
            // The rule sets the last version apart from the earlier ones. With three versions it
            // comes before index 2; a single version gets none.
            if (i + 1 == aVersions.size() && i > 0)
                aView.Items()->AddLine(kHistoryRuleColor, true);
            AddVersion(aView, aVersions[i], aMe, aPathOf, mine, his);
        }
    } catch (...) {
        LogException(QStringLiteral("FillTaskChangeHistory"), std::current_exception());
    }
    aView.EndUpdate();
    ReleaseKYTManager();
    aView.Format(false);
    aView.ScrollTo(0);
}

void TFormTaskTyping::BuildHistoryItems()
{
    // Before the separator that leads to the link item.
    auto *item = new TMenuItem(this);
    // ViewLinkClick looks the item up by this name, so the two strings must stay equal.
    item->Name = QStringLiteral("miShowChangeHistory");
    item->SetCaption(QStringLiteral("История изменений"));
    item->OnClick = [this](TComponent *) { ShowChangeHistory(); };
    TMenuItem *separator = MenuItem(QStringLiteral("N3"));
    // Without the separator the index is -1 and the item goes to the end of the menu.
    const Integer at = separator ? pMenuPar->Items()->IndexOf(separator) : -1;
    if (at >= 0)
        pMenuPar->Items()->Insert(at, item);
    else
        pMenuPar->Items()->Add(item);
}

void TFormTaskTyping::ShowChangeHistory()
{
    // A zero modification date is treated as having no history, so the store is not asked for
    // versions.
    if (!FActiveMsg || FActiveMsg->DateMod() == 0) {
        CommandContext().Notice(QStringLiteral("Нет информации"));
        return;
    }
    TTasksServices *set = TTasksServices::Current();
    TControlTasks *tasks = ControlTasks();
    if (!set || !set->ShowCommentView || !tasks) {
        Log(QStringLiteral("TFormTaskTyping.ShowChangeHistory: no comment window or no task store"));
        return;
    }
    const std::vector<TTaskMsgVersion> versions =
        GetTaskMsgVersions(static_cast<Integer>(FActiveMsg->SerID()), static_cast<Integer>(FActiveMsg->NumID()));
    const Integer me = tasks->CurrentUserID();
    // The callback holds versions by reference, so it must run before this method returns. A view
    // that fills itself later would need its own copy.
    set->ShowCommentView(QStringLiteral("История изменений"), [&versions, me](TRFControl &aView) {
        FillTaskChangeHistory(aView, versions, me, &UserPathName);
    });
}

void TFormTaskTyping::ViewLinkClick(TMonsterTaskView *aView, TRFItem *aItem)
{
    if (!aView || !aItem)
        return;
    try {
        // A link of a message's text names a message of the task after "#" (the view itself
        // takes a par's "server id:number id"): the task scrolls to it.
        if (aItem->UrlID() == TASK_LINK_URL && aItem->StrTag().startsWith(QLatin1Char('#'))) {
            ApplyParameters(aItem->StrTag());
            return;
        }
        // A positive UrlID is a key into the view's link table; otherwise the visible text of the
        // link serves as the address.
        const QString url = aItem->UrlID() > 0 ? aView->Urls().value(aItem->UrlID())
                                                : aView->GetTextByRange(aView->GetLinkRange(aItem), false);
        if (url.startsWith(kEditedViewLink)) {
            // The message must become active first, because ShowChangeHistory reads FActiveMsg.
            // The menu's popup handler then runs before the click, so the link takes the same path
            // as the menu.
            ensureActiveMsgBy(aItem, QString());
            pMenuParPopup();
            if (TMenuItem *item = MenuItem(QStringLiteral("miShowChangeHistory")))
                item->Click();
        } else if (!url.isEmpty()) {
            OpenKytUrl(aView, url);
        }
    } catch (...) {
        LogException(QStringLiteral("TFormTaskTyping.ViewLinkClick"), std::current_exception());
    }
}

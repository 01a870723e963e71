/*
 * Turns a notice's history into marked-up text and shows it in a non-modal message window.
 * InstallNoticeHistoryView hooks the window into the shared user callbacks, so it has to run
 * before a history request can arrive through them. From there the history passes to
 * NoticeHistoryText, which formats each entry with a name lookup supplied by the caller, and the
 * result becomes the body of the form.
 */
#include "ZUD/Boards/NoticeHistoryView.h"

#include "SDK/AppPaths.h"
#include "SDK/AppTime.h"
#include "SDK/RichView/RFMessageForm.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/Data/UnitUserCallBack.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"

namespace {

// The header colours of the user's own messages and of others' in the message views.
const QLatin1String kOwnHeaderColor("#1E6BB8");
const QLatin1String kOtherHeaderColor("#B03A2E");

QString AddHistoryEntry(const TNoticeHistoryEntry &aEntry, Cardinal aCurrentUserID,
                         const std::function<QString(Cardinal)> &aNameOf)
{
    const QString header = DateTimeToFriendlyText(UTCUnixToLocalDateTime(aEntry.Date), false) + QLatin1Char(' ') +
                           (aNameOf ? aNameOf(aEntry.SenderID) : QString()) + QStringLiteral(": ");
    // Both values go into one arg call, so a "%1" inside a sender's name stays as typed.
    QString text = QStringLiteral("[color=%1]%2[/color]")
                       .arg(aEntry.SenderID == aCurrentUserID ? kOwnHeaderColor : kOtherHeaderColor, header);
    // An entry with neither subject nor text still gets a line. With text alone, the text
    // continues on the header's line; a subject ends with CR LF and pushes it to the next.
    if (aEntry.Subject.isEmpty() && aEntry.Text.isEmpty())
        return text + QStringLiteral("<пусто>");
    if (!aEntry.Subject.isEmpty())
        text += QStringLiteral("[b]") + aEntry.Subject + QStringLiteral("[/b]\r\n");
    return text + aEntry.Text;
}

QString CatalogUserName(Cardinal aUserID)
{
    TCatalogUsers *users = UsersCatalog();
    return users ? GetElementViewName(users->GetElementByID(static_cast<Integer>(aUserID))) : QString();
}

} // namespace

QString NoticeHistoryTitle(const TNoticeHistory &aHistory)
{
    return QStringLiteral("Сообщение №") +
           MakeCellName(static_cast<Integer>(aHistory.AskedSerID), static_cast<Integer>(aHistory.AskedNumID));
}

QString NoticeHistoryText(const TNoticeHistory &aHistory, Cardinal aCurrentUserID,
                          const std::function<QString(Cardinal)> &aNameOf)
{
    QStringList parts;
    for (const TNoticeHistoryEntry &e : aHistory.Earlier)
        parts << AddHistoryEntry(e, aCurrentUserID, aNameOf);
    // The rule follows the earlier entries even when no current one comes after it; a lone current
    // entry has none.
    if (!aHistory.Earlier.empty())
        parts << QStringLiteral("--------------------------");
    if (aHistory.HasCurrent)
        parts << AddHistoryEntry(aHistory.Current, aCurrentUserID, aNameOf);
    return parts.join(QStringLiteral("\r\n"));
}

TRFMessageForm *ShowNoticeHistoryWindow(const TNoticeHistory &aHistory)
{
    TForumController *forums = ForumController();
    // Without a controller the id is 0, so entries with a nonzero sender take the colour of
    // others' messages.
    const Cardinal me = forums ? forums->CurrentUserID() : 0;
    TRFMessageForm *form = ShowRFMessageDlg(nullptr, NoticeHistoryText(aHistory, me, CatalogUserName), mtCustom,
                                            mbOKOnly, mbOK, nullptr);
    form->SetCaption(NoticeHistoryTitle(aHistory));
    form->Show();
    return form;
}

void InstallNoticeHistoryView()
{
    UCBViews().ShowNoticeHistory = [](const TNoticeHistory &aHistory) { ShowNoticeHistoryWindow(aHistory); };
}

// The catalogue window's status query: the person's stored status and live note fetched from
// the server and shown in the status balloon on the status button and the live status line.
#include "ZUD/CatalogViews/FormCatalogue.h"

#include "SDK/AppTime.h"
#include "SDK/BBCodeStyleRec.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTBalloonHint.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/UserStatus.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UserPresence.h"
#include "platform/DateTime.h"

#include <QRegularExpression>

namespace {

// The stored objects asked for: the live note and the status of a person.
constexpr Cardinal kLiveStatusObject = 2;
// StatusJobDone compares cRec.mType with the same two numbers that went out in the requests, so
// one number must serve both sides.
constexpr Cardinal kStatusObject = 1;
// How long the balloons stay.
constexpr Integer kStatusBalloonMs = 10000;

// Gives nullptr for no element, for an element of another catalogue and for one that fails the
// cast. Callers take nullptr as nothing to show, so they need no check of their own on the
// selection.
TUserElement *ShownUser(TBaseElement *aElement)
{
    return aElement && aElement->CatID() == kUsersCatalogID ? dynamic_cast<TUserElement *>(aElement) : nullptr;
}

} // namespace

// Builds both texts from scratch on every call. Lines are joined with CR LF, and a null user
// leaves header and text empty.
void StatusBalloonTexts(const TUserElement *aUser, const QString &aStatusText, Cardinal aStatusTime, QString &aHeader,
                        QString &aText)
{
    aHeader.clear();
    aText.clear();
    if (!aUser)
        return;
    const QString crlf = QStringLiteral("\r\n");
    auto shortDate = [](Cardinal aDate) {
        return FormatDateTime(FormatSettings().ShortDateFormat, UTCUnixToLocalDateTime(aDate));
    };
    // The status the stored text gives, with the time it was set (an away text may carry its own).
    TUserLineStatusesEx flags;
    // Starts as the time that came with the record, so it still holds if the parser finds no time
    // in the text.
    Cardinal since = aStatusTime;
    Cardinal idle = 0;
    const TUserStatus status = ParseLineStatusText(aStatusText, flags, since, idle);
    const bool dnd = flags.Contains(ulseDND);
    Cardinal dndSince = 0;
    // The do-not-disturb time is read separately from the first ";d=" followed by digits:
    // ";d=1700000000" gives 1700000000. Without a match, or with a number too large for toUInt, it
    // stays 0 and the header gets no line for it.
    const QRegularExpressionMatch d = QRegularExpression(QStringLiteral(";d=(\\d+)")).match(aStatusText);
    if (d.hasMatch())
        dndSince = d.captured(1).toUInt();
    if (status == usDeletedFromStatus) {
        aHeader = GetUserStatusText(status, aUser->IsFemale()) + GetLowerDateText(since);
    } else {
        // Do-not-disturb replaces the online caption only. With away, NA or offline the ordinary
        // caption stays, and the mode gets a line of its own below if its time is known.
        if (dnd && status == usOnline)
            aHeader = QStringLiteral("Не беспокоить");
        else if (status == usDndOffline)
            aHeader = QStringLiteral("Не в сети");
        else
            aHeader = GetUserStatusText(status, aUser->IsFemale());
        if (status != usOnline)
            aHeader += GetStatusSinceText(since);
        if (dnd && (status == usAway || status == usNA || status == usDndOffline) && dndSince != 0)
            aHeader += crlf + QStringLiteral("Не беспокоить c ") + shortDate(dndSince).toLower();
    }
    // Added after either branch, so a blocked person gets this line whatever the status is.
    if (aUser->FireDate() != 0)
        aHeader += crlf + QStringLiteral("Заблокирован ") + shortDate(aUser->FireDate());
    // Who he is: name, organisation, department and his live note as plain text.
    aText = aUser->FullName();
    if (aUser->IsOrgDetected() && aUser->OrgElement())
        aText += crlf + aUser->OrgElement()->ViewName();
    if (aUser->SectionElement())
        aText += crlf + QStringLiteral("Отдел \"") + aUser->SectionElement()->ViewName() + QLatin1Char('"');
    // The note is taken from the user element, not from the answer now being handled; that one
    // goes to ShowLiveStatus.
    const QString live =
        BBCodeToPlainText(FormatDateAndText(aUser->LiveStatusDate(), aUser->LiveStatusMsg(), crlf), 0, false);
    if (!live.isEmpty())
        aText += crlf + WrapTextAt(live, 60);
}

void TFormCatalogue::HideStatusBalloon()
{
    if (FStatusBalloon)
        FStatusBalloon->CancelHint();
}

// Asks for both objects in one job. The old balloon is hidden before the checks, so it goes even
// when no person is selected or there is no session.
void TFormCatalogue::QueryStatus()
{
    HideStatusBalloon();
    TUserElement *user = ShownUser(FLastSelectedObj);
    TOnlineClient *session = OnlineClient();
    if (!user || !session)
        return;
    const auto id = static_cast<Cardinal>(user->ElID());
    auto job = std::make_shared<TShortMsgJobRcvStoredObjOffline>(
        TNotifyCallBackEvent(FLifetime, this, &TFormCatalogue::StatusJobDone));
    job->AddRequest(kLiveStatusObject, id);
    job->AddRequest(kStatusObject, id);
    // Remembers whom the question was about. The selection may change before the answer comes, and
    // StatusJobDone compares this number with the person selected by then.
    job->LocID = id;
    job->Description = QStringLiteral("статус сотрудника");
    // A job the session does not take goes with its last reference.
    if (!session->AddJob(job))
        Log(QStringLiteral("TFormCatalogue.QueryStatus: the status request was not queued"));
}

// Runs when the job is done: an error shows the error balloon, otherwise the status goes to
// ShowStatusBalloon and the note to ShowLiveStatus. Exceptions end here in the log and do not
// reach the caller.
void TFormCatalogue::StatusJobDone(const std::shared_ptr<TIdJob> &aJob, bool &aFreeOnFinish)
{
    (void)aFreeOnFinish;
    try {
        auto *job = dynamic_cast<TShortMsgJobRcvStoredObjOffline *>(aJob.get());
        TUserElement *user = ShownUser(FLastSelectedObj);
        // The window has moved on to someone else: the answer is not his.
        if (!job || !user || static_cast<Cardinal>(user->ElID()) != job->LocID)
            return;
        if (job->ErrorCode() != 0) {
            FStatusBalloon->SetDefaultIcon(ikError);
            FStatusBalloon->ActivateHint(BWaitStatus, QStringLiteral("Ошибка \"") + job->ErrorString() + QLatin1Char('"'), ikError,
                                         QStringLiteral("Не удалось узнать статус сотрудника"), kStatusBalloonMs);
            return;
        }
        while (!job->Eof()) {
            if (job->cRec.SenderID != job->LocID)
                continue;
            const QString content = Utf8OrAnsiToString(job->cContent);
            if (job->cRec.mType == kStatusObject) {
                ShowStatusBalloon(user, content, job->cRec.timeRecv);
            } else if (job->cRec.mType == kLiveStatusObject) {
                Cardinal date = 0;
                QString text;
                ParseLiveStatusContent(content, date, text);
                ShowLiveStatus(date, text);
            }
        }
    } catch (...) {
        LogException(QStringLiteral("TFormCatalogue.StatusJobDone"), std::current_exception());
    }
}

// Parses the status text a second time, because StatusBalloonTexts returns only finished strings
// and the picture needs the status and its flags.
void TFormCatalogue::ShowStatusBalloon(TUserElement *aUser, const QString &aStatusText, Cardinal aStatusTime)
{
    QString header;
    QString text;
    StatusBalloonTexts(aUser, aStatusText, aStatusTime, header, text);
    // The picture of the status the text gives.
    TUserLineStatusesEx flags;
    Cardinal date = aStatusTime;
    Cardinal idle = 0;
    const TUserStatus status = ParseLineStatusText(aStatusText, flags, date, idle);
    const Integer image =
        GetResourceImageIndex(MakeStatusImageName(status, flags, false, false, udtDesktop, false), 0, 16);
    // The error path sets another default icon on this same balloon, so it has to be set again
    // here.
    FStatusBalloon->SetDefaultIcon(ikCustom);
    // Index 0 is a valid picture; only a negative one means none was found, and then the standard
    // information icon stands in.
    if (image >= 0)
        FStatusBalloon->ActivateHint(BWaitStatus, text, image, header, kStatusBalloonMs);
    else
        FStatusBalloon->ActivateHint(BWaitStatus, text, ikInformation, header, kStatusBalloonMs);
}

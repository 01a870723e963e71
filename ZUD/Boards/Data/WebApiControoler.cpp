#include "ZUD/Boards/Data/WebApiControoler.h"

#include "ZUD/Boards/Data/BoardsDataServices.h"
#include "ZUD/Catalog/CatalogElement.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "platform/Streams.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <utility>

namespace {

// Catalogues whose elements have a board or a profile on the web interface: organisations,
// users, communities.
bool WebApiCatalogAsked(Integer aCatID)
{
    return aCatID == 1 || aCatID == kUsersCatalogID || aCatID == 4;
}

bool WebApiIsModerRole(const QString &aRole)
{
    return aRole == QLatin1String("owner") || aRole == QLatin1String("officer");
}

// Counts a request as handled when its handling ends, whatever the way out.
class TWebApiRequestDone
{
public:
    explicit TWebApiRequestDone(std::atomic<int> &aCount) : FCount(aCount) {}
    ~TWebApiRequestDone() { ++FCount; }
    TWebApiRequestDone(const TWebApiRequestDone &) = delete;
    TWebApiRequestDone &operator=(const TWebApiRequestDone &) = delete;

private:
    std::atomic<int> &FCount;
};

} // namespace

bool ParseNoticeActionsReply(const QByteArray &aBody, TNoticeActionNewMsgKinds &aKinds)
{
    aKinds = 0;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(aBody, &error);
    // Not JSON grants nothing: a broken or foreign page must not open the board to posting.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject reply = doc.object();
    const QJsonValue actions = reply.value(QLatin1String("actions"));
    if (!actions.isArray())
        return false;
    TNoticeActionNewMsgKinds kinds = 0;
    const QJsonValue role = reply.value(QLatin1String("role"));
    if (role.isArray()) {
        for (const QJsonValue item : role.toArray())
            if (WebApiIsModerRole(item.toString()))
                kinds |= actnHasModerRights;
    } else if (role.isString() && WebApiIsModerRole(role.toString())) {
        kinds |= actnHasModerRights;
    }
    for (const QJsonValue item : actions.toArray()) {
        const QString action = item.toString();
        if (action == QLatin1String("post"))
            kinds |= actnNewMsg;
        else if (action == QLatin1String("post_important"))
            kinds |= actnNewImportantMsg;
        else if (action == QLatin1String("news"))
            kinds |= actnNewNews;
    }
    aKinds = kinds;
    return true;
}

bool ParseWebEditInfoReply(const QByteArray &aBody, QString &aUrl)
{
    aUrl.clear();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(aBody, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject reply = doc.object();
    const QJsonValue result = reply.value(QLatin1String("result"));
    const QJsonValue href = reply.value(QLatin1String("settings_href"));
    if (!result.isBool() || !result.toBool() || !href.isString() || href.toString().isEmpty())
        return false;
    aUrl = href.toString();
    return true;
}

TWebApiControoler::TWebApiControoler() : FBus(std::make_unique<TKYTEvents>(nullptr))
{
    FBus->SetOnKYTMessage(TWMNotifyEvent(this, &TWebApiControoler::OnKYTMessage));
}

TWebApiControoler::~TWebApiControoler()
{
    // A request under way stops; queued ones never run.
    FStopping = true;
    FTaskGuard.Close();
}

void TWebApiControoler::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    // Rights follow the boards the user follows: what was answered before may have changed.
    // Another user's answers are not his, and the elements they were kept for are gone.
    if (aMsg.Msg == RM_WEBAPI_FOLLOWED_CHANGED || aMsg.Msg == RM_USER_CHANGED)
        ClearWebApiCaches();
}

TWebApiControoler::TSlot TWebApiControoler::SlotOf(TBaseElement *aElement)
{
    TSlot slot;
    slot.Element = aElement;
    slot.CatID = aElement ? aElement->CatID() : 0;
    slot.ElID = aElement ? aElement->ElID() : 0;
    return slot;
}

Integer TWebApiControoler::GetNoticeActionNewMsgKinds(TBaseElement *aElement, TNoticeActionNewMsgKinds &aKinds,
                                                      bool aRequestIfMissing)
{
    aKinds = 0;
    if (!aElement)
        return -1;
    const Integer cat = aElement->CatID();
    // The network's own forums take notices from whoever may read them; no question needed.
    if (cat == 9) {
        aKinds = actnNewMsg | actnNewImportantMsg;
        return 1;
    }
    if (!WebApiCatalogAsked(cat))
        return -1;
    if (FWebNoticeAcationKinds.tryGet(aElement, aKinds))
        return 1;
    if (aRequestIfMissing) {
        {
            std::lock_guard<std::mutex> g(FSlotLock);
            FRequestElementActionsAddNewNotice = SlotOf(aElement);
        }
        try {
            AddOneQueueTask(FTaskGuard.Task(this, &TWebApiControoler::runAsyncRequestNoticeActions));
        } catch (...) {
            LogException(QStringLiteral("TWebApiControoler.GetNoticeActionNewMsgKinds"), std::current_exception());
        }
    }
    return 0;
}

Integer TWebApiControoler::GetElementWebEditInfoUrl(TBaseElement *aElement, QString &aUrl, bool aRequestIfMissing)
{
    aUrl = QStringLiteral("about:blank");
    if (!aElement || !WebApiCatalogAsked(aElement->CatID()))
        return -1;
    QString url;
    if (FWebEditInfoUrls.tryGet(aElement, url)) {
        aUrl = url;
        return 1;
    }
    if (FWebEditInfoDisabled.Contains(aElement))
        return -1;
    if (!aRequestIfMissing)
        return -1;
    {
        std::lock_guard<std::mutex> g(FSlotLock);
        FRequestElementWebUrl = SlotOf(aElement);
    }
    try {
        AddOneQueueTask(FTaskGuard.Task(this, &TWebApiControoler::runAsyncRequestWebEditInfoUrl));
    } catch (...) {
        LogException(QStringLiteral("TWebApiControoler.GetElementWebEditInfoUrl"), std::current_exception());
    }
    return 0;
}

void TWebApiControoler::ClearWebApiCaches()
{
    FWebNoticeAcationKinds.Clear();
    FWebEditInfoUrls.Clear();
    FWebEditInfoDisabled.Clear();
}

void TWebApiControoler::SetFetch(TWebApiFetch aFetch)
{
    FFetch = std::move(aFetch);
}

bool TWebApiControoler::Fetch(const QString &aUrl, int &aStatus, QByteArray &aBody)
{
    aStatus = 0;
    aBody.clear();
    // The addresses carry the user, the session and the token: never in the clear (an
    // organisation's template may name any address).
    if (QUrl(aUrl).scheme().toLower() != QLatin1String("https")) {
        Log(QStringLiteral("webApi request refused, not over https: ") + HideUrlSecrets(aUrl));
        return false;
    }
    if (FFetch)
        return FFetch(aUrl, aStatus, aBody);
    TWinHTTP http;
    http.ApplyConfiguredProxy();
    http.SetStopToken(&FStopping);
    TMemoryStream reply;
    int error = 0;
    const bool done = http.Get(aUrl, &reply, error, 0);
    aStatus = http.ResponseCode();
    aBody = reply.Bytes();
    if (!done)
        Log(QStringLiteral("webApi request failed: %1 %2").arg(aStatus).arg(HideUrlSecrets(http.ErrorText())));
    return done;
}

TNoticeActionNewMsgKinds TWebApiControoler::asyncGetAllowNewNoticeActions(const QString &aUrl, TBaseElement *aElement)
{
    Log(QStringLiteral("webApiNoticeAction.goto=") + HideUrlSecrets(aUrl));
    const TWebApiRequestDone done(FRequests);
    int status = 0;
    QByteArray body;
    if (!Fetch(aUrl, status, body) || status != 200 || body.isEmpty())
        return 0;
    TNoticeActionNewMsgKinds kinds = 0;
    if (!ParseNoticeActionsReply(body, kinds)) {
        Log(QStringLiteral("webApiNoticeAction: the reply grants nothing, status=%1 size=%2").arg(status).arg(body.size()));
        return 0;
    }
    FWebNoticeAcationKinds.put(aElement, kinds);
    PostKYTMessage(RM_ELEMENT_EXPROPERTY_CHANGED, reinterpret_cast<WPARAM>(aElement), WEBAPI_CHANGED_NOTICE_ACTIONS);
    return kinds;
}

void TWebApiControoler::runAsyncRequestNoticeActions()
{
    TSlot slot;
    {
        std::lock_guard<std::mutex> g(FSlotLock);
        slot = std::exchange(FRequestElementActionsAddNewNotice, TSlot());
    }
    if (!slot.Element)
        return;
    QString url = GetChannelActionsUrl(MakeElementCode(slot.CatID, slot.ElID));
    FillWebUrlPlaceholders(url);
    Log(QStringLiteral("RUN_ASYNC_URL=") + HideUrlSecrets(url));
    asyncGetAllowNewNoticeActions(url, slot.Element);
}

QString TWebApiControoler::WebEditInfoUrl(Integer aCatID, Integer aElID)
{
    const QString url = QStringLiteral("https://%1/user/can_manage-ctl?item_id=%2&item_type=%3")
                            .arg(WebInterfaceHost())
                            .arg(aElID)
                            .arg(aCatID == kUsersCatalogID ? QStringLiteral("user") : QStringLiteral("group"));
    // The token vouches for the user: only the web interface's own host gets it.
    return AddAuthTokenToUrl(url);
}

void TWebApiControoler::runAsyncRequestWebEditInfoUrl()
{
    TSlot slot;
    {
        std::lock_guard<std::mutex> g(FSlotLock);
        slot = std::exchange(FRequestElementWebUrl, TSlot());
    }
    if (!slot.Element || !WebApiCatalogAsked(slot.CatID) || FWebEditInfoUrls.ContainsKey(slot.Element) ||
        FWebEditInfoDisabled.Contains(slot.Element))
        return;
    const QString url = WebEditInfoUrl(slot.CatID, slot.ElID);
    Log(QStringLiteral("webApi.goto=") + HideUrlSecrets(url));
    const TWebApiRequestDone done(FRequests);
    int status = 0;
    QByteArray body;
    // A failed transfer is no answer: nothing is kept, so a later call asks again.
    if (!Fetch(url, status, body) || status != 200 || body.isEmpty())
        return;
    QString settings;
    if (ParseWebEditInfoReply(body, settings)) {
        FWebEditInfoUrls.put(slot.Element, settings);
        PostKYTMessage(RM_ELEMENT_EXPROPERTY_CHANGED, reinterpret_cast<WPARAM>(slot.Element), WEBAPI_CHANGED_SETTINGS_URL);
    } else {
        FWebEditInfoDisabled.Add(slot.Element, true);
    }
}

TWebApiControoler *GetWebApiController()
{
    return TBoardsDataServices::Required().WebApi.get();
}

TWebApiControoler *MakeWebApiController()
{
    TBoardsDataServices &set = TBoardsDataServices::Required();
    if (!set.WebApi)
        set.WebApi = std::make_unique<TWebApiControoler>();
    return set.WebApi.get();
}

void DropWebApiController()
{
    if (TBoardsDataServices *set = TBoardsDataServices::Current())
        set->WebApi.reset();
}

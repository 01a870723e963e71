#pragma once
// Rights only the network's web interface knows: what the user may post on an element's
// notice board (plain notices, important notices, news, whether he moderates it) and whether
// he may manage an organisation, community or user on the web, with the address of its
// settings page. The controller asks in the background, on the application-wide queue, and
// keeps the answers per element until the followed forums change (bus message 3081) or the
// program ends (or the user changes). Callers ask on the main thread and get the cached answer or "requested"; when
// an answer arrives RM_ELEMENT_EXPROPERTY_CHANGED is posted (wParam the element, lParam 6
// for notice rights, 5 for a settings page) so that the asking view refreshes.
//
// The controller lives in the boards' data set (TBoardsDataServices::WebApi): the program
// makes it at start (MakeWebApiController) and the set frees it at the end.
//
// What the web interface answers is trusted only as far as it is well formed: a reply that is
// not JSON, or lacks the list of actions, caches nothing (no right is assumed), and a failed
// transfer leaves no trace, so the next call asks again. The addresses carry the sign-in token
// and the session: they go over HTTPS with the certificate checked (the HTTP client refuses
// anything else) and reach the log only with those values masked.
#include "ZUD/Catalog/ElementLists.h"
#include "SDK/OneQueue.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TBaseElement;
class TKYTEvents;
class TComponent;
struct TMessage;

enum TNoticeActionNewMsgKind : Byte {
    actnNewMsg = 1,          // may post a notice
    actnNewImportantMsg = 2, // may post an important notice
    actnNewNews = 4,         // may publish news
    actnHasModerRights = 8,  // owner or officer of the element
};
// A set of TNoticeActionNewMsgKind bits.
using TNoticeActionNewMsgKinds = Byte;

// lParam of RM_ELEMENT_EXPROPERTY_CHANGED.
constexpr LPARAM WEBAPI_CHANGED_SETTINGS_URL = 5;
constexpr LPARAM WEBAPI_CHANGED_NOTICE_ACTIONS = 6;

// The followed forums (or lines) changed: the cached answers are asked again.
constexpr UINT RM_WEBAPI_FOLLOWED_CHANGED = 3081;

// One GET of the web interface: true with the status and body when the transfer completed
// (whatever the status), false when it failed.
using TWebApiFetch = std::function<bool(const QString &aUrl, int &aStatus, QByteArray &aBody)>;

// What a reply of the channel-actions address grants. False when nothing may be cached: the
// body is not a JSON object or has no "actions" list.
bool ParseNoticeActionsReply(const QByteArray &aBody, TNoticeActionNewMsgKinds &aKinds);
// The settings page a reply of the can-manage address grants: true with the address when
// "result" is true and "settings_href" is a non-empty text.
bool ParseWebEditInfoReply(const QByteArray &aBody, QString &aUrl);

class TWebApiControoler
{
public:
    TWebApiControoler();
    ~TWebApiControoler();
    TWebApiControoler(const TWebApiControoler &) = delete;
    TWebApiControoler &operator=(const TWebApiControoler &) = delete;

    // 1 with the allowed kinds (a forum of catalogue 9 always allows plain and important
    // notices, without asking), -1 for no element or a catalogue other than 1, 2 and 4, 0
    // while unknown; with aRequestIfMissing an unknown element is asked for.
    Integer GetNoticeActionNewMsgKinds(TBaseElement *aElement, TNoticeActionNewMsgKinds &aKinds, bool aRequestIfMissing);
    // 1 with the settings page, -1 for no element, a catalogue other than 1, 2 and 4 or a
    // page the web interface refused; otherwise 0 when aRequestIfMissing (asked now), else
    // -1. aUrl is "about:blank" unless known.
    Integer GetElementWebEditInfoUrl(TBaseElement *aElement, QString &aUrl, bool aRequestIfMissing);
    // Forgets every answer, refusals included.
    void ClearWebApiCaches();

    // The actions request for the element: asks the address, caches what the reply grants
    // and posts the change. Returns the kinds found (empty when nothing was cached).
    TNoticeActionNewMsgKinds asyncGetAllowNewNoticeActions(const QString &aUrl, TBaseElement *aElement);
    // The background tasks: each takes the element of its slot, if any.
    void runAsyncRequestNoticeActions();
    void runAsyncRequestWebEditInfoUrl();

    // The address of the can-manage question for an element (the token added only for the
    // web interface's own host).
    static QString WebEditInfoUrl(Integer aCatID, Integer aElID);

    // Replaces the HTTP GET (tests); nullptr restores the client's own. Set before requests.
    // An address that is not https is refused before either.
    void SetFetch(TWebApiFetch aFetch);
    // Requests whose handling has ended, answer cached or not (tests and diagnostics).
    int RequestCount() const { return FRequests.load(); }

private:
    // What a request slot holds: the element and, read on the main thread when it was put
    // there, what the task needs of it, so the worker never reads the element itself.
    struct TSlot
    {
        TBaseElement *Element = nullptr;
        Integer CatID = 0;
        Integer ElID = 0;
    };
    bool Fetch(const QString &aUrl, int &aStatus, QByteArray &aBody);
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    static TSlot SlotOf(TBaseElement *aElement);

    std::mutex FSlotLock;
    TSlot FRequestElementActionsAddNewNotice;
    TSlot FRequestElementWebUrl;
    TThreadElementDict<TNoticeActionNewMsgKinds> FWebNoticeAcationKinds;
    TThreadElementDict<QString> FWebEditInfoUrls;
    TThreadElementList FWebEditInfoDisabled; // refused a settings page
    TWebApiFetch FFetch;
    std::atomic<int> FRequests{0};
    // Set when the controller ends: a running transfer stops.
    std::atomic<bool> FStopping{false};
    std::unique_ptr<TKYTEvents> FBus;
    TQueueTaskGuard FTaskGuard; // last member: freed first, while the rest still lives
};

// The controller of the installed boards' data set; nullptr while the program has not made
// it. Raises EServicesMissing when no set is installed.
TWebApiControoler *GetWebApiController();
// Makes the set's controller (main thread, once at start; later calls return the same one).
TWebApiControoler *MakeWebApiController();
// Frees the set's controller, if any.
void DropWebApiController();

#pragma once
// The manager of the server notifications: the named action that opens their feed in the
// main window, the filled display template of one notification for the feed, and the
// signed-in user's partners with the access level of a person, by which the private
// sections of a received person content are cut.
//
// One manager lives while the history window lives; the program makes and frees it with
// that window. Others reach it through Darvo() (nullptr when absent).
//
// Threads: main thread, except CorrectElContent and the store's cut, which run where
// catalogue records are decoded and read only their arguments.
#include "platform/Events.h"
#include "platform/WinTypes.h"
#include "platform/Component.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TBaseCatalogClient;
class TBaseElement;
class TBasicAction;
class TBridgeSelect;
class TDragBaseObj;
class TExActionList;
class TKYTEvents;
class TKYTUserCallBack;
struct TUCBRow;
struct TMessage;

// The action and the global page running it asks for (AskShowGlobalFormWithAction: the
// main window opens its notifications page).
inline constexpr const char *kDarvoNotificationsAction = "actOpenDarvoNotifications";
// A person's, an organisation's or a department's notices on the classic board page.
inline constexpr const char *kBoardBySenderAction = "actRunBoardBySender";
constexpr WPARAM DARVO_NOTIFICATIONS_PAGE = 17;
// The online object that holds the partners ("partners": user ids separated by commas).
constexpr Cardinal DARVO_OOBJ_SUBTYPE = 71;
// GetFilledSkin when filling the template raised.
constexpr int DARVO_SKIN_FAILED = -11;

// Access levels of a person to the signed-in user.
constexpr int DARVO_LEVEL_SELF = 0;
constexpr int DARVO_LEVEL_COLLEAGUE = 10;
constexpr int DARVO_LEVEL_PARTNER = 20;
constexpr int DARVO_LEVEL_OTHER = 30;

// The user ids of a "partners" text: integers of at least 1, in order, others skipped.
std::vector<Integer> ParsePartnerIDs(const QString &aText);
// The access level of the person aUserID (whose received content is aContent, may be
// empty) to the signed-in user of aClient: 0 himself, 10 a member of one of his
// organisations, 20 a partner, 30 anyone else or when nobody is signed in.
int GetPartnerLevel(TBaseCatalogClient *aClient, Integer aUserID, const QString &aContent);
// Cuts a person content to what a reader of aLevel may see (RewritePrivateSections) with
// the current UTC time.
void CorrectElContent(QString &aContent, int aLevel);

class TDarvo : public TComponent
{
public:
    // aUserCallBack: the notifications' receiver (fills the templates); may be nullptr.
    explicit TDarvo(TKYTUserCallBack *aUserCallBack, TComponent *aOwner = nullptr);
    ~TDarvo() override;

    // The filled template of the row the cursor stands on: 0 and the HTML, else the
    // receiver's code (logged as "FillSkin error N"), -11 when filling raised, -1 without
    // a receiver.
    int GetFilledSkin(const TBridgeSelect &aSelect, QString &aContent);
    // The same of a row already read.
    int GetFilledSkin(const TUCBRow &aRow, QString &aContent);

    // The catalogue whose users the partners are and whose store cuts person contents;
    // the manager installs its partner list and its cut there until it goes or another
    // comes.
    void SetCatalogClient(TBaseCatalogClient *aClient);
    TBaseCatalogClient *CatalogClient() const { return FClient; }
    // A new partners text (the "partners" tag): users whose partner state changed are marked
    // changed in the users catalogue, so that their content is read again with the new level.
    void SetPartners(const QString &aPartnersTag);
    const QSet<Integer> &Partners() const { return FPartners; }
    Integer PartnerUpdateCount() const { return FPartnerUpdateCount; }

    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);

    // Opens the classic board page filtered to a sender; nothing opens until it is set.
    TEvent<TBaseElement *> OnShowBoardBySender;

private:
    void DetectAction(TBasicAction *aAction, TComponent *aTarget, TDragBaseObj *aDragObj, bool aRunNow, bool &aHandled);
    void DetectBoardBySender(TBasicAction *aAction, TDragBaseObj *aDragObj, bool aRunNow);
    // The partners tag of the online object, when it is there.
    void ResolvePartners();

    TKYTUserCallBack *FUserCallBack;
    TBaseCatalogClient *FClient = nullptr;
    QSet<Integer> FPartners;
    std::unique_ptr<TKYTEvents> FKYTEvents;
    Integer FPartnerUpdateCount = 0;
    TExActionList *FExActionList = nullptr;
    TLifetime FLifetime;
};

// The manager while the history window lives, else nullptr.
TDarvo *Darvo();

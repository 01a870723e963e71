#pragma once
// The program-wide objects of the catalogue layer: the handler of unknown elements
// (AcquireUnknownElementsHandler), shared by reference count (made on the first acquire,
// freed at the last release) and freed with this set whatever its count; where the
// catalogue receiver and the users catalogue are (their owners are the shell's, this set only
// finds them); and the views' hooks the catalogue calls (filled by the program). The program's
// application object holds one set, a test makes its own for its scope. It uses the session
// and the databases, so this set ends before those.
#include "platform/RefCountedSlot.h"
#include "platform/Services.h"
#include "platform/WinTypes.h"
#include "ZUD/Catalog/NoticeEditorLink.h"

#include <QHash>

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class TBaseCatalog;
class TBaseCatalogClient;
class TBaseElement;
class TCatalogUsers;
class TIdleWatcher;
class TKYTCatalogRcv;
class TMsgStoreLink;
class TOnlineObjInfo;
struct TContactListViews;
struct TStatusSources;
class TUnknownElementsHandler;
enum class TPendingMsgs : Byte;

// What the catalogue model asks of its directory units and of the parts above it, filled at
// start-up (RegisterDirectoryClasses, the program); an empty hook is asked nothing.
class TSendPassLink;
class TSendRoad;
struct TCatalogHooks
{
    // Whether an element is a company (organisation, or community of type company) or a
    // department community; filled by the organisations unit.
    bool (*IsCompanyElement)(const TBaseElement *) = nullptr;
    bool (*IsDepartmentCommunity)(const TBaseElement *) = nullptr;
    // A person element (default: any element of the users catalogue 2).
    bool (*IsUserElement)(const TBaseElement *) = nullptr;
    // Whether a catalogue is a skins catalogue, and its element of a document type; filled
    // by the skins unit.
    bool (*FindSkinByType)(TBaseCatalog *aCatalog, const QString &aDocType, TBaseElement *&aHit) = nullptr;
    // Whether a saved private-message draft exists for an element, and whether the contact
    // list holds a user as an unknown contact.
    bool (*DraftExists)(Integer aType, const TBaseElement *aElement) = nullptr;
    bool (*IsUnknownContact)(const TBaseElement *aElement) = nullptr;
    // Asked for every status text read: what the message store knows of the signed-in
    // user's messages to the person.
    TPendingMsgs (*PendingMsgs)(Integer aUserID) = nullptr;
    // Makes the program's idle watcher (SetIdleWatcherFactory).
    std::unique_ptr<TIdleWatcher> (*IdleWatcherFactory)() = nullptr;
    // The message store's way in (RegisterMsgStore), filled by the messages part.
    TMsgStoreLink *(*AcquireMsgStore)() = nullptr;
    void (*ReleaseMsgStore)() = nullptr;
    // The notices' and marks' ways onto the sending road (RegisterSendPassLink).
    TSendPassLink *SendNotices = nullptr;
    TSendPassLink *SendMarks = nullptr;
    // The sending road itself, which the stores ask for passes (RegisterSendRoad).
    TSendRoad *SendRoad = nullptr;
    // The notice editor and the boards' side of it (ZUD/Catalog/NoticeEditorLink.h).
    TNoticeBoardLink *NoticeBoard = nullptr;
    TNoticeEditorHooks NoticeEditor;
};

class TCatalogServices : public TServiceSet<TCatalogServices>
{
public:
    static constexpr const char *kName = "catalogue services";
    TCatalogServices();
    ~TCatalogServices();

    // The placeholders' requester (AcquireUnknownElementsHandler): the session's threads ask
    // it under its lock.
    TRefCountedSlot<TUnknownElementsHandler, std::mutex> UnknownElements;
    // The catalogue receiver (CatalogRcv()); its owner clears it when it goes.
    TKYTCatalogRcv *CatalogRcv = nullptr;
    // The users catalogue (UsersCatalog()): the first made while the set is installed; read
    // by the session's threads too.
    std::atomic<TCatalogUsers *> UsersCatalog{nullptr};
    // The group (or organisation) element of the signed-in user.
    TBaseElement *CurrUserOneGroupElement = nullptr;
    // What the contact list asks of the windows, the tray and the sounds, and what decorates
    // the own status (ContactListViews(), StatusSources()): filled by the user interface.
    std::unique_ptr<TContactListViews> ContactListViews;
    std::unique_ptr<TStatusSources> StatusSources;
    // The contact list's state others read: its idle watcher, the online objects of what
    // the user follows and of the element marks (owned by the contact list and the session),
    // and the dates of the last incoming message, own status and do-not-disturb change.
    TIdleWatcher *ControlAutoAway = nullptr;
    TOnlineObjInfo *PresentityObj = nullptr;
    TOnlineObjInfo *ElementsObj = nullptr;
    std::atomic<Cardinal> LastIncomingMsgDate{0};
    std::atomic<Cardinal> LastOwnStatusDate{0};
    std::atomic<Cardinal> LastDndDate{0};
    TCatalogHooks Hooks;
    // Which class serves which catalogue id, and the element class of each default
    // catalogue (TBaseCatalogClient::RegisterCatalogClass, RegisterDefaultElementClass):
    // filled at start-up by RegisterDirectoryClasses.
    QHash<Integer, TBaseCatalog *(*)(TBaseCatalogClient *aClient, Integer aID)> CatalogClasses;
    QHash<Integer, TBaseElement *(*)(TBaseCatalog *aOwner, Integer aID)> DefaultElementClasses;
    // Seconds from "away" to "not available" (AwayToNAInterval), from the organisation's
    // settings; read by the session's threads too.
    std::atomic<Integer> AwayToNAInterval{1800};
    // The keys of the signed-in organisation's department tags for its catalogue and element
    // ids, made once per organisation (main thread).
    Integer SectionKeysCat = 0;
    Integer SectionKeysEl = 0;
    QString SectionKeyMain;
    QString SectionKeyList;
};

// The installed set's hooks; all empty with no set.
const TCatalogHooks &CatalogHooks();

/*
 * Turns the navigation's questions and commands into calls on the program's services: the read
 * state, the sending controller, the marks store, the catalogue client, the web interface and the
 * board store. The methods look their service up at the time of the call and give a neutral answer
 * (0, nullptr, an empty list, false or -1) when it is absent, so no service pointer outlives a
 * call here. The commands that send clear aError first and fill it when their service is absent.
 * StoreWebMaterial goes further than forwarding: it builds a database row itself and then updates
 * the board store's counters.
 */
#include "program/ProgramNaviData.h"
#include "program/ProgramMarks.h"
#include "ZUD/CatalogWindows/FormTypeLiveMsg.h"
#include "TCPClient/UnitSQLBuilder.h"
#include "ZUD/Boards/Data/BoardsDataServices.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/MainWindows/Data/DarvoHomePageInfo.h"
#include "ZUD/MainWindows/Data/WebBridge.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/MainWindowsServices.h"

#include "SDK/Presentity.h"
#include "SDK/SDKServices.h"
#include "SDK/ThreadDictCount.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Boards/Data/MessageFormatParser.h"
#include "ZUD/Boards/Data/UnreadController.h"
#include "ZUD/Boards/Data/WebApiControoler.h"
#include "SDK/IniFileEx.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Messages/Data/SendingController.h"
#include "ZUD/Marks/Data/ControlMarks.h"
#include "ZUD/Marks/FormOneMarkEdit.h"
#include "ZUD/Marks/PublicFiles.h"
#include <algorithm>

namespace {

// The catalogue number that marks an element as a person. IsUser compares against it, and
// ParseNotice passes it as the catalogue of a notice's sender.
constexpr Integer kNaviUsersCatalog = 2;

// Channels whose count in a dictionary of the read state is positive, read under its lock.
Integer NaviChannelsCounted(TThreadElementDict<Integer> &aDict)
{
    // The test is needed because an entry may stand in the dictionary with a count of 0. The
    // result is a number of channels, not of notices: counts of 3, 0 and 1 give 2.
    return CountLockedIf(aDict, [](const TBaseElement *, Integer aCount) { return aCount > 0; });
}

} // namespace

Integer TProgramNavigationData::UnreadMessagesOf(TBaseElement *aElement) const
{
    TUnreadController *unread = GetUnreadController();
    // A null element and a program without a read state both give 0, so a caller can't tell them
    // from a person with nothing unread.
    return unread && aElement ? unread->getCountMessagesFor(aElement) : 0;
}

bool TProgramNavigationData::UserGroupIsOrganisation() const
{
    TCatalogUsers *users = UsersCatalog();
    return users && users->getCurrUserOneGroupElementIsOrganization();
}

bool TProgramNavigationData::HomePageEnabled() const
{
    TDarvoManager *manager = DarvoManager();
    TDarvoHomePageInfo *home = manager ? manager->HomePage() : nullptr;
    // The manager, its home page information and the setting must all be there; if one is absent
    // the answer is false.
    return home && home->Enabled();
}

bool TProgramNavigationData::IsUser(TBaseElement *aElement) const
{
    if (!aElement)
        return false;
    // Both start at 0, which fails the test below. The pair (2, 15) is a person, while (2, 0) and
    // (3, 15) are not, so an element without an id yet does not pass.
    Integer cat = 0, id = 0;
    aElement->get2ID(cat, id);
    return cat == kNaviUsersCatalog && id != 0;
}

Integer TProgramNavigationData::UsersWithUnreadMessages() const
{
    TUnreadController *unread = GetUnreadController();
    return unread ? unread->GetTotalUsersWithUnreadMessages() : 0;
}

TBaseElement *TProgramNavigationData::NewestUnreadUser() const
{
    TUnreadController *unread = GetUnreadController();
    return unread ? unread->getFirstElementMsgUser() : nullptr;
}

Integer TProgramNavigationData::ChannelsWithUnreadNotices() const
{
    TUnreadController *unread = GetUnreadController();
    // Unlike UnreadMessagesOf, this walks the whole dictionary under its lock, so the cost grows
    // with the number of channels held there.
    return unread ? NaviChannelsCounted(unread->Notices()) : 0;
}

Integer TProgramNavigationData::ChannelsWithImportantNotices() const
{
    TUnreadController *unread = GetUnreadController();
    return unread ? NaviChannelsCounted(unread->NoticesImportant()) : 0;
}

TBaseElement *TProgramNavigationData::NewestImportantChannel() const
{
    TUnreadController *unread = GetUnreadController();
    return unread ? unread->getFirstNoticeElementWithImportant() : nullptr;
}

bool TProgramNavigationData::SendPrivateMessage(HWND aHandle, Integer aUserID, const QString &aText, QString &aError) const
{
    // Cleared before anything can fail, so that the text of an earlier attempt is not shown as the
    // result of this one.
    aError.clear();
    TSendingController *sending = GetSendingController();
    if (!sending) {
        aError = QStringLiteral("Внутренняя ошибка программы 11");
        return false;
    }
    return sending->SendMessage(aHandle, aUserID, aText, aError);
}

bool TProgramNavigationData::SendMark(HWND aHandle, Byte aFlag, Int64 aRemind, TBaseElement *aElement,
                                      TBaseElement *aFolder, const QString &aMessage, QString &aError) const
{
    (void)aHandle;
    // The handle plays no part in storing a mark. A null element is stored as catalogue 0 and id
    // 0, a null folder as folder 0, so both may be left out. A negative remind value is raised to
    // 0 before the cast, because an unsigned type would turn -1 into a huge date.
    aError.clear();
    TControlMarks *marks = ControlMarks();
    if (!marks) {
        aError = QStringLiteral("Внутренняя ошибка программы 11");
        return false;
    }
    // The store queues the marks pass at once and tells the views (RM_MARKS_CHANGED, 1).
    const Integer inc = marks->CreateMark(aElement ? aElement->CatID() : 0, aElement ? aElement->ElID() : 0,
                                          aFolder ? aFolder->ElID() : 0, aMessage, aFlag,
                                          static_cast<Cardinal>(std::max<Int64>(aRemind, 0)));
    // A positive number is the success answer of CreateMark. With 0 or less nothing counts as
    // stored, and the caller gets an error text to show.
    if (inc <= 0) {
        aError = QStringLiteral("Ошибка записи в базу 13");
        return false;
    }
    return true;
}

bool TProgramNavigationData::SendDeleteMessage(HWND aHandle, Integer aSerID, Integer aNumID, QString &aError) const
{
    aError.clear();
    TSendingController *sending = GetSendingController();
    if (!sending) {
        aError = QStringLiteral("Внутренняя ошибка программы 11");
        return false;
    }
    // Mind the argument order: aError stands between the two ids here, while SendDeleteNotice
    // takes it last.
    return sending->SendDeleteMessage(aHandle, static_cast<Cardinal>(aSerID), aError, static_cast<Cardinal>(aNumID));
}

bool TProgramNavigationData::CopyFilesToSharedFolder(TBaseElement *aUser, const QStringList &aFiles, TWinControl *aRichEdit) const
{
    return CopyFilesToSharedFolderWith(aUser, aFiles, aRichEdit);
}

bool TProgramNavigationData::SharedFoldersAvailable() const
{
    // Both conditions must hold: the folders have to be allowed and also switched on.
    return GetPublicFilesAllowed() && GetPublicFilesEnabled();
}

QString TProgramNavigationData::ErrorText(Integer aSender, Integer aCode) const
{
    return GetClientErrorText(aSender, aCode);
}

std::vector<TBaseElement *> TProgramNavigationData::ElementsOf(TDarvoElementsListKind aKind) const
{
    std::vector<TBaseElement *> out;
    // The service set is tested first, so GetPresentity is called only when a set is installed.
    TPresentity *presentity = TSDKServices::Current() ? GetPresentity() : nullptr;
    if (!presentity)
        return out;
    // The channels come from the presentity, and the read state then sorts that list in place.
    // Without a read state they keep the order in which the presentity gave them. A kind other
    // than these two gives an empty list.
    if (aKind == delkLastChannels) {
        presentity->fillMyForums(out);
        if (TUnreadController *unread = GetUnreadController())
            unread->SortForums(out);
    } else if (aKind == delkLastApps)
        presentity->fillMyApps(out);
    return out;
}

TADOSimpleBridge *TProgramNavigationData::HistoryBridge() const
{
    return GetHistoryDBBridge();
}

Integer TProgramNavigationData::SignedInUserID() const
{
    TCatalogUsers *users = UsersCatalog();
    // 0 is the answer when there is no users catalogue, so callers must not take it for a real
    // user id.
    return users ? users->CurrUserID() : 0;
}

TBaseElement *TProgramNavigationData::SignedInUser() const
{
    TCatalogUsers *users = UsersCatalog();
    return users ? users->CurrUserElement() : nullptr;
}

TBaseElement *TProgramNavigationData::ElementOf(Integer aCatID, Integer aID) const
{
    TKYTForm *form = KYTForm();
    TBaseCatalogClient *client = form ? form->CatalogClient() : nullptr;
    // The id goes first and the catalogue second, the reverse of this method's own parameters.
    // Both are integers, so the compiler would not notice a swap.
    return client ? client->EnsureElementByIDAndCatID(aID, aCatID) : nullptr;
}

TBaseUser *TProgramNavigationData::GetContactUserOfElement(TBaseElement *aElement) const
{
    // ShellLinks() is reached only after the shell services are known to be installed.
    TContactList *list = TShellServices::Current() ? ShellLinks().FormContactContactList() : nullptr;
    // The cast also fails on a null pointer, so ElID() is read only from an existing user element.
    // Ids of 0 or less are turned away here because the cast to an unsigned number below would
    // make a large id of a negative one.
    if (!list || !dynamic_cast<TUserElement *>(aElement) || aElement->ElID() <= 0)
        return nullptr;
    return list->GetUserByID(static_cast<Cardinal>(aElement->ElID()));
}

std::vector<TDarvoContactGroup> TProgramNavigationData::ContactGroups() const
{
    std::vector<TDarvoContactGroup> out;
    TContactList *list = TShellServices::Current() ? ShellLinks().FormContactContactList() : nullptr;
    if (!list)
        return out;
    // Sorting changes the contact list itself, so it has to come before the loop that reads the
    // groups by index; sorting later could make a group appear twice or not at all.
    list->sortGroups();
    for (int g = 0; g < list->GroupsCount(); ++g) {
        TBaseGroup *group = list->GetGroupByIndex(g);
        if (!group)
            continue;
        TDarvoContactGroup row;
        row.Group = group;
        row.Name = group->ElName();
        row.Expanded = group->Expanded();
        // This may be nullptr. The people whose element is already known are still listed then,
        // but no element can be made for the others.
        TCatalogUsers *users = list->CatalogUsers();
        for (TBaseUser *user : group->UserList()) {
            if (!user)
                continue;
            TBaseElement *el = user->Element();
            // A person the catalogue does not hold yet (the list came before the catalogue)
            // stands as an unknown element of his id: his row is there, and the catalogue's
            // change fills it in when he arrives.
            if (!el && users && user->ID() > 0)
                el = users->EnsureElementByID(user->ID(), QString(), esIsUnknown);
            // A person is left out when he has no element and none could be made, that is, when
            // his id is not positive or there is no users catalogue.
            if (el)
                row.Users.push_back(el);
        }
        // The row is added even when no person was put into it, so an empty group still shows in
        // the list. It is moved because it is not used again; the next turn starts a new one.
        out.push_back(std::move(row));
    }
    return out;
}

Integer TProgramNavigationData::UnreadNoticesOf(TBaseElement *aElement, Integer &aImportant) const
{
    // Set before the test, so the caller reads a defined 0 when the read state is not asked at
    // all.
    aImportant = 0;
    TUnreadController *unread = GetUnreadController();
    return unread && aElement ? unread->getCountNoticesFor(aElement, aImportant) : 0;
}

bool TProgramNavigationData::IsFeedPinned(TBaseElement *aElement) const
{
    TUnreadController *unread = GetUnreadController();
    return unread && aElement && unread->getIsForumPinned(aElement);
}

void TProgramNavigationData::SetFeedPinned(TBaseElement *aElement, bool aPinned) const
{
    // Without a read state or an element the request is dropped silently; a caller that needs
    // certainty can ask IsFeedPinned afterwards.
    if (TUnreadController *unread = GetUnreadController(); unread && aElement)
        unread->SetForumPinned(aElement, aPinned);
}

void TProgramNavigationData::MarkFeedRead(TBaseElement *aElement) const
{
    if (TUnreadController *unread = GetUnreadController(); unread && aElement)
        unread->MarkAllForumNoticesRead(aElement);
}

Cardinal TProgramNavigationData::FeedLastNoticeDate(TBaseElement *aElement) const
{
    TUnreadController *unread = GetUnreadController();
    // The date stays 0 when the channel has no entry, so 0 means that no notice date is known.
    Integer date = 0;
    if (unread && aElement)
        unread->ForumsLastMessageRcved().tryGet(aElement, date);
    return static_cast<Cardinal>(date);
}

bool TProgramNavigationData::DraftExists(Integer aType, TBaseElement *aElement) const
{
    // The hook is copied first, so the one that is called is the one that was tested. With no hook
    // installed the answer is false.
    const auto exists = CatalogHooks().DraftExists;
    return exists && aElement && exists(aType, aElement);
}

bool TProgramNavigationData::ParseNotice(Integer aSenderID, const QString &aContent, TDarvoNoticeInfo &aInfo) const
{
    TKYTForm *form = KYTForm();
    TBaseCatalogClient *client = form ? form->CatalogClient() : nullptr;
    if (!client)
        return false;
    // The parsed object belongs to this call and is freed on return, so what the caller needs has
    // to be copied into aInfo before that.
    const std::unique_ptr<TParsedInfo> info = ParseForumMsgInfo(client, aSenderID, kNaviUsersCatalog, aContent);
    if (!info)
        return false;
    // Starting from an empty record keeps the title or picture of an earlier notice from showing
    // up in this one. It happens after the parse succeeded, so on a false answer aInfo is as the
    // caller left it.
    aInfo = TDarvoNoticeInfo();
    aInfo.ContentType = static_cast<Integer>(info->getContentType());
    aInfo.Text = info->GetTotalMessageText();
    aInfo.Author = info->GetMainAuthorElement();
    aInfo.Reposter = info->GetReposterElement();
    aInfo.CommentsClosed = info->FCommentsClosed;
    aInfo.SpecialUrl = info->GetSpecialDarvoUrl();
    // These fields exist only in contents that carry an original. For other contents they keep the
    // empty record's values.
    if (const auto *original = dynamic_cast<const TForumMsgOriginalInfo *>(info.get())) {
        aInfo.Title = original->FOriginalTitle;
        aInfo.PictureUrl = original->FOriginalPictureUrl;
        aInfo.OfficialDate = original->FOriginalOfficialDate;
        aInfo.SourceDate = original->FOriginalDate;
        aInfo.SourceTextShorten = original->FOriginalTextShorten;
    }
    // This is a separate test and not an else branch, so a content that matches both types fills
    // both sets of fields.
    if (const auto *repost = dynamic_cast<const TForumMsgRepostInfo *>(info.get()))
        aInfo.RepostDate = repost->FReposterRepostDate;
    return true;
}

Integer TProgramNavigationData::MarkNoticeRead(TBaseElement *aChannel, Cardinal aDate, Integer aNumID,
                                               Integer aSerID) const
{
    // The read state marks it (and, unless the channel is read by the hard scheme, the older
    // live notices with it), recounts, and asks the sending road to report what was read
    // here to the server; a notice marked anywhere else would stay unreported.
    TUnreadController *unread = GetUnreadController();
    if (!aChannel || !unread)
        return 0;
    // The server id goes before the number id here, while this method receives them the other way
    // round.
    return unread->markNoticeAsReadByCurrUser(nullptr, aChannel, static_cast<Cardinal>(aSerID),
                                              static_cast<Cardinal>(aNumID), static_cast<Int64>(aDate));
}

bool TProgramNavigationData::NoticeActions(TBaseElement *aChannel, bool aAsk, unsigned &aActions) const
{
    aActions = 0;
    TWebApiControoler *web = GetWebApiController();
    TNoticeActionNewMsgKinds kinds = 0;
    // Exactly 1 counts as an answer. With any other result aActions stays 0 and the method returns
    // false, which lets the caller tell "not known" from "known, but no actions".
    if (!web || !aChannel || web->GetNoticeActionNewMsgKinds(aChannel, kinds, aAsk) != 1)
        return false;
    aActions = kinds;
    return true;
}

bool TProgramNavigationData::NoticePreviewAllowed() const
{
    if (!TSDKServices::Current())
        return false;
    // The settings object is acquired and must be given back. The value is copied into a local
    // first, so nothing is read from the object after its release, and the release is skipped when
    // none was obtained.
    TIniFileEx *ini = AcquireIniFileEx();
    const bool allowed = ini && ini->reStoreBoolSetting(QStringLiteral("NoticePreviewForDevelopers"), false);
    if (ini)
        ReleaseIniFileEx();
    return allowed;
}

std::vector<Integer> TProgramNavigationData::NoticeMaintainerIDs() const
{
    std::vector<Integer> out;
    if (!TSDKServices::Current())
        return out;
    TIniFileEx *ini = AcquireIniFileEx();
    const QString value = ini ? ini->RestoreStrSetting(QStringLiteral("NoticeMaintainerIDs"), QString()) : QString();
    if (ini)
        ReleaseIniFileEx();
    // Parts are trimmed, and those that are empty, not a number or not positive are dropped. The
    // value "12, abc,,-3,7" gives 12 and 7, in the order written; repeated ids are kept.
    for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const Integer id = part.trimmed().toInt(&ok);
        if (ok && id > 0)
            out.push_back(id);
    }
    return out;
}

bool TProgramNavigationData::SendNotice(HWND aHandle, TBaseElement *aChannel, const QString &aText, bool aImportant,
                                        QString &aError) const
{
    aError.clear();
    TSendingController *sending = GetSendingController();
    if (!sending) {
        aError = QStringLiteral("Внутренняя ошибка программы 11");
        return false;
    }
    return sending->SendNotice(aHandle, aChannel, aText, aImportant, aError);
}

bool TProgramNavigationData::DeleteNotice(HWND aHandle, Integer aSerID, Integer aNumID, TBaseElement *aChannel,
                                          QString &aError) const
{
    aError.clear();
    TSendingController *sending = GetSendingController();
    if (!sending) {
        aError = QStringLiteral("Внутренняя ошибка программы 11");
        return false;
    }
    return sending->SendDeleteNotice(aHandle, static_cast<Cardinal>(aSerID), static_cast<Cardinal>(aNumID), aChannel,
                                     aError);
}

QString TProgramNavigationData::ElementContent(TBaseElement *aElement) const
{
    TKYTForm *form = KYTForm();
    TBaseCatalogClient *client = form ? form->CatalogClient() : nullptr;
    if (!client || !aElement)
        return QString();
    Integer cat = 0, id = 0;
    aElement->get2ID(cat, id);
    // ADOGetElementContent takes the id before the catalogue, the reverse of the order in which
    // get2ID fills them.
    return client->ADOGetElementContent(id, cat);
}

Integer TProgramNavigationData::ElementEditPage(TBaseElement *aElement, bool aAsk) const
{
    TWebApiControoler *web = GetWebApiController();
    QString url;
    // The address itself is dropped here; callers get the controller's status number, or -1 when
    // there was nobody to ask or nothing to ask about. BrowserPageOf makes the same call to get
    // the address.
    return web && aElement ? web->GetElementWebEditInfoUrl(aElement, url, aAsk) : -1;
}

std::vector<TBaseElement *> TProgramNavigationData::MarkFolders() const
{
    std::vector<TBaseElement *> out;
    TKYTForm *form = KYTForm();
    TBaseCatalogClient *client = form ? form->CatalogClient() : nullptr;
    TBaseCatalog *folders = client ? client->EnsureExsistCatalog(13) : nullptr;
    if (!folders)
        return out;
    out.reserve(static_cast<size_t>(folders->CountElements()));
    // The list takes the catalogue's own pointers, not copies, so a caller must not delete them.
    for (int i = 0; i < folders->CountElements(); ++i)
        out.push_back(folders->ElementAt(i));
    return out;
}

// The marks store's answers as the view reads them: 0 done, -12 no such mark, -1 not done.
bool TProgramNavigationData::OpenMarkEditor(Integer aSerID, Integer aNumID) const
{
    return OpenFormEditMarkWith(aSerID, aNumID) != nullptr;
}

Integer TProgramNavigationData::SetMarkDateRemind(Integer aSerID, Integer aNumID, Cardinal aDate) const
{
    TControlMarks *marks = ControlMarks();
    if (!marks)
        return -1;
    const int n = marks->SetMarkRemindDateBySrvID(aSerID, aNumID, aDate);
    // The -12 is tested first, since it would otherwise fall in with the other failures. A result
    // of 2 becomes 0, a result of 0 or -5 becomes -1, and -12 passes unchanged.
    return n == -12 ? -12 : n > 0 ? 0 : -1;
}

Integer TProgramNavigationData::DeleteMark(Integer aSerID, Integer aNumID) const
{
    TControlMarks *marks = ControlMarks();
    if (!marks)
        return -1;
    const int n = marks->DeleteMarkBySrvID(aSerID, aNumID);
    // The same mapping as in SetMarkDateRemind, so the view can treat both answers alike.
    return n == -12 ? -12 : n > 0 ? 0 : -1;
}

const TDarvoNaviData &ProgramNaviData()
{
    // It holds no state: every answer reads the services installed when asked.
    static const TProgramNavigationData data; // static: constant
    return data;
}

QString TProgramNavigationData::BrowserPageOf(TDarvoSubStateKind aKind, TBaseElement *aElement) const
{
    if (!aElement)
        return QString();
    // The edit page is asked of the web interface with the ask flag on. Its status is not looked
    // at: the address is returned as the call left it, and it is empty without a controller. Other
    // kinds take the element's community address.
    if (aKind == bsskBrowserEditInfo) {
        QString url;
        if (TWebApiControoler *api = GetWebApiController())
            api->GetElementWebEditInfoUrl(aElement, url, true);
        return url;
    }
    return GetCommunityAppUrl(aElement, QString());
}

bool TProgramNavigationData::StoreWebMaterial(const TWebMaterial &aMaterial, const QString &aJson) const
{
    TBoardsDataServices *boards = TBoardsDataServices::Current();
    TForumController *forums = boards ? boards->Forums.Get() : nullptr;
    TADOSimpleBridge *bridge = forums ? forums->Bridge() : nullptr;
    // The chain from board services to forum controller to database bridge is checked before an
    // increment number is drawn or a row is built.
    if (!bridge)
        return false;
    TSQLBuilder sql(QStringLiteral("FORUM_MESGLIST"));
    TSQLFieldValueList &v = sql.values();
    v.put(QStringLiteral("MSG_SERID"), Integer(0));
    // The material's id serves both as the number id and as WEB_MATERIAL_ID, with a server id of 0
    // beside it.
    v.put(QStringLiteral("MSG_NUMID"), aMaterial.MaterialID);
    v.put(QStringLiteral("WEB_MATERIAL_ID"), aMaterial.MaterialID);
    v.put(QStringLiteral("MSG_DATE_BEG"), aMaterial.CreationDate);
    v.put(QStringLiteral("MSG_STATUS"), Integer(1));
    v.put(QStringLiteral("SENDER_ID"), aMaterial.AuthorID);
    v.put(QStringLiteral("PARENT_SERID"), Integer(0));
    v.put(QStringLiteral("PARENT_NUMID"), Integer(0));
    v.put(QStringLiteral("ROOT_SERID"), Integer(0));
    v.put(QStringLiteral("ROOT_NUMID"), Integer(0));
    v.put(QStringLiteral("FORUM_ID"), aMaterial.ForumID);
    v.put(QStringLiteral("FORUM_CAT_ID"), aMaterial.ForumCatID);
    // Its own id too, as every notice the client stores: the feed finds its card by it.
    const Cardinal inc = forums->getNextIncrementalID();
    v.put(QStringLiteral("INCREMENT_ID"), inc);
    v.put(QStringLiteral("OPERATION_INCREMENT_ID"), inc);
    v.put(QStringLiteral("MSG_SEBJECT"), aMaterial.Title);
    v.put(QStringLiteral("MSG_CONTENT"), aJson);
    // A failed insert returns before the two steps below, so the store does not take note of a
    // material that has no row.
    if (!bridge->ExecuteSQL(sql.getInsert()))
        return false;
    Integer known = forums->LastWebMaterialID.load();
    // Raises the stored maximum without a lock and never lowers it. With 40 stored and 45
    // arriving, 45 is written. If another thread has put 50 there meanwhile, the failed exchange
    // loads 50 into known and the loop ends with 50 kept. The weak form may fail without cause,
    // which the loop also covers.
    while (known < aMaterial.MaterialID && !forums->LastWebMaterialID.compare_exchange_weak(known, aMaterial.MaterialID)) {
    }
    forums->AddOwnWebMaterial(static_cast<Cardinal>(aMaterial.MaterialID));
    return true;
}

void TProgramNavigationData::EditOwnLiveMessage() const
{
    TKYTForm *form = KYTForm();
    // Without a main form the window is still asked for, with nullptr in place of the catalogue
    // client.
    ShowTypeLiveMsg(OnlineClient(), form ? form->CatalogClient() : nullptr, false);
}

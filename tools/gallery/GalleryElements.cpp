/*
 * Shows the element list over people, feeds and messages made up on the spot. The form's
 * constructor creates the people, ties the view to FData, fills in what the chosen kind needs and
 * then asks the view to reload, so the data has to be complete before each reload call. Contacts
 * and feeds come from the containers in FData, while the last dialogs are written to a temporary
 * database that is offered through HistoryBridge. The form owns the elements, the catalogs and the
 * database, and FData holds plain pointers to them.
 */
#include "tools/gallery/GalleryElements.h"

#include "platform/DateTime.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/MainWindows/Data/DarvoNaviData.h"
#include "tools/darvostubs/DarvoStubNaviData.h"
#include "ZUD/MainWindows/ElementsView.h"
#include "platform/ui/Forms.h"

#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kytgallery {

namespace {

// Answers the list's questions from public containers that the form fills directly. An element
// missing from a container counts as having nothing: zero unread, no pin, no date, no draft.
// Whatever is not overridden here is left to TQuietNaviData.
class TElementsFixtureData : public kytstub::TQuietNaviData
{
public:
    // Not owned. Stays null for contacts and feeds, and also when the history database can't be
    // opened.
    TADOSimpleBridge *Bridge = nullptr;
    std::map<Integer, TBaseElement *> People;
    std::vector<TDarvoContactGroup> Groups;
    std::vector<TBaseElement *> Feeds;
    std::set<TBaseElement *> Pinned;
    // For each feed, the number of unread notices first and the number of important ones second.
    std::map<TBaseElement *, std::pair<Integer, Integer>> Notices;
    std::map<TBaseElement *, Integer> Unread;
    std::map<TBaseElement *, Cardinal> LastNotice;
    // Keys pair a draft type with the element; the form uses 1 for people and 2 for feeds.
    std::set<std::pair<Integer, TBaseElement *>> Drafts;

    TADOSimpleBridge *HistoryBridge() const override { return Bridge; }
    Integer SignedInUserID() const override { return 1001; }
    // The first argument is ignored and People alone is searched, so a feed's id finds nothing
    // here.
    TBaseElement *ElementOf(Integer, Integer aID) const override
    {
        const auto it = People.find(aID);
        return it == People.end() ? nullptr : it->second;
    }
    std::vector<TDarvoContactGroup> ContactGroups() const override { return Groups; }
    std::vector<TBaseElement *> ElementsOf(TDarvoElementsListKind aKind) const override
    {
        return aKind == delkLastChannels ? Feeds : std::vector<TBaseElement *>();
    }
    Integer UnreadMessagesOf(TBaseElement *aElement) const override
    {
        const auto it = Unread.find(aElement);
        return it == Unread.end() ? 0 : it->second;
    }
    // aImportant is written on both paths, so the caller gets 0 for a feed without an entry and
    // not a stale value.
    Integer UnreadNoticesOf(TBaseElement *aElement, Integer &aImportant) const override
    {
        const auto it = Notices.find(aElement);
        aImportant = it == Notices.end() ? 0 : it->second.second;
        return it == Notices.end() ? 0 : it->second.first;
    }
    bool IsFeedPinned(TBaseElement *aElement) const override { return Pinned.count(aElement) > 0; }
    Cardinal FeedLastNoticeDate(TBaseElement *aElement) const override
    {
        const auto it = LastNotice.find(aElement);
        return it == LastNotice.end() ? 0 : it->second;
    }
    bool DraftExists(Integer aType, TBaseElement *aElement) const override { return Drafts.count({aType, aElement}) > 0; }
};

enum TElementsFixtureKind { efkContacts, efkLastDialogs, efkFeeds };

// A form of the left column's size with the element list over data made here.
class TElementsFixtureForm : public TForm
{
public:
    explicit TElementsFixtureForm(TElementsFixtureKind aKind)
    {
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(-12);
        SetBounds(0, 0, 300, 460);
        SetColor(clWhite);
        TUserElement *anna = Person(1002, u"Анна Белова", gkFemale, usOnline);
        TUserElement *boris = Person(1003, u"Борис Петров", gkMale, usAway);
        TUserElement *vera = Person(1004, u"Вера Николаевна", gkFemale, usOffline);
        TUserElement *gleb = Person(1005, u"Глеб Смирнов", gkMale, usOnline);
        TUserElement *dina = Person(1006, u"Дина Орлова", gkUnknown, usOffline);
        // Глеб has a picture of his own (inline, so that no download is needed).
        gleb->Init(gleb->ElName(), QStringLiteral("<avatar80>%1</avatar80>").arg(InitialsPicture(u"ГС")), 0);
        View = new TRFElementsView(this);
        View->SetParent(this);
        View->SetAlign(alClient);
        // The view gets its data source before any reload call, since the reloads below depend on
        // it.
        View->SetData(FData.Held());
        if (aKind == efkContacts) {
            // The third value of a group tells whether it is open: false gives the folded one.
            FData.Groups = {{nullptr, QStringLiteral("Отдел продаж"), true, {anna, boris, vera}},
                            {nullptr, QStringLiteral("Бухгалтерия"), true, {gleb}},
                            {nullptr, QStringLiteral("Прочие контакты"), false, {dina}}};
            FData.Unread[boris] = 3;
            FData.Drafts.insert({1, vera});
            View->reloadContacts();
            View->SetSelectedElement(anna);
        } else if (aKind == efkLastDialogs) {
            // Must come before Message and Draft, which do nothing while FBridge is null.
            MakeHistory();
            // Dates are counted from the current day, so the rows fall under the same relative
            // days whenever the gallery runs.
            const QDate today = DateTimeToQDateTime(Date()).date();
            Message(1002, 2, At(today, 11, 42), u"Договор подписан, отправляю оригиналы почтой.", 2);
            Message(1003, 1, At(today, 10, 5), u"Когда будет готов счёт?", 1);
            Message(1005, 2, At(today, 9, 30), u"[attachments][img]http://x/1.png[/img][/attachments]Фото склада", 0);
            // One minute before midnight: a row at the very edge that still belongs to yesterday.
            Message(1004, 2, At(today.addDays(-1), 23, 59), u"Спасибо, до завтра!", 1);
            Message(1006, 1, At(today.addDays(-3), 15, 0), u"Отчёт за квартал во вложении.", 2);
            // The same person also has a message from yesterday, so this id is in both tables.
            Draft(1004, At(today.addDays(-1), 18, 20), u"Напомнить про встречу в пятницу");
            FData.Unread[boris] = 1;
            FData.Drafts.insert({1, vera});
            View->reloadLastMsg();
        } else {
            TBaseElement *news = Feed(901, u"Новости компании"), *sales = Feed(902, u"Продажи"), *hr = Feed(903, u"Кадры"),
                         *it = Feed(904, u"ИТ-отдел");
            FData.Feeds = {news, sales, hr, it};
            FData.Pinned = {hr};
            // Five unread notices, two of them important. The feed "it" gets no entry and so
            // reports none.
            FData.Notices[news] = {5, 2};
            FData.Notices[sales] = {12, 0};
            FData.Notices[hr] = {1, 0};
            const QDate today = DateTimeToQDateTime(Date()).date();
            FData.LastNotice[news] = At(today, 9, 15);
            FData.LastNotice[sales] = At(today.addDays(-1), 17, 40);
            FData.LastNotice[hr] = At(today.addDays(-20), 12, 0);
            // The third of November of the previous year, which lies in another year than today
            // whatever the current date is.
            FData.LastNotice[it] = At(QDate(today.year() - 1, 11, 3), 12, 0);
            FData.Drafts.insert({2, sales});
            View->reloadLastForums();
            View->SetSelectedElement(sales);
        }
        View->Format(false);
    }

private:
    TRFElementsView *View = nullptr;
    TElementsFixtureData FData;
    TBaseCatalog FUsers{nullptr, 2};
    TBaseCatalog FForums{nullptr, 9};
    // Owns people and feeds alike. Declared after the catalogs so that the elements are destroyed
    // before the catalogs they were constructed with.
    std::vector<std::unique_ptr<TBaseElement>> FElements;
    QTemporaryDir FDir;
    // Declared after FDir, so the database object is destroyed before the temporary directory is
    // removed.
    std::unique_ptr<TADOSimpleBridge> FBridge;
    // Last operation number given out, shared by both tables. It is raised before use: the five
    // messages get 1 to 5 and the draft gets 6.
    Integer FOp = 0;

    // Creates a person, keeps it in FElements and registers it in People so that ElementOf can
    // find it. The returned pointer stays valid as long as the form, because moving the unique_ptr
    // does not move the element.
    TUserElement *Person(Integer aID, const char16_t *aName, TGenderKind aGender, TUserStatus aStatus)
    {
        auto user = std::make_unique<TUserElement>(&FUsers, aID);
        user->Init(QString::fromUtf16(aName), QString(), 0);
        user->SetGender(aGender);
        user->SetLineStatus(aStatus);
        TUserElement *out = user.get();
        FElements.push_back(std::move(user));
        FData.People[aID] = out;
        return out;
    }
    // A square picture of initials on a coloured ground, as an inline "data:" address.
    static QString InitialsPicture(const char16_t *aInitials)
    {
        QImage image(88, 88, QImage::Format_RGB32);
        image.fill(QColor(0x2E, 0x7D, 0x6B));
        {
            // The inner block ends the painter before the image is saved.
            QPainter p(&image);
            p.setPen(Qt::white);
            QFont f(QStringLiteral("Open Sans"));
            f.setPixelSize(34);
            f.setBold(true);
            p.setFont(f);
            p.drawText(image.rect(), Qt::AlignCenter, QString::fromUtf16(aInitials));
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
    }
    // Like Person, but the feed is not registered for lookup by id; the caller has to put it into
    // FData.Feeds.
    TBaseElement *Feed(Integer aID, const char16_t *aName)
    {
        FElements.push_back(std::make_unique<TBaseElement>(&FForums, aID));
        FElements.back()->Init(QString::fromUtf16(aName), QString(), 0);
        return FElements.back().get();
    }
    // Takes the day and time as local time and returns seconds since the Unix epoch, the form in
    // which both the tables and LastNotice hold dates.
    static Cardinal At(const QDate &aDay, int aH, int aM)
    {
        return static_cast<Cardinal>(QDateTime(aDay, QTime(aH, aM)).toSecsSinceEpoch());
    }
    void MakeHistory()
    {
        FBridge = std::make_unique<TADOSimpleBridge>(FDir.filePath(QStringLiteral("history.db")));
        if (!FBridge->TryOpenDB(false))
            return;
        // USER_ID alone is the key, so there is room for one last message per person.
        FBridge->ExecuteSQL(QStringLiteral(
            "CREATE TABLE LAST_MSGS (USER_ID INTEGER, MSG_DIRECTION INTEGER, MSG_DATE INTEGER, MSG_CONTENT MEMO, "
            "MSG_SERSTATUS INTEGER, INCREMENT_ID INTEGER, OPERATION_INCREMENT_ID INTEGER, PRIMARY KEY (USER_ID))"));
        // The key is element, catalog and type, so a person can have one draft of each type.
        FBridge->ExecuteSQL(QStringLiteral(
            "CREATE TABLE DRAFTS (DRF_EL_ID INTEGER NOT NULL, DRF_CAT_ID INTEGER NOT NULL, DRF_TYPE INTEGER NOT NULL, "
            "DRF_STATUS INTEGER NOT NULL, DRF_DATE INTEGER NOT NULL, DRF_ACTION_INFO MEMO NOT NULL, DRF_CONTENT MEMO NOT "
            "NULL, OPERATION_INCREMENT_ID INTEGER NOT NULL, PRIMARY KEY (DRF_EL_ID, DRF_CAT_ID, DRF_TYPE))"));
        // Handed over after the tables are created. If the opening failed, HistoryBridge goes on
        // returning null.
        FData.Bridge = FBridge.get();
    }
    void Message(Integer aUser, Integer aDirection, Cardinal aDate, const char16_t *aText, Integer aSerStatus)
    {
        // The values follow the column order of CREATE TABLE: the fixed 0 goes to INCREMENT_ID and
        // the counter to OPERATION_INCREMENT_ID.
        if (FBridge)
            FBridge->ExecuteSQL(QStringLiteral("INSERT INTO LAST_MSGS VALUES (?, ?, ?, ?, ?, 0, ?)"), QString(),
                                {aUser, aDirection, aDate, QString::fromUtf16(aText), aSerStatus, ++FOp});
    }
    void Draft(Integer aUser, Cardinal aDate, const char16_t *aText)
    {
        // The fixed 2, 1 and 0 are catalog, type and status. The 2 is the number FUsers is created
        // with, and the 1 is the type used for people in FData.Drafts.
        if (FBridge)
            FBridge->ExecuteSQL(QStringLiteral("INSERT INTO DRAFTS VALUES (?, 2, 1, 0, ?, '', ?, ?)"), QString(),
                                {aUser, aDate, QString::fromUtf16(aText), ++FOp});
    }
};

} // namespace

TCustomForm *BuildElementsContacts()
{
    return new TElementsFixtureForm(efkContacts);
}

TCustomForm *BuildElementsLastDialogs()
{
    return new TElementsFixtureForm(efkLastDialogs);
}

TCustomForm *BuildElementsFeeds()
{
    return new TElementsFixtureForm(efkFeeds);
}

} // namespace kytgallery

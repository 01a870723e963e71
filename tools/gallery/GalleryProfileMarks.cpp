// Gallery fixtures of the main window's profile page (a person with his live status, phones,
// e-mail, messengers and organisations) and of the marks page (folders with the values of
// what lies below them, flagged marks, reminders, and the two filters).
#include "tools/gallery/GalleryProfileMarks.h"
#include "tools/darvostubs/DarvoStubNaviData.h"
#include "tools/gallery/GalleryMonsterView.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/SDKServices.h"
#include "SDK/RichView/RFTypes.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/MainWindows/MonsterAboutElementView.h"
#include "ZUD/MainWindows/MonsterMarksView.h"
#include "platform/ui/Forms.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QWidget>

namespace kytgallery {

namespace {

// Answers the pages' questions from two things the fixture fills in: Contents, a text for each
// element, and Client, which holds the catalogues. Client is a borrowed pointer and starts null,
// so it has to be set before a page is built on this object.
class TGalleryProfileData : public kytstub::TQuietNaviData
{
public:
    QHash<TBaseElement *, QString> Contents;
    TBaseCatalogClient *Client = nullptr;
    // An element with no entry in Contents gives an empty string, so a fixture fills in just the
    // elements whose content it wants drawn.
    QString ElementContent(TBaseElement *aElement) const override { return Contents.value(aElement); }
    Integer ElementEditPage(TBaseElement *, bool) const override { return 1; }
    bool IsUser(TBaseElement *aElement) const override { return aElement && aElement->CatID() == 2; }
    TBaseElement *ElementOf(Integer aCatID, Integer aID) const override
    {
        // Without a client the answer is null. SignedInUser goes through here too, so it is also
        // null until Client is set.
        return Client ? Client->EnsureElementByIDAndCatID(aID, aCatID) : nullptr;
    }
    TBaseElement *SignedInUser() const override { return ElementOf(2, 1001); }
    std::vector<TBaseElement *> MarkFolders() const override
    {
        std::vector<TBaseElement *> out;
        // A missing client and a missing catalogue 13 both end in an empty list. The marks fixture
        // adds folders 31, 32 and 33 there, and they come back in the catalogue's own order.
        if (TBaseCatalog *c = Client ? Client->GetCatalogByID(13) : nullptr)
            for (int i = 0; i < c->CountElements(); ++i)
                out.push_back(c->ElementAt(i));
        return out;
    }
};

QImage RenderProfileMarksPage(TForm &aForm)
{
    // The header takes its laid-out height (tabs and avatar whole) once the page has realigned,
    // as it does in the program's event loop.
    QCoreApplication::processEvents();
    QImage img(aForm.Widget()->size(), QImage::Format_ARGB32);
    // A new QImage holds undefined memory, so it is cleared first; spots no widget paints would
    // otherwise show garbage.
    img.fill(Qt::transparent);
    aForm.Widget()->render(&img);
    // The form is hidden only after it was rendered, and the caller can then take the page apart.
    aForm.Hide();
    return img;
}

// The directory the pages read: a person of an organisation, the organisation, a community.
struct TGalleryDirectory
{
    // Members are destroyed in reverse order, so the two services, declared first, outlive the
    // client. Person and Org are plain pointers that this struct does not delete; use them only
    // while it lives.
    TSessionServices Session;
    TCatalogServices Catalog;
    std::unique_ptr<TBaseCatalogClient> Client;
    TBaseElement *Person = nullptr;
    TBaseElement *Org = nullptr;
    TGalleryDirectory()
    {
        // The classes are registered before the client exists and so before any element is added.
        // The profile fixture later casts Person to TUserElement.
        RegisterDirectoryClasses();
        Client = std::make_unique<TBaseCatalogClient>();
        // The id pair 2:1002 is repeated elsewhere: as the parent of two mark folders and as the
        // element of the inserted marks. Change them together.
        Person = Client->EnsureExsistCatalog(2)->AddElement(
            1002, QStringLiteral("Смирнова Анна"),
            QStringLiteral("<family>Смирнова</family><name>Анна</name><otch>Сергеевна</otch>"), 0);
        // The profile content refers to this element as 1:500 and to the next one as 4:700.
        Org = Client->EnsureExsistCatalog(1)->AddElement(500, QStringLiteral("ООО «Ромашка»"), QString(), 0);
        Client->EnsureExsistCatalog(4)->AddElement(700, QStringLiteral("Клуб бега"), QString(), 0);
        // Created empty on purpose: the marks fixture uses the result of GetCatalogByID(13)
        // without a null check.
        Client->EnsureExsistCatalog(13);
    }
    ~TGalleryDirectory() { Client.reset(); }
};

} // namespace

QImage RenderMonsterAboutElementViewFixture(int aPPI)
{
    (void)aPPI;
    // Each acquired size is released below in reverse order. The inner block closes before that,
    // so the page and its services are gone by the time the images are given back.
    AcquireResourceImages(16);
    AcquireResourceImages(24);
    QImage img;
    {
        TSDKServices sdk;
        TGalleryDirectory dir;
        // The status is dated one hour before the run (3600 seconds), so its age on the picture
        // does not depend on the day the gallery is drawn. A person who is not a TUserElement is
        // left without a status.
        if (auto *user = dynamic_cast<TUserElement *>(dir.Person))
            user->SetLiveStatusContent(QStringLiteral("<dategmt>%1</dategmt><livemsg>В командировке до пятницы, "
                                                      "пишите в сообщения</livemsg>")
                                           .arg(GetUTCUnixNow() - 3600));
        TGalleryProfileData data;
        data.Client = dir.Client.get();
        data.Contents[dir.Person] = QStringLiteral(
            "<user_email>anna.smirnova@example.org</user_email><cellular>+7 (912) 345-67-89</cellular>"
            "<user_phone>+7 (495) 123-45-67 доб. 204</user_phone><telegram>anna_s</telegram>"
            "<whatsapp>+7 912 345-67-89</whatsapp><region>Москва</region><gr_id>1:500</gr_id>"
            "<other_communities>4:700</other_communities>");
        // The page is declared last in the block and is therefore destroyed first, while the data,
        // directory and services it reads still exist.
        TGalleryPage page(0, 0, 760, 1100, data.Held(), dir.Person, bsskInfo);
        if (auto *view = dynamic_cast<TMonsterAboutElementView *>(page.View))
            view->ADOLoadMore(false);
        img = RenderProfileMarksPage(page.Form);
        page.Nav.reset();
    }
    ReleaseResourceImages(24);
    ReleaseResourceImages(16);
    return img;
}

namespace {

// Draws the marks page over a throwaway database. aParams is the filter handed to the view; an
// empty string leaves the view's filter untouched.
QImage RenderProfileMarksMarks(const QString &aParams)
{
    AcquireResourceImages(16);
    AcquireResourceImages(21);
    AcquireResourceImages(24);
    QImage img;
    {
        TSDKServices sdk;
        QTemporaryDir tmp;
        THistoryDatabase db;
        // The database lives in the temporary folder. The folder is declared before it, so the
        // database object is destroyed before the folder is removed.
        db.OnUserChanged(tmp.path(), 1001, false);
        // The INSERT below names no columns, so its 17 values depend on the order of these 17
        // columns. A column added here needs a value at the same place there.
        db.Bridge()->ExecuteSQL(QStringLiteral(
            "CREATE TABLE MARKS (MRK_SERID INTEGER, MRK_NUMID INTEGER, MRK_INCREMENT_ID INTEGER, MRK_SENDER_ID INTEGER, "
            "MRK_CAT_ID INTEGER, MRK_EL_ID INTEGER, MRK_PRIVATE INTEGER, MRK_DATEADD INTEGER, MRK_DATEMOD INTEGER, "
            "MRK_USER_DATEMOD INTEGER, MRK_SEND_STATUS INTEGER, MRK_FLAG_COLOR INTEGER, MRK_DATEREMIND INTEGER, "
            "MRK_TEXT MEMO, MRK_FOLDER_ID INTEGER, MRK_SEND_ERROR_CODE INTEGER, OPERATION_INCREMENT_ID INTEGER)"));
        TGalleryDirectory dir;
        // Folders 31 and 33 hang on the person, and 32 lies inside 31, which gives the page a
        // nested folder.
        dir.Client->GetCatalogByID(13)->AddElement(31, QStringLiteral("Проекты"), QStringLiteral("<parent>2:1002</parent>"), 0);
        dir.Client->GetCatalogByID(13)->AddElement(32, QStringLiteral("Срочное"), QStringLiteral("<parent>13:31</parent>"), 0);
        dir.Client->GetCatalogByID(13)->AddElement(33, QStringLiteral("Личное"), QStringLiteral("<parent>2:1002</parent>"), 0);
        // Taken once, so the distances between the marks' times are exact.
        const qint64 now = GetUTCUnixNow();
        // Minutes is the mark's age and RemindMinutes the reminder's distance from now: -30 is
        // half an hour overdue, 600 is ten hours ahead, 0 is no reminder. Folder 0 leaves the mark
        // outside the three folders. The age of 1500 minutes is 25 hours, so that mark falls on an
        // earlier day.
        const struct
        {
            Integer Num, Minutes, Flag, RemindMinutes, Folder;
            const char *Text;
        } rows[] = {
            {1, 20, 4, -30, 0, "Позвонить по договору поставки до обеда"},
            {2, 90, 1, 0, 0, "Анна просила прислать презентацию"},
            {3, 300, 3, 600, 0, "Обсудить отпуск в июле"},
            {4, 1500, 0, 0, 0, "Любит зелёный чай"},
            {5, 60, 4, 120, 32, "Срочно: согласовать смету"},
            {6, 400, 2, 0, 31, "Проект «Север»"},
            {7, 800, 1, 0, 33, "День рождения 12 мая"},
        };
        qint64 inc = 1;
        for (const auto &r : rows) {
            // The ten bound values fill the question marks from left to right. A RemindMinutes of
            // 0 is stored as 0 and not as the current time, hence the condition.
            db.Bridge()->ExecuteSQL(QStringLiteral("INSERT INTO MARKS VALUES (?,?,?,1001,2,1002,1,?,?,0,0,?,?,?,?,0,?)"),
                                    QString(),
                                    {1, r.Num, inc, now - r.Minutes * 60, now - r.Minutes * 60, r.Flag,
                                     r.RemindMinutes ? now + r.RemindMinutes * 60 : 0, QString::fromUtf8(r.Text), r.Folder,
                                     inc});
            ++inc;
        }
        TGalleryProfileData data;
        data.Client = dir.Client.get();
        // A due reminder's clock blinks: the page is drawn in the phase that shows it.
        TRFTickSource ticks = SetRFTickSource([] { return uint64_t(350); });
        // The tick source is already replaced at this point, so the page is built, filled and
        // drawn with the same fixed tick.
        TGalleryPage page(0, 0, 760, 640, data.Held(), dir.Person, bsskMarks);
        if (auto *view = dynamic_cast<TMonsterMarksView *>(page.View)) {
            // The bridge and the filter are set before ADOSelectAll, so that the selection runs
            // with both in place.
            view->Bridge = db.Bridge();
            if (!aParams.isEmpty())
                view->setExParams(aParams);
            view->ADOSelectAll();
            view->RealignFloatButtons();
        }
        img = RenderProfileMarksPage(page.Form);
        // The earlier tick source is put back once the picture is taken, otherwise the fixed tick
        // would stay in force for fixtures drawn later in this process.
        SetRFTickSource(ticks);
        page.Nav.reset();
    }
    ReleaseResourceImages(24);
    ReleaseResourceImages(21);
    ReleaseResourceImages(16);
    return img;
}

} // namespace

QImage RenderMonsterMarksViewFixture(int aPPI)
{
    (void)aPPI;
    return RenderProfileMarksMarks(QString());
}

QImage RenderMonsterMarksFilteredFixture(int aPPI)
{
    (void)aPPI;
    // Of the rows above, 1 and 5 have flag 4, and both carry a reminder, one overdue and one
    // ahead.
    return RenderProfileMarksMarks(QStringLiteral("color=4;remind=1;"));
}

// Flag 2 occurs once, in row 6, whose RemindMinutes is 0, so the two conditions together match no
// row.
QImage RenderMonsterMarksEmptyFixture(int aPPI)
{
    (void)aPPI;
    // No black flag with a reminder: the page says it has no marks.
    return RenderProfileMarksMarks(QStringLiteral("color=2;remind=1;"));
}

} // namespace kytgallery

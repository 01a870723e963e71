/*
 * Opens the mark, notice and comment editors on data made up for the occasion and grabs their
 * widgets as images. The services the editors rely on are created as locals of each render
 * function and vanish when it returns. For marks there is also a database in a temporary
 * directory, and the shared marks object must be connected to it before a mark is created and
 * disconnected before the database goes away. Notices need only catalogue elements and a record in
 * memory, and the comment window needs just its text.
 */
#include "tools/gallery/GalleryMarkEditor.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/ControlMarks.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/FormOneMarkEdit.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "SDK/Controls/WTRichEdit.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Marks/FormComment.h"
#include "ZUD/Marks/FormNewNotice.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

enum TMarkEditorPage { mepOne, mepTabs, mepArchived, mepDueReminder };

// The editor on a red-flagged mark; with tabs two more marks are tabs of the same window; an
// archived version of the mark; a mark whose reminder is due (its panel showing).
QImage RenderMarkEditor(TMarkEditorPage aPage)
{
    const bool aTabs = aPage == mepTabs;
    QImage img;
    TSDKServices sdk;
    TSessionServices session;
    TCatalogServices catalog;
    TMarksDataServices marksSet;
    // Declared before the database, so it is destroyed after it: the directory is deleted only
    // once the database object is gone.
    QTemporaryDir tmp;
    THistoryDatabase db;
    db.OnUserChanged(tmp.path(), 1001, false);
    TBaseCatalogClient client;
    client.EnsureExsistCatalog(2)->AddElement(1002, QStringLiteral("Анна Смирнова"), QString(), 0);
    // Paired with ReleaseControlMarks at the end. The user, the catalogue and the bridge are all
    // set before the first CreateMark.
    TControlMarks *marks = AcquireControlMarks();
    marks->SetCurrentUserID(1001);
    marks->SetCatalogClient(&client);
    // An empty handler: requests to send are swallowed and nothing leaves the gallery.
    marks->RequestSendPass = [](Cardinal) {};
    marks->SetBridge(db.Bridge());
    const qint64 now = GetUTCUnixNow();
    // The returned identifier is what the update and the editor use below. The last argument is
    // the reminder time in Unix seconds: an hour ago for the due page, otherwise 26 * 3600 = 93600
    // seconds ahead, which is always later than today.
    const Integer inc = marks->CreateMark(
        2, 1002, 0,
        QStringLiteral("Позвонить по договору поставки до обеда\nУточнить сроки отгрузки и реквизиты счёта; "
                       "Анна просила прислать презентацию до пятницы."),
        4, static_cast<Cardinal>(aPage == mepDueReminder ? now - 3600 : now + 26 * 3600));
    Integer archDate = 0;
    if (aPage == mepArchived) {
        bool dup = false;
        // There is no WHERE clause because the fresh table holds just this one mark. It receives
        // the pair 5 and 6, which the next call passes along with the new text.
        db.Bridge()->ExecuteSQLC(QStringLiteral("UPDATE MARKS SET MRK_SERID=5, MRK_NUMID=6, MRK_SEND_STATUS=0"), dup);
        marks->UpdateMarkContent(inc, 5, 6, QStringLiteral("Позвонить по договору поставки после обеда"), -1, -1, -1);
        // The newest date in the change log picks the version to open. On the other pages archDate
        // stays 0 and the editor opens the current mark.
        archDate = db.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT MAX(MRKCL_DATEMOD) FROM MARKS_CHANGELOG"), 0);
    }
    // Both tab settings have to be in place before OpenMarkEditor runs. The two extra marks and
    // the one being opened make three tabs.
    marksSet.MarkEditAllInTabs = aTabs;
    if (aTabs) {
        marksSet.MarkLastOpenedTabs = {
            marks->CreateMark(2, 1002, 0, QStringLiteral("Список вопросов к совещанию"), 1, 0),
            marks->CreateMark(2, 1002, 0, QStringLiteral("Поздравить с днём рождения"), 3, 0)};
    }
    {
        // The inner scope destroys the editor while the marks object still has its database. If no
        // editor opens, the returned image is null.
        std::unique_ptr<TFormOneMarkEdit> form(OpenMarkEditor(inc, archDate));
        if (form) {
            img = QImage(form->Widget()->size(), QImage::Format_ARGB32);
            img.fill(Qt::transparent);
            form->Widget()->render(&img);
        }
    }
    // The marks object is obtained from outside this function, so it must not keep a bridge into
    // the local database, which is destroyed on return.
    marks->SetBridge(nullptr);
    ReleaseControlMarks();
    return img;
}

} // namespace

QImage RenderMarkEditorFixture(int aPPI)
{
    (void)aPPI;
    // The density argument is ignored here and in the fixtures below; the picture takes the size
    // of the window's own widget.
    return RenderMarkEditor(mepOne);
}

QImage RenderMarkEditorArchivedFixture(int aPPI)
{
    (void)aPPI;
    return RenderMarkEditor(mepArchived);
}

QImage RenderMarkEditorDueFixture(int aPPI)
{
    (void)aPPI;
    return RenderMarkEditor(mepDueReminder);
}

QImage RenderMarkEditorTabsFixture(int aPPI)
{
    (void)aPPI;
    return RenderMarkEditor(mepTabs);
}

} // namespace kytgallery

namespace kytgallery {

namespace {

QImage GrabNoticeWindow(QWidget *aWidget)
{
    QImage img(aWidget->size(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so whatever the widget leaves unpainted would show
    // garbage without this fill.
    img.fill(Qt::transparent);
    aWidget->render(&img);
    return img;
}

QImage RenderNoticeEditor(TNewNoticeType aType)
{
    TSDKServices sdk;
    TSessionServices session;
    TCatalogServices catalog;
    TBaseCatalogClient client;
    // The catalogue is created by an explicit factory, so that its elements have the users' type;
    // the board below does the same, and its cast to TForumElement depends on it.
    client.EnsureExsistCatalog(2, &NewCatalogOf<TCatalogUsers>)
        ->AddElement(1002, QStringLiteral("Смирнова"), QStringLiteral("<firstname>Анна</firstname><lastname>Смирнова</lastname>"),
                     0);
    auto *forum = dynamic_cast<TForumElement *>(client.EnsureExsistCatalog(9, &NewCatalogOf<TCatalogForums>)
                                                    ->AddElement(12, QStringLiteral("Новости компании"),
                                                                 QStringLiteral("<important>1</important>"), 0));
    // The notice being answered. Its ForumID 12 and SenderID 1002 repeat the elements added above,
    // so the board and the author can be found. It is declared before the form and therefore
    // outlives it.
    TFVBRec rec;
    rec.SerID = 70000;
    rec.NumID = 5;
    rec.ForumID = 12;
    rec.SenderID = 1002;
    rec.DateUts = static_cast<Cardinal>(GetUTCUnixNow() - 3600);
    // A new notice passes null for the record, since there is nothing to answer.
    std::unique_ptr<TFormNewNotice> form(OpenNoticeEditor(aType, forum, aType == nntNew ? nullptr : &rec));
    form->Memo()->SetText(aType == nntNew ? QStringLiteral("В пятницу в 15:00 общее собрание в большом зале.\r\n"
                                                           "Повестка: итоги квартала, планы на январь.")
                                          : QStringLiteral("Буду, подготовлю отчёт по продажам."));
    return GrabNoticeWindow(form->Widget());
}

} // namespace

QImage RenderNoticeEditorNewFixture(int aPPI)
{
    (void)aPPI;
    return RenderNoticeEditor(nntNew);
}

QImage RenderNoticeEditorReplyFixture(int aPPI)
{
    (void)aPPI;
    return RenderNoticeEditor(nntReply);
}

QImage RenderCommentFormFixture(int aPPI)
{
    (void)aPPI;
    TSDKServices sdk;
    std::unique_ptr<TFormComment> form(ShowCommentForm(
        QStringLiteral("Сообщение №A125"),
        QStringLiteral("[color=#B03A2E]вчера 14:05 Анна Смирнова: [/color][b]Собрание[/b]\r\nВ пятницу в 15:00.\r\n"
                       "--------------------------\r\n"
                       "[color=#B03A2E]сегодня 09:12 Анна Смирнова: [/color][b]Собрание[/b]\r\nВ пятницу в 16:00, большой зал."),
        true));
    // The image is complete before the unique_ptr destroys the form on return.
    return GrabNoticeWindow(form->Widget());
}

} // namespace kytgallery

// Gallery fixture of the main window's notice feed: a plain notice, a news card, a repost, a
// reply with its quoted parent, a deleted and an edited notice, a shortened one and the own
// notice waiting for the server.
#include "tools/gallery/GalleryNoticeView.h"
#include "tools/darvostubs/DarvoStubNaviData.h"
#include "tools/gallery/GalleryMonsterView.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/RichView/RFMessageForm.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/NoticeHistoryView.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/MonsterNoticeView.h"
#include "ZUD/UIServices/FormDropDown.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

namespace kytgallery {

namespace {

// A catalog element that reports a fixed pair of numbers, category first and own ID second, with
// no parent element behind it.
class TGalleryNoticeElement : public TBaseElement
{
public:
    TGalleryNoticeElement(Integer aID, Integer aCat) : TBaseElement(nullptr, aID), FCat(aCat), FOwnID(aID) {}
    // The channel built below as (77, 4) reports 4 and 77, the same pair the inserted rows carry
    // in FORUM_CAT_ID and FORUM_ID.
    void get2ID(Integer &id1, Integer &id2) const override
    {
        id1 = FCat;
        id2 = FOwnID;
    }

private:
    Integer FCat, FOwnID;
};

// The boards feature's reading, as the fixture needs it: "news|title|text" and
// "repost|title|text" are sourced cards, anything else a plain notice.
class TGalleryNoticeData : public kytstub::TQuietNaviData
{
public:
    // The IDs match the Sender column of kNoticeRows, and 1001 is also the user the database is
    // opened for.
    TGalleryNoticeElement Anna{1002, 2}, Boris{1003, 2}, Me{1001, 2};
    // Plain messages only by default. The drop-up page adds news before the page is built.
    unsigned Actions = dnaNewMsg;
    TGalleryNoticeData()
    {
        Me.Init(QStringLiteral("Иван Орлов"), QString(), 0);
        Anna.Init(QStringLiteral("Анна Смирнова"), QString(), 0);
        Boris.Init(QStringLiteral("Борис Петров"), QString(), 0);
    }
    bool NoticeActions(TBaseElement *, bool, unsigned &aActions) const override
    {
        aActions = Actions;
        return true;
    }
    // Splits the content at the bars. Exactly three parts make a card; with any other count the
    // whole string, bars included, becomes the text of a plain notice.
    bool ParseNotice(Integer aSenderID, const QString &aContent, TDarvoNoticeInfo &aInfo) const override
    {
        aInfo = TDarvoNoticeInfo();
        // A sender other than 1003 and 1001 falls back to Anna. The result points at members of
        // this object, so it must outlive the page that shows the notices. The cast is needed
        // because the method is const and the info takes a non-const pointer.
        aInfo.Author = const_cast<TGalleryNoticeElement *>(aSenderID == 1003 ? &Boris : aSenderID == 1001 ? &Me : &Anna);
        const QStringList parts = aContent.split(QLatin1Char('|'));
        if (parts.size() == 3) {
            // Only "news" gives type 1; any other first part counts as a repost, type 2.
            aInfo.ContentType = parts[0] == QStringLiteral("news") ? 1 : 2;
            aInfo.Title = parts[1];
            aInfo.Text = parts[2];
            aInfo.SpecialUrl = QStringLiteral("https://example.org/news/17");
            aInfo.CommentsClosed = false;
            aInfo.SourceTextShorten = true;
            aInfo.OfficialDate = static_cast<Cardinal>(GetUTCUnixNow()) - 86400;
            // The reposter is Boris whoever sent the row. The one repost in the sample comes from
            // 1003, so author and reposter are the same person there.
            if (aInfo.ContentType == 2)
                aInfo.Reposter = const_cast<TGalleryNoticeElement *>(&Boris);
        } else {
            aInfo.Text = aContent;
        }
        return true;
    }
};

// Minutes and ModMinutes are ages counted back from the moment of rendering. A ModMinutes of 0
// means unchanged since sending, and a ParentNum of 0 means not a reply.
struct TGalleryNoticeRow
{
    Integer Minutes, Ser, Num, Sender, Status, Priority, ParentNum, ModMinutes;
    const char *Text;
};

// Ordered from oldest to newest. The reply in the fifth row names the first as its parent, and the
// seventh, sent 70 minutes ago and changed 60 minutes ago, was edited ten minutes after sending.
// The last row has no serial or number yet and comes from user 1001.
const TGalleryNoticeRow kNoticeRows[] = {
    {300, 5, 1, 1002, 2, 0, 0, 0, "Коллеги, собрание переносится на четверг, 15:00."},
    {240, 5, 2, 1002, 2, 1, 0, 0, "Важно: с понедельника меняется порядок пропуска в здание."},
    {200, 5, 3, 1002, 2, 0, 0, 0, "news|Открыт новый филиал|В Казани открылся наш новый филиал на улице Баумана."},
    {160, 5, 4, 1003, 2, 0, 0, 0, "repost|Итоги квартала|Выручка выросла на 12%, подробности в отчёте."},
    {120, 5, 5, 1003, 2, 0, 1, 0, "Четверг подходит, буду."},
    {90, 5, 6, 1002, 5, 0, 0, 80, "текст удалён"},
    {70, 5, 7, 1003, 2, 0, 0, 60, "Обновил расписание на неделю."},
    {40, 5, 8, 1002, 2, 0, 0, 0,
     "Напоминаю правила оформления заявок на командировку: заявка подаётся не позднее чем за пять рабочих дней "
     "до поездки, к заявке прикладывается служебная записка с целью поездки, согласованная с руководителем "
     "подразделения, смета расходов по установленной форме и план мероприятий. Заявки, поданные позже срока, "
     "рассматриваются только в исключительных случаях по решению директора. Вопросы по оформлению — в отдел кадров."},
    {1, 0, 0, 1001, 1, 0, 0, 0, "Спасибо, принято."},
};

} // namespace

namespace {

// Writes the sample rows to a temporary database, lets the notice view load them through its
// bridge and renders the form. With aDropUp it also opens the list of notice kinds and paints it
// over the form.
QImage RenderNoticeFeed(bool aDropUp)
{
    // Both sizes are held for the whole inner block and released in reverse order after the
    // controls are gone.
    AcquireResourceImages(16);
    AcquireResourceImages(24);
    QImage img;
    {
        TSDKServices sdk;
        QTemporaryDir dir;
        THistoryDatabase db;
        db.OnUserChanged(dir.path(), 1001, false);
        const Cardinal now = static_cast<Cardinal>(GetUTCUnixNow());
        qint64 inc = 1;
        for (const TGalleryNoticeRow &r : kNoticeRows) {
            // Counted from the current time: a row of 300 minutes is dated 18000 seconds back.
            const qint64 date = now - static_cast<Cardinal>(r.Minutes * 60);
            const qint64 mod = r.ModMinutes ? now - static_cast<Cardinal>(r.ModMinutes * 60) : date;
            // The parent's serial can be a plain 5 because every numbered row uses serial 5; rows
            // that are no reply get 0. Both increment columns take the same running number, from 1
            // for the first row to 9 for the last.
            db.Bridge()->ExecuteSQL(
                QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_DATE_MOD, MSG_TTL, "
                               "MSG_STATUS, MSG_ERROR_STR, MSG_PRIORITY, MSG_FLAG_NEW, SENDER_ID, PARENT_SERID, "
                               "PARENT_NUMID, MSG_SEBJECT, MSG_CONTENT, FORUM_ID, ROOT_SERID, ROOT_NUMID, INCREMENT_ID, "
                               "OPERATION_INCREMENT_ID, FORUM_CAT_ID, WEB_MATERIAL_ID) "
                               "VALUES (?,?,?,?,0,?,'',?,3,?,?,?,'',?,77,0,0,?,?,4,0)"),
                QString(),
                {r.Ser, r.Num, date, mod, r.Status, r.Priority, r.Sender, r.ParentNum ? 5 : 0, r.ParentNum,
                 QString::fromUtf8(r.Text), inc, inc});
            ++inc;
        }
        TGalleryNoticeElement channel(77, 4);
        channel.Init(QStringLiteral("Новости компании"), QString(), 0);
        TGalleryNoticeData data;
        // Has to happen before the page is constructed, since the page receives this data through
        // Held().
        if (aDropUp)
            data.Actions = dnaNewMsg | dnaNewNews;
        TGalleryPage page(0, 0, 760, 900, data.Held(), &channel, bsskLines);
        TForm &form = page.Form;
        if (auto *view = dynamic_cast<TMonsterNoticeView *>(page.View)) {
            view->Bridge = db.Bridge();
            // Fixed answers for focus and idle time keep the picture independent of what the user
            // does on the desktop.
            view->Env.FormActive = [](const TRFControlZUD *) { return false; };
            view->Env.IdleMs = [] { return UInt64(0); };
            // Loads the feed through the bridge, so the bridge must be set first.
            view->ADOSelectAll();
        }
        // The drop-up of the new notice's kinds, opened as a Ctrl-click opens it.
        TFormDropDown *drop = nullptr;
        // The call hands back no window here, so the drop-up is found by walking the screen's
        // forms for a visible TFormDropDown. If several are visible, the last one is taken.
        if (auto *view = dynamic_cast<TMonsterNoticeView *>(page.View); view && aDropUp) {
            view->UpdateFloatButtons();
            view->chooseNewNoticeKind();
            for (TCustomForm *f : Screen().Forms())
                if (auto *d = dynamic_cast<TFormDropDown *>(f); d && d->Visible())
                    drop = d;
        }
        // The header takes its laid-out height (tabs and avatar whole) once the page has realigned.
        QCoreApplication::processEvents();
        img = QImage(form.Widget()->size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        form.Widget()->render(&img);
        if (drop) {
            QPainter painter(&img);
            // Turns two screen positions into an offset inside the form: a form at (100, 100) and
            // a list at (300, 700) give (200, 600). The image has the form's size, so parts of the
            // list beyond the form are cut off.
            const QPoint at = drop->Widget()->mapToGlobal(QPoint(0, 0)) - form.Widget()->mapToGlobal(QPoint(0, 0));
            // The list's own region limits the drawing to its shape; with an empty region Qt draws
            // the whole widget.
            drop->Widget()->render(&painter, at, drop->RGN().isEmpty() ? QRegion() : drop->RGN());
            painter.end();
            drop->Close();
        }
        // The form is hidden and the navigation dropped while the data, channel and database it
        // was built on still exist.
        form.Hide();
        page.Nav.reset();
    }
    ReleaseResourceImages(24);
    ReleaseResourceImages(16);
    return img;
}

} // namespace

QImage RenderMonsterNoticeViewFixture(int aPPI)
{
    (void)aPPI;
    return RenderNoticeFeed(false);
}

QImage RenderNoticeDropUpFixture(int aPPI)
{
    (void)aPPI;
    return RenderNoticeFeed(true);
}

// Fills a history with two earlier versions and the current one, and returns the message window
// already shown. Nothing here closes it, so that is left to the caller.
TCustomForm *BuildNoticeHistoryWindow()
{
    const Int64 now = GetUTCUnixNow();
    TNoticeHistory h;
    h.AskedSerID = 1;
    h.AskedNumID = 125;
    // The versions run forward in time, two hours, one hour and then ten minutes ago. The middle
    // one has neither title nor text, which exercises the empty case.
    h.Earlier = {{1001, now - 7200, QStringLiteral("Совещание"), QStringLiteral("Совещание в пятницу в 10:00.")},
                 {1002, now - 3600, QString(), QString()}};
    h.HasCurrent = true;
    h.Current = {1001, now - 600, QString(), QStringLiteral("Совещание переносится на понедельник, 11:00, зал 2.")};
    // Only 1001 and 1002 occur in the history, so the fallback name always stands for 1002.
    auto name = [](Cardinal aID) { return aID == 1001 ? QStringLiteral("Иван Орлов") : QStringLiteral("Анна Смирнова"); };
    TRFMessageForm *f = ShowRFMessageDlg(nullptr, NoticeHistoryText(h, 1001, name), mtCustom, mbOKOnly, mbOK, nullptr);
    f->SetCaption(NoticeHistoryTitle(h));
    return f;
}

} // namespace kytgallery

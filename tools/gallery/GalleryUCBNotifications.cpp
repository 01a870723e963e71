// Gallery fixture of the main window's notifications page: the filter tabs with their badges
// over a plain, an important and a card with answer buttons, over a history database of
// its own.
#include "tools/gallery/GalleryUCBNotifications.h"
#include "tools/gallery/GalleryMonsterView.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MonsterUCBNotifications.h"
#include "platform/ui/Forms.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// The fake element the main window opens the page with.
class TGalleryUCBPage : public TBaseElement
{
public:
    // Used twice below, as the element the page is opened with and as the sender of the cards that
    // name one.
    TGalleryUCBPage() : TBaseElement(nullptr, 1) {}
    void get2ID(Integer &id1, Integer &id2) const override
    {
        id1 = 0;
        id2 = 1;
    }
};

// Answers the feed's questions with constants, so the page can be drawn without a receiver or a
// signed-in user.
class TGalleryUCBLinks : public TUCBFeedLinks
{
public:
    bool ReceiverReady() const override { return true; }
    int GetFilledSkin(const TBridgeRow &aRow, QString &aHtml) override
    {
        // The row's content less its sender tag stands for the filled template.
        aHtml = aRow.GetStrField(9);
        // Takes out the tag together with the id in it, so "<sender>1002</sender><b>" becomes
        // "<b>".
        aHtml.remove(QRegularExpression(QStringLiteral("<sender>[^<]*</sender>")));
        return 0;
    }
    void Counts(Integer &aNew, Integer &aNewImportant, Integer &aDialogs) const override
    {
        // These agree with kUCBRows: three cards, one with a priority, one with answer buttons. A
        // change to the rows has to be repeated here.
        aNew = 3;
        aNewImportant = 1;
        aDialogs = 1;
    }
    // The sender of the cards that name one (the element's default picture stands in).
    TBaseElement *Sender(Integer aUserID) const override { return aUserID == 1002 ? SenderElement : nullptr; }
    TBaseElement *SenderElement = nullptr;
    // The gallery's cards are not answered.
    Integer NextOperationIncrementID() override { return 0; }
    void SendAll() override {}
    void ScheduleRecount() override {}
    Integer SignedInUserID() const override { return 0; }
};

struct TGalleryUCBRow
{
    Integer Minutes; // before now
    Integer Status;
    Integer Priority;
    Integer Dialog;
    const char *Html;
};

// Ordered from the oldest to the newest, so the increments given out in the loop below rise
// together with the dates.
const TGalleryUCBRow kUCBRows[] = {
    {240, 1, 0, 0, "<sender>1002</sender><b>Обновление каталога</b><br>Прайс-лист поставщика «Север» обновлён: 124 позиции."},
    {90, 0, 7, 0, "<b>Срочно</b><br>Счёт №318 не оплачен, срок оплаты истекает сегодня."},
    {15, 0, 0, 1,
     "<sender>1002</sender><b>Приглашение на совещание</b><br>Завтра в 10:00, переговорная 2. Придёте?<br>"
     "<input type=\"button\" value=\"Приду\" status=\"2\"><input type=\"button\" value=\"Не смогу\" status=\"3\">"},
};

QImage GrabUCB(TForm &aForm)
{
    QImage img(aForm.Widget()->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    aForm.Widget()->render(&img);
    return img;
}

} // namespace

QImage RenderUCBNotificationsFixture(int aPPI)
{
    (void)aPPI;
    // Acquired outside the inner block and released after it, so the page and its view are gone
    // before the images are given back.
    AcquireResourceImages(16);
    AcquireResourceImages(24);
    QImage img;
    {
        TSDKServices sdk;
        std::unique_ptr<TMainWindowsServices> ownSet;
        // A set of its own is made only when none is current, so an existing one stays in use.
        if (!TMainWindowsServices::Current())
            ownSet = std::make_unique<TMainWindowsServices>();
        TGalleryUCBLinks links;
        TGalleryUCBPage sender;
        links.SenderElement = &sender;
        // Declared after links and sender, so the registration ends before the objects it leads to
        // are destroyed.
        const THookRegistration linksHook = InstallUCBFeedLinks(links);
        QTemporaryDir dir;
        THistoryDatabase db;
        db.OnUserChanged(dir.path(), 1001, false);
        const qint64 now = GetUTCUnixNow();
        Integer inc = 1;
        for (const TGalleryUCBRow &r : kUCBRows) {
            // The dates are in seconds: a card of 90 minutes ago is 5400 seconds before now.
            const qint64 date = now - r.Minutes * 60;
            // The nine values fill the question marks in order. The text goes into the tenth
            // column, which GetFilledSkin reads as field 9 counting from zero.
            db.Bridge()->ExecuteSQL(QStringLiteral("INSERT INTO UCBMSG VALUES (50,?,'',?,0,?,?,0,0,?,'',0,?,?,?,?)"), QString(),
                                    {QString::number(inc), r.Status, date, date, QString::fromUtf8(r.Html), inc, inc, r.Priority,
                                     r.Dialog});
            ++inc;
        }
        TDarvoNaviData data;
        TGalleryUCBPage element;
        TGalleryPage page(0, 0, 760, 560, &data, &element, bsskUCBNotifications);
        TForm &form = page.Form;
        if (auto *view = dynamic_cast<TMonsterUCBNotifications *>(page.View)) {
            // The view gets its bridge and its environment before it selects the rows. The two
            // environment answers are fixed, so the result does not depend on what the user is
            // doing at the desktop.
            view->Bridge = db.Bridge();
            view->Env.FormActive = [](const TRFControlZUD *) { return false; };
            view->Env.IdleMs = [] { return UInt64(0); };
            view->ensureFilterBar();
            view->ADOSelectAll();
            // This picture is thrown away: the view is drawn once before its total height is read
            // for the scroll to the end.
            GrabUCB(form);
            view->ScrollTo(view->TotalHeight(), false);
        }
        img = GrabUCB(form);
        form.Hide();
        page.Nav.reset();
    }
    ReleaseResourceImages(24);
    ReleaseResourceImages(16);
    return img;
}

} // namespace kytgallery

// Gallery fixture of the main window's conversation page: the navigation with the messages
// sub-state of one person over a history database of its own, a shortened and a deleted
// message, the floating buttons with their unread badges and the search panel.
#include "tools/gallery/GalleryMonsterView.h"
#include "tools/darvostubs/DarvoStubNaviData.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "platform/MainThread.h"
#include "platform/ui/Forms.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QWidget>

namespace kytgallery {

// Bounds and font come first, then the navigation is created on the form, and ApplyFormDPI runs
// after it so that its controls are there to be scaled. The element and the page kind are set
// between Begin and End as one update, and the view is asked for once that has ended. aData and
// aElement are not owned here: callers declare them before the page so that they outlive it.
TGalleryPage::TGalleryPage(int aX, int aY, int aWidth, int aHeight, const TDarvoNaviData *aData, TBaseElement *aElement,
                           TDarvoSubStateKind aKind)
{
    Form.SetBounds(aX, aY, aWidth, aHeight);
    Form.Font().SetName(QStringLiteral("Open Sans"));
    Form.Font().SetHeight(-12);
    Nav = std::make_unique<TDarvoNavigation>(&Form, TDarvoNavigation::dnvMainWindow, false, nullptr, aData);
    ApplyFormDPI(&Form);
    Form.Show();
    TDarvoSubState *sub = Nav->DarvoSubStateView();
    sub->BeginMonsterUpdate();
    Nav->SetSelectedElement(aElement);
    sub->SetSubStateKind(aKind);
    sub->EndMonsterUpdate();
    View = sub->CreatedView(aKind);
}

namespace {

// The constructor sets no name; the fixture calls Init afterwards. The ID must match the 1002 in
// the stored rows.
class TGalleryPerson : public TBaseElement
{
public:
    explicit TGalleryPerson(Integer aID) : TBaseElement(nullptr, aID), FOwnID(aID) {}
    void get2ID(Integer &id1, Integer &id2) const override
    {
        id1 = 2; // the users catalogue
        id2 = FOwnID;
    }

private:
    Integer FOwnID;
};

// The unread count of 3 is fixed, not read from the database. It agrees with the three rows of
// kMonsterRows marked Unread and has to be changed along with them.
class TGalleryMonsterData : public kytstub::TQuietNaviData
{
public:
    std::vector<TBaseElement *> Contacts;
    bool IsUser(TBaseElement *) const override { return true; }
    Integer UnreadMessagesOf(TBaseElement *) const override { return 3; }
    std::vector<TBaseElement *> ElementsOf(TDarvoElementsListKind aKind) const override
    {
        return aKind == delkContacts ? Contacts : std::vector<TBaseElement *>();
    }
};

struct TGalleryRow
{
    Integer Minutes; // before now
    Integer Direction;
    Integer Status;
    bool Unread;
    const char *Text;
};

// Kept from oldest to newest, because the fixture numbers the rows as it goes: the first gets 1
// and the last 9, so numbers and dates rise together.
const TGalleryRow kMonsterRows[] = {
    {300, 1, 1, true, "Добрый день! Пришлите, пожалуйста, договор."},
    {296, 2, 2, false, "Добрый день. Договор во вложении, посмотрите пункт 4."},
    {290, 1, 2, false, "Спасибо, смотрю."},
    {200, 1, 2, false,
     "Замечания по договору:\n1. Срок оплаты\n2. Неустойка\n3. Адрес доставки\n4. Реквизиты банка\n"
     "5. Подписи сторон\n6. Приложение 1\n7. Приложение 2\n8. Акт приёмки\n9. Гарантия\n10. Форс-мажор\n11. Прочее"},
    {150, 2, 3, false, "удалённый текст"},
    {120, 2, 1, false, "Исправим и пришлём сегодня."},
    {119, 2, 101, false, "Договор в новой редакции отправляю следом."},
    {20, 1, 1, true, "Ждём."},
    {10, 1, 1, true, "И акт сверки тоже, пожалуйста."},
};

QImage GrabMonster(TForm &aForm)
{
    QImage img(aForm.Widget()->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    aForm.Widget()->render(&img);
    return img;
}

} // namespace

QImage RenderMonsterMsgViewFixture(int aPPI)
{
    (void)aPPI;
    AcquireResourceImages(16);
    AcquireResourceImages(24);
    QImage img;
    {
        TSDKServices sdk;
        QTemporaryDir dir;
        THistoryDatabase db;
        db.OnUserChanged(dir.path(), 1001, false);
        const Cardinal now = static_cast<Cardinal>(GetUTCUnixNow());
        Integer num = 1;
        for (const TGalleryRow &r : kMonsterRows) {
            // Minutes become seconds: 300 gives now - 18000.
            const qint64 date = now - static_cast<Cardinal>(r.Minutes * 60);
            db.Bridge()->ExecuteSQL(QStringLiteral("INSERT INTO MSGS VALUES (7,?,1002,?,?,?,?,0,?,?)"), QString(),
                                    {num, r.Direction, date, QString::fromUtf8(r.Text), r.Status, num, num});
            if (r.Unread)
                db.Bridge()->ExecuteSQL(QStringLiteral("INSERT INTO MSGS_UNREAD VALUES (7,?,1002,?)"), QString(), {num, date});
            ++num;
        }
        TGalleryPerson person(1002);
        person.Init(QStringLiteral("Борис Петров"), QString(), 0);
        TGalleryMonsterData data;
        data.Contacts = {&person};
        TGalleryPage page(0, 0, 760, 560, data.Held(), &person, bsskMessages);
        TForm &form = page.Form;
        if (auto *view = dynamic_cast<TMonsterMsgView *>(page.View)) {
            // Set before ADOSelectAll so that the messages come from this database. The hooks
            // below answer with constants, which keeps focus and idle time out of the picture.
            view->Bridge = db.Bridge();
            view->Env.FormActive = [](const TRFControlZUD *) { return false; };
            view->Env.IdleMs = [] { return UInt64(0); };
            view->OnUserMessage = [](const QString &) {};
            view->ADOSelectAll();
            view->SetSearchVisible(true);
            view->SearchControl()->Edit()->setEditText(QStringLiteral("договор"));
            // The two figures are given by hand, not counted from the rows.
            view->SearchControl()->setNewResults(3, 1);
            view->SearchPanel()->Format(false);
            // The reading position between the unread ones above and below.
            view->ScrollTo(view->TotalHeight() / 3, false);
            // The picture is dropped. The call is there to have the view painted at its new
            // position before the badge and the floating buttons are brought up to date.
            GrabMonster(form);
            view->UpdateUnreadBadge();
            view->RealignFloatButtons();
        }
        img = GrabMonster(form);
        form.Hide();
        // The view goes with the navigation, while the database whose bridge it was given is still
        // open.
        page.Nav.reset();
    }
    ReleaseResourceImages(24);
    ReleaseResourceImages(16);
    return img;
}

} // namespace kytgallery

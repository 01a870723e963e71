// Gallery fixtures of the conversation's message menu, the page header and the forward
// dialog.
#include "tools/gallery/GalleryMonsterMenu.h"
#include "tools/darvostubs/DarvoStubNaviData.h"
#include "tools/gallery/GalleryMonsterView.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/Windows/ConversationView.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/ForwardMsgDialog.h"
#include "ZUD/MainWindows/ElementsView.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MonsterMsgMenu.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "ZUD/MainWindows/RFMonsterHeader.h"
#include "SDK/RichView/RFStatic.h"
#include "platform/Messages.h"
#include "platform/ui/Forms.h"
#include "platform/ui/PopupMenuWindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

namespace kytgallery {

namespace {

// A contact that keeps its own copy of the ID, so that get2ID can answer the pair (2, aID). The
// 1002 the menu fixture passes has to equal the one written into its MSGS rows, which ties those
// messages to this person.
class TMmPerson : public TBaseElement
{
public:
    TMmPerson(Integer aID, const QString &aName) : TBaseElement(nullptr, aID), FOwnID(aID) { Init(aName, QString(), 0); }
    void get2ID(Integer &id1, Integer &id2) const override
    {
        id1 = 2;
        id2 = FOwnID;
    }

private:
    Integer FOwnID;
};

// Contacts holds bare pointers, so the people must outlive the use of the data. Only delkContacts
// yields them; other kinds give an empty list. The ID 1001 is the one the menu fixture opens its
// history for.
class TMmData : public kytstub::TQuietNaviData
{
public:
    std::vector<TBaseElement *> Contacts;
    bool IsUser(TBaseElement *) const override { return true; }
    std::vector<TBaseElement *> ElementsOf(TDarvoElementsListKind aKind) const override
    {
        return aKind == delkContacts ? Contacts : std::vector<TBaseElement *>();
    }
    Integer SignedInUserID() const override { return 1001; }
};

// A new QImage holds uninitialised memory, so it is filled first; what the widget leaves unpainted
// stays transparent.
QImage MmGrab(QWidget *aWidget)
{
    QImage img(aWidget->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    aWidget->render(&img);
    return img;
}

// Paints a window at its screen place relative to aOrigin: one at (300, 250) with origin (100,
// 100) lands at (200, 150). A null or hidden window is passed over. A later call paints over an
// earlier one.
void MmPaintAt(QPainter &aPainter, QWidget *aWidget, const QPoint &aOrigin)
{
    if (aWidget && aWidget->isVisible())
        aWidget->render(&aPainter, aWidget->geometry().topLeft() - aOrigin);
}

// Lays the header out inside a 140 high form and cuts the picture to the height it settled on. The
// person and the data are declared before the form, so they are still alive when it is destroyed.
QImage MmHeader(int aPPI, Integer aWidth, const QString &aName)
{
    AcquireResourceImages(16);
    QImage img;
    {
        // A person in the network, online: the presence line reads so.
        TUserElement person(nullptr, 1002);
        person.SetElName(aName);
        person.SetLineStatus(usOnline);
        TMmData data;
        TForm form;
        form.SetBounds(0, 0, aWidth, 140);
        form.Font().SetName(QStringLiteral("Open Sans"));
        form.Font().SetHeight(-12);
        auto *header = new TRFMonsterHeader(&form, true, data.Held());
        header->init(&form, nullptr);
        ApplyFormDPI(&form);
        header->SetVisible(true);
        form.Show();
        header->SetOneElement(&person);
        header->SetTabKind(bsskMessages);
        header->Format(false);
        QImage whole = MmGrab(form.Widget());
        // A header height of 90 keeps rows 0 to 89 of the grab. The min holds the cut inside the
        // grab, since QImage::copy pads whatever lies beyond the source.
        img = whole.copy(0, 0, whole.width(), std::min(whole.height(), header->Height()));
        (void)aPPI;
        form.Hide();
    }
    ReleaseResourceImages(16);
    return img;
}

} // namespace

QImage RenderMonsterHeaderWideFixture(int aPPI)
{
    // A long name: the wide header keeps it to two fifths of its width.
    return MmHeader(aPPI, 900, QStringLiteral("Борис Петров-Водкин, отдел снабжения и закупок, склад № 3"));
}

QImage RenderMonsterHeaderNarrowFixture(int aPPI)
{
    // A long name on two lines: the element keeps the back button's line and leaves the
    // search and menu buttons their room.
    return MmHeader(aPPI, 380, QStringLiteral("Борис Петров-Водкин, отдел снабжения"));
}

// Stores three messages, opens the person's page on them and pops the menu up over message 2. If
// the view, the menu, the message or the menu's window is missing, the result is a null image.
// Locals are destroyed in reverse: the page goes before the person, data and database it uses, and
// the database before its directory.
QImage RenderMonsterMsgMenuFixture(int aPPI)
{
    AcquireResourceImages(16);
    AcquireResourceImages(24);
    QImage img;
    {
        TSDKServices sdk;
        TMainWindowsServices windows;
        QTemporaryDir dir;
        THistoryDatabase db;
        db.OnUserChanged(dir.path(), 1001, false);
        const Cardinal now = static_cast<Cardinal>(GetUTCUnixNow());
        const struct
        {
            Integer Minutes, Direction, Status;
            const char *Text;
        } rows[] = {{30, 1, 2, "Добрый день! Пришлите, пожалуйста, договор."},
                    {25, 2, 1, "Договор во вложении, посмотрите пункт 4."},
                    {5, 1, 2, "Спасибо, смотрю."}};
        Integer num = 1;
        for (const auto &r : rows) {
            const qint64 date = now - static_cast<Cardinal>(r.Minutes * 60);
            db.Bridge()->ExecuteSQL(QStringLiteral("INSERT INTO MSGS VALUES (7,?,1002,?,?,?,?,0,?,?)"), QString(),
                                    {num, r.Direction, date, QString::fromUtf8(r.Text), r.Status, num, num});
            ++num;
        }
        TMmPerson person(1002, QStringLiteral("Борис Петров"));
        TMmData data;
        data.Contacts = {&person};
        TGalleryPage page(100, 100, 640, 420, data.Held(), &person, bsskMessages);
        TForm &form = page.Form;
        auto *view = dynamic_cast<TMonsterMsgView *>(page.View);
        TPpMenuMonsterMsg *menu = TPpMenuMonsterMsg::getInstance();
        if (view && menu) {
            // The bridge is set before ADOSelectAll so that the messages come from this database.
            // The two Env hooks give fixed answers, so the picture does not depend on focus or
            // idle time.
            view->Bridge = db.Bridge();
            view->Env.FormActive = [](const TRFControlZUD *) { return false; };
            view->Env.IdleMs = [] { return UInt64(0); };
            view->ADOSelectAll();
            // The header's second line takes its place once the window aligns again.
            CheckSynchronize();
            view->Format(false);
            // The right click on the own delivered message.
            TKYTMsgItems *group = nullptr;
            // Messages sit one level down, inside date groups, and a run just after midnight can
            // split the three rows between two dates, so the search goes through each group.
            // Number 2 is the second row stored above.
            for (Integer i = 0; i < view->Items()->Count(); ++i)
                if (auto *d = dynamic_cast<TRFIOneDateItems *>(view->Items()->GetItemByIndex(i)))
                    for (Integer j = 0; j < d->Count(); ++j)
                        if (auto *g = dynamic_cast<TKYTMsgItems *>(d->GetItemByIndex(j)); g && g->NumID() == 2)
                            group = g;
            if (group) {
                const TRect c = view->Items()->GetCursorExtent(group->ByteStart() + 2);
                // The extent is in content coordinates, so the scroll offset comes off before the
                // conversion to screen ones: top 200, bottom 216 and a scroll of 50 give y = 158.
                const TPoint at = view->ClientToScreen(Point(c.Left + 4, (c.Top + c.Bottom) / 2 - view->ScrollY()));
                menu->PopupComponent = view;
                menu->Popup(at.X, at.Y);
                if (TPopupMenuWindow *w = menu->Window()) {
                    w->Select(w->RowOf(menu->MiForwardMsg()));
                    // The union makes room for a menu that hangs out of the form. A form of 640 by
                    // 420 at (100, 100) and a menu of 200 by 300 at (600, 300) give a picture of
                    // 700 by 500.
                    QRect area = form.Widget()->geometry() | w->Widget()->geometry();
                    QImage shot(area.size(), QImage::Format_ARGB32);
                    shot.fill(QColor(0x3A, 0x6E, 0xA5)); // the desktop
                    QPainter p(&shot);
                    MmPaintAt(p, form.Widget(), area.topLeft());
                    MmPaintAt(p, w->Widget(), area.topLeft());
                    p.end();
                    img = shot;
                }
                menu->CloseMenu();
            }
        }
        (void)aPPI;
        form.Hide();
        // The navigation and its view go first, while the form, the database and the services
        // still exist; MsgPopup is let go after them.
        page.Nav.reset();
        windows.MsgPopup.reset();
    }
    ReleaseResourceImages(24);
    ReleaseResourceImages(16);
    return img;
}

// The dialog's bounds are given for 96 dots and scaled: at 144 it is 540 by 450. The people and
// the data sit outside the inner block, so the dialog is gone before them.
QImage RenderForwardDialogFixture(int aPPI)
{
    QImage img;
    TMmPerson a(1002, QStringLiteral("Борис Петров")), b(1003, QStringLiteral("Вера Сидорова")),
        c(1004, QStringLiteral("Григорий Орлов")), d(1005, QStringLiteral("Дарья Лебедева"));
    TMmData data;
    data.Contacts = {&a, &b, &c, &d};
    {
        TForwardMsgChooseUserDialog dialog(nullptr, data.Held());
        dialog.SetBounds(0, 0, MulDiv(360, aPPI, 96), MulDiv(300, aPPI, 96));
        dialog.Show();
        // Two people picked as the user picks them: a click, then a Ctrl+click.
        TRFElementsViewMultiSelect *list = dialog.Contacts();
        QCoreApplication::processEvents();
        list->Format(false);
        for (auto [person, modifier] : {std::pair<TBaseElement *, Qt::KeyboardModifier>{&a, Qt::NoModifier}, {&c, Qt::ControlModifier}})
            if (TRFIElement *row = list->getItemOfElement(person)) {
                const TRect r = row->ItemRect(false);
                const QPointF at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - list->ScrollY());
                for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                    // Qt takes the button that changed and, apart from it, the buttons still held
                    // after the event, hence none on release. sendEvent delivers at once, so an
                    // event on the stack is enough.
                    QMouseEvent e(type, at, list->Widget()->mapToGlobal(at), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, modifier);
                    QCoreApplication::sendEvent(list->Widget(), &e);
                }
            }
        dialog.Repaint();
        img = MmGrab(dialog.Widget());
        dialog.Hide();
    }
    return img;
}

} // namespace kytgallery

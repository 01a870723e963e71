// Gallery fixtures of the main windows' menus and the update's progress window.
#include "tools/gallery/GalleryDarvoMenus.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Boards/UpdateProgressForm.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/DarvoMenus.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Forms.h"
#include "platform/ui/PopupMenuWindow.h"
#include "tools/darvostubs/DarvoStubLinks.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// The features the menus ask for.
class TDmFeatures : public TDarvoOpenLinks, public TDarvoUnreadLinks, public TDarvoAppLinks, public TDarvoChannelLinks
{
};

// What the menus show in the gallery: an update three days old, marks and notices due, two
// home page links, a followed channel with the hard reading scheme; nothing else.
class TDmLinks : public kytstub::TQuietDarvoLinks<TDmFeatures>
{
public:
    // The actions do nothing: the fixtures open the menus without running their items.
    void OpenConversation(TBaseElement *) override {}
    bool OpenInnerLink(const QString &) override { return false; }
    void OpenUrl(const QString &) override {}
    void RunAction(const QString &) override {}
    void ShowMainState(TDarvoMainStateKind) override {}
    void CopyInnerLink(TDarvoSubStateKind, TBaseElement *) override {}
    void OpenCreatePage(Integer) override {}
    void ShowGlobalSearch() override {}
    // Each pair is a caption and the address it leads to.
    std::vector<std::pair<QString, QString>> HomePageMenuLinks() override
    {
        return {{QStringLiteral("Новости компании"), QStringLiteral("https://darvonet.ru/feed/12")},
                {QStringLiteral("Сайт компании"), QStringLiteral("https://example.ru/")}};
    }

    // The two answers differ, so the picture tells whether the menu asked for the user's own marks
    // or for all of them.
    Integer ExpiredReminderMarks(bool aOnlyMine) override { return aOnlyMine ? 1 : 3; }
    Integer ImportantNotifications() override { return 2; }
    // The last value is an age in seconds: 3 * 86400 = 259200, three days.
    TDarvoUpdateState UpdateState() override { return {true, false, 3 * 86400}; }

    bool HardReadingScheme(TBaseElement *) override { return true; }
    // The change is dropped, so HardReadingScheme keeps answering true.
    void SetHardReadingScheme(TBaseElement *, bool) override {}
    bool FollowsChannel(TBaseElement *) override { return true; }
    void Unsubscribe(TBaseElement *) override {}
    void Subscribe(TBaseElement *) override {}
    // Makes no folder and returns a null string.
    QString CreateMarksFolder(TBaseElement *, const QString &) override { return QString(); }

    // The holder the menus are built with.
    TDarvoManagerLinks Held{*this};
};

// Draws a window at its screen position less the image's origin: one at (110, 130) with the origin
// at (92, 92) lands at (18, 38). A null or hidden widget is skipped.
void DmPaintAt(QPainter &aPainter, QWidget *aWidget, const QPoint &aOrigin)
{
    if (aWidget && aWidget->isVisible())
        aWidget->render(&aPainter, aWidget->geometry().topLeft() - aOrigin);
}

// Returns the host already shown, since the menus are placed by its screen position and it is
// painted behind them. The caller keeps it alive while the menu is open. Its size follows the
// density: 300x60 at 96 DPI is 450x90 at 144.
std::unique_ptr<TForm> DmHost(int aPPI)
{
    auto form = std::make_unique<TForm>();
    form->SetBounds(100, 100, MulDiv(300, aPPI, 96), MulDiv(60, aPPI, 96));
    // Red is the lowest byte, so this is red 0x65, green 0x79, blue 0x9E.
    form->SetColor(TColor(0x9E7965));
    form->Show();
    return form;
}

// The menu popped over the host, its submenu of aOpen opened, pictured on a desktop.
QImage DmPicture(TPopupMenu &aMenu, TForm &aForm, TMenuItem *aOpen, int aPPI)
{
    const TScaled s(aPPI);
    // A point inside the host, scaled with it, so the menu overlaps the same part of the host at
    // any density.
    const TPoint at = aForm.ClientToScreen(Point(s.px(10), s.px(30)));
    aMenu.Popup(at.X, at.Y);
    TPopupMenuWindow *w = aMenu.Window();
    // A menu that opened no window gives a null image, which the contact list fixture tests for.
    if (!w)
        return QImage();
    TPopupMenuWindow *sub = nullptr;
    if (aOpen) {
        // The submenu opens from the selected row, so the selection comes first. The submenu
        // window may still be null, and is then left out of the area and the painting.
        w->Select(w->RowOf(aOpen));
        w->OpenSubMenu(false);
        sub = w->SubMenuWindow();
    }
    // The union of the windows' screen rectangles, widened by a scaled margin of 8 on each side,
    // so that the desktop colour shows around them. Its top left corner becomes the origin for the
    // painting below.
    QRect area = aForm.Widget()->geometry() | w->Widget()->geometry();
    if (sub)
        area |= sub->Widget()->geometry();
    area.adjust(-s.px(8), -s.px(8), s.px(8), s.px(8));
    QImage img(area.size(), QImage::Format_ARGB32);
    img.fill(QColor(0x3A, 0x6E, 0xA5)); // the desktop
    QPainter p(&img);
    DmPaintAt(p, aForm.Widget(), area.topLeft());
    DmPaintAt(p, w->Widget(), area.topLeft());
    if (sub)
        DmPaintAt(p, sub->Widget(), area.topLeft());
    p.end();
    // The menu's windows are read by the painting above, so the menu closes after it.
    aMenu.CloseMenu();
    return img;
}

// The signed-in user, online, in a catalogue of the fixture's own.
struct TDmSignedIn
{
    // The order of the members matters: the services are built before the client and destroyed
    // after it, and Dir outlives Client, so the directory is removed once the client using it is
    // gone.
    TSDKServices Sdk;
    TSessionServices Session;
    TCatalogServices Catalog;
    QTemporaryDir Dir;
    TBaseCatalogClient Client;
    TDmSignedIn()
    {
        // The steps build on each other: the path is set before the database is opened, and the
        // current user's ID is set before that user is looked up.
        RegisterDirectoryClasses();
        Client.SetDbPath(Dir.path());
        Client.OpenDB();
        Client.EnsureExsistCatalog(2);
        Client.SetCurrentUserID(40);
        // With no users' catalogue or no current user the name and status are not set, and the
        // fixture goes on without them.
        if (TUserElement *me = UsersCatalog() ? UsersCatalog()->CurrUserElement() : nullptr) {
            me->Init(QStringLiteral("Анна Смирнова"), QString(), 0);
            me->SetLineStatus(usOnline);
        }
    }
};

} // namespace

QImage RenderDarvoMainMenuFixture(int aPPI)
{
    InitControlsImageResources();
    TDmSignedIn signedIn;
    TDmLinks links;
    const std::unique_ptr<TForm> form = DmHost(aPPI);
    TExPopupMenu menu;
    menu.SetImages(GetVGPImageContainer()->getImageList(20));
    menu.BarWidth96Add = 6;
    TDarvoMenuContext context;
    context.FromContactsWindow = true;
    menu.PopupComponent = form.get();
    // Rebuilds the menu when it pops up, with the same arguments as the direct call below. The
    // lambda holds references to locals, so the menu may be popped up only within this function.
    menu.OnPopup = [&](TComponent *) { BuildMainMenu(&menu, links.Held, context, nullptr); };
    BuildMainMenu(&menu, links.Held, context, nullptr);
    return DmPicture(menu, *form, nullptr, aPPI);
}

QImage RenderDarvoStatusMenuFixture(int aPPI)
{
    InitControlsImageResources();
    AcquireResourceImages(16);
    QImage img;
    {
        // The inner block destroys the menu, the host and the signed-in user before the shared
        // images are released.
        TDmSignedIn signedIn;
        TDmLinks links;
        const std::unique_ptr<TForm> form = DmHost(aPPI);
        TPopupMenu menu;
        menu.SetImages(GetResourceImageList16(16));
        TDarvoMenuContext context;
        context.ContactsWindowActive = true;
        menu.OnPopup = [&](TComponent *) { BuildStatusMenu(&menu, links.Held, context, nullptr); };
        // The item to open is looked up before DmPicture pops the menu up, so the menu is filled
        // here first.
        BuildStatusMenu(&menu, links.Held, context, nullptr);
        img = DmPicture(menu, *form, FindNamedMenuItem(&menu, QStringLiteral("MAIN_CONTEXT_MENU_ONLINE_STATUS")), aPPI);
    }
    ReleaseResourceImages(16);
    return img;
}

QImage RenderDarvoPageMenuFixture(int aPPI)
{
    InitControlsImageResources();
    TDmLinks links;
    // A bare element with no parent, declared before the menu whose handler takes its address, so
    // it outlives the menu.
    TBaseElement channel(nullptr, 77);
    const std::unique_ptr<TForm> form = DmHost(aPPI);
    TExPopupMenu menu;
    menu.SetImages(GetVGPImageContainer()->getImageList(16));
    TDarvoMenuContext context;
    // Set by hand, so the picture does not depend on the real keyboard.
    context.CtrlHeld = true;
    // This fixture fills the menu in the handler alone, when DmPicture pops it up.
    menu.OnPopup = [&](TComponent *) { BuildPageMenu(&menu, links.Held, bsskLines, &channel, {}, context, nullptr); };
    return DmPicture(menu, *form, nullptr, aPPI);
}

QImage RenderDarvoContactListMenuFixture(int aPPI)
{
    InitControlsImageResources();
    AcquireResourceImages(16);
    QImage img;
    {
        TDmSignedIn signedIn;
        // Paired with ReleaseExActionList below, which gets the same services and runs while the
        // signed-in user still exists.
        AcquireExActionList(&TUIServicesSet::Required());
        TDmLinks links;
        TRunnableRefProcManager procs;
        const std::unique_ptr<TForm> form = DmHost(aPPI);
        // The menu comes from procs and is not deleted here; it is used only while procs is alive.
        TExPopupMenu *menu = procs.ensurePMenuDarvoInContactList();
        menu->SetImages(GetResourceImageList16(16));
        TUserElement *me = UsersCatalog() ? UsersCatalog()->CurrUserElement() : nullptr;
        menu->OnPopup = [&](TComponent *) {
            // The element is set before the menu is built, so that the actions already refer to
            // the signed-in user.
            SetExActionElement(me);
            BuildContactListMenu(menu, procs, links.Held, {});
        };
        img = DmPicture(*menu, *form, FindNamedMenuItem(menu, QStringLiteral("miUserActions")), aPPI);
        // A null image means that no menu window opened. The menu is then filled by hand and
        // popped up a second time.
        if (img.isNull()) {
            SetExActionElement(me);
            BuildContactListMenu(menu, procs, links.Held, {});
            img = DmPicture(*menu, *form, FindNamedMenuItem(menu, QStringLiteral("miUserActions")), aPPI);
        }
        ReleaseExActionList(&TUIServicesSet::Required());
    }
    ReleaseResourceImages(16);
    return img;
}

QImage RenderUpdateProgressFixture(int aPPI)
{
    InitControlsImageResources();
    auto *form = new TDWRFMessageForm(nullptr, QStringLiteral("store.darvonet.ru/app/ombrelia"), QStringLiteral("3.1.0.742"));
    form->SetProgressPosition(42);
    form->Show();
    QImage img(form->Widget()->size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared before the widget is rendered over it.
    img.fill(Qt::transparent);
    form->Widget()->render(&img);
    // Called after the picture is taken; form is not used again afterwards.
    form->CloseDone();
    (void)aPPI;
    return img;
}

} // namespace kytgallery

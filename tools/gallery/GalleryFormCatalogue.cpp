/*
 * Builds the catalogue window in several states, and the phone contact dialog, filled with made-up
 * entries. Each catalogue picture starts from a TFormCatalogueFixture, whose data base brings up
 * the services, opens a client on a temporary directory and fills it before the window itself is
 * constructed. ActiveForm then picks what the window shows. The Build functions return a form made
 * with new, which passes to the caller, while RenderFormCatalogueStatusFixture owns its form and
 * hands back only an image. The contact dialog is filled field by field and uses none of the
 * catalogue data.
 */
#include "tools/gallery/GalleryFormCatalogue.h"

#include "tools/gallery/BalloonFixtures.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTBalloonHint.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogViews/CatTree.h"
#include "ZUD/CatalogViews/FormCatalogue.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/CatalogViews/FormPhoneContact.h"
#include "platform/ui/Memo.h"
#include "platform/ui/StdCtrls.h"
#include "ZUD/UIServices/UIServicesSet.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// The catalogue the window shows: two departments, the user himself and three colleagues.
// Made before the window (a base ahead of it), so the window's trees find it.
struct TFormCatalogueData
{
    // The steps depend on each other: the path is set before the database opens, the catalogues
    // exist before elements go in, and the container gets a client that already knows its current
    // user.
    TFormCatalogueData()
    {
        FClient.SetDbPath(FDir.path());
        FClient.OpenDB();
        FUsers = FClient.EnsureExsistCatalog(2);
        FSections = FClient.EnsureExsistCatalog(10);
        // The catalogues' icons, as the program sets them when it makes its catalogues.
        SetCatalogueImages(&FClient);
        // 100 is also the first entry of the people table below, so the current user appears in
        // the tree as a member of Sales.
        FClient.SetCurrentUserID(100);
        FContainer.SetCatalogClient(&FClient);
        // The departments are added before the people, because the table below copies the Sales
        // and Stock pointers when it is built.
        Sales = Add(FSections, 11, QStringLiteral("Отдел продаж"), QStringLiteral("<short_info>Продажи по всей области</short_info>"));
        Stock = Add(FSections, 12, QStringLiteral("Склад"), QString());
        const struct
        {
            Integer ID;
            const char *Content;
            TBaseElement *Dep;
        } people[] = {
            {100, "<lastname>Иванова</lastname><firstname>Мария</firstname>", Sales},
            {101,
             "<lastname>Смирнов</lastname><firstname>Алексей</firstname><user_position>Менеджер</user_position>"
             "<user_email>smirnov@example.com</user_email><user_rem>В отпуске до понедельника</user_rem>",
             Sales},
            {102, "<lastname>Кузнецова</lastname><firstname>Ольга</firstname>", Stock},
            {103, "<lastname>Петров</lastname><firstname>Сергей</firstname>", Stock},
        };
        // The element name is only a login-like "u101"; the person's real name is in the XML
        // content. The link runs from person to department: for 101 it is AddLink(101, 2, true,
        // 10, 11).
        for (const auto &p : people) {
            TBaseElement *u = Add(FUsers, p.ID, QStringLiteral("u%1").arg(p.ID), QString::fromUtf8(p.Content));
            FClient.AddLink(u->ElID(), u->CatID(), true, p.Dep->CatID(), p.Dep->ElID());
        }
        // One phone book contact.
        TPhoneNumbers numbers;
        numbers.AddPhoneNumb(QStringLiteral("+79001112233"), ptMobile);
        numbers.AddPhoneNumb(QStringLiteral("+74951234567"), ptWork);
        // The cast gives null if the catalogue makes elements of another class, and the contact
        // then stays without numbers. It relies on RegisterPhoneContactsCatalog having run, which
        // the FClasses member does before this body starts.
        auto *contact = dynamic_cast<TPhoneCntElement *>(
            FClient.EnsureExsistCatalog(PHONE_CONTACTS_CAT_ID)->AddElement(5001, QStringLiteral("Сантехник Василий"), QString(), 0));
        if (contact)
            contact->SetDBContent(MakePhoneContactXML(QStringLiteral("Сантехник Василий"), QStringLiteral("vasily@example.com"),
                                                      QStringLiteral("www.example.com"), numbers, ptMobile));
    }
    // Puts an element into the database, when there is a bridge to it, and then into the catalogue
    // in memory, so both hold the same ID, name and content. The bound values must keep the order
    // of the question marks. The catalogue keeps the element; callers only borrow the pointer.
    TBaseElement *Add(TBaseCatalog *aCat, Integer aID, const QString &aName, const QString &aContent)
    {
        if (FClient.DBBridge())
            FClient.DBBridge()->ExecuteSQL(
                QStringLiteral("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME, EL_DATE, EL_CONTENT, EL_STATE) VALUES (?, ?, ?, 0, ?, 0)"),
                QString(), TSQLParams{aCat->ID(), aID, aName, aContent});
        return aCat->AddElement(aID, aName, aContent, 0);
    }

    // The order of the members from here on matters. They are constructed top to bottom and
    // destroyed bottom to top, so the services are up before the client and outlive it.
    TSDKServices FSdk;
    TSessionServices FSession;
    TCatalogServices FCatalog;
    // Does its work in a constructor so that, as a member, it registers the classes after the
    // services are made and before FClient exists.
    struct TCtClasses
    {
        TCtClasses()
        {
            RegisterDirectoryClasses();
            RegisterPhoneContactsCatalog();
        }
    } FClasses;
    // The shared 16-pixel images the catalogues' icons are indexes of, held as the program holds them.
    struct TCtImages
    {
        TCtImages() { AcquireResourceImages(16); }
        ~TCtImages() { ReleaseResourceImages(16); }
        // A copy would release the images a second time without having acquired them.
        TCtImages(const TCtImages &) = delete;
        TCtImages &operator=(const TCtImages &) = delete;
    } FImages;
    // Declared ahead of the client, so the directory is removed only after the client that has its
    // database there is gone.
    QTemporaryDir FDir;
    TBaseCatalogClient FClient;
    // These point to catalogues held by FClient and are not freed here.
    TBaseCatalog *FSections = nullptr, *FUsers = nullptr;
    // Keeps a pointer to FClient, so it is declared after it and destroyed first.
    TBaseCatContainer FContainer;
    TBaseElement *Sales = nullptr, *Stock = nullptr;
};

// Joins the sample data and the window in one object, so deleting the form also takes down the
// services, the client and the temporary directory. The data base is private, which leaves Element
// as the way for the functions below to reach an entry.
class TFormCatalogueFixture : private TFormCatalogueData, public TFormCatalogue
{
public:
    TFormCatalogueFixture()
    {
        SetBounds(100, 100, 640, 420);
        // The trees' arrow and search buttons draw from the shared list the window holds.
        FContainer.ImageIndexArrow = GetResourceImageIndex(QStringLiteral("BTN_ARROWS"), 0, 16);
        FContainer.ImageIndexSearch = GetResourceImageIndex(QStringLiteral("BTN_SEARCH"), 0, 16);
        // By now the container has its client and both image indexes, and InitForm gets it
        // complete.
        InitForm(&FContainer);
        // Olga is in the contact list already.
        OnCanUserBeAdded = TEvent<TBaseElement *, bool &>(this, &TFormCatalogueFixture::CanAdd);
        CatTree()->ExpandAll();
    }
    // The window (and its trees) ends before the catalogue it shows: that base comes first.
    TBaseElement *Element(Integer aCatID, Integer aID) { return FClient.GetElementByID(aID, aCatID); }

private:
    // The answer goes back through aCan: false for 102, true for any other ID. Only the element ID
    // is compared, not its catalogue.
    void CanAdd(TBaseElement *aUser, bool &aCan) { aCan = aUser->ElID() != 102; }
};

} // namespace

TCustomForm *BuildFormCatalogue()
{
    auto *form = new TFormCatalogueFixture();
    // His live note shows under the buttons.
    if (auto *user = dynamic_cast<TUserElement *>(form->Element(2, 101)))
        user->SetLiveStatusContent(QStringLiteral("<dategmt>1765000000</dategmt><livemsg>На выставке в Казани, "
                                                  "отвечаю [b]вечером[/b]</livemsg>"));
    // ActiveForm takes the element ID first and the catalogue second, the reverse of Element(2,
    // 101) above. Swapping them still compiles, as both are integers.
    form->ActiveForm(101, 2, false);
    return form;
}

// The tree made as wide as it goes: the colleague's buttons wrap into rows beside it.
TCustomForm *BuildFormCatalogueWideTree()
{
    auto *form = new TFormCatalogueFixture();
    // Asks for the form's full width, 640 as set in the constructor, before the colleague is
    // selected.
    form->PanelLeft()->SetWidth(form->Width());
    form->ActiveForm(101, 2, false);
    return form;
}

TCustomForm *BuildFormCatalogueDepartment()
{
    auto *form = new TFormCatalogueFixture();
    // Department 12 has no short info, unlike 11, and two people are linked to it, 102 and 103.
    form->ActiveForm(12, 10, false);
    return form;
}

TCustomForm *BuildFormCataloguePhoneContact()
{
    auto *form = new TFormCatalogueFixture();
    form->ActiveForm(5001, PHONE_CONTACTS_CAT_ID, false);
    return form;
}

TCustomForm *BuildPhoneContact()
{
    auto *form = new TFormPhoneContact();
    form->SetCaption(QStringLiteral("Редактирование контакта \"Сантехник Василий\""));
    form->NameEdit()->SetText(QStringLiteral("Сантехник Василий"));
    form->PhoneEdit(ptMobile)->SetText(QStringLiteral("+79001112233"));
    // Two work numbers share one field, separated by a comma.
    form->PhoneEdit(ptWork)->SetText(QStringLiteral("+74951234567, +74957654321"));
    form->PhoneRadio(ptMobile)->SetChecked(true);
    form->EmailEdit()->SetText(QStringLiteral("vasily@example.com"));
    form->UrlEdit()->SetText(QStringLiteral("www.example.com"));
    form->CommentMemo()->SetText(QStringLiteral("Приходит по вторникам"));
    return form;
}

QImage RenderFormCatalogueStatusFixture(int aPPI)
{
    // The status button answered: the colleague is away since a morning hour, pictured with
    // the window it points into.
    const TScaled s(aPPI);
    std::unique_ptr<TFormCatalogueFixture> form(new TFormCatalogueFixture());
    // The font is replaced before the form is scaled, so the scaling applies to the font that is
    // drawn.
    UseBalloonGalleryFont(form->Font());
    ApplyFormDPI(form.get());
    form->ActiveForm(101, 2, false);
    form->Show();
    // The hint font belongs to a global object, not to this form, and is set before the balloon
    // opens.
    UseBalloonGalleryFont(TGlobalCtrl::Instance()->HintFont());
    auto *user = dynamic_cast<TUserElement *>(form->Element(2, 101));
    form->ShowStatusBalloon(user, QStringLiteral("AWAY"), 1765000000);
    QWidget *balloon = form->StatusBalloon() && form->StatusBalloon()->HintWindow()
                           ? form->StatusBalloon()->HintWindow()->Widget()
                           : nullptr;
    // Both rectangles are in screen coordinates, so their union covers a balloon that sticks out
    // of the window. With a margin of 8 and a window at (100, 100) as the top left corner, the
    // area starts at (92, 92) and the window is painted at (8, 8).
    QRect area = form->Widget()->geometry();
    if (balloon)
        area |= balloon->geometry();
    area.adjust(-s.px(8), -s.px(8), s.px(8), s.px(8));
    // QImage leaves its pixels uninitialised, so the whole image is filled before painting.
    QImage img(area.size(), QImage::Format_ARGB32);
    img.fill(QColor(0x3A, 0x6E, 0xA5)); // the desktop
    QPainter p(&img);
    PaintBalloonWidgetAt(p, form->Widget(), area.topLeft());
    PaintBalloonWidgetAt(p, balloon, area.topLeft());
    p.end();
    // The balloon points into the form, so it is closed while the form still exists.
    form->HideStatusBalloon();
    return img;
}

TCustomForm *BuildFormCatalogueAdding()
{
    auto *form = new TFormCatalogueFixture();
    // Zero stands where the other fixtures pass an element ID, so nobody is selected.
    form->ActiveForm(0);
    return form;
}

} // namespace kytgallery

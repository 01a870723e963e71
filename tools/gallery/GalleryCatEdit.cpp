/*
 * Fills a small catalogue in memory and puts a catalogue edit or a group picker over it. The
 * fixture form holds the services, client and container its control works with, so their order of
 * construction and destruction matters. The two Render functions scale and show the form, open its
 * drop-down and paint both windows into one image. The Build function instead returns the form
 * unscaled and not yet shown.
 */
#include "tools/gallery/GalleryCatEdit.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/SDKServices.h"
#include "SDK/Scaled.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UserStatus.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/CatalogViews/CatEdit.h"
#include "ZUD/CatalogViews/SpeedButtonElement.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Forms.h"

#include <QPainter>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// A form with a catalogue of an organisation, two departments and a few users on a
// container of its own, and one catalogue edit or group picker on it.
class TCatEditFixtureForm : public TForm
{
public:
    // Works in order of dependence: images, catalogues, container, elements, and last the control
    // that reads them all. aGroup chooses a TCatGroup over organisations and departments;
    // otherwise it is a TCatEdit over users.
    explicit TCatEditFixtureForm(bool aGroup)
    {
        // Matched by the release in the destructor, with the same size of 16. The image indexes
        // below are looked up after it.
        AcquireResourceImages(16);
        SetBounds(100, 100, 320, 56);
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(-12);
        SetColor(clWindow);
        FOrgs = FClient.EnsureExsistCatalog(1);
        FSections = FClient.EnsureExsistCatalog(10);
        FUsers = FClient.EnsureExsistCatalog(2);
        FContainer.SetCatalogClient(&FClient);
        FContainer.ImageIndexArrow = GetResourceImageIndex(QStringLiteral("BTN_ARROWS"), 0, 16);
        FContainer.ImageIndexSearch = GetResourceImageIndex(QStringLiteral("BTN_SEARCH"), 0, 16);
        Org = FOrgs->AddElement(1, QStringLiteral("ООО «Ромашка»"), QString(), 0);
        Sales = FSections->AddElement(11, QStringLiteral("Отдел продаж"), QString(), 0);
        Stock = FSections->AddElement(12, QStringLiteral("Склад"), QString(), 0);
        Sales->AddParent(Org, true);
        Stock->AddParent(Org, true);
        // Chosen for the search text "смир": 101 and 102 match by the same last name, 103 by alias
        // and 104 by e-mail. 100 contains it nowhere.
        const struct
        {
            Integer ID;
            const char *Last, *First, *Alias, *Mail;
        } people[] = {
            {100, "Иванова", "Мария", "", ""},
            {101, "Смирнов", "Алексей", "", ""},
            {102, "Смирнов", "Алексей", "", ""},
            {103, "Петров", "Сергей", "смирный", ""},
            {104, "Кузнецова", "Ольга", "", "смирнова@ромашка.рф"},
        };
        for (const auto &p : people) {
            QString content = QStringLiteral("<lastname>%1</lastname><firstname>%2</firstname>")
                                  .arg(QString::fromUtf8(p.Last), QString::fromUtf8(p.First));
            // An empty alias or address adds no tag at all, rather than an empty one.
            if (*p.Alias)
                content += QStringLiteral("<alias>%1</alias>").arg(QString::fromUtf8(p.Alias));
            if (*p.Mail)
                content += QStringLiteral("<user_email>%1</user_email>").arg(QString::fromUtf8(p.Mail));
            // The cast is unchecked: it relies on the users' catalogue making TUserElement
            // objects, which is why FClasses registers the directory classes before any catalogue
            // exists.
            auto *u = static_cast<TUserElement *>(FUsers->AddElement(p.ID, QStringLiteral("u%1").arg(p.ID), content, 0));
            u->SetLineStatus(usOnline);
            u->AddParent(Sales, false);
        }
        if (aGroup) {
            auto *group = new TCatGroup(this);
            View = group;
            View->SetBounds(16, 16, 288, 24);
            View->SetCatalogContainer(&FContainer);
            View->SetCataloguesAllowed(CatalogIDs({cidOrgs, cidSections}));
            View->SetCataloguesDefault(CatalogIDs({cidOrgs, cidSections}));
            View->SetCataloguesShowBtn(TCatalogIDs());
        } else {
            View = new TCatEdit(this);
            View->SetBounds(16, 16, 288, 24);
            View->SetCatalogContainer(&FContainer);
            View->SetCataloguesAllowed(CatalogIDs({cidUsers}));
            View->SetCataloguesDefault(CatalogIDs({cidUsers}));
            View->SetCataloguesShowBtn(TCatalogIDs());
            View->SetEmptyCaption(QStringLiteral("Сотрудник"));
        }
        View->SetParent(this);
        // Comes last, since the container and the allowed kinds must be set before the control
        // loads from them.
        View->LoadFromCatalog();
    }
    // Closes the open lists and deletes the control while the container and client still exist.
    // Left to the form as its owner, the control would be destroyed in the base destructor, after
    // those members are gone.
    ~TCatEditFixtureForm() override
    {
        View->CloseUp(false);
        View->Edit()->DoCloseUp(false);
        delete View;
        ReleaseResourceImages(16);
    }

    // Points to a TCatGroup when the form was built with aGroup true; RenderCatGroupDropDown casts
    // on that basis.
    TCatEdit *View = nullptr;
    TBaseElement *Org = nullptr, *Sales = nullptr, *Stock = nullptr;
    TBaseCatalog *Users() const { return FUsers; }

private:
    // Members are built in this order and destroyed in reverse. The services come first and so
    // outlive the client and container that follow.
    TSDKServices FSdk;
    TSessionServices FSession;
    TCatalogServices FCatalog;
    // A member whose constructor does the registration, which fixes that step between the services
    // and the client.
    struct TCeClasses
    {
        TCeClasses() { RegisterDirectoryClasses(); }
    } FClasses;
    TBaseCatalogClient FClient;
    TBaseCatalog *FOrgs = nullptr, *FSections = nullptr, *FUsers = nullptr;
    TBaseCatContainer FContainer;
};

// Paints the windows in the order given, so a drop-down passed last covers the form. A hidden
// window still widens the area but is not painted. The pointers must not be null.
QImage CatEditComposite(const std::vector<QWidget *> &aWindows, int aPPI)
{
    const TScaled sc(aPPI);
    QRect area;
    for (QWidget *w : aWindows)
        area |= w->geometry();
    area.adjust(-sc.px(8), -sc.px(8), sc.px(8), sc.px(8));
    QImage img(area.size(), QImage::Format_ARGB32);
    img.fill(QColor(0x3A, 0x6E, 0xA5)); // the desktop
    QPainter p(&img);
    for (QWidget *w : aWindows)
        if (w->isVisible())
            w->render(&p, w->geometry().topLeft() - area.topLeft());
    return img;
}

} // namespace

QImage RenderCatEditSuggestions(int aPPI)
{
    auto form = std::make_unique<TCatEditFixtureForm>(false);
    ApplyFormDPI(form.get());
    form->Show();
    TDDEdit *edit = form->View->Edit();
    edit->SetText(QStringLiteral("смир"));
    // The caret goes after the fourth and last letter, where typing would have left it.
    edit->SetSelStart(4);
    edit->RunDropDown();
    // Without a list there is nothing to show, and the null image tells the caller so.
    if (!edit->ListVisible())
        return QImage();
    // Index 1 is the second row, so the picture shows a highlighted suggestion that is not the
    // first.
    edit->ListBox()->SetItemIndex(1);
    return CatEditComposite({form->Widget(), edit->ListBox()->Widget()}, aPPI);
}

QImage RenderCatGroupDropDown(int aPPI)
{
    auto form = std::make_unique<TCatEditFixtureForm>(true);
    auto *group = static_cast<TCatGroup *>(form->View);
    // Sales is checked and Stock is not, which leaves their organisation partly checked. The list
    // is set before the drop-down opens.
    const TElementPtrList checked{form->Sales};
    group->CheckCnt()->SetCheckedList(&checked);
    ApplyFormDPI(form.get());
    form->Show();
    group->DropDown(group->ButtonArrow());
    TPopupTreeView *list = group->PickList();
    if (!list || !list->Visible())
        return QImage();
    // Finds the organisation's node and opens it so that both departments can be seen. Nodes
    // without an element object are passed over.
    for (PVirtualNode n = list->GetFirst(); n; n = list->GetNext(n))
        if (TTreeElementObject *obj = GetTreeElementObject(list, n); obj && obj->Element() == form->Org)
            list->SetExpanded(n, true);
    // The expanded rows need more room than the list had on opening, so the height is renewed
    // before painting.
    list->UpdatePopupHeight();
    return CatEditComposite({form->Widget(), list->Widget()}, aPPI);
}

TCustomForm *BuildCatEditElementButtons()
{
    auto *form = new TCatEditFixtureForm(false);
    TCatEdit *view = form->View;
    TBaseElement *me = form->Users()->GetElementByID(100);
    // The constructor allowed users only; departments are added here because the second button
    // stands for one.
    view->SetCataloguesAllowed(CatalogIDs({cidUsers, cidSections}));
    view->SetCataloguesDefault(CatalogIDs({cidUsers, cidSections}));
    view->AddElementButton(me, QStringLiteral("SVG_HUMAN_ONLINE"), QStringLiteral("Я"), 0, 201);
    view->AddElementButton(form->Sales, QStringLiteral("DARVO_USER_GROUP"), QStringLiteral("Мой отдел"), 0, 202);
    // Selecting the first button's element puts that button down and leaves the department's up.
    view->SetSelectedElement(me);
    return form;
}

} // namespace kytgallery

/*
 * Shows catalogue data through a shared container in two ways: as a tree of an organisation with
 * its departments and users, and as a picker that can be dropped down. Each fixture form holds its
 * own services, catalogue client and container, fills the catalogues by hand, and then connects a
 * view to the container. For the tree, the container creates the nodes and answers the tree's
 * text, image and paint events. The drop-down renderer builds the picker form, opens its list and
 * paints both windows into one image. Forms returned by the builders belong to the caller.
 */
#include "tools/gallery/GalleryCatalogViews.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/SDKServices.h"
#include "SDK/Tree/ExVSTree.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UserStatus.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogViews/BaseCatView.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Scaled.h"
#include "platform/ui/WinMessages.h"

#include <QPainter>
#include <QWidget>
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Forms.h"

#include <memory>

namespace kytgallery {

namespace {

// The tree's view as the container sees it: users, departments and organisations, with
// namesakes marked.
class TCcGalleryView : public TCatContainerView
{
public:
    // Does nothing, because the fixture form creates the nodes itself through DoCreateNodesByList.
    void LoadFromCatalog() override {}
    const std::vector<Integer> &FilterCatalogIDs() const override { return FFilter; }
    TBaseVirtualTree *CatTreeControl() const override { return Tree; }
    // Namesakes are matched by element pointer, not by comparing names, so the form has to put
    // them into the set itself.
    bool IsRepeatedNameElement(const TBaseElement *aElement) const override { return Namesakes.contains(aElement); }
    TBaseVirtualTree *Tree = nullptr;
    QSet<const TBaseElement *> Namesakes;

private:
    // These are the ids of the three catalogues the tree form creates: organisations 1, users 2
    // and sections 10.
    std::vector<Integer> FFilter{1, 2, 10};
};

// Fills three linked catalogues and shows them in one expanded tree. The constructor's order
// matters: elements, links, styles and namesakes first, then the tree with its events, then the
// view's registration, and the nodes last.
class TCatContainerFixtureForm : public TForm
{
public:
    TCatContainerFixtureForm()
    {
        AcquireResourceImages(16);
        SetBounds(100, 100, 300, 320);
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(-12);
        FOrgs = FClient.EnsureExsistCatalog(1);
        FSections = FClient.EnsureExsistCatalog(10);
        FUsers = FClient.EnsureExsistCatalog(2);
        FContainer.SetCatalogClient(&FClient);

        // The organisation has no parent, so Add makes no link for it. The departments' ids 10 and
        // 11 are element ids; that the first equals the section catalogue's id is a coincidence.
        TBaseElement *org = Add(FOrgs, 1, QStringLiteral("ООО «Ромашка»"), nullptr);
        auto *sales = static_cast<TSectionElement *>(Add(FSections, 10, QStringLiteral("Отдел продаж"), org));
        auto *books = static_cast<TSectionElement *>(Add(FSections, 11, QStringLiteral("Бухгалтерия"), org));
        sales->SetIsDepartment(true);
        books->SetIsDepartment(true);
        User(100, QStringLiteral("Иванова Мария"), sales, usOnline);
        User(101, QStringLiteral("Петров Сергей"), sales, usAway);
        // Two separate users share one name and differ by id, 102 and 103, and by department.
        TBaseElement *namesake1 = User(102, QStringLiteral("Смирнов Алексей"), sales, usOffline);
        TBaseElement *namesake2 = User(103, QStringLiteral("Смирнов Алексей"), books, usOnline);
        TBaseElement *chief = User(104, QStringLiteral("Кузнецова Ольга"), books, usNA);
        TBaseElement *gone = User(105, QStringLiteral("Соколов Игорь"), books, usOffline);
        gone->SetState(1);
        // A styled row: the chief accountant in bold on a light background.
        chief->StyleObjRef() = std::make_unique<TStyleObj>();
        // StyleObjRef gives access to an owning pointer, which has to be filled before it is
        // dereferenced here. Each value is paired with its own Present flag, and FontStyles is a
        // bit set, so the shift turns sfsBold into its bit.
        TStyleRecord &style = chief->StyleObjRef()->CatStyle;
        style.FontStylePresent = true;
        style.FontStyles = 1u << sfsBold;
        style.BgColorPresent = true;
        style.BgColor = 0x00E8F4FF;
        style.FontColorPresent = true;
        style.FontColor = 0x00004080;
        FView.Namesakes = {namesake1, namesake2};

        Tree = new TExVSTree();
        Tree->SetParent(this);
        Tree->SetBounds(8, 8, 284, 304);
        Tree->SetImages(GetResourceImageList16(16));
        Tree->TreeOptions().SetPaintOptions(Tree->TreeOptions().PaintOptions() | toPopupMode);
        // The handlers are bound to the container, so it has to outlive any painting of the tree.
        // They are set before the nodes exist, which lets the first paint already go through them.
        Tree->OnGetText = TVSTGetTextEvent(&FContainer, &TBaseCatContainer::TreeGetText);
        Tree->OnGetImageIndex = TVTGetImageEvent(&FContainer, &TBaseCatContainer::TreeGetImageIndex);
        Tree->OnBeforeCellPaint = TVTBeforeCellPaintEvent(&FContainer, &TBaseCatContainer::TreeBeforeCellPaint);
        Tree->OnPaintText = TVTPaintText(&FContainer, &TBaseCatContainer::TreePaintText);
        // The view gets its tree before it is registered, so CatTreeControl never returns null to
        // the container.
        FView.Tree = Tree;
        FContainer.RegisterView(&FView);
        // Parents are listed before the users who belong under them. The list ends up with nine
        // elements: the organisation, two departments and six users.
        TElementPtrList list{org, sales, books};
        for (int i = 0; i < FUsers->CountElements(); ++i)
            list << FUsers->GetElementByIndex(i);
        FContainer.DoCreateNodesByList(&FView, Tree, nullptr, list, FNodes);
        Tree->FullExpand();
        // Only the element id is compared, not the catalogue. That is enough here because no
        // organisation or section has the id 101. The object and its element are checked for null
        // before the id is read.
        for (PVirtualNode n = Tree->GetFirst(); n; n = Tree->GetNext(n))
            if (TTreeElementObject *obj = GetTreeElementObject(Tree, n); obj && obj->Element() && obj->Element()->ElID() == 101) {
                Tree->SetSelected(n, true);
                Tree->SetFocusedNode(n);
            }
    }
    ~TCatContainerFixtureForm() override
    {
        // FView is declared after FContainer and so is destroyed first. Unregistering it here
        // keeps the container from holding a pointer to a view that is gone.
        FContainer.UnregisterView(&FView);
        ReleaseResourceImages(16);
    }

    TExVSTree *Tree = nullptr;

private:
    // Creates an element and, if a parent is given, links it by catalogue and element ids. The
    // user 100 in the sales department becomes AddLink(100, 2, true, 10, 10): the element, its
    // catalogue, the parent's catalogue and the parent.
    TBaseElement *Add(TBaseCatalog *aCat, Integer aID, const QString &aName, TBaseElement *aParent)
    {
        TBaseElement *e = aCat->AddElement(aID, aName, QString(), 0);
        if (aParent)
            FClient.AddLink(aID, aCat->ID(), true, aParent->CatID(), aParent->ElID());
        return e;
    }
    TBaseElement *User(Integer aID, const QString &aName, TBaseElement *aDep, TUserStatus aStatus)
    {
        // The cast is unchecked, so FUsers must be a catalogue that creates TUserElement objects.
        auto *u = static_cast<TUserElement *>(Add(FUsers, aID, aName, aDep));
        u->SetLineStatus(aStatus);
        return u;
    }

    // Declared first, ended last: the container and the catalogue live in them.
    TSDKServices FSdk;
    TSessionServices FSession;
    TCatalogServices FCatalog;
    // The catalogue classes are known before the catalogue client is made.
    struct TCcClasses
    {
        TCcClasses() { RegisterDirectoryClasses(); }
    } FClasses;
    TBaseCatalogClient FClient;
    TBaseCatalog *FOrgs = nullptr, *FSections = nullptr, *FUsers = nullptr;
    TBaseCatContainer FContainer;
    TCcGalleryView FView;
    TTreeElementObjects FNodes;
};

// A picker of users and organisations on its own container: an organisations filter
// button, the favourites, arrow and search buttons; a select-nothing row, the user's own
// row, recent elements and the received ones for its drop-down.
class TCatViewFixtureForm : public TForm
{
public:
    // Fills the catalogues and the container's recent elements before the picker is made, then
    // configures the picker and loads it last.
    TCatViewFixtureForm()
    {
        AcquireResourceImages(16);
        SetBounds(100, 100, 300, 60);
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(-12);
        SetColor(clWindow);
        FOrgs = FClient.EnsureExsistCatalog(1);
        FUsers = FClient.EnsureExsistCatalog(2);
        FOrgs->SetImageIndex(GetResourceImageIndex(QStringLiteral("DARVO_USER_GROUP"), 0, 16));
        FContainer.SetCatalogClient(&FClient);
        FContainer.ImageIndexArrow = GetResourceImageIndex(QStringLiteral("BTN_ARROWS"), 0, 16);
        FContainer.ImageIndexSearch = GetResourceImageIndex(QStringLiteral("BTN_SEARCH"), 0, 16);
        FOrgs->AddElement(1, QStringLiteral("ООО «Ромашка»"), QString(), 0);
        FOrgs->AddElement(2, QStringLiteral("АО «Вектор»"), QString(), 0);
        const char *const names[] = {"Иванова Мария", "Петров Сергей", "Кузнецова Ольга", "Смирнов Алексей", "Соколов Игорь"};
        // The ids run on from 100 in the order of the names, so the first name gets 100 and the
        // last gets 104. The current user, the recent elements and the row focused in
        // RenderCatalogViewDropDown all rely on this numbering.
        Integer id = 100;
        for (const char *n : names)
            static_cast<TUserElement *>(FUsers->AddElement(id++, QString::fromUtf8(n), QString(), 0))->SetLineStatus(usOnline);
        FClient.SetCurrentUserID(100);
        FContainer.SetElementAsLastOpened(FUsers->GetElementByID(103));
        FContainer.SetElementAsLastOpened(FUsers->GetElementByID(101));
        FContainer.HotFolderDefExpanded = true;

        View = new TBaseCatView(this);
        View->SetParent(this);
        View->SetBounds(16, 16, 268, 28);
        View->SetCatalogContainer(&FContainer);
        View->SetCataloguesAllowed(CatalogIDs({cidUsers, cidOrgs}));
        View->SetCataloguesDefault(CatalogIDs({cidUsers, cidOrgs}));
        // Both catalogues can be picked from, but only the organisations get a filter button.
        View->SetCataloguesShowBtn(CatalogIDs({cidOrgs}));
        View->SetOwnImageIndex(GetResourceImageIndex(QStringLiteral("DARVO_USER_GROUP"), 0, 16));
        View->ExHotElementsTypes.set(eheCurTrader);
        View->SetSelectNilCommand(std::make_unique<TCommandElement>(9, QStringLiteral("(не выбрано)")));
        // Loading comes after the container, the catalogue sets and the extra rows have been given
        // to the view.
        View->LoadFromCatalog();
    }
    ~TCatViewFixtureForm() override
    {
        // The list may still be open here, since RenderCatalogViewDropDown never closes it. It is
        // closed first, then the view is deleted while the container and the client it uses are
        // still alive.
        View->CloseUp(false);
        delete View;
        ReleaseResourceImages(16);
    }

    TBaseCatView *View = nullptr;

private:
    TSDKServices FSdk;
    TSessionServices FSession;
    TCatalogServices FCatalog;
    struct TCvClasses
    {
        TCvClasses() { RegisterDirectoryClasses(); }
    } FClasses;
    TBaseCatalogClient FClient;
    TBaseCatalog *FOrgs = nullptr, *FUsers = nullptr;
    TBaseCatContainer FContainer;
};

// Paints the windows at their relative screen positions over a plain background, with later ones
// on top. The pointers must not be null. A hidden window isn't painted, though its geometry still
// widens the picture. If the margin scales to 8 pixels, a lone 300 by 60 window at (100, 100)
// gives an area starting at (92, 92), 316 by 76 in size, and the window is painted at (8, 8).
QImage CatViewComposite(const std::vector<QWidget *> &aWindows, int aPPI)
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

TCustomForm *BuildCatalogView()
{
    return new TCatViewFixtureForm();
}

// The form is scaled before it is shown, and shown before the list is opened from its arrow
// button. A null image is returned when no list is visible.
QImage RenderCatalogViewDropDown(int aPPI)
{
    auto form = std::make_unique<TCatViewFixtureForm>();
    ApplyFormDPI(form.get());
    form->Show();
    form->View->DropDown(form->View->ButtonArrow());
    TPopupTreeView *list = form->View->PickList();
    if (!list || !list->Visible())
        return QImage();
    // The second received user is focused, as the pointer over it would leave it.
    for (PVirtualNode n = list->GetFirst(); n; n = list->GetNext(n))
        if (TTreeElementObject *obj = GetTreeElementObject(list, n);
            obj && obj->Element() && obj->Element()->ElID() == 104 && list->GetNodeLevel(n) == 0) {
            // Element 104 is the last user added. The level test accepts top-level rows only, so a
            // row for the same user nested under another one is passed over.
            list->SetFocusedNode(n);
            list->SetSelected(n, true);
        }
    return CatViewComposite({form->Widget(), list->Widget()}, aPPI);
}

TCustomForm *BuildCatalogContainerTree()
{
    return new TCatContainerFixtureForm();
}

} // namespace kytgallery

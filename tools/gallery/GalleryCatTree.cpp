/*
 * Shows a catalogue tree, and two search drop-downs opened from a catalogue edit. The fixture form
 * keeps its elements twice, in memory for the control and in a database in a temporary directory
 * for the search, and its Add helper writes both. The Render functions scale and show the form,
 * open a drop-down, put text into it, paint both windows and close it again. BuildCatTree returns
 * its form for the caller to scale and draw.
 */
#include "tools/gallery/GalleryCatTree.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/SDKServices.h"
#include "SDK/Scaled.h"
#include "SDK/Tree/TreeUtils.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UserStatus.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/CatalogViews/CatSearchPanel.h"
#include "ZUD/CatalogViews/CatTree.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Forms.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// A form over a catalogue of two departments and a few users (two of them namesakes), kept
// in a catalogue database of its own too, where the search looks.
class TCatTreeFixtureForm : public TForm
{
public:
    // aTree chooses a tall form with a tree of departments and users; otherwise it is a low one
    // with an edit for users alone. The control is loaded last, when elements, links and allowed
    // kinds are in place.
    explicit TCatTreeFixtureForm(bool aTree)
    {
        AcquireResourceImages(16);
        SetBounds(100, 100, aTree ? 300 : 320, aTree ? 300 : 56);
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(-12);
        SetColor(clWindow);
        FClient.SetDbPath(FDir.path());
        // Opened after the path is set and before the first Add, which needs the database for its
        // rows.
        FClient.OpenDB();
        FSections = FClient.EnsureExsistCatalog(10);
        FUsers = FClient.EnsureExsistCatalog(2);
        FContainer.SetCatalogClient(&FClient);
        FContainer.ImageIndexArrow = GetResourceImageIndex(QStringLiteral("BTN_ARROWS"), 0, 16);
        FContainer.ImageIndexSearch = GetResourceImageIndex(QStringLiteral("BTN_SEARCH"), 0, 16);
        Sales = Add(FSections, 11, QStringLiteral("Отдел продаж"), QString());
        Stock = Add(FSections, 12, QStringLiteral("Склад"), QString());
        // The rows copy the department pointers, so Sales and Stock must have been added by now.
        // The namesakes 101 and 102 sit in different departments.
        const struct
        {
            Integer ID;
            const char *Last, *First;
            TBaseElement *Dep;
        } people[] = {
            {100, "Иванова", "Мария", Sales},   {101, "Смирнов", "Алексей", Sales}, {102, "Смирнов", "Алексей", Stock},
            {103, "Петров", "Сергей", Sales},   {104, "Кузнецова", "Ольга", Stock},
        };
        for (const auto &p : people) {
            auto *u = static_cast<TUserElement *>(
                Add(FUsers, p.ID, QStringLiteral("u%1").arg(p.ID),
                    QStringLiteral("<lastname>%1</lastname><firstname>%2</firstname>").arg(QString::fromUtf8(p.Last), QString::fromUtf8(p.First))));
            // Odd ids are online: 101 and 103. 100, 102 and 104 are offline, so the tree shows
            // both states.
            u->SetLineStatus(p.ID % 2 ? usOnline : usOffline);
            // Mind the order of the arguments: the user goes in as id then catalogue, the
            // department as catalogue then id.
            FClient.AddLink(u->ElID(), u->CatID(), true, p.Dep->CatID(), p.Dep->ElID());
        }
        const TCatalogIDs kinds = aTree ? CatalogIDs({cidUsers, cidSections}) : CatalogIDs({cidUsers});
        if (aTree) {
            auto *tree = new TCatTree(this);
            // Set before loading; the two users of the same name give this check something to
            // find.
            tree->NeedToCheckUniqueNames = true;
            View = tree;
            View->SetBounds(12, 12, 276, 276);
        } else {
            View = new TCatEdit(this);
            View->SetBounds(16, 16, 288, 24);
            View->SetEmptyCaption(QStringLiteral("Сотрудник"));
        }
        View->SetCatalogContainer(&FContainer);
        View->SetCataloguesAllowed(kinds);
        View->SetCataloguesDefault(kinds);
        View->SetCataloguesShowBtn(TCatalogIDs());
        View->SetParent(this);
        View->LoadFromCatalog();
    }
    ~TCatTreeFixtureForm() override
    {
        // Deleted here because the container and client are members, destroyed once this body
        // ends, while the form as owner would delete the control later still.
        delete View;
        ReleaseResourceImages(16);
    }

    // Holds a TCatTree when the form was built with aTree true, which BuildCatTree's cast relies
    // on.
    TCatEdit *View = nullptr;
    TBaseElement *Sales = nullptr, *Stock = nullptr;
    TBaseCatalog *Users() const { return FUsers; }

private:
    // Inserts the row into the database, then adds the same element in memory and returns that
    // one. Without a database bridge the insert is skipped and the element exists in memory alone.
    // Names and content are passed as bound parameters, so quotes in them need no escaping.
    TBaseElement *Add(TBaseCatalog *aCat, Integer aID, const QString &aName, const QString &aContent)
    {
        if (FClient.DBBridge())
            FClient.DBBridge()->ExecuteSQL(
                QStringLiteral("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME, EL_DATE, EL_CONTENT, EL_STATE) VALUES (?, ?, ?, 0, ?, 0)"),
                QString(), TSQLParams{aCat->ID(), aID, aName, aContent});
        return aCat->AddElement(aID, aName, aContent, 0);
    }

    TSDKServices FSdk;
    TSessionServices FSession;
    TCatalogServices FCatalog;
    struct TCtClasses
    {
        TCtClasses() { RegisterDirectoryClasses(); }
    } FClasses;
    // Declared before the client, so it is destroyed after it: the directory is removed once the
    // client that uses the database is gone.
    QTemporaryDir FDir;
    TBaseCatalogClient FClient;
    TBaseCatalog *FSections = nullptr, *FUsers = nullptr;
    TBaseCatContainer FContainer;
};

// The area is the union of the windows plus a scaled margin. At 96 dpi, a single window of 320 by
// 56 at (100, 100) gives a picture of 336 by 72, with the window drawn at (8, 8).
QImage CatTreeComposite(const std::vector<QWidget *> &aWindows, int aPPI)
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

TCustomForm *BuildCatTree()
{
    auto *form = new TCatTreeFixtureForm(true);
    auto *tree = static_cast<TCatTree *>(form->View);
    tree->SetTreeCaption(QStringLiteral("Сотрудники отдела"));
    tree->ExpandAll();
    // User 103 is in the sales department; the tree is expanded first, so the selected row is not
    // inside a closed branch.
    tree->SetSelectedElement(form->Users()->GetElementByID(103));
    return form;
}

// Opens the search panel over the edit, searches and marks the first result. The image is null
// when no drop-down opens or its first child is not the expected panel.
QImage RenderCatSearchPanel(int aPPI)
{
    auto form = std::make_unique<TCatTreeFixtureForm>(false);
    ApplyFormDPI(form.get());
    form->Show();
    TFormDropDown *dd = ShowCatSearchDropDown(form->View);
    if (!dd)
        return QImage();
    auto *panel = dynamic_cast<TCatSearchPanel *>(dd->Controls(0));
    if (!panel)
        return QImage();
    // The results are read straight after this call, with no event loop in between, so the search
    // has to finish within it.
    panel->SearchEdit()->SetText(QStringLiteral("смир"));
    TExVSTree *results = panel->ResultTree()->VirtualTree();
    FocusAndSelectNode(results, results->GetFirst());
    QImage img = CatTreeComposite({form->Widget(), dd->Widget()}, aPPI);
    // Closed after painting, since the drop-down's widget must still be visible when the picture
    // is made.
    dd->CloseUp(mrCancel);
    return img;
}

QImage RenderSearchStrPanel(int aPPI)
{
    auto form = std::make_unique<TCatTreeFixtureForm>(false);
    ApplyFormDPI(form.get());
    form->Show();
    // Opens at the search button with an empty event, as the fixture has no use for the text once
    // it is drawn.
    TFormDropDown *dd = ShowSearchStrDropDown(form->View->ButtonSearch(), TNotifyEvent());
    if (!dd)
        return QImage();
    auto *panel = dynamic_cast<TSearchStrPanel *>(dd->Controls(0));
    if (!panel)
        return QImage();
    panel->Edit()->SetText(QStringLiteral("договор"));
    QImage img = CatTreeComposite({form->Widget(), dd->Widget()}, aPPI);
    dd->CloseUp(mrCancel);
    return img;
}

} // namespace kytgallery

/*
 * Assembles a conversation window with three partners in tabs, the last of them selected and its
 * composer open. The partners are created first and kept by a base class, because the window's
 * tabs refer to them by plain pointer. The constructor then creates the navigation, adds the pages
 * inside one update, and sets the tab marks and caption after it.
 */
#include "tools/gallery/GalleryTabsWindow.h"

#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/MainWindows/FormDarvoTabs.h"
#include "ZUD/UIServices/DarvoMsgTabs.h"
#include "tools/gallery/GalleryNavigation.h"

#include <memory>
#include <vector>

namespace kytgallery {

namespace {

// The partners outlive the window that shows them (a base listed before it).
struct TTabsWindowPartners
{
    // Owns the partners; the window is given only raw pointers taken from here.
    std::vector<std::unique_ptr<TUserElement>> Items;
    TTabsWindowPartners()
    {
        Integer id = 1002;
        for (const char16_t *name : {u"Анна Сергеевна Белова", u"Борис Петров", u"Вера Николаевна"}) {
            // Ids run from 1002 to 1004 in the order of the names, and the tabs follow the same
            // order.
            Items.push_back(std::make_unique<TUserElement>(nullptr, id++));
            Items.back()->Init(QString::fromUtf16(name), QString(), 0);
        }
    }
};

// Bases are built left to right and destroyed in reverse, so partners and holder are there before
// the window starts and remain until it is gone.
class TTabsWindowFixtureForm : private TTabsWindowPartners, private TMainWindowsGalleryHolder, public TFormDarvoTabs
{
public:
    TTabsWindowFixtureForm() : TFormDarvoTabs(nullptr, false)
    {
        Font().SetName(QStringLiteral("Open Sans"));
        // Scales by hand from 96 DPI: at 144 the height -12 becomes -18. The client size below is
        // treated the same way.
        Font().SetHeight(MulDiv(-12, CurrentPPI(), 96));
        SetBounds(0, 0, MulDiv(kClientWidth, CurrentPPI(), 96), MulDiv(kClientHeight, CurrentPPI(), 96));
        // Has to come first, since DarvoNavi() and its views are used from here on.
        CreateNavigation(true);
        auto *tabs = dynamic_cast<TDarvoMainStateTabs *>(DarvoNavi()->DarvoMainStateView());
        TDarvoSubState *sub = DarvoNavi()->DarvoSubStateView();
        // Holds back updates until the tabs, selection and both states are set, so the window does
        // not pass through half-set combinations.
        sub->BeginMonsterUpdate();
        for (const auto &e : Items)
            tabs->addPageByElement(e.get(), false);
        // The last partner is passed a second time, now with true, and is then made the selected
        // element.
        tabs->addPageByElement(Items.back().get(), true);
        DarvoNavi()->SetSelectedElement(Items.back().get());
        DarvoNavi()->DarvoMainStateView()->SetMainStateKind(bmskContacts);
        sub->SetSubStateKind(bsskMessages);
        sub->EndMonsterUpdate();
        ElementTabs()->ElementTab(0)->SetCountUnreadMessages(2);
        ElementTabs()->ElementTab(1)->SetHasMsgDraft(true);
        reloadFormCaption();
        // The conversation's composer open under it, as after a double click.
        if (TDarvoPageView *page = DarvoNavi()->getActiveMonsterView())
            page->showEditor();
    }
};

} // namespace

TCustomForm *BuildTabsWindow()
{
    return new TTabsWindowFixtureForm();
}

} // namespace kytgallery

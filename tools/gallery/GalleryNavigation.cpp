#include "tools/gallery/GalleryNavigation.h"

#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"

#include <memory>
#include <vector>

namespace kytgallery {

namespace {

class TNaviFixtureData : public TDarvoNaviData
{
public:
    std::vector<TBaseElement *> Contacts;
    bool Home = false;
    bool HomePageEnabled() const override { return Home; }
    std::vector<TBaseElement *> ElementsOf(TDarvoElementsListKind aKind) const override
    {
        return aKind == delkContacts ? Contacts : std::vector<TBaseElement *>();
    }
};

// The form owns the navigation and its data; the navigation goes first, as in the windows.
class TNaviFixtureForm : public TForm
{
public:
    explicit TNaviFixtureForm(TDarvoNavigation::TVariant aVariant)
    {
        SetBounds(0, 0, 760, 420);
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(-12);
        for (const char16_t *name : {u"Анна Сергеевна Белова", u"Борис Петров", u"Вера Николаевна", u"Отдел продаж"}) {
            FElements.push_back(std::make_unique<TBaseElement>(nullptr, static_cast<Integer>(FElements.size()) + 1));
            FElements.back()->Init(QString::fromUtf16(name), QString(), 0);
            FData.Contacts.push_back(FElements.back().get());
        }
        FNavi = std::make_unique<TDarvoNavigation>(this, aVariant, true, &FFactory, &FData);
        FNavi->DarvoMainStateView()->UpdateUnreadMessagesCount(2);
        if (auto *state = dynamic_cast<TDarvoMainState *>(FNavi->DarvoMainStateView()))
            state->OnElementsViewSelected(FElements[1].get());
        else
            FNavi->SetSelectedElement(FElements[1].get());
    }
    ~TNaviFixtureForm() override { FNavi.reset(); }

private:
    std::vector<std::unique_ptr<TBaseElement>> FElements;
    TNaviFixtureData FData;
    TDarvoPlaceholderFactory FFactory;
    std::unique_ptr<TDarvoNavigation> FNavi;
};

} // namespace

// The main window's data and links in the gallery: a few contacts, one with unread messages.
class TMainWindowsGalleryLinks : public TDarvoManagerLinks
{
public:
    TMainWindowsGalleryLinks()
    {
        for (const char16_t *name : {u"Анна Сергеевна Белова", u"Борис Петров", u"Вера Николаевна", u"Отдел продаж"}) {
            FElements.push_back(std::make_unique<TBaseElement>(nullptr, static_cast<Integer>(FElements.size()) + 1));
            FElements.back()->Init(QString::fromUtf16(name), QString(), 0);
            FData.Contacts.push_back(FElements.back().get());
        }
    }
    const TDarvoNaviData *NaviData() override { return &FData; }
    TBaseElement *Element(size_t aIndex) const { return FElements[aIndex].get(); }
    // The organisation offers a home page: its button shows in the bottom bar.
    void SetHomePage(bool aValue) { FData.Home = aValue; }

private:
    std::vector<std::unique_ptr<TBaseElement>> FElements;
    TNaviFixtureData FData;
};

TMainWindowsGalleryHolder::TMainWindowsGalleryHolder()
    : FSet(std::make_unique<TMainWindowsServices>()), FLinks(std::make_unique<TMainWindowsGalleryLinks>())
{
    FLinks->SetHomePage(true);
    FManager = FSet->EnsureManager(FLinks.get());
}

TMainWindowsGalleryHolder::~TMainWindowsGalleryHolder()
{
    FSet.reset();
}

namespace {

// The main window over the gallery's set: on the home tiles page, or on contacts with a
// person's page.
class TMainWindowFixtureForm : private TMainWindowsGalleryHolder, public TFormDarvoMain
{
public:
    explicit TMainWindowFixtureForm(bool aHome)
    {
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(MulDiv(-12, CurrentPPI(), 96));
        SetBounds(0, 0, MulDiv(kClientWidth, CurrentPPI(), 96), MulDiv(kClientHeight, CurrentPPI(), 96));
        TDarvoNavigation *navi = DarvoNavi();
        navi->DarvoMainStateView()->UpdateUnreadMessagesCount(2);
        if (aHome) {
            navi->DarvoMainStateView()->SetMainStateKind(bmskHome);
        } else {
            navi->DarvoMainStateView()->SetMainStateKind(bmskContacts);
            if (auto *state = dynamic_cast<TDarvoMainState *>(navi->DarvoMainStateView()))
                state->OnElementsViewSelected(state->Panel()->Elements().at(1));
        }
    }
};

} // namespace

TCustomForm *BuildMainWindowHome()
{
    return new TMainWindowFixtureForm(true);
}

TCustomForm *BuildMainWindowContacts()
{
    return new TMainWindowFixtureForm(false);
}

TCustomForm *BuildNavigationMain()
{
    return new TNaviFixtureForm(TDarvoNavigation::dnvMainWindow);
}

TCustomForm *BuildNavigationTabs()
{
    return new TNaviFixtureForm(TDarvoNavigation::dnvTabs);
}

} // namespace kytgallery

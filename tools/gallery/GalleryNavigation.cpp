#include "tools/gallery/GalleryNavigation.h"

#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/MainWindows/DarvoNavigation.h"

#include <memory>
#include <vector>

namespace kytgallery {

namespace {

class TNaviFixtureData : public TDarvoNaviData
{
public:
    std::vector<TBaseElement *> Contacts;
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

TCustomForm *BuildNavigationMain()
{
    return new TNaviFixtureForm(TDarvoNavigation::dnvMainWindow);
}

TCustomForm *BuildNavigationTabs()
{
    return new TNaviFixtureForm(TDarvoNavigation::dnvTabs);
}

} // namespace kytgallery

#include "tools/gallery/GalleryNavigation.h"
#include "tools/darvostubs/DarvoStubNaviData.h"

#include "SDK/Controls/PanelLayout.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RFTypes.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Menus.h"
#include "tools/darvostubs/DarvoStubViews.h"

#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

namespace kytgallery {

namespace {

class TNaviFixtureData : public kytstub::TQuietNaviData
{
public:
    std::vector<TBaseElement *> Contacts;
    bool Home = false;
    bool HomePageEnabled() const override { return Home; }
    // The people of the list are users (their conversations open); the department is not.
    bool IsUser(TBaseElement *aElement) const override
    {
        return aElement && aElement->GetViewName() != QStringLiteral("Отдел продаж");
    }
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
        FNavi = std::make_unique<TDarvoNavigation>(this, aVariant, true, &FFactory, FData.Held());
        FNavi->DarvoMainStateView()->UpdateUnreadMessagesCount(2);
        if (auto *state = dynamic_cast<TDarvoMainState *>(FNavi->DarvoMainStateView()))
            state->OnElementsViewSelected(FElements[1].get());
        else
            FNavi->SetSelectedElement(FElements[1].get());
    }
    ~TNaviFixtureForm() override
    {
        FNavi.reset();
        SetRFTickSource(FSavedTicks);
    }
    // The header takes its height while the window first lays itself out and has the page
    // below it placed again on the next turn of the event loop; the picture is taken before
    // that turn, so the page is placed here at once, as the user sees it a moment later.
    void SetVisible(bool aVisible) override
    {
        TForm::SetVisible(aVisible);
        if (aVisible && FNavi && FNavi->ClientPanel())
            FNavi->ClientPanel()->Realign();
    }

private:
    // The blinking pictures show their steady phase, whenever the picture is taken.
    TRFTickSource FSavedTicks = SetRFTickSource([] { return uint64_t(700); });
    std::vector<std::unique_ptr<TBaseElement>> FElements;
    TNaviFixtureData FData;
    // The pages: white, the element each shows named in its middle.
    kytstub::TDarvoStubViewFactory<> FFactory;
    std::unique_ptr<TDarvoNavigation> FNavi;
};

} // namespace

// The main window's data and links in the gallery: a few contacts, one with unread messages.
class TMainWindowsGalleryLinks : public TDarvoViewLinks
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
    TDarvoViewFactory *ViewFactory() override { return &FViews; }
    const TDarvoNaviData *NaviData() override { return FData.Held(); }
    TBaseCatalogClient *CatalogClient() override { return nullptr; }
    TBaseElement *FakeElement(const QString &aName) override { return DarvoFakeElement(aName, nullptr); }
    void MainWindowCreated() override {}
    TBaseElement *Element(size_t aIndex) const { return FElements[aIndex].get(); }
    // The organisation offers a home page: its button shows in the bottom bar.
    void SetHomePage(bool aValue) { FData.Home = aValue; }

private:
    std::vector<std::unique_ptr<TBaseElement>> FElements;
    TNaviFixtureData FData;
    TMonsterViewFactory FViews;
};

namespace {

// The gallery's organisation: a build bound to it shows its picture on the home page.
constexpr const char *kGalleryOrgPicture = "https://gallery.example/org/avatar_full.png";

class TGalleryHomePage : public TDarvoHomePageInfo
{
public:
    TGalleryHomePage() { Org.Init(QStringLiteral("Ромашка"), QString(), 0); }
    TBaseElement *MainCommunityElement() override { return &Org; }

protected:
    QString ElementContent(TBaseElement *) const override
    {
        return QStringLiteral("<avatar_full>%1</avatar_full>").arg(QLatin1String(kGalleryOrgPicture));
    }

private:
    TBaseElement Org{nullptr, 77};
};

// The organisation's picture as the download cache would hand it over: drawn here.
void AddGalleryOrgPicture()
{
    InitDefRFStyles();
    TRFStyles *styles = GetDefRFStyles();
    if (!styles || !styles->BgPicList() || styles->BgPicList()->IndexOf(QLatin1String(kGalleryOrgPicture)) >= 0)
        return;
    QImage image(384, 184, QImage::Format_ARGB32);
    image.fill(QColor(0x65, 0x79, 0x9E));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xF2, 0xC2, 0x30));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(24, 32, 120, 120));
    p.setPen(Qt::white);
    QFont font(QStringLiteral("Open Sans"));
    font.setPixelSize(44);
    p.setFont(font);
    p.drawText(QRect(160, 0, 220, 184), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Ромашка"));
    p.end();
    styles->BgPicList()->Add(QLatin1String(kGalleryOrgPicture), std::make_unique<TRFImagePicture>(std::move(image)), rfppStatic);
}

} // namespace

TMainWindowsGalleryHolder::TMainWindowsGalleryHolder()
    : FSet(std::make_unique<TMainWindowsServices>()), FLinks(std::make_unique<TMainWindowsGalleryLinks>())
{
    FSet->HomePage = std::make_unique<TGalleryHomePage>();
    FSet->HomePage->setContent(QStringLiteral(R"({"use_homepage":true,"homepage_title":"Ромашка","homepage_type":"url","homepage_url":"https://romashka.example/"})"));
    AddGalleryOrgPicture();
    FLinks->SetHomePage(true);
    FManager = FSet->EnsureManager(TDarvoManagerLinks(*FLinks));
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
        // The contacts window (not shown) lends its status menu: the top bar's dots button.
        FContacts.SetBounds(0, 0, 260, 480);
        Manager()->decorateContactsWindow(&FContacts, &FOwnMenu, &FStatusMenu);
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
    ~TMainWindowFixtureForm() override { Manager()->forgetContactsWindow(); }

private:
    TForm FContacts;
    TPopupMenu FOwnMenu, FStatusMenu;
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

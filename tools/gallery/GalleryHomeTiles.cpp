/*
 * Puts real main-window controls on small forms and feeds them made-up data, so that they can be
 * pictured without a signed-in user. Each builder returns a new form whose constructor has already
 * done the whole setup: font, bounds, control, data, and then the reload or click that makes the
 * control show it. Two small subclasses answer the controls' protected queries with fixed values.
 * The forms keep the data objects as members, because the controls are handed pointers to them.
 */
#include "tools/gallery/GalleryHomeTiles.h"

#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/MainWindows/Data/DarvoHomePageInfo.h"
#include "ZUD/MainWindows/RFDefPage.h"
#include "ZUD/MainWindows/RFLiveMsgView.h"
#include "ZUD/MainWindows/RFOneButtonHeader.h"
#include "SDK/RichView/RFPicture.h"
#include "platform/ui/Forms.h"

#include <memory>

namespace kytgallery {

namespace {

class TGalleryTilesHomePage : public TDarvoHomePageInfo
{
protected:
    // Answers without looking at who is signed in, so the page does not depend on a session.
    bool CurrentUserIsDemo() const override { return false; }
};

class THomeTilesFixtureForm : public TForm
{
public:
    explicit THomeTilesFixtureForm(bool aConfigured)
    {
        Font().SetName(QStringLiteral("Open Sans"));
        // Measures are written for 96 dots per inch and scaled to the form's density: at 144, -12
        // becomes -18 and the 520 by 420 bounds become 780 by 630.
        Font().SetHeight(MulDiv(-12, CurrentPPI(), 96));
        SetBounds(0, 0, MulDiv(520, CurrentPPI(), 96), MulDiv(420, CurrentPPI(), 96));
        SetColor(clWhite);
        if (aConfigured)
            FHome.setContent(QStringLiteral(R"({"use_homepage":true,"homepage_type":"links","homepage_links":[
                {"name":"Новости компании","href":"https://romashka.example/feed"},
                {"name":"Заявки","href":"https://romashka.example/app"},
                {"name":"О компании","href":"https://romashka.example/info"},
                {"name":"Сайт","href":"https://romashka.example/"}]})"));
        auto *page = new TRFDefPage(this);
        page->UseManagerHomePage = false;
        // The page gets a pointer to the form's member, not to a temporary. FHome is filled above,
        // before the reload reads it; null selects the default tiles.
        page->HomePage = aConfigured ? &FHome : nullptr;
        page->SetVisible(true);
        page->reloadAll(false);
    }

private:
    TGalleryTilesHomePage FHome;
};

// A person's note as the catalogue would hold it.
class TGalleryLiveMsgView : public TRFLiveMsgView
{
public:
    using TRFLiveMsgView::TRFLiveMsgView;

protected:
    QString NoteOf(TUserElement *) const override
    {
        // The text mixes a CR LF break with a bare LF one and has a long middle line, so both
        // kinds of break and the wrapping can be seen.
        return QStringLiteral("В отпуске до 20 января, на звонки отвечаю по вечерам.\r\n"
                              "По срочным вопросам пишите Анне Сергеевне из отдела продаж: она в курсе всех текущих дел "
                              "и ответит в течение часа.\nСпасибо!");
    }
    // A constant instead of the clock, so the note's date is the same on each run.
    Cardinal NoteDateOf(TUserElement *) const override { return 1767000000; }
};

class TLiveMsgBarFixtureForm : public TForm
{
public:
    explicit TLiveMsgBarFixtureForm(bool aExpanded)
    {
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(MulDiv(-12, CurrentPPI(), 96));
        SetBounds(0, 0, MulDiv(520, CurrentPPI(), 96), MulDiv(140, CurrentPPI(), 96));
        SetColor(clWhite);
        FUser.Init(QStringLiteral("Борис Петров"), QString(), 0);
        auto *bar = new TGalleryLiveMsgView(this);
        bar->SetAllowVisible(1);
        // FUser is initialised before its address is passed, and it is a member so that it
        // outlives this constructor.
        bar->reloadBy(&FUser);
        // Expands through the same click handler a user's click would reach. If the bar offers no
        // arrow, it is left as reloadBy made it.
        if (aExpanded)
            if (TRFIPicture *arrow = bar->ExpandButton())
                bar->DoLinkClick(arrow);
    }

private:
    TUserElement FUser{nullptr, 1002};
};

// The strip under the header of a person not in the contacts, above his page.
class TOneButtonHeaderFixtureForm : public TForm
{
public:
    TOneButtonHeaderFixtureForm()
    {
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(MulDiv(-12, CurrentPPI(), 96));
        SetBounds(0, 0, MulDiv(520, CurrentPPI(), 96), MulDiv(80, CurrentPPI(), 96));
        SetColor(clWhite);
        auto *strip = new TRFOneButtonHeader(this);
        strip->SetParent(this);
        strip->SetAlign(alTop);
        strip->SetButtonStyle(obhAddToContacts);
    }
};

} // namespace

TCustomForm *BuildOneButtonHeader()
{
    return new TOneButtonHeaderFixtureForm();
}

TCustomForm *BuildHomeTilesDefault()
{
    return new THomeTilesFixtureForm(false);
}

TCustomForm *BuildHomeTilesHomePage()
{
    return new THomeTilesFixtureForm(true);
}

TCustomForm *BuildLiveMsgBarCollapsed()
{
    return new TLiveMsgBarFixtureForm(false);
}

TCustomForm *BuildLiveMsgBarExpanded()
{
    return new TLiveMsgBarFixtureForm(true);
}

} // namespace kytgallery

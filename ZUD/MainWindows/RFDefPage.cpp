#include "ZUD/MainWindows/RFDefPage.h"

#include <algorithm>

#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFDiv.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFPicture.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/ui/UnitCacheControl.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/WebAuthUrls.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/MainWindows/Data/DarvoHomePageInfo.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "ZUD/UIServices/InnerLinks.h"

namespace {
constexpr Integer kDefPageImageSize = 16;
constexpr Integer kDefPageBackImageSize = 26;
}

TRFDefPage::TRFDefPage(TWinControl *aParent) : TRFControl(aParent)
{
    AcquireResourceImages(kDefPageImageSize);
    AcquireResourceImages(kDefPageBackImageSize);
    SetVisible(false);
    SetParent(aParent);
    SetAlign(alClient);
    SetColor(clWhite);
    InitDefRFStyles();
    SetStyles(GetDefRFStyles());
    Options &= ~rfoScrollBottom;
    // The tiles' text: bold, in the network's brown, a size above the root text.
    FDefTileStyle = GetDefRFStyles()->AddTextStyle2(RGBColor(0x6A, 0x77, 0x95), fsBold, DefRFStyleIds().DefTextBlack, 1, true);
    // Made once per page: the style table's equality check does not look at corners and
    // layouts, so an equal-looking style could come back in their place.
    FTileStyle = ConfiguredTileParaStyle();
    FHomeColumnStyle = TileColumnParaStyle(true);
    FDefColumnStyle = TileColumnParaStyle(false);
    Items()->Include(dipGravityCenter);
    Items()->setLayoutWH(rflFillParent, rflFillParent);
    FContentDiv = new TRFIDiv(Items());
    Items()->AddItem(FContentDiv, true);
    FContentDiv->setLayoutWH(rflWrapContent, rflWrapContent);
    FContentDiv->Exclude(dipLineStarted);
    FContentDiv->Exclude(dipLineBreak);
    FContentDiv->Include(dipSameAsPrew);
    // Back to the page before, top left over the tiles; hidden until the navigation can go back.
    FBackBtn = new TWTSpeedButton(this);
    FBackBtn->SetParent(this);
    FBackBtn->SetFlat(true);
    FBackBtn->SetImages(GetResourceImageList16(kDefPageBackImageSize));
    FBackBtn->SetImageIndex(GetResourceImageIndex(QStringLiteral("SVG_ARROW_BACK"), 0, kDefPageBackImageSize));
    FBackBtn->Hint = QStringLiteral("Назад");
    FBackBtn->ShowHint = true;
    FBackBtn->SetBounds(4, 7, kDefPageBackImageSize + 16, kDefPageBackImageSize + 12);
    FBackBtn->OnClick = [this](TComponent *) {
        if (FNavigation)
            FNavigation->goBack(false);
    };
    FBackBtn->SetVisible(false);
}

Integer TRFDefPage::doFormatting(bool aForResize)
{
    Integer result = TRFControl::doFormatting(aForResize);
    // The column's height does not depend on the room above it: one more pass at most.
    if (FContentDiv && FContentDiv->Parent()) {
        const TRect margin = Items()->ContentMargin();
        // Margins are kept at 96 dpi and scaled when the page is laid out.
        const Integer px = std::max<Integer>(0, (ClientHeight() - FContentDiv->GetHeight()) / 2);
        const Integer top = Scaler() ? Scaler()->pxTo96(px) : px;
        if (top != margin.Top) {
            Items()->SetContentMargin(TRect(margin.Left, top, margin.Right, margin.Bottom));
            result = TRFControl::doFormatting(aForResize);
        }
    }
    return result;
}

TRFDefPage::~TRFDefPage()
{
    ReleaseResourceImages(kDefPageBackImageSize);
    ReleaseResourceImages(kDefPageImageSize);
}

TDarvoHomePageInfo *TRFDefPage::EffectiveHomePage() const
{
    if (HomePage || !UseManagerHomePage)
        return HomePage;
    TDarvoManager *manager = DarvoManager();
    return manager ? manager->HomePage() : nullptr;
}

void TRFDefPage::AddTile(const TDefPageTile &aTile)
{
    const TRFDefStyleIds &def = DefRFStyleIds();
    TRFIButton *b = TRFIButton::addButton(FContentDiv, aTile.Caption, aTile.Configured ? def.DefTextWhiteBold : FDefTileStyle,
                                          rfbdsStaticLinkButton);
    if (!b)
        return;
    if (aTile.Configured)
        b->SetParaID(FTileStyle);
    b->setBreakLineInfo(true, true);
    b->SetSpace(aTile.Configured ? 6 : 10);
    b->setImage(GetResourceImageIndex(aTile.Image, 0, kDefPageImageSize), GetResourceImageList16(kDefPageImageSize),
                aTile.Configured ? 4 : 12, rfilImageLeft);
    Integer link = aTile.LinkID;
    if (aTile.Configured) {
        // Entry 0 of the link list stays empty: link ids from 1 up are the configured pages.
        if (Urls().isEmpty())
            AddUrl(QString());
        link = static_cast<Integer>(Urls().indexOf(aTile.Url));
        if (link <= 0)
            link = AddUrl(aTile.Url);
    }
    b->SetUrlID(link);
}

Integer TRFDefPage::ConfiguredTileParaStyle()
{
    // A configured page's tile: a round rectangle in the network's blue behind white text.
    TRFStyles *styles = GetDefRFStyles();
    if (!styles)
        return 0;
    TRFParaStyle p;
    InitParaStyle(p);
    p.BorderStyle = rfbsRoundRect;
    p.roundCornersDiameter = 50;
    p.BackColor = RGBColor(0x65, 0x79, 0x9F);
    p.TextMargin = TRect(6, 0, 6, 1);
    p.MinHeight = 28;
    p.VAlign = rfvaCenter;
    return styles->AddParaStyle(p, false);
}

Integer TRFDefPage::TileColumnParaStyle(bool aHomePage)
{
    // The configured tiles stand centred, 11 px apart; the default ones to the left, close.
    TRFStyles *styles = GetDefRFStyles();
    if (!styles)
        return 0;
    TRFParaStyle p;
    InitParaStyle(p);
    p.LayoutWidth = rflWrapContent;
    p.LayoutHeight = rflWrapContent;
    p.VChildsDivider = aHomePage ? 11 : 0;
    p.Align = aHomePage ? rfaCenter : rfaLeft;
    return styles->AddParaStyle(p, false);
}

void TRFDefPage::AddPicture(const QString &aUrl)
{
    // The organisation's picture, 192 by 92 at 96 dpi, from the download cache (which tells
    // the view when it has it).
    TRFStyles *styles = GetDefRFStyles();
    TRFPictureList *list = styles ? styles->BgPicList() : nullptr;
    if (!list)
        return;
    const Integer index = list->AddPictureByName(aUrl);
    try {
        LoadRFPictureFromCache(list, index, Handle());
    } catch (...) {
        LogException(QStringLiteral("TRFDefPage.AddPicture"), std::current_exception());
    }
    auto *picture = new TRFIPicture(FContentDiv, index, list);
    FContentDiv->AddItem(picture, true);
    picture->setBreakLineInfo(true, true);
}

void TRFDefPage::WndProc(TMessage &aMessage)
{
    if (aMessage.Msg == RF_IMAGES_DONE_MSG) {
        Invalidate();
        return;
    }
    TRFControl::WndProc(aMessage);
    // Becoming visible rebuilds the tiles (the settings may have changed meanwhile).
    if (aMessage.Msg == CM_VISIBLECHANGED && aMessage.WParam != 0) {
        reloadAll(false);
        return;
    }
    // The column is laid out for the page's size at once: the tiles stand centred from the
    // first paint after the main window sized the page.
    if (aMessage.Msg == WM_SIZE && FContentDiv && FContentDiv->Count() > 0)
        Format(false);
}

void TRFDefPage::reloadAll(bool aIfVisible)
{
    if (FBackBtn)
        FBackBtn->SetVisible(false);
    if ((aIfVisible && !Visible()) || !Parent() || !FContentDiv)
        return;
    BeginUpdate();
    try {
        FContentDiv->Clear();
        TDarvoHomePageInfo *home = EffectiveHomePage();
        const bool org = FNavigation && FNavigation->Data().UserGroupIsOrganisation();
        const bool picture = home && home->Enabled() && !home->avatarFullForMainCommunityElement().isEmpty();
        FLayout = DefPageTiles(home, picture, org);
        FLastPageKind = FLayout.Kind;
        FContentDiv->SetParaID(FLastPageKind == cdpkHomePage ? FHomeColumnStyle : FDefColumnStyle);
        if (FLayout.Picture)
            AddPicture(home->avatarFullForMainCommunityElement());
        for (const TDefPageTile &tile : FLayout.Tiles)
            AddTile(tile);
    } catch (...) {
        LogException(QStringLiteral("TRFDefPage.reloadAll"), std::current_exception());
    }
    if (FBackBtn && FNavigation && FNavigation->canGoBack()) {
        const Integer s = kDefPageBackImageSize;
        FBackBtn->SetBounds(Scaler()->px(4), Scaler()->px(7), Scaler()->px(s + 16), Scaler()->px(s + 12));
        FBackBtn->SetVisible(true);
    }
    EndUpdate();
}

void TRFDefPage::DoLinkClick(TRFItem *aItem)
{
    const Integer link = aItem ? aItem->UrlID() : 0;
    if (link < -10000) {
        if (FNavigation && FNavigation->DarvoMainStateView())
            FNavigation->DarvoMainStateView()->SetMainStateKind(static_cast<TDarvoMainStateKind>(link + kDefPageMainStateLinkBase));
        return;
    }
    if (link == kDefPageLinkGuide || link == kDefPageLinkSearch) {
        AskShowGlobalFormWithAction(link == kDefPageLinkGuide ? 2 : 3);
        return;
    }
    if (link <= 0) {
        TRFControl::DoLinkClick(aItem);
        return;
    }
    const QString url = link < Urls().size() ? Urls().at(link) : QString();
    try {
        TDarvoHomePageInfo *home = EffectiveHomePage();
        if (!url.toLower().contains(WebMobileHost().toLower()) && home && home->isExternalUrl(url, false)) {
            Log(QStringLiteral("TMonsterNoticeView.goExternalLink=>") + HideUrlSecrets(url));
            TRFControl::DoLinkClick(aItem);
            return;
        }
        if (OpenDarvoInnerLink(url))
            return;
        QString shown = AddAuthTokenToUrl(url);
        if (!shown.contains(QLatin1String("?hide_left_side=")) && !shown.contains(QLatin1String("&hide_left_side=")))
            shown = UrlSetParam(shown, QStringLiteral("hide_left_side"), QStringLiteral("1"));
        ShowUrlInMainForm(shown, nullptr, bmskHome, true);
    } catch (const std::exception &e) {
        Log(QStringLiteral("TRFDefPage.DoLinkClick(") + HideUrlSecrets(url) + QStringLiteral(")..Error:") + QString::fromUtf8(e.what()));
    }
}

void TRFDefPage::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    if (!Visible())
        return;
    TDarvoHomePageInfo *home = EffectiveHomePage();
    if (aMsg.Msg == RM_INFO_PROVIDER_CHANGED && aMsg.LParam == reinterpret_cast<LPARAM>(home)) {
        reloadAll(true);
        return;
    }
    if (aMsg.Msg != RM_CATALOG_CHANGED || !home)
        return;
    // The organisation of the configured page changed (its picture among it).
    try {
        TBaseElement *main = home->MainCommunityElement();
        const auto *changed = reinterpret_cast<const TElementPtrList *>(aMsg.LParam);
        if (main && changed && (aMsg.WParam == 0 || static_cast<Integer>(aMsg.WParam) == main->CatID()) &&
            changed->contains(main)) {
            home->reloadAfterMainCommunityElementChanged();
            reloadAll(true);
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("TRFDefPage.ERROR while RM_CATALOG_CHANGED: ") + QString::fromUtf8(e.what()));
    }
}

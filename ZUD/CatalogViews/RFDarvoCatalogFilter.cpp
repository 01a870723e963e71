/*
 * Builds the header bands at the end of the view's item list and turns the edit's events into the
 * header's own. On the search page the tab strip is built before the box; other kinds leave FITabs
 * and the FTabs entries null, and the tab methods rely on that. Clicks on buttons are not handled
 * here: the view passes the clicked item to TabOf and calls selectTab, which only records the page
 * and sets the buttons. The edit's handlers capture this object, so it has to stay alive while
 * they can fire.
 */
#include "ZUD/CatalogViews/RFDarvoCatalogFilter.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFDiv.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/RichView/RFStyles.h"
#include "ZUD/CatalogViews/MonsterFilterCatalog.h"

#include <optional>

namespace {

// The page holds the images of this size while it lives.
constexpr Integer kCatalogFilterImageSize = 16;

// A full-width band of the header, its content centred up and down, at the end of aView.
TRFIDiv *AddCatalogFilterBand(TRFControl &aView, TColor aColor, Integer aMinHeight, std::optional<TRect> aTextMargin = {})
{
    auto *band = new TRFIDiv(aView.Items());
    aView.Items()->AddItem(band, true);
    TRFParaStyle style;
    InitParaStyle(style);
    style.BackColor = aColor;
    style.MinHeight = aMinHeight;
    style.LayoutWidth = rflFillParent;
    style.VAlign = rfvaCenter;
    // Without a margin from the caller, the one set by InitParaStyle stays.
    if (aTextMargin)
        style.TextMargin = *aTextMargin;
    band->SetParaID(aView.addLocalParaStyleNo(style));
    band->setBreakLineInfo(true, true);
    return band;
}

} // namespace

void TRFDarvoCatalogFilter::init(TCatalogPageKind aCatalofPageKind)
{
    // Each band is appended at the end, so the tabs must be added first to stand above the search
    // box.
    if (aCatalofPageKind == cpkSearhInCatalog)
        AddTabs();
    AddSearchBox();
}

void TRFDarvoCatalogFilter::AddTabs()
{
    const TRFDefStyleIds &def = DefRFStyleIds();
    FITabs = AddCatalogFilterBand(FView, RGBColor(0x65, 0x79, 0x9E), 32, TRect(6, 2, 6, 2));
    // The loop index is at once the icon's place, the TCatalogPageWhat value, the tag and the
    // FTabs slot, so the icons must keep the order of that enumeration.
    static const char *const kIcons[] = {"SVG_SEARCH_CONTACTS", "SVG_SEARCH_MESSAGES", "SVG_SEARCH_FORUMS"}; // static: constant
    for (Integer i = 0; i < 3; ++i) {
        const auto what = static_cast<TCatalogPageWhat>(i);
        // Icons in a row; the tab's caption is its hint.
        TRFIButton *b = TRFIButton::addButton(FITabs, QString(), def.DefTextWhite, rfbdsColorToolButton);
        b->SetHint(CatalogPageTabCaption(what));
        b->SetIntTag(i);
        b->SetSpace(8);
        b->setImage(GetResourceImageIndex(QString::fromLatin1(kIcons[i]), 0, kCatalogFilterImageSize),
                    GetResourceImageList16(kCatalogFilterImageSize), 4, rfilImageLeft);
        b->SetUrlID(0);
        FTabs[i] = b;
    }
    // Pressed directly, without selectTab; FWhatSearchPage still has its initial cpwUsers.
    FTabs[0]->SetDown(true);
}

void TRFDarvoCatalogFilter::AddSearchBox()
{
    const TRFDefStyleIds &def = DefRFStyleIds();
    TRFIDiv *header = AddCatalogFilterBand(FView, RGBColor(0, 0x66, 0x85), 22);
    FISearch = new TRFIDiv(header);
    header->AddItem(FISearch, true);
    TRFParaStyle white;
    InitParaStyle(white);
    white.Margin = TRect(6, 6, 6, 6);
    white.TextMargin = TRect(4, 2, 3, 2);
    white.BackColor = clWhite;
    white.BorderStyle = rfbsRoundRect;
    white.roundCornersDiameter = 7;
    white.LayoutWidth = rflFillParent;
    white.VAlign = rfvaCenter;
    FISearch->SetParaID(FView.addLocalParaStyleNo(white));
    FISearch->setLayoutWH(rflFillParent, rflWrapContent);
    // The cast holds because TRFIEditText::Create is passed as the factory, so addButton makes an
    // edit here.
    FEdit = static_cast<TRFIEditText *>(TRFIButton::addButton(FISearch, QString(), def.DefTextBlack, rfbdsNone, TRFIEditText::Create));
    TRFParaStyle fill;
    InitParaStyle(fill);
    fill.LayoutWidth = rflFillParent;
    FEdit->SetParaID(FView.addLocalParaStyleNo(fill));
    FEdit->Include(dipFillParent);
    FEdit->OnEnterPress = TRFIEditKeyEvent([this](TRFItem *, Word) {
        if (OnEnterPress)
            OnEnterPress();
    });
    FEdit->OnTextChanged = TRFItemEvent([this](TRFItem *) {
        // Text of blanks alone counts as empty: "  " raises OnTextEmptied, " a" does not.
        if (FEdit->getEditText().trimmed().isEmpty() && OnTextEmptied)
            OnTextEmptied();
    });
    FSearchButton = TRFIButton::addButton(FISearch, QString(), def.DefTextBlack, rfbdsStaticLinkButton);
    FSearchButton->setImage(GetResourceImageIndex(QStringLiteral("SVG_SEARCH_BUTTON"), 0, kCatalogFilterImageSize),
                            GetResourceImageList16(kCatalogFilterImageSize), 0, rfilImageLeft);
    FSearchButton->SetUrlID(0);
}

void TRFDarvoCatalogFilter::selectTab(TCatalogPageWhat aWhat)
{
    if (!FITabs)
        return;
    FWhatSearchPage = aWhat;
    for (Integer i = 0; i < 3; ++i)
        FTabs[i]->SetDown(i == aWhat);
}

Integer TRFDarvoCatalogFilter::TabOf(const TRFItem *aItem) const
{
    // Unbuilt tabs are null, so without the test of aItem a null item would match slot 0 and pass
    // for the first tab.
    for (Integer i = 0; i < 3; ++i)
        if (aItem && aItem == FTabs[i])
            return i;
    return -1;
}

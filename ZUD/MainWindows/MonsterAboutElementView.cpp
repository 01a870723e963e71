/*
 * Builds the page about one catalogue element as rows of a rich-text view: a bar with the person's
 * live note, a settings button, the large picture with its switch buttons, then one line for each
 * parsed piece of information. A load empties the view and rebuilds it from the element's content,
 * and the layout is made once the items are in place. The view keeps bare pointers to some of its
 * items, so these are reset whenever items are removed. Clicks come back through the link ids
 * given to the items, and messages from the bus either refresh one part or post a delayed reload.
 * The lines lay out and paint themselves, sharing one set of margins between text and icon.
 */
#include "ZUD/MainWindows/MonsterAboutElementView.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/OneQueue.h"
#include "SDK/RichView/RFBBCode.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/ui/UnitCacheControl.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "platform/ui/Graphics.h"

#include <QRegularExpression>
#include "SDK/ui/UnitCacheControl.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "ZUD/UIServices/KytLinks.h"

#include <algorithm>

namespace {

// Both sizes are for 96 PPI and go through ItemPx before use: at 144 PPI the icon becomes 36
// pixels and the square 66.
constexpr Integer kAboutLineIcon = 24;
constexpr Integer kAboutLineSquare = 44;
// TColor holds blue in the high byte and red in the low one, so 0x47A2FF is red FF, green A2, blue
// 47: an orange.
constexpr TColor kAboutValueColor = TColor(0x95776A);
constexpr TColor kAboutGroupText = TColor(0x767676);
constexpr TColor kAboutGroupLine = TColor(0xE5DAD6);
constexpr TColor kAboutSettingsBack = TColor(0x47A2FF);
constexpr TColor kAboutButtonBack = TColor(0x9E7965);
constexpr TColor kAboutLiveBack = TColor(0xE1FFFF);

// The text styles of the card: the label one size above the root style, the value its bold
// blue-grey twin; made once in the shared table (an equal style is found, not added again).
struct TAboutTextStyles
{
    Integer Label = 0, Value = 0, White = 0, Group = 0;
};
TAboutTextStyles AboutTextStyles(TRFStyles *aStyles)
{
    TAboutTextStyles s;
    // Without a style table every id stays 0, and the callers go on with that instead of failing.
    if (!aStyles)
        return s;
    const TRFDefStyleIds &def = DefRFStyleIds();
    s.Label = aStyles->AddTextStyle2(clBlack, 0, def.DefTextBlack, 1, true);
    s.Value = aStyles->AddTextStyle2(kAboutValueColor, fsBold, def.DefTextBlack, 1, true);
    s.White = aStyles->AddTextStyle2(clWhite, fsBold, def.DefTextBlack, 0, true);
    s.Group = aStyles->AddTextStyle2(kAboutGroupText, 0, def.DefTextBlack, 0, true);
    return s;
}

// aWidthAlign is how a single item with the style takes its line: rfaClient fills it.
Integer AboutParaStyle(TRFStyles *aStyles, const TRect &aMargin, const TRect &aTextMargin, TColor aBack,
                       Integer aRound, TRFAlign aAlign, bool aWhiteBorder, TRFAlign aWidthAlign = rfaNone)
{
    if (!aStyles)
        return 0;
    TRFParaStyle p;
    InitParaStyle(p);
    p.Margin = aMargin;
    p.TextMargin = aTextMargin;
    p.BackColor = aBack;
    p.Align = aAlign;
    p.WAlign = aWidthAlign;
    p.LayoutWidth = rflFillParent;
    p.LayoutHeight = rflWrapContent;
    // The diameter is stored in one byte, so a value above 255 would wrap; 0 leaves the border as
    // InitParaStyle set it.
    if (aRound > 0) {
        p.BorderStyle = rfbsRoundRect;
        p.roundCornersDiameter = static_cast<uint8_t>(aRound);
    }
    if (aWhiteBorder) {
        p.BorderWidth = TRect(1, 1, 1, 1);
        p.BorderColor = clWhite;
    }
    return aStyles->AddParaStyle(p, true);
}

// A 16-pixel icon that copies a text when clicked.
void AddCopyIcon(TRFItems *aParent, const QString &aHint, const QString &aText, uint8_t aIndent)
{
    TRFICaptionImage *icon = TRFICaptionImage::newInstance(aParent, GetResourceImageList16(16),
                                                           GetResourceImageIndex(QStringLiteral("SVG_ACTION_COPY"), 0, 16),
                                                           QString(), 0);
    icon->SetHint(aHint);
    icon->SetIndentLeft(aIndent);
    // The prefix turns the address into a copy order, so what follows it must be exactly the text
    // meant for the clipboard.
    icon->SetUrl(QString::fromUtf16(kClipboardCopyPrefix) + aText);
}

// The page's picture of the element: its large picture once the cache has it, else the
// picture the lists show of it (its own small one), else the default picture of its kind,
// in a 200-pixel square.
class TRFIAboutAvatar : public TRFIStatic
{
public:
    // The element and the picture list are only borrowed: both must live as long as the item,
    // which reads them at each paint.
    TRFIAboutAvatar(TRFItems *aParent, TBaseElement *aElement, TRFPictureList *aList, Integer aIndex, Integer aSize96)
        : TRFIStatic(aParent), FElement(aElement), FList(aList), FIndex(aIndex), FSize96(aSize96)
    {
    }
    QString ClassName() const override { return QStringLiteral("TRFIAboutAvatar"); }
    TSize getAdjustedSize() const override
    {
        const Integer side = ItemPx(this, FSize96);
        return TSize(side, side);
    }
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override
    {
        TRFIStatic::Draw(aCanvas, aRec);
        // The square in the middle of the item's room, never past it.
        TRect r = ItemRect(false);
        OffsetRect(r, -aRec.ScrollX, -aRec.ScrollY);
        const Integer side = std::min({r.Width(), r.Height(), ItemPx(this, FSize96)});
        r = BoundsToRect(r.Left + (r.Width() - side) / 2, r.Top + (r.Height() - side) / 2, side, side);
        // The large picture is looked up on each paint, not once: its slot may be reserved while
        // the picture is still loading, and until it is there the small one is drawn in the same
        // square.
        if (FList && FIndex >= 0 && FList->getPicture(FIndex))
            FList->DrawIn(aCanvas, r.Left, r.Top, side, side, FIndex, dsNormal);
        else
            TRFIElement::DrawAvatarIn(aCanvas, FListIndex, FElement, r.Left, r.Top, side, side, 0);
    }
    // The element's picture of the lists, asked for once the item is in its view.
    void AskListPicture() { TRFIElement::reInitElementIn(this, FListIndex, FElement); }

private:
    TBaseElement *FElement;
    TRFPictureList *FList;
    Integer FIndex;
    Integer FSize96;
    Integer FListIndex = -1;
};

} // namespace

// Keeps ASCII digits and the signs # ( ) + - [ ], turns each Д or д into #, and drops the rest,
// spaces included. The letter opens the usual "доб." before an extension: "+7 (495) 123 доб. 45"
// gives "+7(495)123#45". The copy icon and the dialling both use it, so they yield the same
// number.
QString PhoneDialText(const QString &aText)
{
    QString out;
    for (QChar c : aText) {
        // isDigit alone also accepts the digits of other scripts, which are no use for dialling.
        if (c.isDigit() && c.unicode() < 128)
            out += c;
        else if (c == QChar(u'Д') || c == QChar(u'д'))
            out += QLatin1Char('#');
        else if (QStringLiteral("#()+-[]").contains(c))
            out += c;
    }
    return out;
}

QString ValidMailtoAddress(const QString &aUrl)
{
    if (!aUrl.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return QString();
    const QString address = aUrl.mid(7);
    // One plain address: a local part and a host, nothing a mail program reads as headers,
    // a second recipient or a command.
    static const QRegularExpression kMail(QStringLiteral(R"(^[A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(\.[A-Za-z0-9\-]+)+$)")); // static: constant
    return kMail.match(address).hasMatch() ? address : QString();
}

// ---------------------------------------------------------------- TRFIOneLineInfo

TRFIOneLineInfo::TRFIOneLineInfo(TRFItems *aParent) : TRFIElement(aParent)
{
    Include(dipLineBreak);
}

// The line's icon name decides, so FResourceName has to be set before initCaptions is called; set
// later, a phone number would be built as plain text without its dial link and copy icon.
bool TRFIOneLineInfo::getIsPhoneNumb() const
{
    return FResourceName == QLatin1String("SVG_INFO_MOBILE") || FResourceName == QLatin1String("SVG_INFO_PHONE") ||
           FResourceName == QLatin1String("SVG_INFO_FAX");
}

void TRFIOneLineInfo::reInit()
{
    // The element's own picture comes with the picture cache; the default one is drawn until
    // then.
    if (element)
        Changed();
}

// Rebuilds the line's texts from nothing, so it may be called again. The value comes first, as a
// phone number, a mail address or plain text; the label goes under it. For obikID the value gets a
// copy icon and the second row shows the link with another one.
void TRFIOneLineInfo::initCaptions(const QString &aCaption, const QString &aSubCaption, TOneDarvoInfoKind aKind,
                                   const QString &aUrl)
{
    // A carriage return written as an entity would show up as literal characters, so it becomes a
    // space, in the address as well.
    const auto clean = [](QString s) { return s.replace(QStringLiteral("&#13;"), QStringLiteral(" ")); };
    const QString caption = clean(aCaption), sub = clean(aSubCaption), url = clean(aUrl);
    const TAboutTextStyles st = AboutTextStyles(Styles());
    Clear();
    TRFICaption *value = nullptr;
    if (!caption.isEmpty()) {
        if (url.isEmpty() && getIsPhoneNumb()) {
            value = TRFICaption::addCaption(this, caption + QStringLiteral("  "), st.Value);
            // A fixed id instead of an address: the click handler dials the item's own text, and
            // OpenPhone drops the two spaces added here to set the icon apart.
            value->SetUrlID(ABOUT_LINK_PHONE);
            AddCopyIcon(this, QStringLiteral("Копировать номер телефона"), PhoneDialText(caption), 0);
        } else if (url.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
            value = TRFICaption::addCaption(this, caption + QStringLiteral("  "), st.Value);
            value->SetUrl(url);
            // The icon copies what follows the seven characters of "mailto:", not the caption,
            // since the two may differ.
            AddCopyIcon(this, QStringLiteral(" Копировать E-Mail "), url.mid(7), 0);
        } else {
            value = TRFICaption::addCaption(this, caption, st.Value);
            value->SetUrl(url);
            // Any other kind ends its row here so that the label falls below; obikID keeps the row
            // open for the copy icon that follows.
            if (aKind != obikID)
                value->setBreakLineInfo(false, true);
        }
    }
    if (!sub.isEmpty()) {
        if (aKind == obikID) {
            if (value)
                value->setBreakLineInfo(false, false);
            AddCopyIcon(this, QStringLiteral("Копировать ссылку на контакт"), caption, 6);
            TRFICaption *address = TRFICaption::addCaption(this, sub, st.Label);
            // The row shows the link itself; the sub-caption only decides whether this row appears
            // at all.
            address->SetText(url);
            address->setBreakLineInfo(true, false);
            AddCopyIcon(this, QStringLiteral("Копировать ссылку"), url, 6);
        } else {
            AddText(sub, st.Label, -1, true);
        }
    }
    Changed();
}

bool TRFIOneLineInfo::FillParaStyle(TRFParaStyle &aStyle) const
{
    TRFIElement::FillParaStyle(aStyle);
    aStyle.VAlign = rfvaCenter;
    aStyle.LayoutWidth = FLayoutWidth;
    aStyle.LayoutHeight = rflWrapContent;
    // The 68 pixels (44 + 24) hold a gap of 12, the square and another gap of 12. Draw steps back
    // by the same sum to find the square, so the two expressions must change together.
    aStyle.TextMargin.Left += ItemPx(this, kAboutLineSquare + 24);
    aStyle.TextMargin.Top += ItemPx(this, 2);
    aStyle.TextMargin.Bottom += ItemPx(this, 2);
    return true;
}

// A line with a single short text would be lower than its picture; the square plus the offsets is
// therefore the least height, and a longer text may still make the line higher.
Integer TRFIOneLineInfo::GetMinHeight() const
{
    const TRect offsets = GetClientOffsets();
    return std::max(TRFIElement::GetMinHeight(), offsets.Top + offsets.Bottom + ItemPx(this, kAboutLineSquare));
}

void TRFIOneLineInfo::Format(TRFFormatObj &aFObj)
{
    // The icon list of the line's density (a view at 144 PPI draws 36-pixel icons).
    if (!FResourceName.isEmpty()) {
        const Integer size = ItemPx(this, kAboutLineIcon);
        FImgList = GetResourceImageList16(size);
        FImageIndex = GetResourceImageIndex(FResourceName, 0, size);
    }
    TRFIElement::Format(aFObj);
}

void TRFIOneLineInfo::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    TRFIElement::Draw(aCanvas, aRec);
    if (getIsHidden() || getVisibility() != 1)
        return;
    TRect r = ItemRect(false);
    OffsetRect(r, -aRec.ScrollX, -aRec.ScrollY);
    const TRect offsets = GetClientOffsets();
    const Integer square = ItemPx(this, kAboutLineSquare);
    // The left offset already contains the 68 pixels added in FillParaStyle; taking them off and
    // adding 12 puts the square 12 pixels into the line.
    const Integer left = r.Left + offsets.Left - ItemPx(this, kAboutLineSquare + 24) + ItemPx(this, 12);
    const Integer top = r.Top + (r.Height() - square) / 2;
    // An element's picture wins over the icon. The line with the large picture sets neither, so
    // its square stays empty.
    if (element) {
        TRFIElement::DrawAvatar(this, aCanvas, -1, element, left, top, dasNoUserStatus);
    } else if (FImgList && FImageIndex >= 0) {
        // The icon is centred in the square: 24 in 44 leaves 10 pixels on each side.
        FImgList->Draw(aCanvas, left + (square - FImgList->Width()) / 2, top + (square - FImgList->Height()) / 2,
                       FImageIndex);
    }
}

// ---------------------------------------------------------------- TMonsterAboutElementView

TMonsterAboutElementView::TMonsterAboutElementView(TWinControl *aParent) : TMonsterBaseView(aParent)
{
    FEditorType = -1;
    FShowContentByPages = false;
    FEmptyCaption.clear();
    // A page, not a conversation: it starts at the top, and its links are buttons and
    // values drawn in their own styles.
    Options &= ~rfoScrollBottom;
    SetShortContentAtTop(true);
    drawLinkInfo.onlyTextStyle = -2;
    // The large pictures of the page (200 pixels at the view's density), loaded through the
    // picture cache.
    FBigPictures = std::make_unique<TRFPictureList>(FAvaBigSize96);
    // The floating buttons are the conversations'; a profile has none.
    for (TWTSpeedButton *b : {btnNewMessage(), btnScrollUp(), btnScrollDown()})
        if (b)
            b->SetVisible(false);
}

TMonsterAboutElementView::~TMonsterAboutElementView()
{
    // The postponed reload runs as a method of this view on the background queue, so its guard is
    // closed before the members that method reads are destroyed.
    FAboutTaskGuard.Close();
}

// There may be no navigation, and then no data either; each caller has to check for nullptr.
const TDarvoNaviData *TMonsterAboutElementView::NaviData() const
{
    return FNavigation ? &FNavigation->Data() : nullptr;
}

void TMonsterAboutElementView::SetSelectedElement(TBaseElement *aElement)
{
    // A new element opens at the top; a reload of the same one keeps the position.
    ++FScrollToTopCount;
    // The counter is raised before this call, so that a load started from inside it already finds
    // the request to scroll.
    TMonsterBaseView::SetSelectedElement(aElement);
}

// The item pointers are dropped before the base class removes the items they point to. The used
// elements go too, as the next load collects them again.
void TMonsterAboutElementView::Clear()
{
    FUsedElements.clear();
    FEditSettingsButton = nullptr;
    FLiveMsgItems = nullptr;
    FButtonsItems = nullptr;
    TMonsterBaseView::Clear();
}

// Covers the removal of single items, where Clear is not involved. Any further item pointer kept
// by the view needs its reset both here and in Clear.
void TMonsterAboutElementView::DoBeforeRemoveItem(TRFItem *aItem)
{
    if (aItem == FLiveMsgItems)
        FLiveMsgItems = nullptr;
    if (aItem == FButtonsItems)
        FButtonsItems = nullptr;
    if (aItem == FEditSettingsButton)
        FEditSettingsButton = nullptr;
    TMonsterBaseView::DoBeforeRemoveItem(aItem);
}

// The page has no portions to add, so each call is a full rebuild, whatever aOnlyNew says.
void TMonsterAboutElementView::ADOLoadMore(bool aOnlyNew)
{
    (void)aOnlyNew;
    ++FLoads;
    BeginUpdate();
    Clear();
    // An exception must not leave the method here, or EndUpdate would be skipped and the update
    // begun above would stay open. What was built before the failure is still laid out and shown.
    try {
        LoadFromContent();
    } catch (...) {
        LogException(QStringLiteral("TMonsterAboutElementView.LoadFromContent"), std::current_exception());
    }
    EndUpdate();
    Format(false);
    // Scrolling waits for Format, as positions depend on the layout. Several selections before one
    // load lead to a single scroll, and a load without a new selection leaves the position alone.
    if (FScrollToTopCount > 0)
        ScrollTo(0);
    FScrollToTopCount = 0;
}

// Fills an already emptied view from top to bottom; the order of the calls is the order on the
// page. Without an element the page stays empty.
void TMonsterAboutElementView::LoadFromContent()
{
    if (!FSelectedElement)
        return;
    const TDarvoNaviData *data = NaviData();
    // The element itself counts as used, so a catalogue change that names it reloads the page just
    // as a change to a person listed on it does.
    FUsedElements.push_back(FSelectedElement);
    // Without navigation data the content is empty, and the page is built from what the element
    // itself gives.
    const QString content = data ? data->ElementContent(FSelectedElement) : QString();
    reloadLiveMessage();

    TRFStyles *styles = Styles();
    const TAboutTextStyles st = AboutTextStyles(styles);
    FEditSettingsButton = TRFICaption::addCaption(Items(), QStringLiteral("Настройки"), st.White);
    FEditSettingsButton->setBreakLineInfo(true, true);
    FEditSettingsButton->SetUrlID(ABOUT_LINK_SETTINGS);
    // The button takes the page's whole width, its caption centred in it.
    FEditSettingsButton->SetParaID(AboutParaStyle(styles, TRect(0, 6, 0, 4), TRect(14, 2, 14, 3), kAboutSettingsBack,
                                                  40, rfaCenter, true, rfaClient));
    FEditSettingsButton->setVisible(false);
    // The button is added hidden and shown only when the edit page is available. No repaint is
    // asked for, because the load lays the page out at its end.
    invalidateEditSettingsButton(false);

    try {
        AddAvatarAndButtons(content);
    } catch (...) {
        // The page goes on without its picture or buttons.
    }

    const std::unique_ptr<TOneDarvoInfoList> lines = ParseElementInfo(FSelectedElement, content);
    if (!lines)
        return;
    QString lastGroup;
    for (const std::unique_ptr<TOneDarvoInfoItem> &info : *lines) {
        const TOneDarvoInfoItem &line = *info;
        if (line.Element())
            FUsedElements.push_back(line.Element());
        // A header appears when the group differs from the last named one. Groups A, A, B, A give
        // three headers, so the lines should come sorted by group; a line without a group in
        // between does not reset the comparison.
        if (!line.GroupCaption().isEmpty() && line.GroupCaption() != lastGroup) {
            // The group's header goes before its first line.
            auto *header = Items()->AddParagraph(AboutParaStyle(styles, TRect(0, 8, 0, 0), TRect(14, 4, 14, 4), clNone, 0,
                                                                rfaNone, false));
            header->AddText(line.GroupCaption(), st.Group, -1, true);
            header->AddLine(kAboutGroupLine, true);
            lastGroup = line.GroupCaption();
        }
        auto *item = new TRFIOneLineInfo(Items());
        Items()->AddItem(item, true);
        if (!line.GroupCaption().isEmpty()) {
            // A grouped line stands for an element and shows its picture and names. The element
            // can be missing; both texts are then empty and the line gets no items, hence the
            // check of getFirst below.
            TBaseElement *el = line.Element();
            item->element = el;
            // A person by family and first name, anything else by its name.
            QString caption = el && el->CatID() == kUsersCatalogID ? el->GetExViewNameByType(1) : QString();
            if (caption.isEmpty() && el)
                caption = el->GetViewName();
            const QString sub = el && !el->IsUnknownName2() ? el->GetExViewNameByType(2) : QString();
            item->initCaptions(caption, sub, line.infoKind(), line.Url());
            // Id 0 takes the address off the name, so that DoLinkClick reaches its case 0 and
            // opens the element of the line around it.
            if (TRFItem *first = item->getFirst())
                first->SetUrlID(0);
        } else {
            // Has to come before initCaptions, which tells a phone number by this name.
            item->FResourceName = line.ResourceName();
            item->initCaptions(line.Caption(), line.SubCaption(), line.infoKind(), line.Url());
        }
    }
}

void TMonsterAboutElementView::AddAvatarAndButtons(const QString &aContent)
{
    auto *line = new TRFIOneLineInfo(Items());
    Items()->AddItem(line, true);
    line->FLayoutWidth = rflFillParent;
    // The first avatar tag of the content, else the element's own address.
    QString url = GetAvatarUrlFromContentReverse(aContent);
    if (url.isEmpty())
        url = FSelectedElement->AvatarUrl();
    Integer index = -1;
    if (!url.isEmpty() && Styles()) {
        // The index is kept even if loading fails: the avatar item then finds no picture there and
        // falls back to the small one.
        index = FBigPictures->AddPictureByName(url);
        try {
            LoadRFPictureFromCache(FBigPictures.get(), index, Handle());
        } catch (...) {
            LogException(QStringLiteral("TMonsterAboutElementView.AddAvatarAndButtons"), std::current_exception());
        }
    }
    auto *avatar = new TRFIAboutAvatar(line, FSelectedElement, FBigPictures.get(), index, FAvaBigSize96);
    avatar->setBreakLineInfo(true, false);
    if (!url.isEmpty())
        avatar->SetUrl(url);
    line->AddItem(avatar, true);
    // Only after AddItem, since the request needs the item to be in its view.
    avatar->AskListPicture();
    AddSwitchButtons(line);
}

void TMonsterAboutElementView::AddSwitchButtons(TRFItems *aLine)
{
    TRFStyles *styles = Styles();
    const TAboutTextStyles st = AboutTextStyles(styles);
    TRFParaStyle row;
    InitParaStyle(row);
    row.TextMargin = TRect(14, 0, 14, 0);
    row.LayoutWidth = rflWrapContent;
    row.LayoutHeight = rflFillParent;
    row.VChildsDivider = 12;
    row.VAlign = rfvaCenter;
    FButtonsItems = aLine->AddParagraph(styles ? styles->AddParaStyle(row, true) : 0);
    FButtonsItems->setBreakLineInfo(false, true);
    // Client alignment: every pill takes the row's width, the widest caption's.
    const Integer pill =
        AboutParaStyle(styles, TRect(0, 0, 0, 0), TRect(18, 4, 18, 4), kAboutButtonBack, 8, rfaCenter, false, rfaClient);
    // The buttons carry fixed link ids, so a new button also needs its own case in DoLinkClick.
    const auto add = [&](const QString &aCaption, Integer aLink) {
        TRFICaption *b = TRFICaption::addCaption(FButtonsItems, aCaption, st.White);
        b->SetParaID(pill);
        b->SetUrlID(aLink);
        b->setBreakLineInfo(true, true);
    };
    add(QStringLiteral("Канал"), ABOUT_LINK_CHANNEL);
    // Only a person gets the button to the messages; other elements have just the channel.
    if (FSelectedElement && FSelectedElement->CatID() == kUsersCatalogID)
        add(QStringLiteral("Сообщения"), ABOUT_LINK_MESSAGES);
}

Integer TMonsterAboutElementView::doFormatting(bool aForResize)
{
    const Integer result = TMonsterBaseView::doFormatting(aForResize);
    // The switch buttons end 5 px right of the middle of the room from the line's left
    // edge to the view's right edge; in a narrow view they stay right of the picture.
    if (FButtonsItems && FButtonsItems->Parent())
        FButtonsItems->moveBy(SwitchButtonsLeft() - FButtonsItems->GetLeft(), 0);
    // The row was moved by its distance from the wanted place, not by a fixed step, so repeated
    // layouts do not push it further each time.
    return result;
}

Integer TMonsterAboutElementView::SwitchButtonsLeft() const
{
    if (!FButtonsItems || !FButtonsItems->Parent())
        return 0;
    TRFItems *line = FButtonsItems->Parent();
    const Integer left = line->GetLeft();
    // With the line at 0, a view 800 wide and a row of 110, this is 400 - 110 + 5 = 295, right of
    // a picture that ends at 268. In a view 600 wide it is 195, and the picture's edge at 268
    // wins.
    const Integer wanted = left + (ClientWidth() - left) / 2 - FButtonsItems->GetWidth() + 5;
    // The picture before the row, when there is one, is never covered.
    Integer floor = left;
    // Only items before the row count, and those with a negative visibility take no room.
    for (Integer i = 0; i < line->Count(); ++i) {
        TRFItem *item = line->GetItemByIndex(i);
        if (item == FButtonsItems)
            break;
        if (item->getVisibility() >= 0)
            floor = std::max(floor, item->GetLeft() + item->GetWidth());
    }
    return std::max(wanted, floor);
}

// Brings the note bar in line with the element: makes it, refills it or removes it. It runs during
// a load and also alone when the person's picture message arrives, so it must cope with a bar that
// is already there.
void TMonsterAboutElementView::reloadLiveMessage()
{
    auto *user = dynamic_cast<TUserElement *>(FSelectedElement);
    // The user's own note stands in the live-message bar above the page, with its edit link.
    const TDarvoNaviData *data = NaviData();
    // An id of 0 means nobody is signed in, so no person is taken for the user then.
    const bool own = user && data && data->SignedInUserID() != 0 && user->ElID() == data->SignedInUserID();
    const QString text = user && !own ? user->LiveStatusMsg().trimmed() : QString();
    if (text.isEmpty()) {
        if (FLiveMsgItems) {
            // The index is taken while the pointer is still set; the pointer is cleared before the
            // deletion, so it never refers to a deleted item.
            const Integer i = Items()->IndexOf(FLiveMsgItems);
            FLiveMsgItems = nullptr;
            Items()->DeleteItem(i);
        }
        Format(false);
        return;
    }
    TRFStyles *styles = Styles();
    if (!FLiveMsgItems) {
        FLiveMsgItems = new TRFItems(Items());
        // Inserted at 0, because on a refresh the rest of the page already exists and the bar
        // belongs above it.
        Items()->InsertItem(0, FLiveMsgItems);
        FLiveMsgItems->SetParaID(AboutParaStyle(styles, TRect(0, 0, 0, 0), TRect(6, 10, 6, 10), kAboutLiveBack, 0,
                                                rfaNone, false));
        FLiveMsgItems->setBreakLineInfo(true, true);
    } else {
        FLiveMsgItems->Clear();
    }
    FLiveMsgItems->AddPicture(GetResourceImageIndex(QStringLiteral("LIVE_MESSAGE_MAIN"), 0, 16), GetResourceImageList16(16),
                              -1, rfvaCenter, QString(), false);
    // Without a positive date the text stands alone; otherwise the UTC time is shown in local
    // time.
    const QString date = user->LiveStatusDate() > 0
                             ? DateTimeToFriendlyText(UTCUnixToLocalDateTime(user->LiveStatusDate()), false)
                             : QString();
    AddBBCodeTextToRFItems(FLiveMsgItems, QStringLiteral("  ") + date + QStringLiteral("  ") + text,
                           DefRFStyleIds().DefTextBlack, false, bbtoAll, false, -1, false);
    FLiveMsgItems->Changed();
    Format(false);
}

void TMonsterAboutElementView::invalidateEditSettingsButton(bool aNeedRepaint)
{
    if (!FEditSettingsButton)
        return;
    const TDarvoNaviData *data = NaviData();
    const bool visible = FSelectedElement && data && data->ElementEditPage(FSelectedElement, true) == 1;
    FEditSettingsButton->setVisible(visible);
    if (aNeedRepaint) {
        Format(false);
        Invalidate();
    }
}

void TMonsterAboutElementView::runSendNeedHardReloadAsync()
{
    // On the background queue: only the post crosses to the window.
    PostMessage(FReloadTarget, MVM_RELOAD_ALL, 0, 0);
}

void TMonsterAboutElementView::OnKYTMessage(TComponent *aSender, TMessage &aMsg)
{
    // A hidden page leaves the message to the base class and does none of its own refreshing.
    if (!Visible()) {
        TMonsterBaseView::OnKYTMessage(aSender, aMsg);
        return;
    }
    switch (aMsg.Msg) {
    // The message names its subject by catalogue and element id; only the person shown here
    // matters. It ends here either way and is not passed on to the base class.
    case RM_IMAGE_CHANGED:
        if (FSelectedElement && FSelectedElement->CatID() == kUsersCatalogID &&
            static_cast<Integer>(aMsg.WParam) == kUsersCatalogID &&
            static_cast<Integer>(aMsg.LParam) == FSelectedElement->ElID())
            reloadLiveMessage();
        return;
    case RM_CATALOG_CHANGED:
        try {
            const auto *changed = reinterpret_cast<const TElementPtrList *>(aMsg.LParam);
            const Integer cat = static_cast<Integer>(aMsg.WParam);
            bool hit = false;
            // Catalogue 0 matches elements of any catalogue. One element in common is enough, as
            // the whole page is rebuilt anyway.
            for (TBaseElement *e : FUsedElements)
                if (e && (cat == 0 || e->CatID() == cat) && changed && changed->contains(e)) {
                    hit = true;
                    break;
                }
            if (hit) {
                ++FDelayedReloads;
                // The handle is stored here, in the message handler, because the task that posts
                // to it runs on the background queue and should not ask the window for it.
                FReloadTarget = Handle();
                AddOneQueueTaskPostpone(static_cast<Cardinal>(ReloadDelayMs),
                                        FAboutTaskGuard.Task(this, &TMonsterAboutElementView::runSendNeedHardReloadAsync));
            }
        } catch (const std::exception &e) {
            Log(QStringLiteral("TMonsterAboutElementView.ERROR while RM_CATALOG_CHANGED: ") + QString::fromUtf8(e.what()));
        }
        return;
    case RM_ELEMENT_EXPROPERTY_CHANGED:
        // The pointer from the message is only compared, so it need not point to a live element.
        if (reinterpret_cast<TBaseElement *>(aMsg.WParam) == FSelectedElement)
            invalidateEditSettingsButton(true);
        return;
    default:
        TMonsterBaseView::OnKYTMessage(aSender, aMsg);
        return;
    }
}

bool TMonsterAboutElementView::OpenPhone(const QString &aText)
{
    // Only a number leaves the page: the dialling characters of the text, with at least one
    // digit; the telephony takes "callto:" addresses from the bus.
    QString number = aText.trimmed();
    if (number.startsWith(QLatin1String("callto:"), Qt::CaseInsensitive))
        number = number.mid(7);
    number = PhoneDialText(number);
    // Checking for an empty string would not do: "доб." alone becomes "#", which is not empty but
    // has nothing to dial. False means that nothing was sent.
    if (!std::any_of(number.begin(), number.end(), [](QChar c) { return c.isDigit(); }))
        return false;
    const QString url = QStringLiteral("callto:") + number;
    return AskRunUrl(url);
}

// Tries the targets in a fixed order: the line's picture, the page's own ids, the element of the
// surrounding line, the address behind the id, and last the base class. The page's ids are tested
// before the address table, so they must not coincide with ids that table gives out.
void TMonsterAboutElementView::DoLinkClick(TRFItem *aItem)
{
    if (!aItem) {
        TMonsterBaseView::DoLinkClick(aItem);
        return;
    }
    const Integer id = aItem->UrlID();
    auto *line = dynamic_cast<TRFIOneLineInfo *>(aItem);
    if (line && line->element && line->LastHitInfo() == 1) {
        AskRunActionWithElement(line->element, 1);
        return;
    }
    auto *parentLine = dynamic_cast<TRFIOneLineInfo *>(aItem->Parent());
    switch (id) {
    case ABOUT_LINK_SETTINGS:
        // The visibility is tested again at the click, so a hidden button does not open the
        // settings.
        if (FEditSettingsButton && FEditSettingsButton->getVisibility() == 1 && FSelectedElement)
            AskRunActionWithElement(FSelectedElement, 5);
        return;
    case ABOUT_LINK_CHANNEL:
        if (FNavigation)
            FNavigation->DarvoSubStateView()->OnTabClick(bsskLines);
        return;
    case ABOUT_LINK_MESSAGES:
        if (FNavigation)
            FNavigation->DarvoSubStateView()->OnTabClick(bsskMessages);
        return;
    case ABOUT_LINK_PHONE:
        OpenPhone(aItem->Text());
        return;
    case 0:
        if (parentLine && parentLine->element) {
            AskRunActionWithElement(parentLine->element, 1);
            return;
        }
        // A text with id 0 outside an element's line has no address to look up and ends in the
        // base class.
        break;
    default:
        break;
    }
    if (id > 0) {
        const QString url = Urls().value(id);
        if (url.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
            // An address is opened only as the one plain address the card shows.
            const QString address = ValidMailtoAddress(url);
            if (!address.isEmpty())
                OpenKytUrl(this, QStringLiteral("mailto:") + address);
            // A refused mail address ends here too: nothing is opened, and the click does not
            // reach the general opening below.
            return;
        }
        // An id missing from the table gives an empty address, and the click is left to the base
        // class.
        if (!url.isEmpty()) {
            OpenKytUrl(this, url);
            return;
        }
    }
    TMonsterBaseView::DoLinkClick(aItem);
}

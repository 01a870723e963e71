/*
 * Draws and drives the element chips of a rich view, singly, as one chip for several elements, or
 * as a row that hides what does not fit. An element's data enters a chip through SetElement or a
 * matching RunUpdateIfID; both lead to reloadFromElement, which stores image, hint and caption,
 * lets DoBeforeUpdate adjust them and then reports the change. Mouse handling has two steps:
 * getIsLinkAt records the part hit, and WndProc later acts on that record. The menus, the actions
 * filler and the double-click runner are shared through TRichViewServices. Menu contents are built
 * only when a menu or sub-menu opens.
 */
#include "SDK/RichView/RFElementItems.h"

#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RichViewServices.h"
#include "platform/Messages.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Menus.h"

#include <QPainter>

#include <algorithm>

namespace {

// The filler of the chips' action menus is the rich-view set's (filled by the program).
TRFElementActionsFiller &ElActionsFiller()
{
    return TRichViewServices::Required().ElementActionsFiller;
}

// Lengths in the looks are unscaled; an item without a scaler uses them as they are.
Integer ElPx(const TRFItem *aItem, Integer aValue)
{
    const TScaled *sc = aItem->Scaler();
    return sc ? sc->px(aValue) : aValue;
}

TRFStyles *ElStylesOf(TRFItems *aParent)
{
    return aParent ? aParent->Styles() : nullptr;
}

// The three dots of the drop area, from the image store (-1 when it cannot be had).
Integer ElDotsImageIndex()
{
    // A failed lookup becomes -1, which HasDropArea reads as "no drop area", so a missing picture
    // costs the chip its menu area but raises nothing while it is measured or drawn.
    try {
        return GetVGPImageIndex(QStringLiteral("SVG_DOTS_MENU_GRAY"));
    } catch (...) {
        return -1;
    }
}

} // namespace

const TRFElementPanelLooks &RFElementPanelLooks()
{
    static const TRFElementPanelLooks looks;
    return looks;
}

// The three paragraph styles are built from one record that is changed step by step, so each
// inherits what the one before set: the framed chip keeps the centring and wrapping of the plain
// one, and the list row keeps the frame of the framed one. Moving a block changes the styles after
// it. Without a style table all ids stay 0.
TRFElementPanelStyleIds ElementPanelStyles(TRFStyles *aStyles)
{
    TRFElementPanelStyleIds ids;
    if (!aStyles)
        return ids;
    const TRFElementPanelLooks &l = RFElementPanelLooks();
    ids.Text = aStyles->AddTextStyle2(clWhite, 0, 0, -1, true);
    TRFParaStyle ps;
    InitParaStyle(ps);
    ps.VAlign = rfvaCenter;
    ps.LayoutWidth = rflWrapContent;
    ps.LayoutHeight = rflWrapContent;
    ps.TextMargin = TRect(0, 2, 2, 2);
    ps.BackColor = clWhite;
    ids.Para = aStyles->AddParaStyle(ps, true);
    ps.TextMargin = TRect(3, 2, 2, 2);
    ps.BorderWidth = RectAllSides(1);
    ps.BorderColor = l.FrameColor;
    ids.FramedPara = aStyles->AddParaStyle(ps, true);
    ps.MinHeight = l.ListMinHeight;
    ps.Margin = TRect(0, 0, 2, 0);
    ps.BackColor = clWindow;
    ps.TextMargin = TRect(5, 0, 2, 3);
    ids.ListPara = aStyles->AddParaStyle(ps, true);
    return ids;
}

void SetElementPanelMenu(TPopupMenu *aMenu)
{
    // Setting a menu needs the services to exist, while clearing it with nullptr is a silent no-op
    // when there are none, so a window can clear its menu late in shutdown.
    if (TRichViewServices *set = aMenu ? &TRichViewServices::Required() : TRichViewServices::Current())
        set->ElementPanelMenu = aMenu;
}

TPopupMenu *ElementPanelMenu()
{
    TRichViewServices *set = TRichViewServices::Current();
    if (!set)
        return nullptr;
    // A menu set by a window wins; clearing it brings the shared one back, as that one stays owned
    // by the services.
    return set->ElementPanelMenu ? set->ElementPanelMenu : set->ElementMenu.get();
}

// ------------------------------------------------------------------ menus

TDefPopupMenuForElement::TDefPopupMenuForElement(TComponent *aOwner) : TExPopupMenu(aOwner)
{
    // The menu still works without its pictures, so a failure here is logged and construction goes
    // on.
    try {
        SetImages(GetResourceImageList16(16));
    } catch (...) {
        LogException(QStringLiteral("TDefPopupMenuForElement.Create"), std::current_exception());
    }
    OnPopup = [this](TComponent *) { FillForClickedChip(); };
}

// Runs at every popup. The old items and FFilledFor are dropped first, so a popup over something
// that is not a chip ends with an empty menu instead of the previous element's actions. FFilledFor
// is set even when no filler has been installed.
void TDefPopupMenuForElement::FillForClickedChip()
{
    Items()->Clear();
    FFilledFor = nullptr;
    if (auto *view = dynamic_cast<TRFControl *>(PopupComponent))
        if (auto *chip = dynamic_cast<TRFIElementPanel *>(view->LastClickedItem()))
            FFilledFor = chip->Element();
    const TRFElementActionsFiller &filler = ElActionsFiller();
    if (!FFilledFor || !filler)
        return;
    try {
        filler(Items(), FFilledFor);
    } catch (...) {
        LogException(QStringLiteral("TDefPopupMenuForElement.Popup"), std::current_exception());
    }
}

TDefPopupMenuForListOfElement::TDefPopupMenuForListOfElement(TComponent *aOwner) : TExPopupMenu(aOwner) {}

// The item keeps only a raw pointer to the element in its Tag, so the element must outlive the
// item. Images() is read here for the sub-menu, which means the menu's image list has to be set
// before items are added.
TMenuItem *TDefPopupMenuForListOfElement::addMenuItem(IRFChipElement *aElement, const QString &aCaption,
                                                      Integer aImageIndex)
{
    auto *item = new TMenuItem(this);
    item->SetCaption(aCaption);
    item->SetImageIndex(aImageIndex);
    item->SetSubMenuImages(Images());
    item->Tag = reinterpret_cast<std::intptr_t>(aElement);
    Items()->Add(item);
    // One placeholder so that the item opens a sub-menu; its actions come as it opens.
    auto *placeholder = new TMenuItem(this);
    placeholder->SetCaption(QStringLiteral("-"));
    item->Add(placeholder);
    item->OnClick = [item](TComponent *) {
        auto *element = reinterpret_cast<IRFChipElement *>(item->Tag);
        // The filler is looked up as the item opens, so one installed after the item was made is
        // still used. Without a filler the placeholder stays.
        const TRFElementActionsFiller &filler = ElActionsFiller();
        if (!element || !filler)
            return;
        try {
            // Clearing first removes the placeholder on the first opening and the earlier actions
            // on later ones; otherwise they would pile up.
            item->Clear();
            filler(item, element);
        } catch (...) {
            LogException(QStringLiteral("TRFIElementPanelList.ShowMoreItem"), std::current_exception());
        }
    };
    return item;
}

void SetElementActionsFiller(const TRFElementActionsFiller &aFiller)
{
    ElActionsFiller() = aFiller;
}

void SetElementActionRunner(const TRFElementActionRunner &aRunner)
{
    TRichViewServices::Required().ElementActionRunner = aRunner;
}

// ------------------------------------------------------------------ chip

TRFIElementPanel::TRFIElementPanel(TRFItems *aParent) : TRFICaptionImage(aParent)
{
    FEmptyText = QStringLiteral("Нет");
    const TRFElementPanelStyleIds ids = ElementPanelStyles(ElStylesOf(aParent));
    FStyleNo = ids.Text;
    SetParaID(ids.FramedPara);
    Include(dipLayoutGravityVCenter);
    Include(dipGravityVCenter);
    Include(dipMouseCapture);
    Include(dipFillVParentProportional);
    SetIndentLeft(static_cast<uint8_t>(RFElementPanelLooks().IndentLeft));
    Exclude(dipLineStarted);
    Exclude(dipLineBreak);
    FCaption = FEmptyText;
    // The shared menu of the drop areas, made once for the program.
    if (TRichViewServices *services = TRichViewServices::Current())
        if (!services->ElementMenu)
            services->ElementMenu = std::make_unique<TDefPopupMenuForElement>(nullptr);
}

// The label goes in before the chip so that it stands in front of a chip added here. A chip that
// is already a child of aParent keeps its place. In a linear layout both become cells of the same
// weight.
void TRFIElementPanel::PlaceChip(TRFIElementPanel *aChip, TRFItems *aParent, TRFItemEvent aOnBeforeUpdateEvent,
                                 const QString &aLabel, Integer aWeight)
{
    auto *layout = dynamic_cast<TRFILinearLayout *>(aParent);
    TRFICaption *label = nullptr;
    if (!aLabel.isEmpty()) {
        label = new TRFICaption(aParent);
        label->SetCaption(aLabel);
        label->SetStyleNo(ElementPanelStyles(ElStylesOf(aParent)).Text);
        label->Exclude(dipLineStarted);
        label->Exclude(dipLineBreak);
        label->SetIndentLeft(static_cast<uint8_t>(RFElementPanelLooks().IndentLeft));
        if (layout)
            layout->addCellItem(label, aWeight);
        else
            aParent->AddItem(label, true);
    }
    if (aParent->IndexOf(aChip) < 0) {
        if (layout)
            layout->addCellItem(aChip, aWeight);
        else
            aParent->AddItem(aChip, true);
    }
    aChip->OnBeforeUpdateEvent = std::move(aOnBeforeUpdateEvent);
    aChip->FLabelItem = label;
    aChip->Include(dipShowRightDropDownMenu);
}

TRFIElementPanel *TRFIElementPanel::makeElPanel(TRFItems *aParent, TRFItemEvent aOnBeforeUpdateEvent,
                                                const QString &aLabel, Integer aWeight)
{
    auto *chip = new TRFIElementPanel(aParent);
    PlaceChip(chip, aParent, std::move(aOnBeforeUpdateEvent), aLabel, aWeight);
    return chip;
}

bool TRFIElementPanel::CheckNeedUpdateElementByMessageWith(const IRFChipElement *aForElement, Integer aID,
                                                           Integer aCatID)
{
    // An aID of 0 stands for the whole catalogue: (0, 5) matches each element of catalogue 5, (12,
    // 5) only element 12 in it. The catalogue must match in both cases.
    return aForElement && (aID == 0 || aForElement->ElementID() == aID) && aForElement->CatalogID() == aCatID;
}

void TRFIElementPanel::ShowWithLabel(bool aVisible)
{
    setVisible(aVisible);
    if (FLabelItem)
        FLabelItem->setVisible(aVisible);
}

void TRFIElementPanel::SetElement(IRFChipElement *aValue)
{
    // Only a repeated non-null element is skipped. Setting nullptr always goes on, so the empty
    // text is taken up again even when the chip had no element before.
    if (aValue && aValue == FElement)
        return;
    FElement = aValue;
    reloadFromElement();
    // Without an element the chip stays visible as long as it has a caption, normally the empty
    // text. With an empty EmptyText, the chip and its label disappear together.
    ShowWithLabel(!FCaption.isEmpty() || FElement);
}

// Values are collected in locals that start out as the empty state, so nothing of the previous
// element survives. The name is read last: if ViewName raises, the image and hint already read are
// kept and only the caption falls back to the empty text.
void TRFIElementPanel::reloadFromElement()
{
    QString caption = FEmptyText;
    QString hint;
    Integer image = -1;
    bool statusImage = false;
    FDotColor = clNone;
    if (FElement) {
        try {
            if (FElement->IsPerson()) {
                // The presence picture from the shared 16-pixel images; the dot without one.
                image = FElement->StatusImageIndex();
                // Picture and dot exclude each other. A status index of 7 gives image 7 and leaves
                // FDotColor at clNone; an index of -1 leaves no picture and takes the dot colour,
                // which may itself be clNone.
                statusImage = image >= 0;
                if (!statusImage)
                    FDotColor = FElement->StatusColor();
                hint = FElement->StatusHint();
            } else {
                image = FElement->KindImageIndex();
            }
            caption = FElement->ViewName();
        } catch (...) {
            // An element not yet complete keeps the empty text until it reports a change.
            LogException(QStringLiteral("TRFIElementPanel.reloadFromElement"), std::current_exception());
        }
    }
    FImgInd = image;
    FStatusImage = statusImage;
    FCaption = caption;
    FHint = hint;
    // The hook runs after the fields are stored and before the change is reported, so a caption it
    // replaces is the one that Changed announces.
    DoBeforeUpdate();
    Changed();
}

void TRFIElementPanel::DoBeforeUpdate()
{
    if (OnBeforeUpdateEvent)
        OnBeforeUpdateEvent(this);
}

bool TRFIElementPanel::RunUpdateIfID(Integer aID, Integer aCatID)
{
    if (!CheckNeedUpdateElementByMessageWith(FElement, aID, aCatID))
        return false;
    reloadFromElement();
    return true;
}

// Measuring, drawing, hit testing and the popup menu all ask this one question, so they agree on
// whether the area exists. The answer is worked out at each call and can change when a window sets
// or clears its menu.
bool TRFIElementPanel::HasDropArea() const
{
    return FElement && FElement->IsPerson() && Has(dipShowRightDropDownMenu) && ElementPanelMenu() &&
           ElDotsImageIndex() >= 0;
}

bool TRFIElementPanel::FillParaStyle(TRFParaStyle &aStyle) const
{
    TRFICaptionImage::FillParaStyle(aStyle);
    // Room for the dots is reserved by widening the right text margin, so the name cannot run
    // under them: unscaled, a right margin of 2 becomes 18.
    if (HasDropArea())
        aStyle.TextMargin.Right += ElPx(this, RFElementPanelLooks().DropAreaWidth);
    return true;
}

TRect TRFIElementPanel::DropAreaRect() const
{
    if (!HasDropArea())
        return TRect();
    const TRect r = ItemRect(false);
    // The area is one pixel wider than the room reserved in FillParaStyle: unscaled, an item
    // ending at 200 gets an area from 183 to 200.
    return TRect(r.Right - ElPx(this, RFElementPanelLooks().DropAreaWidth) - 1, r.Top, r.Right, r.Bottom);
}

TRFImageSource TRFIElementPanel::GetImageList() const
{
    // Looked up at each use: the shared set is the image store's, not the chip's.
    if (FStatusImage)
        return TRFImageSource{GetResourceImageList16(RFElementPanelLooks().StatusImageSize), nullptr};
    return TRFICaptionImage::GetImageList();
}

bool TRFIElementPanel::getHasImage() const
{
    // The dot counts as an image although the image index is -1 then; without this the layout
    // would leave no room for it.
    return !IsNoneColor(FDotColor) || TRFICaptionImage::getHasImage();
}

TSize TRFIElementPanel::getImageSize() const
{
    if (!IsNoneColor(FDotColor)) {
        // The dot takes a cell larger than itself: unscaled, a 16-pixel cell around a dot of 10
        // leaves 3 pixels on each side.
        const Integer cell = ElPx(this, RFElementPanelLooks().StatusDotCell);
        return TSize(cell, cell);
    }
    return TRFICaptionImage::getImageSize();
}

void TRFIElementPanel::DrawImage(TCanvas &aCanvas, const TRect &aImageRect, TDrawRec &aRec)
{
    if (IsNoneColor(FDotColor)) {
        TRFICaptionImage::DrawImage(aCanvas, aImageRect, aRec);
        return;
    }
    QPainter *p = aCanvas.Painter();
    if (!p)
        return;
    const Integer d = ElPx(this, RFElementPanelLooks().StatusDotDiameter);
    const TRect dot = CenterRectInRect(aImageRect, d, d);
    // The painter is shared with the rest of the drawing, so its pen, brush and render hints are
    // put back afterwards.
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    p->setBrush(TColorToQColor(FDotColor));
    p->drawEllipse(QRectF(dot.Left, dot.Top, d, d));
    p->restore();
}

void TRFIElementPanel::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    TRFICaptionImage::Draw(aCanvas, aRec);
    if (getVisibility() != 1 || getIsHidden() || !HasDropArea())
        return;
    const TRect area = DropAreaRect();
    const Integer size = ElPx(this, RFElementPanelLooks().DotsImageSize);
    TVGPImageList *images = GetVGPImageContainer()->getImageList(size);
    if (!images)
        return;
    // Centres the picture after taking off the scroll offset. In an area 17 wide, a 12-pixel
    // picture starts (17 - 12) / 2 = 2 pixels in. The added 1 in the vertical line rounds up
    // instead: at height 27 the offset is 8, not 7.
    const Integer x = area.Left - aRec.ScrollX + (area.Width() - images->Width()) / 2;
    const Integer y = area.Top - aRec.ScrollY + (area.Height() + 1 - images->Height()) / 2;
    images->Draw(aCanvas, x, y, ElDotsImageIndex());
}

void TRFIElementPanel::ApplyTextStyle(TCanvas &aCanvas, Integer aStyleNo, bool aSelected, bool aIsLink)
{
    TRFICaptionImage::ApplyTextStyle(aCanvas, aStyleNo, aSelected, aIsLink);
    // The chip's own colour must come after the inherited call, which would otherwise overwrite it
    // with the style's; clNone keeps the style's colour.
    if (!IsNoneColor(FFontColor))
        aCanvas.Font().SetColor(FFontColor);
}

TPopupMenu *TRFIElementPanel::GetPopupMenu(TRFItem *aItem)
{
    return HasDropArea() ? ElementPanelMenu() : TRFICaptionImage::GetPopupMenu(aItem);
}

// Besides answering, this records the part under the point in the mutable FLastHit, which WndProc
// reads when the click message comes. The drop area is tested first and always answers true,
// whatever the inherited test would say.
bool TRFIElementPanel::getIsLinkAt(Integer X, Integer Y) const
{
    const TRect area = DropAreaRect();
    if (!area.IsEmpty() && X >= area.Left && X < area.Right && Y >= area.Top && Y < area.Bottom) {
        FLastHit = 3;
        return true;
    }
    const Integer imageRight =
        ItemPaintRect(true).Left + getImageSize().cx + ElPx(this, GetIndentImage());
    // The indent after the image still belongs to the image part: with the paint rectangle
    // starting at 100, an image 16 wide and an indent of 4, X up to 120 gives 1. A chip without
    // picture or dot gives 2 everywhere outside the drop area.
    FLastHit = getHasImage() && X <= imageRight ? 1 : 2;
    return TRFICaptionImage::getIsLinkAt(X, Y);
}

void TRFIElementPanel::DoDropDown()
{
    auto *view = dynamic_cast<TRFControl *>(OwnerControl());
    TPopupMenu *menu = ElementPanelMenu();
    if (!view || !menu)
        return;
    // The handler fills the menu for this chip (the view's last clicked item) once.
    PopupMenuUnderItem(view, ItemRect(false), menu);
}

// A click on the drop area and a double click on the image or name are consumed here and never
// reach the inherited handler, even when no runner is set. A double click on the drop area is
// passed on. Exceptions stop here and are logged, so none escapes into message dispatch.
void TRFIElementPanel::WndProc(TMessage &aMessage)
{
    try {
        if (aMessage.Msg == RFM_CLICK_AFTER && FLastHit == 3) {
            DoDropDown();
            return;
        }
        if (aMessage.Msg == RFM_DOUBLE_CLICK && FElement && (FLastHit == 1 || FLastHit == 2)) {
            // A copy: the runner may replace the view and this chip with it.
            const TRFElementActionRunner run = TRichViewServices::Required().ElementActionRunner;
            if (run)
                run(FElement, FLastHit);
            // Nothing of the chip may be touched after the runner, since it may be gone by now;
            // that is why the inherited handler is not called.
            return;
        }
    } catch (...) {
        LogException(QStringLiteral("TRFIElementPanel.WndProc"), std::current_exception());
        return;
    }
    TRFICaptionImage::WndProc(aMessage);
}

// ------------------------------------------------------------------ captions chip

TRFIElementPanelCaptions *TRFIElementPanelCaptions::makeElPanel2Cpt(TRFItems *aParent,
                                                                    TRFItemEvent aOnBeforeUpdateEvent,
                                                                    const QString &aLabel, Integer aWeight)
{
    auto *chip = new TRFIElementPanelCaptions(aParent);
    PlaceChip(chip, aParent, std::move(aOnBeforeUpdateEvent), aLabel, aWeight);
    return chip;
}

void TRFIElementPanelCaptions::loadFromList(const TRFChipElements &aElList)
{
    // The list has to be complete before SetElement, because the reload it starts joins the names
    // from FElList. Null entries are dropped, so the other methods can use each entry unchecked.
    FElList.clear();
    for (IRFChipElement *e : aElList)
        if (e)
            FElList.push_back(e);
    // Without this reset SetElement would return early when the first element is unchanged, and
    // going from A, B to A, C would keep the old caption.
    FElement = nullptr;
    SetElement(FElList.empty() ? nullptr : FElList.front());
}

void TRFIElementPanelCaptions::DoBeforeUpdate()
{
    // With one element or none, the caption from the reload stands. A name that raises is logged
    // and left out, so the others still show. The inherited call comes last so that the event
    // handler sees the joined caption.
    if (FElList.size() > 1) {
        QStringList names;
        for (IRFChipElement *e : FElList) {
            try {
                names << e->ViewName();
            } catch (...) {
                LogException(QStringLiteral("TRFIElementPanelCaptions.DoBeforeUpdate"), std::current_exception());
            }
        }
        FCaption = names.join(QStringLiteral(", "));
    }
    TRFIElementPanel::DoBeforeUpdate();
}

bool TRFIElementPanelCaptions::RunUpdateIfID(Integer aID, Integer aCatID)
{
    // A match on any listed element reloads once and stops: the reload rereads the first element,
    // and DoBeforeUpdate then joins all the names anew.
    for (IRFChipElement *e : FElList)
        if (CheckNeedUpdateElementByMessageWith(e, aID, aCatID)) {
            reloadFromElement();
            return true;
        }
    return false;
}

// ------------------------------------------------------------------ list row

TRFIElementPanelList::TRFIElementPanelList(TRFItems *aParent) : TRFILinearLayout(aParent)
{
    const TRFElementPanelStyleIds ids = ElementPanelStyles(ElStylesOf(aParent));
    FLabel = TRFICaptionImage::newInstance(this, static_cast<TCustomImageList *>(nullptr), -1,
                                           QStringLiteral("Соучастники:"), ids.Text);
    FLabel->SetIndentLeft(static_cast<uint8_t>(RFElementPanelLooks().IndentLeft));
    FLabel->SetIndentRight(static_cast<uint8_t>(RFElementPanelLooks().IndentLeft));
    addCellItem(FLabel, 0);
    SetParaID(ids.ListPara);

    FBtnShowMore = new TRFIButton(this);
    FBtnShowMore->SetSpace(0);
    FBtnShowMore->SetCaption(QString());
    FBtnShowMore->SetButtonDrawStyle(rfbdsNone);
    FBtnShowMore->Exclude(dipLineStarted);
    FBtnShowMore->Exclude(dipLineBreak);
    // Without its picture the button still works, so a failed lookup is only logged.
    try {
        GetVGPImageContainer();
        FBtnShowMore->SetImageList(static_cast<TCustomImageList *>(VGPImageList16()));
        FBtnShowMore->SetImageIndex(GetVGPImageIndex(QStringLiteral("SVG_EXPAND_CONTENT")));
    } catch (...) {
        LogException(QStringLiteral("TRFIElementPanelList.Create"), std::current_exception());
    }
    FBtnShowMore->Include(dipSingleLine);
    FBtnShowMore->Include(dipVisibilityGone);
    FBtnShowMore->Include(dipLayoutGravityRight);
    addCellItem(FBtnShowMore, 0);
    FShowMoreMenu = std::make_unique<TDefPopupMenuForListOfElement>(nullptr);
    FShowMoreMenu->OnPopup = [this](TComponent *aSender) { FillShowMoreMenu(aSender); };
    FBtnShowMore->SetDropDownMenu(FShowMoreMenu.get());
}

TRFIElementPanelList::~TRFIElementPanelList() = default;

std::vector<TRFIElementPanel *> TRFIElementPanelList::Chips() const
{
    std::vector<TRFIElementPanel *> chips;
    for (Integer i = 0; i < Count(); ++i)
        if (auto *c = dynamic_cast<TRFIElementPanel *>(GetItemByIndex(i)); c && !c->Has(dipDestroying))
            chips.push_back(c);
    return chips;
}

// Reuses chips by position. With chips A, B, C and the list A, D, the first is left alone, the
// second is given D and the third is marked for removal. If three elements come before that chip
// is really removed, it is unmarked and used again, which is why marked chips are collected here
// although Chips() leaves them out.
void TRFIElementPanelList::NewList(const TRFChipElements &aList)
{
    std::vector<TRFIElementPanel *> chips;
    for (Integer i = 0; i < Count(); ++i)
        if (auto *c = dynamic_cast<TRFIElementPanel *>(GetItemByIndex(i)))
            chips.push_back(c);
    bool same = chips.size() == aList.size();
    // A marked chip never counts as the same, so a list that brings its element back still goes
    // through the loop below that unmarks it.
    for (size_t k = 0; same && k < chips.size(); ++k)
        same = chips[k]->Element() == aList[k] && !chips[k]->Has(dipDestroying);
    if (same)
        return;
    for (size_t k = 0; k < chips.size(); ++k) {
        if (k < aList.size()) {
            chips[k]->SetElement(aList[k]);
            chips[k]->Exclude(dipDestroying);
        } else {
            chips[k]->Include(dipDestroying);
        }
    }
    const Integer paraId = ElementPanelStyles(Styles()).Para;
    for (size_t k = chips.size(); k < aList.size(); ++k) {
        auto *chip = new TRFIElementPanel(this);
        // New chips go before the show-more button, which stays the last child.
        AddItem(chip, true);
        // The move comes before the cell record is asked for, because that record goes by the
        // child's index.
        chip->setIndexInParent(IndexOf(FBtnShowMore), false);
        ensureCellInfo(IndexOf(chip));
        // The handler is passed on before SetElement so that it already runs for the first load.
        // Chips get it when they are made, so a handler set on the row later reaches only chips
        // made after that.
        chip->OnBeforeUpdateEvent = OnBeforeUpdateEvent;
        chip->Include(dipShowRightDropDownMenu);
        chip->SetParaID(paraId);
        chip->SetElement(aList[k]);
    }
    setVisible(!aList.empty());
    Changed();
}

void TRFIElementPanelList::fillElements(TRFChipElements &aList) const
{
    for (TRFIElementPanel *c : Chips())
        if (c->Element())
            aList.push_back(c->Element());
}

void TRFIElementPanelList::RunUpdateEvent()
{
    for (TRFIElementPanel *c : Chips())
        c->reloadFromElement();
}

bool TRFIElementPanelList::RunUpdateIfID(Integer aID, Integer aCatID)
{
    bool any = false;
    // The call stands on the left of the || on purpose: the other way round, chips after the first
    // match would not be updated.
    for (TRFIElementPanel *c : Chips())
        any = c->RunUpdateIfID(aID, aCatID) || any;
    return any;
}

// Lists every chip, fitting or hidden, and is rebuilt at each popup so that captions and element
// pointers are those of the current chips.
void TRFIElementPanelList::FillShowMoreMenu(TComponent *)
{
    TDefPopupMenuForListOfElement *menu = FShowMoreMenu.get();
    menu->Items()->Clear();
    // The people's presence pictures, from the same shared images as their chips.
    menu->SetImages(GetResourceImageList16(RFElementPanelLooks().StatusImageSize));
    // Only presence pictures are indices into the image list set above. Another element's image
    // index belongs to the chip's own list and would pick a wrong picture here, so -1 is passed.
    for (TRFIElementPanel *c : Chips())
        menu->addMenuItem(c->Element(), c->Caption(), c->ShowsStatusImage() ? c->ImageIndex() : -1);
}

void TRFIElementPanelList::Format(TRFFormatObj &aFObj)
{
    // The button is taken out before measuring, so a row that has become wide enough again is laid
    // out without it; afterWidthsDistributed brings it back when needed.
    FHiddenCount = 0;
    FBtnShowMore->Include(dipVisibilityGone);
    TRFILinearLayout::Format(aFObj);
}

// Keeps cells from the left while they fit, holding back the button's width b for all but the
// last. With 300 available, b = 20 and cells of 80, 100, 90 and 70, the first three use 270; the
// last has 30 left, less than the minimum of 44, so it is hidden and the button gets those 30.
// With 60 left it would shrink to 60 and no button would appear.
void TRFIElementPanelList::afterWidthsDistributed()
{
    const Integer btnIndex = IndexOf(FBtnShowMore);
    const Integer available = CellsRoom();
    if (ExpectedClientWidth() <= available)
        return;
    const Integer b = FBtnShowMore->getAdjustedSizeWithOffs(nullptr, true).cx;
    // The minimum exceeds b by at least 2. Once a cell before the last has shrunk, at most b is
    // left for the next, so that one is hidden rather than squeezed in as well.
    const Integer minCell = std::max(ElPx(this, RFElementPanelLooks().MinChipWidth), b + 2);
    std::vector<Integer> cells;
    // The label is among these cells when visible, so its width comes off the room before the
    // chips'.
    for (Integer i = 0; i < Count(); ++i)
        if (i != btnIndex && GetItemByIndex(i)->getVisibility() >= 0)
            cells.push_back(i);
    Integer used = 0;
    Integer hidden = 0;
    for (size_t k = 0; k < cells.size(); ++k) {
        const TLLCellRect *cell = CellInfo(cells[k]);
        Integer width = cell ? cell->useWidth : 0;
        const Integer room = available - used - (k + 1 == cells.size() ? 0 : b);
        if (width > room) {
            if (room >= minCell) {
                width = room;
                SetCellUseWidth(cells[k], width);
            } else {
                // Hiding covers all the remaining cells, even a later one narrow enough to fit, so
                // the visible chips are always an unbroken run from the start.
                for (size_t j = k; j < cells.size(); ++j)
                    SetCellUseWidth(cells[j], 0);
                hidden = static_cast<Integer>(cells.size() - k);
                SetExpectedClientWidth(available);
                break;
            }
        }
        used += width;
    }
    FHiddenCount = hidden;
    if (hidden > 0) {
        FBtnShowMore->Exclude(dipVisibilityGone);
        // The button's cell takes the rest of the row and stands at its right end.
        SetCellUseWidth(btnIndex, std::max(b, available - used));
    }
}

bool TRFIElementPanelList::FillParaStyle(TRFParaStyle &aStyle) const
{
    TRFILinearLayout::FillParaStyle(aStyle);
    // This replaces the right margin of 2 from the row's paragraph style instead of adding to it.
    aStyle.Margin.Right = ElPx(this, 6);
    return true;
}

// Shared by background and borders so that fill and frame coincide. A rectangle of (0, 0, 400, 27)
// with a label 90 wide and text margins of 0 above and 3 below gives (90, 0, 400, 24).
TRect TRFIElementPanelList::ChipsFrameRect(const TRect &aRect, const TRFParaStyle &aParaStyle) const
{
    TRect r = aRect;
    if (FLabel && getFirst() == FLabel && FLabel->getVisibility() >= 0)
        r.Left += FLabel->Width();
    r.Top += aParaStyle.TextMargin.Top;
    r.Bottom -= aParaStyle.TextMargin.Bottom;
    return r;
}

void TRFIElementPanelList::DrawBackgrnd(TCanvas &aCanvas, const TRect &aRect, TDrawRec &aRec,
                                        const TRFParaStyle &aParaStyle)
{
    TRFILinearLayout::DrawBackgrnd(aCanvas, ChipsFrameRect(aRect, aParaStyle), aRec, aParaStyle);
}

void TRFIElementPanelList::DrawBorders(TCanvas &aCanvas, const TRect &aRect, TDrawRec &aRec,
                                       const TRFParaStyle &aParaStyle)
{
    TRFILinearLayout::DrawBorders(aCanvas, ChipsFrameRect(aRect, aParaStyle), aRec, aParaStyle);
}

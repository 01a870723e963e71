/*
 * Paints and runs the clickable items of a rich-item view: buttons, a check box, an edit field and
 * a button that carries child items. State flags on the item are read by a drawer, either the
 * button's own or one shared per draw style through TRichViewServices, which supplies background,
 * margins and text colour; with no drawer the TRFIStatic look is used. Clicks arrive in WndProc
 * and go on to doClick, which runs the handler, tells the view and opens the menu. The edit item
 * keeps its text itself until the view has a window to host a TEdit. Child items must be formatted
 * before their button, because its size is worked out from theirs.
 */
#include "SDK/RichView/RFIButton.h"

#include "SDK/Controls/ControlColors.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFLinearLayout.h"
#include "SDK/RichView/RFPaint.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/Log.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WinMessages.h"

#include <algorithm>

// Built on the first call and handed out as const, so drawers and items read the same set of
// looks.
const TRFButtonLooks &RFButtonLooks()
{
    static const TRFButtonLooks looks;
    return looks;
}

namespace {

// Without a scaler the value is used as it stands, so measuring still works for an item that has
// no view yet.
Integer ButtonPx(const TRFItem *aItem, Integer aValue)
{
    const TScaled *sc = aItem->Scaler();
    return sc ? sc->px(aValue) : aValue;
}

// The state a drawer reads; an item that is not a button counts as enabled and not down.
struct TRFButtonState
{
    bool Hot = false;
    bool Pressed = false;
    bool Down = false;
    bool Disabled = false;
};

// A null item gives the all-false state, which the drawers treat as a normal, enabled button.
TRFButtonState ButtonStateOf(const TRFItem *aItem)
{
    TRFButtonState s;
    if (!aItem)
        return s;
    s.Hot = aItem->Has(dipUnderMouse);
    s.Pressed = aItem->Has(dipMousePressed);
    if (auto *b = dynamic_cast<const TRFIButton *>(aItem)) {
        s.Down = b->Down();
        s.Disabled = !b->Enabled();
    }
    return s;
}

// The paragraph margin lies outside the button's face, so every background here is painted in this
// smaller rectangle and neighbouring items keep their gap.
TRect ShrunkByMargin(const TRect &aRect, const TRFParaStyle &aStyle)
{
    TRect r = aRect;
    DeflateRectBy(r, aStyle.Margin);
    return r;
}

} // namespace

// ---------------------------------------------------------------- drawers

void TRFButtonAbstractDrawer::ApplyTextStyle(TRFItem *aItem, TCanvas &aCanvas, Integer, bool, bool)
{
    // GetAlpha() already includes the fading of a disabled button, so 255 here means that
    // DisabledAlphaPercent took nothing off and grey text is the only sign left.
    auto *b = dynamic_cast<TRFIButton *>(aItem);
    // A faded button already shows it is disabled; a plain one turns its text grey.
    if (b && !b->Enabled() && b->ButtonDrawStyle() != rfbdsColorToolButton && b->GetAlpha() == 255)
        aCanvas.Font().SetColor(clGrayText);
}

TRFButtonBgColorDrawer::TRFButtonBgColorDrawer()
{
    const TRFButtonLooks &l = RFButtonLooks();
    FColorNormal = l.BgNormal;
    FColorUnderMouse = l.BgUnderMouse;
    FColorDownNormal = l.BgDownNormal;
    FColorDownUnderMouse = l.BgDownUnderMouse;
    FColorPressed = l.BgPressed;
    FColorUnderMouseAndPressed = l.BgPressed;
    FColorDisabled = l.BgDisabled;
}

// The order of the tests decides. Disabled wins over everything, and a button held down while the
// mouse has moved off it looks like a latched one. A latched button that is hovered and pressed
// shows the pressed colour, since that test comes before the ones for Down.
TColor TRFButtonBgColorDrawer::getCurrBgColor(TRFItem *aItem)
{
    const TRFButtonState s = ButtonStateOf(aItem);
    if (s.Disabled)
        return FColorDisabled;
    if (s.Hot && s.Pressed)
        return FColorPressed;
    if ((s.Pressed || s.Down) && !s.Hot)
        return FColorDownNormal;
    if (s.Down && s.Hot)
        return FColorDownUnderMouse;
    if (s.Hot)
        return FColorUnderMouse;
    return FColorNormal;
}

void TRFButtonBgColorDrawer::ApplyTextStyle(TRFItem *aItem, TCanvas &aCanvas, Integer aStyleNo, bool aSelected,
                                            bool aIsLink)
{
    // The inherited step comes first because it may turn the font grey; the contrast check below
    // must judge the colour that will really be used.
    TRFButtonAbstractDrawer::ApplyTextStyle(aItem, aCanvas, aStyleNo, aSelected, aIsLink);
    const TColor bg = getCurrBgColor(aItem);
    if (IsNoneColor(bg))
        return;
    const TColor font = aCanvas.Font().Color();
    const TColor contrast = GetContrastColor(bg, font);
    if (contrast != font)
        aCanvas.Font().SetColor(contrast);
}

void TRFButtonBgColorDrawer::DrawBackgrnd(TCanvas &aCanvas, TRFItem *aItem, const TRect &aaCellRect, TDrawRec &,
                                          const TRFParaStyle &aaParaStyle)
{
    // clNone means there is nothing to fill, so whatever lies behind the item stays visible.
    const TColor c = getCurrBgColor(aItem);
    if (IsNoneColor(c))
        return;
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(c);
    aCanvas.FillRect(ShrunkByMargin(aaCellRect, aaParaStyle));
    // The brush is left clear so that text drawn next does not paint its own solid background over
    // the face.
    aCanvas.Brush().SetStyle(bsClear);
}

// The hover and pressed shades are derived from the down colour here, while setAllColorsInvertBy
// derives them from the normal colour. The disabled colour comes from the shared looks in both.
void TRFButtonBgColorDrawer::setAllColorsBy(TColor aColorNormal, TColor aColorDown)
{
    FColorUnderMouse = BlendColorsRounded(aColorDown, clWhite, 30);
    FColorDownNormal = aColorDown;
    FColorDownUnderMouse = BlendColorsRounded(aColorDown, clWhite, 20);
    FColorUnderMouseAndPressed = BlendColorsRounded(aColorDown, clBlack, 10);
    FColorPressed = BlendColorsRounded(aColorDown, clBlack, 30);
    FColorNormal = aColorNormal;
    FColorDisabled = RFButtonLooks().BgDisabled;
}

// Hovering or pressing stays within the tone of the normal colour; the down colour is used only
// for the latched states.
void TRFButtonBgColorDrawer::setAllColorsInvertBy(TColor aColorNormal, TColor aColorDown)
{
    FColorUnderMouse = BlendColorsRounded(aColorNormal, clWhite, 10);
    FColorDownNormal = aColorDown;
    FColorDownUnderMouse = BlendColorsRounded(aColorDown, clWhite, 10);
    FColorUnderMouseAndPressed = BlendColorsRounded(aColorNormal, clBlack, 20);
    FColorPressed = BlendColorsRounded(aColorNormal, clBlack, 30);
    FColorNormal = aColorNormal;
    FColorDisabled = RFButtonLooks().BgDisabled;
}

// Shades are worked out at each paint from just two colours, normal and down. The base is blended
// with black by 20 when hovered and pressed, and by 10 when only one of the two holds. A disabled
// button gets clNone, so neither the fill nor the contrast correction of the base class takes
// place.
TColor TRFButtonBgColorDrawer2Color::getCurrBgColor(TRFItem *aItem)
{
    const TRFButtonState s = ButtonStateOf(aItem);
    if (s.Disabled)
        return clNone;
    auto *b = dynamic_cast<TRFIButton *>(aItem);
    // A latched tab of a group keeps its colour whatever the mouse does.
    if (s.Down && b && b->GroupIndex() > 0)
        return FColorDownNormal;
    const TColor base = s.Down ? FColorDownNormal : FColorNormal;
    bool hot = s.Hot;
    if (hot && aItem) {
        // While another item is held down, hovering this one shows nothing.
        if (auto *view = dynamic_cast<TRFControl *>(aItem->OwnerControl()))
            hot = !view->ItemMousePressed() || view->ItemMousePressed() == aItem;
    }
    if (hot && s.Pressed)
        return BlendColorsRounded(base, clBlack, 20);
    if (s.Pressed || hot)
        return BlendColorsRounded(base, clBlack, 10);
    return base;
}

// Unlike the speed button, a push button keeps its pressed look while it is held, even when the
// mouse has moved off it.
TRFThemedButtonPart PushButtonPartOf(TRFItem *aItem)
{
    const TRFButtonState s = ButtonStateOf(aItem);
    if (s.Disabled)
        return tbPushButtonDisabled;
    if (s.Pressed || s.Down)
        return tbPushButtonPressed;
    if (s.Hot)
        return tbPushButtonHot;
    return tbPushButtonNormal;
}

// The pressed look needs the mouse over the button; held with the mouse away, an unlatched button
// falls back to the hot look. With aVisibleOutOfMouse the hot look also replaces the normal one,
// so the raised edge shows at rest.
TRFThemedButtonPart SpeedButtonPartOf(TRFItem *aItem, bool aVisibleOutOfMouse)
{
    const TRFButtonState s = ButtonStateOf(aItem);
    if (s.Disabled)
        return ttbButtonDisabled;
    if (s.Hot && s.Pressed)
        return ttbButtonPressed;
    if (s.Down && s.Hot)
        return ttbButtonCheckedHot;
    if (s.Down)
        return ttbButtonChecked;
    if (s.Hot || s.Pressed || aVisibleOutOfMouse)
        return ttbButtonHot;
    return ttbButtonNormal;
}

// There is no visual-style engine to draw the themed elements, so both drawers paint the
// program's own classic looks of the same states.
void TRFButtonPushButtonDrawer::DrawBackgrnd(TCanvas &aCanvas, TRFItem *aItem, const TRect &aaCellRect, TDrawRec &,
                                             const TRFParaStyle &aaParaStyle)
{
    const TRFThemedButtonPart part = PushButtonPartOf(aItem);
    // DrawButtonFace reports the area inside the face here; it goes unused because the item lays
    // out its own image and text.
    TRect content;
    DrawButtonFace(aCanvas, ShrunkByMargin(aaCellRect, aaParaStyle), part == tbPushButtonPressed,
                   part == tbPushButtonHot, false, part != tbPushButtonDisabled, clNone, content);
    aCanvas.Brush().SetStyle(bsClear);
}

void TRFButtonSpeedButtonDrawer::DrawBackgrnd(TCanvas &aCanvas, TRFItem *aItem, const TRect &aaCellRect, TDrawRec &,
                                              const TRFParaStyle &aaParaStyle)
{
    const TRect r = ShrunkByMargin(aaCellRect, aaParaStyle);
    const TWTSpeedButtonLooks &l = WTSpeedButtonLooks();
    // Normal and disabled buttons draw nothing at all, leaving the view's background. A latched
    // button loses its dither while hovered, because the checked-hot state shares the plain sunken
    // edge.
    switch (SpeedButtonPartOf(aItem, FVisibleOutOfMouse)) {
    case ttbButtonHot:
        DrawButtonEdge(aCanvas, r, beRaisedInner, clNone);
        break;
    case ttbButtonPressed:
    case ttbButtonCheckedHot:
        DrawButtonEdge(aCanvas, r, beSunkenOuter, clNone);
        break;
    case ttbButtonChecked: {
        // The dither is kept one pixel inside the rectangle to leave room for the edge drawn after
        // it.
        TRect inner = r;
        InflateRect(inner, -1, -1);
        FillDither(aCanvas, inner, clBtnFace, l.DitherColor);
        DrawButtonEdge(aCanvas, r, beSunkenOuter, clNone);
        break;
    }
    default:
        break;
    }
    aCanvas.Brush().SetStyle(bsClear);
}

// Drawers are made on first use and owned by the services; callers must not free them. One drawer
// serves every button of its style, and both colour styles share slot 3, so changing colours on a
// returned drawer changes all those buttons. Button state must therefore come from the item passed
// in. Styles not listed give null, meaning the static look. Raises when no services are installed.
TRFButtonAbstractDrawer *SharedButtonDrawer(TRFButtonDrawStyle aStyle)
{
    TRichViewServices &s = TRichViewServices::Required();
    auto &drawers = s.ButtonDrawers;
    switch (aStyle) {
    case rfbdsPushButton:
        if (!drawers[0])
            drawers[0] = std::make_unique<TRFButtonPushButtonDrawer>();
        return drawers[0].get();
    case rfbdsSpeedButton:
        if (!drawers[1])
            drawers[1] = std::make_unique<TRFButtonSpeedButtonDrawer>(false);
        return drawers[1].get();
    case rfbdsSpeedButtonTaskBarStyle:
        if (!drawers[2])
            drawers[2] = std::make_unique<TRFButtonSpeedButtonDrawer>(true);
        return drawers[2].get();
    case rfbdsColorButton:
    case rfbdsColorToolButton:
        if (!drawers[3])
            drawers[3] = std::make_unique<TRFButtonBgColorDrawer2Color>();
        return drawers[3].get();
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------- button

TRFIButton::TRFIButton(TRFItems *aParent) : TRFIStatic(aParent)
{
    // Paragraph style 0 is looked up in the view; FillParaStyle uses the button's built-in margins
    // only for -1.
    FParaID = 0;
    Include(dipMouseCapture);
}

TRFIButton::~TRFIButton()
{
    // A custom drawer is freed only when it names this button as its owner, since it may be shared
    // by several. The field is emptied before the delete, so it never points at a drawer that is
    // being destroyed.
    if (FCustomDrawer && FCustomDrawer->Owner() == this)
        std::unique_ptr<TRFButtonAbstractDrawer>(std::exchange(FCustomDrawer, nullptr)).reset();
}

TRFIButton *TRFIButton::addButton(TRFItems *aParent, const QString &aCaption, Integer aStyleNo,
                                  TRFButtonDrawStyle aDrawStyle, TClassOfRFIButton aClassOfButton)
{
    // The factory, when given, decides the class of the button. With a null aParent the new button
    // is added nowhere and belongs to the caller.
    TRFIButton *b = aClassOfButton ? aClassOfButton(aParent) : new TRFIButton(aParent);
    b->FStyleNo = aStyleNo;
    b->FButtonDrawStyle = aDrawStyle;
    if (aDrawStyle == rfbdsStaticLinkButton)
        b->SetUrlID(0);
    // The line flags are set before the button is added, so the parent receives it already marked
    // as continuing the current line.
    TDrawItemProps p = b->Propertys();
    p.Include(dipSameAsPrew);
    p.Exclude(dipLineStarted);
    p.Exclude(dipLineBreak);
    b->SetPropertys(p);
    if (auto *layout = dynamic_cast<TRFILinearLayout *>(aParent))
        layout->addCellItem(b, 0);
    else if (aParent)
        aParent->AddItem(b, true);
    b->SetCaption(aCaption);
    return b;
}

// Looks only at the direct children of aParent, not inside nested containers. When several buttons
// carry the same tag the first one wins.
TRFIButton *TRFIButton::getButtonByTag(TRFItems *aParent, Integer aIntTag)
{
    if (!aParent)
        return nullptr;
    for (Integer i = 0; i < aParent->Count(); ++i)
        if (auto *b = dynamic_cast<TRFIButton *>(aParent->GetItemByIndex(i)); b && b->IntTag() == aIntTag)
            return b;
    return nullptr;
}

// A button that is found goes through SetDown, which releases the rest of its group. Only when
// none is found and aIsDown is true does the last parameter matter: -1 leaves everything alone, 0
// releases every down button of the parent, and another value such as 3 releases only those of
// group 3. The result is null in that case even if buttons were released.
TRFIButton *TRFIButton::setButtonDownByTag(TRFItems *aParent, Integer aIntTag, bool aIsDown,
                                           Integer aUncheckAllInGroupIfNotFound)
{
    if (TRFIButton *b = getButtonByTag(aParent, aIntTag)) {
        b->SetDown(aIsDown);
        return b;
    }
    if (!aIsDown || !aParent || aUncheckAllInGroupIfNotFound == -1)
        return nullptr;
    for (Integer i = 0; i < aParent->Count(); ++i) {
        auto *b = dynamic_cast<TRFIButton *>(aParent->GetItemByIndex(i));
        if (b && b->FIsDown && (aUncheckAllInGroupIfNotFound == 0 || b->FGroupIndex == aUncheckAllInGroupIfNotFound)) {
            b->FIsDown = false;
            if (b->FImageIndexDown >= 0)
                b->StateImageChanged();
            b->RePaint();
        }
    }
    return nullptr;
}

// Choosing an image list drops any picture list and the other way round, so at most one source is
// set. The offset is held within 0 to 255: 300 is stored as 255 and -4 as 0.
void TRFIButton::setImage(Integer aImageIndex, TCustomImageList *aImageList, Integer ImgOffset, TRFImageLayout aImgLayout)
{
    SetLayoutField(FImageIndex, aImageIndex);
    SetImageSource(TRFImageSource{aImageList, nullptr});
    SetLayoutField(FImgOffset, std::clamp(ImgOffset, 0, 255));
    SetLayoutField(FImageLayout, aImgLayout);
}

void TRFIButton::setImage(Integer aImageIndex, TRFPictureList *aImageList, Integer ImgOffset, TRFImageLayout aImgLayout)
{
    SetLayoutField(FImageIndex, aImageIndex);
    SetImageSource(TRFImageSource{nullptr, aImageList});
    SetLayoutField(FImgOffset, std::clamp(ImgOffset, 0, 255));
    SetLayoutField(FImageLayout, aImgLayout);
}

void TRFIButton::SetStateImage(Integer &aField, Integer aValue)
{
    if (aField == aValue)
        return;
    aField = aValue;
    StateImageChanged();
}

// Only a picture list can make a state image differ in size from the one it replaces, so only then
// is the layout marked. Nothing is repainted here; SetDown, SetEnabled and the group loops do that
// themselves.
void TRFIButton::StateImageChanged()
{
    if (FImageList.PicList)
        MarkLayoutDirty();
}

TRFBadgeInfo *TRFIButton::BadgeObj()
{
    if (!FBadgeObj)
        FBadgeObj = std::make_unique<TRFBadgeInfo>(1, 2);
    return FBadgeObj.get();
}

// Zero counts do not create a badge, but they are still passed to an existing one so that it can
// be cleared.
void TRFIButton::setBadge(Integer aNormalValue, Integer aImportantValue)
{
    if (FBadgeObj || aNormalValue > 0 || aImportantValue > 0)
        BadgeObj()->setBadgeInfo(aNormalValue, aImportantValue, this);
}

// Two negative indexes remove the blinking. If just one is negative the pair is kept, and an
// existing object is updated in place.
void TRFIButton::setBlinkImage(Integer aImgIndex, Integer aImgIndex2)
{
    if (aImgIndex < 0 && aImgIndex2 < 0) {
        FBlinkImgInfo.reset();
        return;
    }
    if (FBlinkImgInfo) {
        FBlinkImgInfo->SetImgIndex(aImgIndex);
        FBlinkImgInfo->SetImgIndex2(aImgIndex2);
    } else {
        FBlinkImgInfo = std::make_unique<TRFBlinkImgInfo>(aImgIndex, aImgIndex2);
    }
}

void TRFIButton::SetCaption(const QString &aValue)
{
    if (aValue == FCaption)
        return;
    FCaption = aValue;
    Changed();
}

void TRFIButton::SetImageIndex(Integer aValue)
{
    if (aValue == FImageIndex)
        return;
    // The old index is needed after the assignment. Going from -1 to 3 changes the size and needs
    // a new layout; going from 3 to 5 in an image list only needs a repaint, unless the view is in
    // the middle of an update.
    const Integer old = FImageIndex;
    FImageIndex = aValue;
    TRFOwner *view = OwnerControl();
    // The image's room comes or goes only when there was none or will be none; pictures of
    // a picture list each have a size of their own.
    if (old < 0 || aValue < 0 || FImageList.PicList || (view && view->getIsUpdating()))
        Changed();
    else
        RePaint();
}

void TRFIButton::SetImageIndexOverload(Integer aValue)
{
    if (aValue == FImageIndexOverload)
        return;
    FImageIndexOverload = aValue;
    Changed();
}

void TRFIButton::SetButtonDrawStyle(TRFButtonDrawStyle aValue)
{
    // Each style's drawer adds margins of its own.
    SetLayoutField(FButtonDrawStyle, aValue);
    if (aValue == rfbdsStaticLinkButton)
        Include(dipLink);
}

// In a group above 0, going down releases the other down buttons of the same parent, so at most
// one stays down. Going up releases nobody, which can leave the group with none down. Buttons of
// group 0 or less toggle independently.
void TRFIButton::SetDown(bool aValue)
{
    if (aValue == FIsDown)
        return;
    FIsDown = aValue;
    if (FImageIndexDown >= 0)
        StateImageChanged();
    RePaint();
    if (!aValue || !FParent || FGroupIndex <= 0)
        return;
    for (Integer i = 0; i < FParent->Count(); ++i) {
        auto *b = dynamic_cast<TRFIButton *>(FParent->GetItemByIndex(i));
        if (b && b != this && b->FGroupIndex == FGroupIndex && b->FIsDown) {
            b->FIsDown = false;
            if (b->FImageIndexDown >= 0)
                b->StateImageChanged();
            b->RePaint();
        }
    }
}

void TRFIButton::SetEnabled(bool aValue)
{
    if (aValue == FEnabled)
        return;
    // The flag is changed before the repaint because GetImageIndex, GetAlpha and the drawers all
    // read it.
    FEnabled = aValue;
    if (FImageIndexDisabled >= 0)
        StateImageChanged();
    RePaint();
}

// Null is a normal answer: the callers then fall back to TRFIStatic or skip the drawer's step. A
// custom drawer wins and is used even without services.
TRFButtonAbstractDrawer *TRFIButton::EffectiveDrawer() const
{
    if (FCustomDrawer)
        return FCustomDrawer;
    try {
        return SharedButtonDrawer(FButtonDrawStyle);
    } catch (const Exception &) {
        // No services installed (a bare tree in a test): the static look.
        return nullptr;
    }
}

// A height set by the user replaces the measured one, even if it is smaller; 0 or less means none
// was set.
Integer TRFIButton::GetHeight() const
{
    return FUserHeight > 0 ? FUserHeight : TRFIStatic::GetHeight();
}

void TRFIButton::Format(TRFFormatObj &aFObj)
{
    // The list for the current scale replaces the stored one before the inherited Format measures
    // the image, so measuring and later drawing use the same list. If there is no scaler or no
    // matching list, the current one stays.
    if (auto *stretch = dynamic_cast<TImageListExStretch *>(FImageList.List))
        if (const TScaled *sc = Scaler())
            if (TImageListExStretch *scaled = stretch->getBy(sc))
                FImageList.List = scaled;
    TRFIStatic::Format(aFObj);
}

Integer TRFIButton::GetTopInLine() const
{
    return TRFIStatic::GetTopInLine() + FTopShift;
}

// Disabled is asked before down: a disabled button that is also down shows its disabled image. A
// state without an image of its own falls through to the next test, ending at the normal image.
Integer TRFIButton::GetImageIndex() const
{
    if (!FEnabled && FImageIndexDisabled >= 0)
        return FImageIndexDisabled;
    if (FIsDown && FImageIndexDown >= 0)
        return FImageIndexDown;
    return FImageIndex;
}

Byte TRFIButton::GetAlpha() const
{
    const Byte a = TRFIStatic::GetAlpha();
    if (FEnabled)
        return a;
    // With a DisabledAlphaPercent of 50, for example, an alpha of 255 becomes 127, as the division
    // rounds down.
    return static_cast<Byte>(a * RFButtonLooks().DisabledAlphaPercent / 100);
}

// Builds the style in layers: the basic style, then FSpace, then the drawer's own margins, then
// the width layout. An error in the first two is logged and the layers after them are still
// applied, so formatting goes on with whatever was filled in.
bool TRFIButton::FillParaStyle(TRFParaStyle &aStyle) const
{
    auto *self = const_cast<TRFIButton *>(this);
    try {
        if (FParaID == -1) {
            InitParaStyle(aStyle);
            const Integer v = ButtonPx(this, RFButtonLooks().OwnMarginV);
            aStyle.Margin = TRect(0, v, 0, v);
            aStyle.LayoutWidth = rflWrapContent;
            aStyle.LayoutHeight = rflWrapContent;
        } else if (TRFOwner *view = OwnerControl()) {
            view->FillRecParaStyle(self, FParaID, aStyle);
        } else {
            InitParaStyle(aStyle);
        }
        // The space widens the inner margin on all four sides, so an unscaled value of 4 makes the
        // button 8 wider and 8 higher.
        if (FSpace > 0) {
            const Integer s = ButtonPx(this, FSpace);
            aStyle.TextMargin.Left += s;
            aStyle.TextMargin.Top += s;
            aStyle.TextMargin.Right += s;
            aStyle.TextMargin.Bottom += s;
        }
    } catch (...) {
        LogException(QStringLiteral("button paragraph style"), std::current_exception());
    }
    if (TRFButtonAbstractDrawer *d = EffectiveDrawer())
        d->FillRecParaStyle(aStyle);
    TakeWidthLayout(aStyle);
    return true;
}

void TRFIButton::ApplyTextStyle(TCanvas &aCanvas, Integer aStyleNo, bool aSelected, bool aIsLink)
{
    // The inherited call sets the font first, because the drawer reads its colour and corrects it.
    TRFIStatic::ApplyTextStyle(aCanvas, aStyleNo, aSelected, aIsLink);
    if (TRFButtonAbstractDrawer *d = EffectiveDrawer())
        d->ApplyTextStyle(this, aCanvas, aStyleNo, aSelected, aIsLink);
}

TPopupMenu *TRFIButton::GetPopupMenu(TRFItem *)
{
    // The drop-down menu also serves as the context menu when the button has none of its own.
    return FPopupMenu ? FPopupMenu : FDropDownMenu;
}

void TRFIButton::DrawBackgrnd(TCanvas &aCanvas, const TRect &aRect, TDrawRec &aRec, const TRFParaStyle &aParaStyle)
{
    if (TRFButtonAbstractDrawer *d = EffectiveDrawer())
        d->DrawBackgrnd(aCanvas, this, aRect, aRec, aParaStyle);
    else
        TRFIStatic::DrawBackgrnd(aCanvas, aRect, aRec, aParaStyle);
}

void TRFIButton::DrawImage(TCanvas &aCanvas, const TRect &aImageRect, TDrawRec &aRec)
{
    TRFIStatic::DrawImage(aCanvas, aImageRect, aRec);
    if (aImageRect.IsEmpty())
        return;
    // The overlay uses the same rectangle as the image and is drawn at full strength, so it does
    // not fade with a disabled button.
    if (FImageIndexOverload >= 0) {
        if (FImageList.List)
            DrawImageIn(aCanvas, FImageList.List, FImageIndexOverload, aImageRect, dsNormal, 255);
        else if (FImageList.PicList)
            DrawImageIn(aCanvas, FImageList.PicList, FImageIndexOverload, aImageRect, dsNormal, 255);
    }
    // With an image the badge sits at the image's top right corner; without one DrawTextIn puts it
    // at the text. The two conditions exclude each other, so it is drawn only once.
    if (FBadgeObj && getHasImage())
        FBadgeObj->DrawBadge(this, aCanvas, aRec, Point(aImageRect.Right, aImageRect.Top), nullptr);
}

void TRFIButton::DrawTextIn(TCanvas &aCanvas, const TRect &aTextRect, TDrawRec &aRec, const QString &aText)
{
    TRFIStatic::DrawTextIn(aCanvas, aTextRect, aRec, aText);
    if (FBadgeObj && !getHasImage() && !aTextRect.IsEmpty())
        FBadgeObj->DrawBadge(this, aCanvas, aRec, Point(aTextRect.Right, aTextRect.Top), nullptr);
}

void TRFIButton::WndProc(TMessage &aMessage)
{
    TRFIStatic::WndProc(aMessage);
    switch (aMessage.Msg) {
    case RFM_MOUSE_ENTER:
    case RFM_MOUSE_LEAVE:
    case RFM_PRESSED:
    case RFM_CLICK_BEFORE:
        // The whole parent is repainted, not just this button, because a neighbour's look can
        // depend on which item is held down, as in TRFButtonBgColorDrawer2Color. The scroll
        // offsets turn the item's position into client coordinates.
        if (FEnabled && FParent)
            if (TRFOwner *view = OwnerControl(); view && view->HostWindow()) {
                TRect r = FParent->ItemRect(false);
                OffsetRect(r, -view->ScrollX(), -view->ScrollY());
                view->InvalidateItemRect(r);
            }
        break;
    case RFM_CLICK_AFTER:
        doClick();
        break;
    case RFM_LINK_CLICK:
        // The button follows its link itself when clicked (and not while disabled).
        aMessage.Result = 1;
        break;
    default:
        break;
    }
}

// The button is still used after OnClick and after the view has been told, so it must outlive both
// calls. The menu opens last and therefore shows whatever those handlers changed.
void TRFIButton::doClick()
{
    if (!FEnabled)
        return;
    if (OnClick)
        OnClick(this);
    if (TRFOwner *view = OwnerControl())
        view->DoItemClicked(this);
    if (FDropDownMenu)
        ShowDropDownMenu();
}

void PopupMenuUnderItem(TRFControl *aView, const TRect &aItemRect, TPopupMenu *aMenu)
{
    // The menu hangs from the item's lower edge. For an item at left 100 with width 60 and no
    // scrolling, the x position is 100, or 130 for a centred menu and 160 for a right-aligned one.
    TPoint at(aItemRect.Left - aView->ScrollX(), aItemRect.Bottom - aView->ScrollY());
    if (aMenu->Alignment == paRight)
        at.X += aItemRect.Width();
    else if (aMenu->Alignment == paCenter)
        at.X += aItemRect.Width() / 2;
    at = aView->ClientToScreen(at);
    // The handler is taken off the menu and called by hand below, otherwise Popup could run it a
    // second time. It is put back on both ways out, also when something raises.
    const TNotifyEvent saved = aMenu->OnPopup;
    aMenu->OnPopup = nullptr;
    try {
        aMenu->PopupComponent = aView;
        // The menu's own handler runs once for this showing; the item it opens for is the
        // view's last clicked item.
        if (saved)
            saved(aView);
        // Separators are tidied after the handler has run, since the handler may show or hide
        // entries and leave separators next to each other.
        if (auto *ex = dynamic_cast<TExPopupMenu *>(aMenu))
            HideRedundantSeparators(ex->Items());
        aMenu->Popup(at.X, at.Y);
    } catch (...) {
        aMenu->OnPopup = saved;
        throw;
    }
    aMenu->OnPopup = saved;
}

void TRFIButton::ShowDropDownMenu()
{
    auto *view = dynamic_cast<TRFControl *>(OwnerControl());
    if (!FDropDownMenu || !FParent || !view)
        return;
    PopupMenuUnderItem(view, ItemRect(false), FDropDownMenu);
    // Forgets the held item once the popup call returns. If the view still named this button,
    // hovering other colour buttons would show nothing.
    view->SetItemMousePressed(nullptr);
    view->Invalidate();
}

// ---------------------------------------------------------------- check box

void TRFICheckBox::SetChecked(bool aValue)
{
    // Setting the state from code only repaints; OnChange is raised by doClick alone.
    if (aValue == FChecked)
        return;
    FChecked = aValue;
    RePaint();
}

void TRFICheckBox::doClick()
{
    // The enabled test is repeated here because the inherited one would come too late, after the
    // mark had been flipped. OnClick then sees the new state, and OnChange follows last.
    if (!FEnabled)
        return;
    SetChecked(!FChecked);
    TRFIButton::doClick();
    if (OnChange)
        OnChange(this);
}

Integer TRFICheckBox::GetImageIndex() const
{
    // The mark alone picks the image; the down and disabled images of a plain button are not
    // consulted.
    return FChecked ? FCheckedImageIndex : FImageIndex;
}

// ---------------------------------------------------------------- edit text

TRFIEditText::~TRFIEditText()
{
    TEdit *edit = std::exchange(FEdit, nullptr);
    if (!edit)
        return;
    TRFOwner *view = OwnerControl();
    // A view being destroyed frees its child windows itself.
    if (view && view->getIsDestroying())
        return;
    try {
        // Declared first so that the edit is destroyed after its handlers have been taken off;
        // they hold a pointer to this item, which is itself going away.
        const std::unique_ptr<TEdit> freed(edit);
        freed->OnChange = nullptr;
        freed->OnKeyDown = nullptr;
    } catch (...) {
        LogException(QStringLiteral("TRFIEditText.Destroy"), std::current_exception());
    }
}

void TRFIEditText::ApplyEditLooks()
{
    if (!FEdit)
        return;
    if (TRFStyles *styles = getStyles())
        styles->ApplyTextStyleToFontObject(Scaler(), FStyleNo, FEdit->Font());
    FEdit->SetHeight(ButtonPx(this, RFButtonLooks().EditHeight));
}

// The edit is made on the first alignment that finds a window to put it in; later alignments leave
// it alone. Until then the text lives in FText, which is copied into the new edit.
void TRFIEditText::ReAlign(const TRFParaStyle &aParStyle, Integer aWidth, Integer aHeight, TRFFormatObj *aFObj)
{
    TRFIButton::ReAlign(aParStyle, aWidth, aHeight, aFObj);
    if (FEdit)
        return;
    TRFOwner *view = OwnerControl();
    TWinControl *host = view ? view->HostWindow() : nullptr;
    if (!host)
        return;
    // Created without an owner component, so the item's destructor has to free it.
    FEdit = new TEdit(nullptr);
    FEdit->SetParent(host);
    FEdit->SetText(FText);
    FEdit->BorderStyle = bsNone;
    // The edit's messages are events of the view: an Enter that removes this item frees it
    // (and the edit) once the edit's key has been handled.
    const TWndMethodEvent editProc = FEdit->WindowProc();
    FEdit->SetWindowProc([this, editProc](TMessage &aMessage) {
        const TRFItemEventScope event(OwnerControl());
        editProc(aMessage);
    });
    FEdit->OnKeyDown = [this](TComponent *, Word &aKey, TShiftState) {
        if (aKey != VK_RETURN)
            return;
        const Word key = aKey;
        // Enter is swallowed before the handler runs, and the handler gets a copy. The key must
        // not be written afterwards, as the handler may remove this item.
        aKey = 0;
        if (OnEnterPress)
            OnEnterPress(this, key);
    };
    // Attached only after the starting text has been set, so creating the edit does not report a
    // change.
    FEdit->OnChange = [this](TComponent *) { EditChanged(); };
    ApplyEditLooks();
}

// While OnTextChanged runs, FText may still hold the previous text. A handler that calls
// getEditText gets the current one, because that reads the edit first.
void TRFIEditText::EditChanged()
{
    if (OnTextChanged)
        OnTextChanged(this);
    if (FEdit)
        FText = FEdit->Text();
}

QString TRFIEditText::getEditText()
{
    if (FEdit)
        FText = FEdit->Text();
    return FText;
}

void TRFIEditText::setEditText(const QString &aNewText)
{
    if (aNewText == FText)
        return;
    FText = aNewText;
    // Without an edit there is no control to report the change, so the handler is called directly.
    if (FEdit)
        FEdit->SetText(aNewText);
    else
        EditChanged();
}

void TRFIEditText::Format(TRFFormatObj &aFObj)
{
    // The font and height are applied again only when dipInited has been cleared, not on every
    // format.
    if (!Has(dipInited) && FEdit) {
        ApplyEditLooks();
        Include(dipInited);
    }
    if (FEdit)
        FEdit->SetVisible(getVisibility() > 0);
    TRFIButton::Format(aFObj);
}

TSize TRFIEditText::getAdjustedSize() const
{
    // An item without caption or image still leaves the edit its least width.
    TSize s = TRFIButton::getAdjustedSize();
    const TRect off = GetClientOffsets();
    // The least width counts for the whole item, so the offsets are taken off to get the content's
    // share: a minimum of 100 with offsets of 5 on each side leaves at least 90.
    s.cx = std::max(s.cx, GetMinWidth() - off.Left - off.Right);
    return s;
}

// Paints nothing: the edit is a window of its own and draws itself. The paint pass is used to move
// it to where the item now lies, which keeps it in step with scrolling and layout.
void TRFIEditText::Draw(TCanvas &, TDrawRec)
{
    if (!FEdit)
        return;
    // Inside the item's margin and border, in the view's client coordinates.
    const TRect r = ItemPaintRect(false);
    const Integer h = FEdit->Height();
    Integer w = r.Width();
    // An edit that fills its parent spans the parent, whatever least width the line gave
    // the item.
    if (Has(dipFillParent) && Parent()) {
        // As far from the parent's right edge as the item is from its left one.
        const TRect p = Parent()->ItemPaintRect(false);
        // For a parent from 10 to 310 and an item at 30, the indent is 20 and the width becomes
        // 310 - 20 - 30 = 260, so the edit ends at 290, again 20 from the edge.
        w = std::max(w, p.Right - (r.Left - p.Left) - r.Left);
    }
    // Centres the edit in the height and sets it one pixel lower: in a height of 30, an edit of 21
    // starts 1 + 5 = 6 below the top.
    FEdit->SetBounds(r.Left, r.Top + 1 + (r.Height() - h + 1) / 2, w, h);
}

Integer TRFIEditText::GetHeight() const
{
    // The item is never lower than the edit, even if a smaller height was set by the user.
    return std::max(TRFIButton::GetHeight(), ButtonPx(this, RFButtonLooks().EditHeight));
}

Integer TRFIEditText::GetMinWidth() const
{
    return ButtonPx(this, RFButtonLooks().EditMinWidth);
}

void TRFIEditText::WndProc(TMessage &aMessage)
{
    TRFIButton::WndProc(aMessage);
    // The view does not paint the edit, so when the item goes away its window has to be hidden
    // explicitly or it would stay on screen.
    if (aMessage.Msg == RFM_GONE && aMessage.WParam == 0 && FEdit)
        FEdit->SetVisible(false);
}

// ---------------------------------------------------------------- button with children

TRFIButtonCnt::TRFIButtonCnt(TRFItems *aParent) : TRFIButton(aParent) {}

TRFIButtonCnt::~TRFIButtonCnt() = default;

// Made on first use. The container has no parent item; it is tied to the button as its layer item
// and takes its position from there. The button owns it.
TRFIContainer *TRFIButtonCnt::Childs()
{
    if (!FChilds) {
        FChilds = std::make_unique<TRFIContainer>(nullptr);
        FChilds->SetLayerItem(this);
        FChilds->Exclude(dipLineStarted);
        FChilds->Exclude(dipLineBreak);
        FChilds->SetParaID(RFParaPlain);
        FChilds->SetOwner(OwnerControl());
    }
    return FChilds.get();
}

Integer TRFIButtonCnt::CountChilds() const
{
    return FChilds ? FChilds->Count() : 0;
}

// Children without any area, or gone ones, take no room: the button is then sized and laid out
// like a plain one.
bool TRFIButtonCnt::getIsChildsPlaceNotEmpty() const
{
    return FChilds && FChilds->Count() > 0 && FChilds->Width() > 0 && FChilds->Height() > 0 &&
           !FChilds->Has(dipVisibilityGone);
}

void TRFIButtonCnt::Format(TRFFormatObj &aFObj)
{
    if (FChilds) {
        // The view may have come since the container was made.
        FChilds->SetOwner(OwnerControl());
        // The children go first because getAdjustedSize, used in sizing the button, reads their
        // finished width and height.
        FChilds->Format(aFObj);
    }
    TRFIButton::Format(aFObj);
}

// Besides measuring, this places the children, to the right of the button's own content and
// centred in height. With content of 40 by 16, children of 20 by 24, a gap of 4 and no margins,
// they land at x 44, y 0 and the size becomes 64 by 24.
TSize TRFIButtonCnt::getAdjustedSize() const
{
    TSize s = TRFIButton::getAdjustedSize();
    if (!getIsChildsPlaceNotEmpty())
        return s;
    s.cy = std::max(s.cy, FChilds->Height());
    const Integer gap = s.cx > 0 ? ButtonPx(this, GetIndentImage()) : 0;
    // dipInited on the container means it has been placed since its last format, so repeated
    // measuring does not shift it again.
    if (!FChilds->Has(dipInited)) {
        TRFParaStyle ps;
        FillParaStyle(ps);
        const Integer x = s.cx + ps.Margin.Left + ps.BorderWidth.Left + ps.TextMargin.Left + gap;
        const Integer y = (s.cy - FChilds->Height()) / 2 + ps.Margin.Top + ps.BorderWidth.Top + ps.TextMargin.Top;
        FChilds->SetShifts(x, y);
        FChilds->Include(dipInited);
    }
    // Added only now, because the position above needs the width of the button's own content
    // without the children.
    s.cx += gap + FChilds->Width();
    return s;
}

void TRFIButtonCnt::CalcImageTextRects(const TRect &aContentRect, const TSize &aTextSize, const TSize &aImageSize,
                                       TRect &aImageRect, TRect &aTextRect) const
{
    TRFIButton::CalcImageTextRects(aContentRect, aTextSize, aImageSize, aImageRect, aTextRect);
    if (!getIsChildsPlaceNotEmpty())
        return;
    // The inherited layout knows nothing of the children, so image and text move left by half
    // their width to open room on the right: 10 pixels for children 20 wide.
    const Integer dx = FChilds->Width() / 2;
    if (!aImageRect.IsEmpty())
        OffsetRect(aImageRect, -dx, 0);
    if (!aTextRect.IsEmpty())
        OffsetRect(aTextRect, -dx, 0);
}

void TRFIButtonCnt::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    TRFIButton::Draw(aCanvas, aRec);
    // Drawn after the button so that its background does not cover the children.
    if (FChilds && getVisibility() == 1 && !getIsHidden())
        FChilds->Draw(aCanvas, aRec);
}

// ---------------------------------------------------------------- container over an item

TRFIContainer::TRFIContainer(TRFItems *aParent) : TRFItems(aParent)
{
    FParaID = RFParaPlain;
}

// Over a layer item the position is worked out from that item at each call, so the container
// follows its button without being moved itself.
TPoint TRFIContainer::GetLeftTop() const
{
    if (!FLayerItem)
        return TRFItems::GetLeftTop();
    const TRect r = FLayerItem->ItemRect(true);
    return TPoint(r.Left + FXShift, r.Top + FYShift);
}

TRect TRFIContainer::ItemRect(bool) const
{
    const TPoint lt = GetLeftTop();
    return BoundsToRect(lt.X, lt.Y, GetWidth(), GetHeight());
}

void TRFIContainer::MoveTo(Integer adX, Integer adY)
{
    RFGeometryMoved();
    // The children hang off the offsets: moving them is moving the offsets.
    FXShift += adX;
    FYShift += adY;
}

void TRFIContainer::Format(TRFFormatObj &aFObj)
{
    // Formats at its own origin with a copy of the format state, so the caller's line position
    // does not advance. Clearing dipInited at the end makes the button place the container again;
    // otherwise it would stay at offset 0, 0, on top of the button's own content.
    FXShift = 0;
    FYShift = 0;
    TRFFormatObj own;
    own.Assign(aFObj);
    own.FX = 0;
    own.FY = 0;
    TRFItems::Format(own);
    Exclude(dipInited);
}

bool TRFIContainer::FillParaStyle(TRFParaStyle &aStyle) const
{
    TRFItems::FillParaStyle(aStyle);
    // -1 means no line space of its own, leaving the style's divider in force; 0 is a real value
    // and removes the gap.
    if (FLineSpace != -1)
        aStyle.VChildsDivider = FLineSpace;
    // The plain style shrinks to its content, so the width and height the button adds for its
    // children are their real extent.
    if (FParaID == RFParaPlain) {
        aStyle.LayoutWidth = rflWrapContent;
        aStyle.LayoutHeight = rflWrapContent;
    }
    return true;
}

/*
 * Builds and paints the blue header above a task's messages: the header line with its caption,
 * privacy label and buttons, and the hint panels. The view owns the image lists and default styles
 * the items draw with, so its constructor has to run before items are made in it. Items take their
 * paragraph style through FillParaStyle, where pixel values go through the view's scaler. While
 * painting, the view lays a coloured strip behind its top-level children, and the items then draw
 * their own borders, circle and images.
 */
#include "ZUD/Tasks/TaskHeaderItems.h"

#include "SDK/Controls/ControlColors.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFOutSideControl.h"
#include "SDK/RichView/RFStyles.h"
#include "ZUD/Tasks/TaskStageBar.h"
#include "platform/ui/Graphics.h"

namespace {

// Converts a design pixel value to the scale of the item's view. A null item or one without a
// scaler gets the value back unchanged, so it can be called on items not yet attached to a view.
Integer Px(const TRFItem *aItem, Integer aValue)
{
    const TScaled *s = aItem ? aItem->Scaler() : nullptr;
    return s ? s->px(aValue) : aValue;
}

// Whether the item is a hosted control or holds one.
bool HoldsHostedControl(const TRFItem *aItem)
{
    if (dynamic_cast<const TRFIOutSideControl *>(aItem))
        return true;
    // Only groups can hold children; the search goes down through nested groups and stops at the
    // first hosted control found.
    const auto *items = dynamic_cast<const TRFItems *>(aItem);
    if (!items)
        return false;
    for (Integer i = 0; i < items->Count(); ++i)
        if (HoldsHostedControl(items->GetItemByIndex(i)))
            return true;
    return false;
}

TRFIButton *AddHeaderButton(TRFILinearLayout *aLine, const QString &aCaption, const QString &aImage,
                            const QString &aHint)
{
    auto *b = TRFIButton::addButton(aLine, aCaption, DefRFStyleIds().DefTextWhiteSmall, rfbdsSpeedButton);
    b->SetIndent(4);
    b->setImage(GetResourceImageIndex(aImage, 0, 16), GetResourceImageList16(16), 4, rfilImageLeft);
    // With an empty caption only the image shows; the header line builds four of its five buttons
    // that way.
    b->SetShowCaption(!aCaption.isEmpty());
    b->SetHint(aHint);
    b->Include(dipLayoutGravityVCenter);
    return b;
}

} // namespace

// ---------------------------------------------------------------- header view

TRFControlOneTaskHeader::TRFControlOneTaskHeader(TComponent *aOwner) : TRFControl(aOwner)
{
    // Both sizes are needed: 16 for the button and hint panel images, 18 for the caption image.
    // Each acquire here is paired with a release in the destructor, so a size added here needs one
    // there too.
    AcquireResourceImages(16);
    AcquireResourceImages(18);
    InitDefRFStyles();
    SetStyles(GetDefRFStyles());
    SetShortContentAtTop(true);
}

TRFControlOneTaskHeader::~TRFControlOneTaskHeader()
{
    ReleaseResourceImages(18);
    ReleaseResourceImages(16);
}

// Picks the strip colour behind one top-level child; clNone means no strip. The hosted control
// test comes before the stage bar test, so a stage bar that holds a hosted control gets no strip
// either.
TColor TRFControlOneTaskHeader::LineColorOf(const TRFItem *aChild)
{
    if (!aChild || aChild->getVisibility() != 1 || HoldsHostedControl(aChild))
        return clNone;
    if (dynamic_cast<const TRFITaskStageBar *>(aChild))
        return TASK_HEADER_STAGE_BAR_COLOR;
    return TASK_WINDOW_HEADER_COLOR;
}

void TRFControlOneTaskHeader::DoDrawItemBackground(TRFItem *aItem, TCanvas &aCanvas, const TRect &aRect,
                                                   TDrawRec &aRec, const TRFParaStyle &aParaStyle)
{
    // The inherited background goes first, as the strips are painted over it.
    TRFControl::DoDrawItemBackground(aItem, aCanvas, aRect, aRec, aParaStyle);
    // The strips are painted once, with the root group; for nested items the inherited background
    // is all there is.
    if (aItem != Items())
        return;
    const Integer line = Scaler() ? Scaler()->px(1) : 1;
    for (Integer i = 0; i < Items()->Count(); ++i) {
        TRFItem *child = Items()->GetItemByIndex(i);
        const TColor color = LineColorOf(child);
        if (IsNoneColor(color))
            continue;
        // The item rectangle is in document coordinates, so the scroll offset is taken off: a
        // child at 40 to 70 with ScrollY 10 is painted at 30 to 60. Left and right come from the
        // root's rectangle, so the strip spans the full width however narrow the child is.
        TRect r = child->ItemRect(false);
        r.Top -= aRec.ScrollY;
        r.Bottom -= aRec.ScrollY;
        r.Left = aRect.Left;
        r.Right = aRect.Right;
        aCanvas.Brush().SetColor(color);
        aCanvas.FillRect(r);
        aCanvas.Brush().SetColor(TASK_WINDOW_FRAME_COLOR);
        // The separator lies inside the strip, on its last scaled pixel: for a strip ending at 60
        // with a line of 1 it covers 59 to 60. It must follow the strip's fill, which would
        // otherwise cover it.
        aCanvas.FillRect(TRect(r.Left, r.Bottom - line, r.Right, r.Bottom));
    }
}

// ---------------------------------------------------------------- caption on a white circle

TRFICaptionImageAvaBg::TRFICaptionImageAvaBg(TRFItems *aParent) : TRFICaptionImage(aParent) {}

void TRFICaptionImageAvaBg::DrawImage(TCanvas &aCanvas, const TRect &aImageRect, TDrawRec &aRec)
{
    // A negative index means no image, and then no circle is drawn either.
    if (GetImageIndex() >= 0) {
        TRect circle = aImageRect;
        // The offsets push each side outward: an image rectangle 18 wide with offsets of 5 gives a
        // circle 28 wide at scale 1. The circle is drawn before the inherited image, which would
        // otherwise be hidden under it.
        circle.Left -= Px(this, avaBgOffsets.Left);
        circle.Top -= Px(this, avaBgOffsets.Top);
        circle.Right += Px(this, avaBgOffsets.Right);
        circle.Bottom += Px(this, avaBgOffsets.Bottom);
        aCanvas.Brush().SetColor(clWhite);
        aCanvas.Pen().SetColor(clWhite);
        aCanvas.Ellipse(circle);
    }
    TRFICaptionImage::DrawImage(aCanvas, aImageRect, aRec);
}

// ---------------------------------------------------------------- header line

TRFITaskMsgHeader::TRFITaskMsgHeader(TRFItems *aParent) : TRFILinearLayout(aParent)
{
    setBreakLineInfo(true, true);
    Include(dipFillParent);
    SetExProps(ExProps() | rflepWeightPropSpace);
    const TRFDefStyleIds &ids = DefRFStyleIds();

    CaptionItem = new TRFICaptionImageAvaBg(this);
    addCellItem(CaptionItem, 1);
    CaptionItem->SetStyleNo(ids.DefTextWhiteBoldLarge);
    CaptionItem->SetImageList(GetResourceImageList16(18));
    CaptionItem->SetIndentImage(13);
    CaptionItem->avaBgOffsets = TRect(5, 5, 5, 5);
    CaptionItem->Include(dipLayoutGravityVCenter);

    LabelIsPrivate = TRFICaption::addCaption(this, QStringLiteral("Приватная"), ids.DefTextWhiteSmall);
    // Without a style table the label keeps the small white style it was created with.
    if (TRFStyles *styles = getStyles())
        // Orange, lightened until the small bold word reads on the header's blue (plain
        // orange is 1.7:1 there).
        LabelIsPrivate->SetStyleNo(styles->AddTextStyle2(ReadableColorOn(TASK_WINDOW_HEADER_COLOR, TColor(0x0080FF), 3.0),
                                                         fsBold, ids.DefTextWhiteSmall, 0, true));
    LabelIsPrivate->Include(dipLayoutGravityVCenter);

    BtnPubFiles = AddHeaderButton(this, QStringLiteral("Файлы"), QStringLiteral("SVG_DARVO_FILES_ICON_YELLOW"),
                                  QStringLiteral("Открыть файлы задачи"));
    BtnFlag = AddHeaderButton(this, QString(), QStringLiteral("SVG_FLAG_YELLOW"), QString());
    BtnRemind = AddHeaderButton(this, QString(), QStringLiteral("SVG_ALARM_CLOCK_GRAY"), QString());
    BtnSearch = AddHeaderButton(this, QString(), QStringLiteral("SVG_SEARCH_MENU_WHITE"),
                                QStringLiteral("Поиск в тексте задачи"));
    BtnMainMenu = AddHeaderButton(this, QString(), QStringLiteral("SVG_DOTS_MENU_WHITE"), QString());
}

// Separate from the constructor because the paragraph style is registered in the view, which must
// already have its styles; without a view or styles the caption keeps its present paragraph.
void TRFITaskMsgHeader::ApplyCaptionParaStyle(TRFControl *aView)
{
    if (!aView || !aView->Styles())
        return;
    TRFParaStyle style;
    InitParaStyle(style);
    style.Margin = TRect(3, 0, 6, 0);
    style.TextMargin = TRect(0, 5, 0, 2);
    CaptionItem->SetParaID(aView->addLocalParaStyleNo(style));
}

bool TRFITaskMsgHeader::FillParaStyle(TRFParaStyle &aStyle) const
{
    // The inherited values are filled first, then overwritten. Scaling happens on each call, so a
    // changed scale is picked up the next time the style is filled: the side margin of 6 becomes 9
    // at 150%.
    TRFILinearLayout::FillParaStyle(aStyle);
    aStyle.TextMargin = TRect(Px(this, 6), Px(this, 3), Px(this, 6), Px(this, 3));
    aStyle.BorderWidth = TRect(0, 0, 0, Px(this, 1));
    aStyle.BorderColor = TASK_WINDOW_FRAME_COLOR;
    aStyle.LayoutWidth = rflFillParent;
    aStyle.LayoutHeight = rflWrapContent;
    return true;
}

void TRFITaskMsgHeader::DrawBackgrnd(TCanvas &aCanvas, const TRect &aCellRect, TDrawRec &aRec,
                                     const TRFParaStyle &aParaStyle)
{
    TRFILinearLayout::DrawBackgrnd(aCanvas, aCellRect, aRec, aParaStyle);
    // Recorded at each paint, so it is as old as the last drawing, and it is in document
    // coordinates, with no scroll offset taken off.
    LastCaptionRect = CaptionItem->ItemRect(false);
}

void TRFITaskMsgHeader::Format(TRFFormatObj &aFObj)
{
    TRFILinearLayout::Format(aFObj);
    // Set again after every format, so another tag put on this item does not outlast the next one.
    SetStrTag(QStringLiteral("break"));
}

TPopupMenu *TRFITaskMsgHeader::GetPopupMenu(TRFItem *aItem)
{
    // A menu request on the caption is answered with the main menu button's menu, so both open the
    // same one; other items go the inherited way.
    if (aItem == CaptionItem)
        return BtnMainMenu->GetPopupMenu(BtnMainMenu);
    return TRFILinearLayout::GetPopupMenu(aItem);
}

// ---------------------------------------------------------------- hint panel

TRFIHintPanel::TRFIHintPanel(TRFItems *aParent) : TRFIDiv(aParent) {}

bool TRFIHintPanel::FillParaStyle(TRFParaStyle &aStyle) const
{
    TRFIDiv::FillParaStyle(aStyle);
    aStyle.TextMargin = TRect(Px(this, 6), Px(this, 3), Px(this, 6), Px(this, 3));
    aStyle.BorderWidth = TRect(0, 0, 0, Px(this, 1));
    aStyle.BorderColor = TASK_HINT_PANEL_BORDER_COLOR;
    return true;
}

// Creates the caption but does not place it: the caller appends it while the panel is being built,
// or inserts it at the front later.
TRFICaptionImage *TRFIHintPanel::MakeCaption(const QString &aText, Integer aImageIndex)
{
    auto *c = new TRFICaptionImage(this);
    c->SetStyleNo(DefRFStyleIds().DefTextRedBoldSmall);
    c->SetCaption(aText);
    c->SetImageList(GetResourceImageList16(16));
    c->setNewImageIndex(aImageIndex);
    c->SetIndentRight(8);
    c->Include(dipLayoutGravityVCenter);
    return c;
}

// Adds the new panel to aParent, then its parts in reading order: caption, text, button. The
// caption is made when there is bold text or an image index of 0 or more, the button when it has a
// caption.
TRFIHintPanel *TRFIHintPanel::makeHintPanel(TRFItems *aParent, const QString &aBoldCaptionText, const QString &aText,
                                            const QString &aButtonCaption, Integer aImageIndex, TColor aBgColor,
                                            bool aVisible)
{
    auto *panel = new TRFIHintPanel(aParent);
    aParent->AddItem(panel, true);
    panel->setBreakLineInfo(true, true);
    panel->setLayoutWH(rflFillParent, rflWrapContent);
    panel->SetBgColor(aBgColor);
    // A hidden panel is still built in full, so showing it later takes no more than a change of
    // visibility.
    if (!aVisible)
        panel->Include(dipVisibilityGone);
    if (!aBoldCaptionText.isEmpty() || aImageIndex >= 0) {
        panel->FRFIBoldCaption = panel->MakeCaption(aBoldCaptionText, aImageIndex);
        panel->AddItem(panel->FRFIBoldCaption, true);
    }
    panel->FRFIText = TRFIText::newTextItem(panel, aText, DefRFStyleIds().DefTextBlackSmall);
    // Both line flags are cleared so that the text can continue on the caption's line.
    panel->FRFIText->Exclude(dipLineBreak);
    panel->FRFIText->Exclude(dipLineStarted);
    if (!aButtonCaption.isEmpty()) {
        panel->FRFIButton = TRFIButton::addButton(panel, aButtonCaption, DefRFStyleIds().DefTextBlackSmall,
                                                  rfbdsSpeedButtonTaskBarStyle);
        panel->FRFIButton->SetIndent(8);
        panel->FRFIButton->SetSpace(2);
    }
    return panel;
}

// Replaces the text only; unlike setImageIndex it asks for no format itself.
void TRFIHintPanel::setText(const QString &aNewText)
{
    if (FRFIText)
        FRFIText->SetText(aNewText);
}

// An existing caption takes any index, a negative one included. Without a caption a negative index
// changes nothing, and 0 or more creates one with no text.
void TRFIHintPanel::setImageIndex(Integer aImageIndex)
{
    if (FRFIBoldCaption) {
        FRFIBoldCaption->setNewImageIndex(aImageIndex);
        return;
    }
    if (aImageIndex < 0)
        return;
    FRFIBoldCaption = MakeCaption(QString(), aImageIndex);
    // Position 0 puts the late caption before the text, where makeHintPanel would have placed it.
    InsertItem(0, FRFIBoldCaption);
    // The new item needs a layout, but while the view is in an update no format is started from
    // here.
    if (TRFOwner *view = OwnerControl(); view && !view->getIsUpdating())
        if (auto *control = dynamic_cast<TRFControl *>(view))
            control->Format(false);
}

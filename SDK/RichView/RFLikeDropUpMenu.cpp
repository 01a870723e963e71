/*
 * Builds the rows of an upward menu, sizes the view and its form to them, and carries a row click
 * through to closing the form. Rows go in first; initBounds or initBoundsEx then adds one more row
 * for the tab, formats the view, places the form and hands back its region. A click has two
 * stages: RowClicked stores the tag and posts a message, and WndProc answers it by calling
 * onBtnClick and posting WM_CLOSE. FRadius and FTabSize stay unscaled and feed the path, the
 * region and the painted background alike, so a change to either moves all three.
 */
#include "SDK/RichView/RFLikeDropUpMenu.h"

#include "SDK/Controls/GPDrawHelper.h"
#include "SDK/Log.h"
#include "platform/Messages.h"

namespace {

// Scales a 96-dpi value, or gives it back unchanged while the view has no scaler.
Integer MenuPx(const TRFControl *aView, Integer aValue)
{
    const TScaled *sc = aView->Scaler();
    return sc ? sc->px(aValue) : aValue;
}

} // namespace

TRFLikeDropUpMenu::TRFLikeDropUpMenu(TComponent *aOwner) : TRFControl(aOwner)
{
    const TRFButtonLooks &l = RFButtonLooks();
    Items()->SetContentMargin(l.MenuContentMargin);
    Items()->setLayoutWH(rflWrapContent, rflWrapContent);
    FRadius = l.MenuRadius;
    // A radius of 8 gives a tab of 23 by 19; initBoundsEx replaces both values, initBounds keeps
    // them.
    FTabSize = Point(2 * FRadius + 7, 2 * FRadius + 3);
}

TCustomForm *TRFLikeDropUpMenu::ParentForm() const
{
    return dynamic_cast<TCustomForm *>(Parent());
}

TRFIButton *TRFLikeDropUpMenu::addButton(const QString &aName, const QString &aCaption, Integer aTextStyleNo,
                                         Integer aImageIndex, Integer aTag)
{
    TRFIButton *b = TRFIButton::addButton(Items(), aCaption, aTextStyleNo, rfbdsStaticLinkButton);
    // The list is read at this moment: SetImages only stores the pointer, so it has to come before
    // the rows that need the images.
    b->SetImageList(FImages);
    b->SetImageIndex(aImageIndex);
    b->SetImageLayout(rfilImageRight);
    b->SetImgOffset(static_cast<uint8_t>(RFButtonLooks().MenuImageGap));
    b->SetIntTag(aTag);
    b->setBreakLineInfo(true, true);
    b->SetStrTag(aName);
    b->OnClick = [this](TRFItem *aSender) { RowClicked(aSender); };
    b->Include(dipGravityRight);
    b->Include(dipFillParent);
    return b;
}

void TRFLikeDropUpMenu::RowClicked(TRFItem *aSender)
{
    auto *b = dynamic_cast<TRFIButton *>(aSender);
    TCustomForm *form = ParentForm();
    if (!b || !form)
        return;
    // Stored before the message is posted, so that the onBtnClick handler can already read the
    // choice from the form.
    form->SetModalResult(b->IntTag());
    // The owner hears of the choice once the click is done with, then the form closes.
    if (HandleAllocated())
        PostMessage(Handle(), RFCM_DROPUP_BTN_CLICK, 0, 0);
}

void TRFLikeDropUpMenu::WndProc(TMessage &aMessage)
{
    TRFControl::WndProc(aMessage);
    if (aMessage.Msg != RFCM_DROPUP_BTN_CLICK)
        return;
    try {
        if (onBtnClick)
            onBtnClick(this);
    } catch (...) {
        // A failing handler is logged and goes no further, so the form is still told to close.
        LogException(QStringLiteral("drop-up menu choice"), std::current_exception(), this);
    }
    // The form is looked up again after the handler: a view that was taken off its form meanwhile
    // closes nothing.
    if (TCustomForm *form = ParentForm(); form && form->HandleAllocated())
        PostMessage(form->Handle(), WM_CLOSE, 0, 0);
}

QPainterPath TRFLikeDropUpMenu::MenuShape(const TRect &aRect) const
{
    TGPRoundedRectWithBtabDraw shape(nullptr);
    shape.Init(aRect, MenuPx(this, 2 * FRadius), RFButtonLooks().MenuFillColor, RFButtonLooks().MenuBorderColor, 0);
    shape.FBottomRightPointOffset = Point(MenuPx(this, FTabSize.X), MenuPx(this, FTabSize.Y));
    return shape.createPath();
}

QRegion TRFLikeDropUpMenu::MenuRegion(Integer aWidth, Integer aHeight) const
{
    TGPRoundedRectWithBtabDraw shape(nullptr);
    // The rectangle starts one pixel higher and ends one further right and down than the client:
    // 200 x 100 gives (0, -1, 201, 101). Only the outline matters here, hence no colours and no
    // border.
    shape.Init(TRect(0, -1, aWidth + 1, aHeight + 1), MenuPx(this, 2 * FRadius), clNone, clNone, 0);
    shape.FBottomRightPointOffset = Point(MenuPx(this, FTabSize.X) + 4, MenuPx(this, FTabSize.Y));
    return shape.getHRGN();
}

void TRFLikeDropUpMenu::DoDrawItemBackground(TRFItem *aItem, TCanvas &aCanvas, const TRect &aRect, TDrawRec &aRec,
                                             const TRFParaStyle &aParaStyle)
{
    // Only the root container paints the menu shape; the rows inside it keep the ordinary
    // background.
    if (aItem != Items()) {
        TRFControl::DoDrawItemBackground(aItem, aCanvas, aRect, aRec, aParaStyle);
        return;
    }
    const TRFButtonLooks &l = RFButtonLooks();
    const Integer bw = MenuPx(this, l.MenuBorderWidth);
    const TRect c = ClientRect();
    // Inset by half the border so that a stroke centred on the outline stays inside the client:
    // with a border of 2 and a client 200 wide, the outline runs from 1 to 198.
    const TRect r(c.Left + bw / 2, c.Top + bw / 2, c.Right - bw / 2 - 1, c.Bottom - bw / 2 - 1);
    TGPRoundedRectWithBtabDraw shape(&aCanvas);
    shape.Init(r, MenuPx(this, 2 * FRadius), l.MenuFillColor, l.MenuBorderColor, bw);
    shape.FBottomRightPointOffset = Point(MenuPx(this, FTabSize.X), MenuPx(this, FTabSize.Y));
    shape.DrawRoundedRect(QString());
}

TRFIButton *TRFLikeDropUpMenu::AddTabRow(Integer aTabImageIndex)
{
    // The tab is an ordinary row with no caption and tag -1. It keeps the row click handler, so a
    // click reported for it stores -1 as the modal result.
    TRFIButton *tab = addButton(QString(), QString(), 0, aTabImageIndex, -1);
    tab->SetButtonDrawStyle(rfbdsNone);
    return tab;
}

void TRFLikeDropUpMenu::PlaceForm(TCustomForm *aForm, TRFIButton *aTabRow, TControl *aTabControl, const TPoint &aShift,
                                  Integer aWidth, Integer aHeight, QRegion &aHRGN)
{
    const TRect r = aTabRow->ItemPaintRect(false);
    // dx and dy lead from the form's bottom right corner to the centre of the tab row and are
    // negative inside the form. With a width of 200 and a row from 160 to 200, the centre is 180
    // and dx is -20; for a control centred at 500 the left edge becomes 500 - 200 + 20 = 320,
    // which puts the tab at 500.
    const Integer dx = r.Width() / 2 + r.Left - aWidth;
    const Integer dy = r.Height() / 2 + r.Top - aHeight;
    // Without a control the shift alone is the screen point for the tab.
    TPoint s(0, 0);
    if (aTabControl)
        s = aTabControl->ClientToScreen(Point(aTabControl->Width() / 2, aTabControl->Height() / 2));
    aForm->SetBounds(s.X + aShift.X - aWidth - dx, s.Y + aShift.Y - aHeight - dy, aWidth, aHeight);
    aHRGN = MenuRegion(aWidth, aHeight);
}

void TRFLikeDropUpMenu::initBoundsEx(TControl *aTabControl, Integer aTabImageIndex, const TPoint &aFormShift,
                                     const TPoint &aTabSqLBShift, Integer aRadius, QRegion &aHRGN)
{
    // Cleared before the form is checked, so a caller never keeps an older region when nothing is
    // placed.
    aHRGN = QRegion();
    TCustomForm *form = ParentForm();
    if (!form)
        return;
    FRadius = aRadius;
    const TRect m = Items()->ContentMargin();
    // With a radius of 10, margins of 4 and no shift the tab is 28 by 16. It must be known before
    // the tab row gets its height and before the region is built.
    FTabSize = Point(2 * FRadius + m.Left + m.Right - aTabSqLBShift.X, 2 * FRadius - m.Bottom - aTabSqLBShift.Y);
    TRFIButton *tab = AddTabRow(aTabImageIndex);
    // The tab row is as tall as the tab, so the body's bottom edge and its lower left corner
    // run below the last row, never through it: a row lower than that has its first letters
    // cut off by the window's shape.
    TRFParaStyle tabPara;
    tab->FillParaStyle(tabPara);
    // The bottom margin already lies below the row and is taken off: a tab 16 high with a margin
    // of 4 asks for a row of at least 12.
    tabPara.MinHeight = std::max<Integer>(tabPara.MinHeight, MenuPx(this, FTabSize.Y) - MenuPx(this, m.Bottom));
    tab->SetParaID(addLocalParaStyleNo(tabPara));
    SetAlign(alCustom);
    form->SetWidth(MenuPx(this, RFButtonLooks().MenuMeasureWidth));
    const Integer measured = doPreFormatting(form->ClientWidth());
    const Integer w = std::max(Items()->Width(), measured);
    // The height is the formatted one at the width found.
    SetBounds(0, 0, w, MenuPx(this, RFButtonLooks().MenuMeasureWidth));
    Format(false);
    const Integer h = TotalHeight();
    SetBounds(0, 0, w, h);
    form->SetBounds(form->Left(), form->Top(), w, h);
    // PlaceForm reads the tab row's rectangle, so the rows are laid out once more at the final
    // size.
    Format(false);
    PlaceForm(form, tab, aTabControl, aFormShift, w, h, aHRGN);
}

void TRFLikeDropUpMenu::initBounds(TControl *aTabControl, Integer aTabImageIndex, const TPoint &aShift, QRegion &aHRGN)
{
    aHRGN = QRegion();
    TCustomForm *form = ParentForm();
    if (!form)
        return;
    // Each call adds a tab row, here as in initBoundsEx, so a filled menu is sized once.
    TRFIButton *tab = AddTabRow(aTabImageIndex);
    SetBounds(0, 0, MenuPx(this, 250), MenuPx(this, 500));
    Format(false);
    const Integer w = Items()->Width();
    const Integer h = TotalHeight();
    SetBounds(0, 0, w, h);
    Format(false);
    PlaceForm(form, tab, aTabControl, aShift, w, h, aHRGN);
}

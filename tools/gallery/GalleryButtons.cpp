/*
 * Builds forms that show the drawn buttons in fixed states, and paints one picture of a split
 * button with its menu open. Hot and pressed looks are reached by sending the controls mouse
 * messages, so the controls' own handlers produce them. The two Build functions return an unscaled
 * form to the caller. The Render function scales and shows its own form, because the menu is a
 * separate window and both have to be painted into one image.
 */
#include "tools/gallery/GalleryButtons.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/FormAddOns.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "platform/ui/Forms.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/StdCtrls.h"

#include <QPainter>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// A name on which the lookup throws gives -1, so one missing picture does not stop the whole form
// from being built. Callers fetch the list through GalleryButtonImages first, which sets up the
// image resources.
Integer GalleryButtonImage(const char *aName)
{
    try {
        return GetVGPImageIndex(QString::fromLatin1(aName));
    } catch (...) {
        return -1;
    }
}

// The resources are initialised on each call, so no fixture depends on another having run before
// it. The initialisation therefore has to bear being repeated.
TCustomImageList *GalleryButtonImages()
{
    InitControlsImageResources();
    return GetVGPImageContainer()->getImageList(16);
}

// Three frames of a turning arc: what a busy button shows.
std::unique_ptr<TCustomImageList> GalleryBusyFrames()
{
    auto list = std::make_unique<TImageListExStretch>(16, 16);
    for (int frame = 0; frame < 3; ++frame) {
        // Each frame is drawn at 64 pixels for a list of 16. The pen is 8 wide on a square from 8
        // to 56, so the stroke reaches from 4 to 60 and is not cut at the edge.
        QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x2B, 0x7C, 0xD3), 8, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles in sixteenths of a degree, with positive values counter-clockwise. The
        // frames start at 90, -30 and -150 degrees, a third of a turn apart, and each runs 270
        // degrees clockwise.
        p.drawArc(QRectF(8, 8, 48, 48), (90 - frame * 120) * 16, -270 * 16);
        // The painter has to let go of the image before the list takes it.
        p.end();
        list->AddImage(img);
    }
    return list;
}

// Makes a flat button with its left edge at aLeft; a null aImage leaves it without a picture. The
// width of 80 is a starting value: automatic width is turned on last, once caption, image and
// extra space are known, and callers place the next button by the width that results.
TWTSpeedButton *GallerySpeedButton(TWinControl *aParent, Integer aLeft, Integer aTop, const QString &aCaption,
                                   const char *aImage)
{
    auto *b = new TWTSpeedButton();
    b->SetParent(aParent);
    b->SetBounds(aLeft, aTop, 80, 26);
    b->SetFlat(true);
    b->SetCaption(aCaption);
    if (aImage) {
        b->SetImages(GalleryButtonImages());
        b->SetImageIndex(GalleryButtonImage(aImage));
    }
    b->SetAdjustAddSpace(6);
    b->SetAutoWidth(true);
    return b;
}

// Under the mouse, and staying so: the hover manager lets go of it, so that entering the
// next one does not take the look away.
void MakeHot(TControl *aControl)
{
    aControl->Perform(CM_MOUSEENTER);
    if (TGraphicControlManager *m = GraphicControlManager())
        m->MouseLeaveCtrl(aControl);
}

// Sends the press without a release, so the control stays pressed for the picture. The point is in
// the control's own coordinates and decides which part is hit, so the control needs its final size
// before this is called.
void PressWithMouse(TControl *aControl, Integer aX, Integer aY)
{
    MakeHot(aControl);
    aControl->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(aX, aY));
}

// A row's name at the left.
void GalleryRowLabel(TWinControl *aParent, Integer aTop, const QString &aText)
{
    auto *l = new TLabel();
    l->SetParent(aParent);
    l->SetCaption(aText);
    l->SetBounds(8, aTop, 96, 16);
    l->Font().SetColor(clGrayText);
}

// Lays the controls out in rows, with x as the running left edge of the current row. Anything that
// changes a control's width has to be done before x is moved past it, or the following control
// must be placed again by hand.
class TButtonsFixtureForm : public TForm
{
public:
    TButtonsFixtureForm()
    {
        SetBounds(100, 100, 830, 272);
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(-12);
        SetColor(clWindow);
        // The row names take up 8 to 104, which leaves 4 pixels before the first control.
        const Integer x0 = 108;

        // Speed buttons, flat, in each state.
        GalleryRowLabel(this, 13, QStringLiteral("Панель"));
        Integer x = x0;
        // A control at 108 that is 80 wide puts the following one at 108 + 80 + 6 = 194.
        const auto next = [&x](TControl *aControl) { x = aControl->Left() + aControl->Width() + 6; };
        TWTSpeedButton *b = GallerySpeedButton(this, x, 8, QStringLiteral("Обычная"), "SVG_SEND");
        next(b);
        b = GallerySpeedButton(this, x, 8, QStringLiteral("Под мышью"), "SVG_SEND");
        MakeHot(b);
        next(b);
        b = GallerySpeedButton(this, x, 8, QStringLiteral("Нажата"), "SVG_SEND");
        PressWithMouse(b, 4, 4);
        next(b);
        b = GallerySpeedButton(this, x, 8, QStringLiteral("Выключена"), "SVG_SEND");
        b->SetEnabled(false);
        next(b);
        b = GallerySpeedButton(this, x, 8, QStringLiteral("Отмечена"), "SVG_PIN");
        // In the VCL a speed button can stay down only when its group index is not zero, so the
        // group is set before the down state.
        b->SetGroupIndex(1);
        b->SetDown(true);
        next(b);

        GalleryRowLabel(this, 45, QStringLiteral("Панель, ещё"));
        x = x0;
        b = GallerySpeedButton(this, x, 40, QStringLiteral("Входящие"), "SVG_TAB_MESSAGES_DARK");
        b->setBadgeCount(12);
        b->badgeOffset = Point(-3, 4);
        next(b);
        b = GallerySpeedButton(this, x, 40, QStringLiteral("Ещё"), nullptr);
        b->SetShowDropMark(true);
        next(b);
        auto *busy = new TWTAnimatedSpeedButton();
        busy->SetParent(this);
        busy->SetBounds(x, 40, 80, 26);
        busy->SetFlat(true);
        busy->SetCaption(QStringLiteral("Загрузка"));
        busy->SetAdjustAddSpace(6);
        busy->SetAnimationImageList(GalleryBusyFrames());
        busy->StartAnimation(1);
        busy->SetAutoWidth(true);
        // Stopped after the start, so that the frame shown does not depend on how long the form
        // has been up.
        busy->AnimateTimer()->SetEnabled(false); // one frame, held still
        next(busy);
        b = GallerySpeedButton(this, x, 40, QStringLiteral("Объёмная"), "SVG_ACTION_COPY");
        b->SetFlat(false);
        next(b);
        b = GallerySpeedButton(this, x, 40, QStringLiteral("С ошибкой"), nullptr);
        b->SetDrawUnderRedLine(true);

        // Split buttons.
        GalleryRowLabel(this, 81, QStringLiteral("Разделённые"));
        x = x0;
        // Moves x on before returning, so callers may still change the look of the button (hot,
        // down, disabled) but not its width.
        const auto split = [&](const QString &aCaption) {
            auto *s = new TWTSplitButton();
            s->SetParent(this);
            s->SetBounds(x, 76, 100, 26);
            s->SetColor(clWindow);
            s->SetCaption(aCaption);
            s->SetImages(GalleryButtonImages());
            s->SetImageIndex(GalleryButtonImage("SVG_FORUM_COMMENT_REPLY"));
            s->SetAutoWidth(true);
            next(s);
            return s;
        };
        split(QStringLiteral("Ответить"));
        MakeHot(split(QStringLiteral("Под мышью")));
        TWTSplitButton *s = split(QStringLiteral("Меню нажато"));
        // The point is measured from the right edge after automatic width has been applied, so it
        // hits the drop part whatever the caption's length. The next button shows the other half
        // pressed, through SetDown.
        PressWithMouse(s, s->Width() - 4, 4);
        split(QStringLiteral("Основная нажата"))->SetDown(true);
        TWTSplitButton *off = split(QStringLiteral("Выключена"));
        off->SetEnabled(false);

        // System buttons: each glyph idle, hot and pressed.
        GalleryRowLabel(this, 116, QStringLiteral("Системные"));
        x = x0;
        // aState is 0 for idle, 1 for hot and 2 for pressed. The step of 24 is the glyph's 20 plus
        // a gap of 4.
        const auto sys = [&](TSysButtonType aType, int aState) {
            auto *g = new TWTSystemButton();
            g->SetParent(this);
            g->SetSysBtnType(aType);
            g->SetBounds(x, 114, 20, 20);
            g->SetColor(clBtnFace);
            if (aState == 1)
                MakeHot(g);
            else if (aState == 2)
                PressWithMouse(g, 8, 8);
            x += 24;
        };
        // Each type takes three steps of 24 and a gap of 8, so the types start 80 apart: 108, 188,
        // 268 and 348. The divider then falls at 428.
        for (TSysButtonType t : {sbtTooltipClose, sbtSmallCloseButton, sbtScrollLeft, sbtScrollRight}) {
            for (int state = 0; state < 3; ++state)
                sys(t, state);
            x += 8;
        }
        sys(sbtDivider, 0);
        sys(sbtOnlyFill, 0);

        // Push buttons.
        GalleryRowLabel(this, 155, QStringLiteral("Кнопки"));
        x = x0;
        // A button is at least 80 wide and grows with a longer caption. As x moves on inside, a
        // button widened afterwards has to push its neighbour itself.
        const auto push = [&](const QString &aCaption) {
            auto *p = new TWTButton();
            p->SetParent(this);
            p->SetCaption(aCaption);
            p->SetBounds(x, 148, 80, 28);
            p->SetWidth(std::max<Integer>(80, p->AdjustedWidth()));
            next(p);
            return p;
        };
        push(QStringLiteral("Отмена"));
        push(QStringLiteral("Сохранить"))->SetDefault(true);
        MakeHot(push(QStringLiteral("Под мышью")));
        TWTButton *pressed = push(QStringLiteral("Нажата"));
        PressWithMouse(pressed, 6, 6);
        push(QStringLiteral("Выключена"))->SetEnabled(false);
        TWTButton *drop = push(QStringLiteral("Отправить"));
        drop->SetShowDropMark(true);
        drop->SetWidth(drop->AdjustedWidth());
        TWTButton *image = push(QStringLiteral("Копировать"));
        image->SetImages(GalleryButtonImages());
        image->SetImageIndex(GalleryButtonImage("SVG_ACTION_COPY"));
        image->SetWidth(image->AdjustedWidth());
        // push placed this button by the width its neighbour had before the drop mark was added,
        // so the left edge is worked out again from the final width.
        image->SetLeft(drop->Left() + drop->Width() + 6);

        // Link labels.
        GalleryRowLabel(this, 194, QStringLiteral("Ссылки"));
        auto *link = new TUrlLinkLabel();
        link->SetParent(this);
        link->SetBounds(x0, 194, 160, 16);
        link->SetCaption(QStringLiteral("Справка на сайте сети"));
        link->SetUrl(QStringLiteral("https://example.org/help"));
        // This one gets no URL, to show the label's look without a target.
        auto *plain = new TUrlLinkLabel();
        plain->SetParent(this);
        plain->SetBounds(x0 + 200, 194, 160, 16);
        plain->SetCaption(QStringLiteral("Адрес не задан"));

        // A drawn button at the window's bottom right, as dialogs have them.
        GalleryRowLabel(this, 236, QStringLiteral("Диалог"));
        auto *ok = new TWTButton();
        ok->SetParent(this);
        ok->SetCaption(QStringLiteral("Готово"));
        ok->SetDefault(true);
        ok->SetBounds(x0, 230, 90, ok->AdjustedHeight());
        auto *cancel = new TWTButton();
        cancel->SetParent(this);
        cancel->SetCaption(QStringLiteral("Отменить"));
        cancel->SetBounds(x0 + 98, 230, 90, cancel->AdjustedHeight());
    }
};

// Both positions are in screen coordinates; their difference is the place in the picture. A widget
// at (100, 100) with the origin at (92, 92) is drawn at (8, 8). Null or hidden widgets are
// skipped.
void PaintButtonWidgetAt(QPainter &aPainter, QWidget *aWidget, const QPoint &aOrigin)
{
    if (aWidget && aWidget->isVisible())
        aWidget->render(&aPainter, aWidget->geometry().topLeft() - aOrigin);
}

} // namespace

TCustomForm *BuildButtons()
{
    return new TButtonsFixtureForm();
}

TCustomForm *BuildCaptionExtraButton()
{
    auto *f = new TForm();
    f->SetBounds(100, 100, 260, 90);
    f->Font().SetName(QStringLiteral("Open Sans"));
    f->Font().SetHeight(-12);
    f->SetColor(clBtnFace);
    auto *label = new TLabel();
    label->SetParent(f);
    label->SetBounds(12, 30, 200, 20);
    label->SetCaption(QStringLiteral("Кнопка формы у правого края"));
    // The form owns the controller; the controller draws its button in the client area.
    auto *ctl = new TAddBtnController(f);
    ctl->SetCheckingForm(f);
    ctl->SetExButtonVisible(true);
    return f;
}

// Opens the menu through the button's own mouse handling, then paints form and menu together. A
// null image means that the menu did not open.
QImage RenderSplitButtonMenuFixture(int aPPI)
{
    auto form = std::make_unique<TForm>();
    form->SetBounds(100, 100, 320, 60);
    form->Font().SetName(QStringLiteral("Open Sans"));
    form->Font().SetHeight(-12);
    form->SetColor(clWindow);
    TPopupMenu menu;
    for (const char *caption : {"Ответить", "Ответить всем", "Переслать"}) {
        auto *item = new TMenuItem(&menu);
        item->SetCaption(QString::fromUtf8(caption));
        menu.Items()->Add(item);
    }
    auto *s = new TWTSplitButton();
    s->SetParent(form.get());
    s->SetBounds(12, 12, 100, 26);
    s->SetColor(clWindow);
    s->SetCaption(QStringLiteral("Ответить"));
    s->SetImages(GalleryButtonImages());
    s->SetImageIndex(GalleryButtonImage("SVG_FORUM_COMMENT_REPLY"));
    s->SetDropDownMenu(&menu);
    s->SetAutoWidth(true);
    // Scaling comes before the click, since the drop point below is taken from the button's scaled
    // width.
    ApplyFormDPI(form.get());
    form->Show();
    // A click on the drop part, as a person gives it.
    const LPARAM at = MAKELPARAM(s->Width() - 4, 4);
    s->Perform(CM_MOUSEENTER);
    s->Perform(WM_LBUTTONDOWN, MK_LBUTTON, at);
    s->Perform(WM_LBUTTONUP, 0, at);
    TPopupMenuWindow *w = menu.Window();
    if (!w || !menu.Tracking())
        return QImage();
    w->Select(1);
    const TScaled sc(aPPI);
    // The picture covers both windows plus a margin of 8 pixels as measured at 96 dpi, scaled with
    // the density.
    QRect area = form->Widget()->geometry() | w->Widget()->geometry();
    area.adjust(-sc.px(8), -sc.px(8), sc.px(8), sc.px(8));
    QImage img(area.size(), QImage::Format_ARGB32);
    img.fill(QColor(0x3A, 0x6E, 0xA5)); // the desktop
    QPainter p(&img);
    PaintButtonWidgetAt(p, form->Widget(), area.topLeft());
    // Painted after the form, so the menu lies on top where they overlap.
    PaintButtonWidgetAt(p, w->Widget(), area.topLeft());
    p.end();
    // Closed after painting, because a hidden menu window would have been left out of the picture.
    menu.CloseMenu();
    return img;
}

} // namespace kytgallery

/*
 * Pictures the hot bar together with its open menu by building a live form, showing it and
 * painting its widgets into one image. A panel stands in for the contact tree and another one
 * holds the bar; the bar's event handler fills the shared menu when it pops up. The picture covers
 * the union of the form's and the menu's screen rectangles, so both have to be on screen while it
 * is painted. The menu is closed and the bar and form are destroyed only after that.
 */
#include "tools/gallery/GalleryHotBar.h"

#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/VGPImageList.h"
#include "ZUD/UIServices/HotBar.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/PopupMenuWindow.h"

#include <QPainter>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

void PaintHotBarWidget(QPainter &aPainter, QWidget *aWidget, const QPoint &aOrigin)
{
    // Geometry is in screen coordinates, so subtracting the picture's corner gives the place in
    // the image: a window at (100, 100) with an origin of (92, 92) is painted at (8, 8). Null or
    // hidden widgets are skipped.
    if (aWidget && aWidget->isVisible())
        aWidget->render(&aPainter, aWidget->geometry().topLeft() - aOrigin);
}

} // namespace

QImage RenderHotBarFixture(int aPPI)
{
    // Done first, ahead of the lookups of images by name further down.
    InitControlsImageResources();
    auto form = std::make_unique<TForm>();
    form->SetBounds(100, 100, 280, 230);
    form->SetCaption(QStringLiteral("Контакты"));
    form->SetColor(clWindow);
    auto *tree = new TBrdPanel();
    tree->SetParent(form.get());
    tree->SetAlign(alClient);
    tree->SetBevelOuter(bvNone);
    tree->SetColor(clWindow);
    auto *strip = new TPanel();
    strip->SetParent(form.get());
    strip->SetBevelOuter(bvNone);
    strip->SetHeight(26);
    strip->SetAlign(alBottom);
    TExPopupMenu mainMenu;
    ApplyFormDPI(form.get());

    std::unique_ptr<THotBar> bar;
    // The handler captures the variable by reference, because the bar does not exist yet when the
    // handler is passed in. An event raised during creation would find it empty, which is why the
    // handler tests it.
    bar = CreateHotBar(strip, tree, &mainMenu, THotButtonEvent([&bar](TComponent *aSender, THotEventType aType) {
        auto *info = dynamic_cast<THotButtonInfo *>(aSender);
        if (aType != hetOnPopup || !info || !bar)
            return;
        // What the owner puts into the menu of the tasks button.
        const Integer task = GetResourceImageIndex(QStringLiteral("MINITASK"), -1, 16);
        // One short caption and one very long one, to show how the menu copes with width.
        bar->AddMenuItem(QStringLiteral("miTask1"), QStringLiteral("Подготовить отчёт за квартал"), task, TNotifyEvent(), nullptr, -1);
        bar->AddMenuItem(QStringLiteral("miTask2"),
                         QStringLiteral("Согласовать с отделом продаж график поставок на следующий месяц и разослать"),
                         task, TNotifyEvent(), nullptr, -1);
        bar->AddNewBottomLine(nullptr);
        GetMarksFolderMenuItem(2);
        GetMarksFolderMenuItem(3);
    }));
    SetHotButtonVisible(hbPhone, true);
    // The channels button checked, the marks button in its blink phase.
    if (THotButtonInfo *board = bar->GetButtonByID(hbBoard))
        board->SetChecked(true);
    if (THotButtonInfo *marks = bar->GetButtonByID(hbAttentionOn)) {
        // The second image is set before blinking starts, so the blink has something to switch to.
        marks->SetImageIndexBlink(GetResourceImageIndex(QStringLiteral("BTN_ATTENTION_ON_HOTBAR"), 1, 20));
        marks->Blink(true);
    }
    // Both notice lines: several notices (an important one among them), and one alone.
    TPopupMenu notices;
    for (const char16_t *caption : {u"Совещание в 15:00", u"Новый запрос доступа"}) {
        auto *item = new TMenuItem(&notices);
        item->SetCaption(QString::fromUtf16(caption));
        notices.Items()->Add(item);
    }
    bar->SetNotificationsVisible(true, 4, &notices);
    TLabelWithImage *one = bar->OneNotificationLabel();
    one->SetCaption(QStringLiteral("Совещание перенесено на 16:00"));
    one->SetImageIndex(GetResourceImageIndex(QStringLiteral("DARVO_NOTIFICATIONS"), 2, 16));
    one->SetVisible(true);
    form->Show();

    QImage img;
    TExPopupMenu *menu = bar->DefHBPopupMenu();
    TControl *tasks = bar->GetButtonByID(hbTasks)->Control();
    // Over the empty tree, so that the strip and the notice lines stay in the picture.
    const TPoint at = form->ClientToScreen(Point(form->ClientWidth() / 4, 0));
    // The menu opens away from the button, so the component it belongs to has to be named
    // explicitly, and before Popup raises the event that fills the menu.
    menu->PopupComponent = tasks;
    menu->Popup(at.X, at.Y);
    const TScaled s(aPPI);
    // Starts from the form's rectangle and grows to take in the menu, which may stick out past the
    // form.
    QRect area = form->Widget()->geometry();
    TPopupMenuWindow *w = menu->Window();
    if (w)
        area |= w->Widget()->geometry();
    // A margin on all sides: where px(8) is 8, a 280 by 230 area becomes 296 by 246 and its corner
    // moves up and left by 8.
    area.adjust(-s.px(8), -s.px(8), s.px(8), s.px(8));
    img = QImage(area.size(), QImage::Format_ARGB32);
    img.fill(QColor(0x3A, 0x6E, 0xA5)); // the desktop
    QPainter p(&img);
    PaintHotBarWidget(p, form->Widget(), area.topLeft());
    if (w)
        PaintHotBarWidget(p, w->Widget(), area.topLeft());
    p.end();
    // Closing has to wait until painting is over, since PaintHotBarWidget leaves out hidden
    // windows.
    menu->CloseMenu();
    // The bar was given pointers to the strip, the tree and both menus, so it goes first. Left to
    // scope exit, the notices menu would be destroyed before the bar, because locals die in
    // reverse order of declaration.
    bar.reset();
    form.reset();
    return img;
}

} // namespace kytgallery

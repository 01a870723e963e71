/*
 * Pictures popup menus as they look on a desktop: a menu is filled, popped up over a small host
 * form, one submenu is opened, and all the windows are painted into one image. The two fixtures
 * differ in the kind of menu, one with icons, badges and other extended properties, the other with
 * plain items; both hand the finished menu to the same picturing function. While they run, the
 * process-wide menu font is replaced by a fixed one, and it is put back when they return.
 */
#include "tools/gallery/GalleryMenus.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/VGPImageList.h"
#include "platform/ui/PopupMenuWindow.h"

#include <QPainter>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

Integer GalleryMenuImage(const char *aName)
{
    // A name that cannot be found gives -1, meaning no picture, so one missing image does not stop
    // the whole fixture.
    try {
        return GetVGPImageIndex(QString::fromLatin1(aName));
    } catch (...) {
        return -1;
    }
}

TExMenuItem *GalleryMenuItem(TMenuItem *aParent, const QString &aCaption, const char *aImage)
{
    // Returns the new item, so callers can set further properties in the same statement or use it
    // as the parent of a submenu. A null image name also ends up as -1.
    return AddExMenuItem(aParent, QString(), aCaption, aImage ? GalleryMenuImage(aImage) : -1, TNotifyEvent());
}

void PaintWidgetAt(QPainter &aPainter, QWidget *aWidget, const QPoint &aOrigin)
{
    // Moves from screen to image coordinates: a submenu at (300, 180) with an origin of (92, 92)
    // is painted at (208, 88).
    if (aWidget && aWidget->isVisible())
        aWidget->render(&aPainter, aWidget->geometry().topLeft() - aOrigin);
}

// The window a menu opens for: a conversation's title and one message line.
std::unique_ptr<TForm> GalleryMenuHost()
{
    auto form = std::make_unique<TForm>();
    form->SetBounds(100, 100, 420, 64);
    form->Font().SetName(QStringLiteral("Open Sans"));
    form->Font().SetHeight(-12);
    auto *panel = new TDPIAwarePanel();
    panel->SetCaption(QStringLiteral("Иванов Пётр: договор пришлю до пятницы"));
    panel->SetAlign(alClient);
    panel->SetColor(clWindow);
    panel->SetParent(form.get());
    ApplyFormDPI(form.get());
    // The form has to be on screen, because PaintWidgetAt ignores hidden widgets and the menu is
    // placed relative to it.
    form->Show();
    return form;
}

// Pops the menu over the form, opens the submenu of aOpen with its second row under the
// pointer, and pictures the form and the menu's windows on a desktop.
QImage PictureOfMenu(TPopupMenu &aMenu, TCustomForm *aForm, TMenuItem *aOpen, int aPPI)
{
    const TScaled s(aPPI);
    const TPoint at = aForm->ClientToScreen(Point(s.px(150), s.px(40)));
    aMenu.PopupComponent = aForm;
    aMenu.Popup(at.X, at.Y);
    TPopupMenuWindow *w = aMenu.Window();
    // Without a menu window there is nothing to picture; the caller gets a null image.
    if (!w)
        return QImage();
    // The row is selected first because OpenSubMenu takes no item and works on the current row.
    w->Select(w->RowOf(aOpen));
    w->OpenSubMenu(false);
    TPopupMenuWindow *sub = w->SubMenuWindow();
    // Rows count from 0, so 1 is the second. The submenu window may be null, and then it is left
    // out of both the area and the painting.
    if (sub)
        sub->Select(1);
    QRect area = aForm->Widget()->geometry() | w->Widget()->geometry();
    if (sub)
        area |= sub->Widget()->geometry();
    // Adds a margin of desktop around the windows: where px(8) is 8, a 420 by 64 area would become
    // 436 by 80.
    area.adjust(-s.px(8), -s.px(8), s.px(8), s.px(8));
    QImage img(area.size(), QImage::Format_ARGB32);
    img.fill(QColor(0x3A, 0x6E, 0xA5)); // the desktop
    QPainter p(&img);
    PaintWidgetAt(p, aForm->Widget(), area.topLeft());
    PaintWidgetAt(p, w->Widget(), area.topLeft());
    if (sub)
        PaintWidgetAt(p, sub->Widget(), area.topLeft());
    p.end();
    // Closed only after painting, while the windows were still visible.
    aMenu.CloseMenu();
    return img;
}

// The menu font of the gallery while a menu is pictured.
class TGalleryMenuFont
{
public:
    // Saves the shared font before changing it; the destructor restores it on any way out of the
    // scope, including an exception. The fixtures declare this object first, so it is destroyed
    // last, after the menu and the host form.
    TGalleryMenuFont()
    {
        FOld.Assign(SystemMenuFont());
        SystemMenuFont().SetName(QStringLiteral("Open Sans"));
        SystemMenuFont().SetHeight(-12);
        SystemMenuFont().PixelsPerInch = 96;
    }
    ~TGalleryMenuFont() { SystemMenuFont().Assign(FOld); }
    // A copy would put the old font back at the end of its own life, possibly while a menu is
    // still being pictured.
    TGalleryMenuFont(const TGalleryMenuFont &) = delete;
    TGalleryMenuFont &operator=(const TGalleryMenuFont &) = delete;

private:
    TFont FOld;
};

} // namespace

QImage RenderPopupMenuFixture(int aPPI)
{
    // Precedes the image lookups made for the items. The classic fixture uses no pictures and does
    // without it.
    InitControlsImageResources();
    const TGalleryMenuFont font;
    const std::unique_ptr<TForm> form = GalleryMenuHost();
    TExPopupMenu menu;
    // Items carry only an index; the pictures themselves come from this list of size 16.
    menu.SetImages(GetVGPImageContainer()->getImageList(16));
    TMenuItem *root = menu.Items();
    GalleryMenuItem(root, QStringLiteral("&Ответить"), "SVG_FORUM_COMMENT_REPLY")->SetDefault(true);
    // Kept in a variable because it is the parent of the next three items and the row
    // PictureOfMenu opens.
    TExMenuItem *forward = GalleryMenuItem(root, QStringLiteral("&Переслать"), "SVG_SEND");
    GalleryMenuItem(forward, QStringLiteral("Контакту…"), "SVG_MAIN_BTN_CONTACT");
    GalleryMenuItem(forward, QStringLiteral("В группу"), "SVG_TAB_FORUMS_DARK");
    GalleryMenuItem(forward, QStringLiteral("По почте"), "SVG_INFO_EMAIL");
    GalleryMenuItem(root, QStringLiteral("&Копировать"), "SVG_ACTION_COPY")->SetShortCut(ShortCut('C', ssCtrl));
    GalleryMenuItem(root, QStringLiteral("Закрепить"), "SVG_PIN")->SetChecked(true);
    GalleryMenuItem(root, QStringLiteral("Показывать время"), nullptr)->SetChecked(true);
    // A caption of a single hyphen makes a separator line, and an ampersand in a caption marks the
    // access key.
    GalleryMenuItem(root, QStringLiteral("-"), nullptr);
    SetMenuItemBadge(GalleryMenuItem(root, QStringLiteral("Входящие"), "SVG_TAB_MESSAGES_DARK"), 12, true, false);
    TExMenuItem *news = GalleryMenuItem(root, QStringLiteral("Новости канала"), "SVG_TAB_MESSAGES_WHITE");
    // Adds a flag to those the item already has, whereas the reminders item below has its whole
    // set replaced and its badge count written directly.
    news->ExPMenuProps |= ExPMenuProp(epmppDrawImgInDarkCircle);
    SetMenuItemBadge(news, 3, false, false);
    TExMenuItem *reminders = GalleryMenuItem(root, QStringLiteral("Напоминания"), "SVG_ALARM_CLOCK_COLOR");
    reminders->ExPMenuProps = ExPMenuProp(epmppBadgeAtCaption) | ExPMenuProp(epmppBadgeImportant);
    reminders->BadgeCount = 2;
    GalleryMenuItem(root, QStringLiteral("-"), nullptr);
    GalleryMenuItem(root, QStringLiteral("&Удалить"), "SVG_CLOSE_X$red")->SetShortCut(ShortCut(VK_DELETE, 0));
    GalleryMenuItem(root, QStringLiteral("Восстановить"), nullptr)->SetEnabled(false);
    return PictureOfMenu(menu, form.get(), forward, aPPI);
}

QImage RenderClassicPopupMenuFixture(int aPPI)
{
    const TGalleryMenuFont font;
    const std::unique_ptr<TForm> form = GalleryMenuHost();
    TPopupMenu menu;
    // Creates plain menu items with no extended properties, and returns each one for further
    // settings.
    const auto add = [](TMenuItem *aParent, const QString &aCaption) {
        auto *item = new TMenuItem();
        item->SetCaption(aCaption);
        aParent->Add(item);
        return item;
    };
    TMenuItem *root = menu.Items();
    add(root, QStringLiteral("&Открыть"))->SetDefault(true);
    add(root, QStringLiteral("&Сохранить как…"))->SetShortCut(ShortCut('S', ssCtrl | ssShift));
    add(root, QStringLiteral("Перенос по словам"))->SetChecked(true);
    add(root, QStringLiteral("-"));
    TMenuItem *view = add(root, QStringLiteral("&Вид"));
    // All three sizes become radio items first; then the one at index 1, the normal font, is
    // checked.
    for (const char *size : {"Мелкий шрифт", "Обычный шрифт", "Крупный шрифт"}) {
        TMenuItem *item = add(view, QString::fromUtf8(size));
        item->SetRadioItem(true);
    }
    view->Items(1)->SetChecked(true);
    add(root, QStringLiteral("Печать…"))->SetEnabled(false);
    // The submenu just filled is the one to open. The menu and the form are locals, so they must
    // stay alive until the picture has been taken, which this call ensures by returning a finished
    // image.
    return PictureOfMenu(menu, form.get(), view, aPPI);
}

} // namespace kytgallery

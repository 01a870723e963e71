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
    try {
        return GetVGPImageIndex(QString::fromLatin1(aName));
    } catch (...) {
        return -1;
    }
}

TExMenuItem *GalleryMenuItem(TMenuItem *aParent, const QString &aCaption, const char *aImage)
{
    return AddExMenuItem(aParent, QString(), aCaption, aImage ? GalleryMenuImage(aImage) : -1, TNotifyEvent());
}

void PaintWidgetAt(QPainter &aPainter, QWidget *aWidget, const QPoint &aOrigin)
{
    if (aWidget && aWidget->isVisible())
        aWidget->render(&aPainter, aWidget->geometry().topLeft() - aOrigin);
}

} // namespace

QImage RenderPopupMenuFixture(int aPPI)
{
    InitControlsImageResources();
    TFont oldMenuFont;
    oldMenuFont.Assign(SystemMenuFont());
    SystemMenuFont().SetName(QStringLiteral("Open Sans"));
    SystemMenuFont().SetHeight(-12);
    SystemMenuFont().PixelsPerInch = 96;

    // The window the menu opens for: a conversation's title and one message line.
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
    form->Show();

    TExPopupMenu menu;
    menu.SetImages(GetVGPImageContainer()->getImageList(16));
    TMenuItem *root = menu.Items();
    GalleryMenuItem(root, QStringLiteral("&Ответить"), "SVG_FORUM_COMMENT_REPLY")->SetDefault(true);
    TExMenuItem *forward = GalleryMenuItem(root, QStringLiteral("&Переслать"), "SVG_SEND");
    GalleryMenuItem(forward, QStringLiteral("Контакту…"), "SVG_MAIN_BTN_CONTACT");
    GalleryMenuItem(forward, QStringLiteral("В группу"), "SVG_TAB_FORUMS_DARK");
    GalleryMenuItem(forward, QStringLiteral("По почте"), "SVG_INFO_EMAIL");
    GalleryMenuItem(root, QStringLiteral("&Копировать"), "SVG_ACTION_COPY")->SetShortCut(ShortCut('C', ssCtrl));
    GalleryMenuItem(root, QStringLiteral("Закрепить"), "SVG_PIN")->SetChecked(true);
    GalleryMenuItem(root, QStringLiteral("Показывать время"), nullptr)->SetChecked(true);
    GalleryMenuItem(root, QStringLiteral("-"), nullptr);
    SetMenuItemBadge(GalleryMenuItem(root, QStringLiteral("Входящие"), "SVG_TAB_MESSAGES_DARK"), 12, true, false);
    TExMenuItem *news = GalleryMenuItem(root, QStringLiteral("Новости канала"), "SVG_TAB_MESSAGES_WHITE");
    news->ExPMenuProps |= ExPMenuProp(epmppDrawImgInDarkCircle);
    SetMenuItemBadge(news, 3, false, false);
    TExMenuItem *reminders = GalleryMenuItem(root, QStringLiteral("Напоминания"), "SVG_ALARM_CLOCK_COLOR");
    reminders->ExPMenuProps = ExPMenuProp(epmppBadgeAtCaption) | ExPMenuProp(epmppBadgeImportant);
    reminders->BadgeCount = 2;
    GalleryMenuItem(root, QStringLiteral("-"), nullptr);
    GalleryMenuItem(root, QStringLiteral("&Удалить"), "SVG_CLOSE_X$red")->SetShortCut(ShortCut(VK_DELETE, 0));
    GalleryMenuItem(root, QStringLiteral("Восстановить"), nullptr)->SetEnabled(false);

    const TScaled s(aPPI);
    const TPoint at = form->ClientToScreen(Point(s.px(150), s.px(40)));
    menu.PopupComponent = form.get();
    menu.Popup(at.X, at.Y);
    QImage img;
    if (TPopupMenuWindow *w = menu.Window()) {
        // The "forward" row with its submenu open and the pointer on the submenu's second row.
        w->Select(w->RowOf(forward));
        w->OpenSubMenu(false);
        TPopupMenuWindow *sub = w->SubMenuWindow();
        if (sub)
            sub->Select(1);
        QRect area = form->Widget()->geometry() | w->Widget()->geometry();
        if (sub)
            area |= sub->Widget()->geometry();
        area.adjust(-s.px(8), -s.px(8), s.px(8), s.px(8));
        img = QImage(area.size(), QImage::Format_ARGB32);
        img.fill(QColor(0x3A, 0x6E, 0xA5)); // the desktop
        QPainter p(&img);
        PaintWidgetAt(p, form->Widget(), area.topLeft());
        PaintWidgetAt(p, w->Widget(), area.topLeft());
        if (sub)
            PaintWidgetAt(p, sub->Widget(), area.topLeft());
        p.end();
        menu.CloseMenu();
    }
    SystemMenuFont().Assign(oldMenuFont);
    return img;
}

} // namespace kytgallery

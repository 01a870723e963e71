/*
 * Renders two pictures of the notepad's controls, the icon desktop and a pair of tab bars. Each
 * fixture builds a form on the stack, fills its control, applies the density, shows the form, and
 * then sets states or sends Qt events before grabbing the widget into an image. The order matters:
 * events need a shown widget, and the grab has to happen while the wanted state, such as a held
 * mouse button, still lasts. The int argument is not read; the scale comes from ApplyFormDPI.
 */
#include "tools/gallery/WTNotepadFixtures.h"

#include "SDK/Controls/DPIScaled.h"
#include "ZUD/Marks/DesktopControl.h"
#include "ZUD/Marks/WTTabBar.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// A yellow note with a folded corner and a few ruled lines.
QImage NotepadNotePicture(int aSize)
{
    QImage img(aSize, aSize, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The shape is laid out on a grid of 32 units and scaled from there. At aSize 48 a unit is 1.5
    // pixels, so the sheet's right edge at 28 lands on 42.
    const qreal s = aSize / 32.0;
    QPolygonF sheet;
    sheet << QPointF(4 * s, 2 * s) << QPointF(22 * s, 2 * s) << QPointF(28 * s, 8 * s) << QPointF(28 * s, 30 * s)
          << QPointF(4 * s, 30 * s);
    p.setPen(QPen(QColor(0xB0, 0x90, 0x20), s));
    p.setBrush(QColor(0xFF, 0xE8, 0x7A));
    p.drawPolygon(sheet);
    p.setBrush(QColor(0xE8, 0xC8, 0x50));
    // The sheet's outline cuts the corner from (22, 2) to (28, 8); this triangle fills the inner
    // side of that cut, so the two must change together.
    p.drawPolygon(QPolygonF() << QPointF(22 * s, 2 * s) << QPointF(22 * s, 8 * s) << QPointF(28 * s, 8 * s));
    p.setPen(QPen(QColor(0x90, 0x80, 0x50), s));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(8 * s, (13 + 4 * i) * s), QPointF(24 * s, (13 + 4 * i) * s));
    return img;
}

QImage NotepadWallpaper()
{
    // A new QImage holds undefined pixels. No clearing is needed here, since the opaque gradient
    // covers the whole rectangle.
    QImage img(320, 200, QImage::Format_ARGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 320, 200);
    g.setColorAt(0, QColor(0xE6, 0xEF, 0xF8));
    g.setColorAt(1, QColor(0xC9, 0xDC, 0xEE));
    p.fillRect(img.rect(), g);
    return img;
}

void NotepadSendMove(QWidget *aWidget, const QPoint &aAt, Qt::MouseButtons aButtons)
{
    // A move carries no button of its own, just the ones held during it. sendEvent delivers at
    // once and does not take the event over, so it can live on the stack and its effect is there
    // on return.
    QMouseEvent move(QEvent::MouseMove, aAt, aWidget->mapToGlobal(aAt), Qt::NoButton, aButtons, Qt::NoModifier);
    QApplication::sendEvent(aWidget, &move);
}

void NotepadSendButton(QWidget *aWidget, QEvent::Type aType, const QPoint &aAt)
{
    // Qt reports the buttons as they are after the event: the left one is held after a press and
    // no longer after a release.
    const Qt::MouseButtons held = aType == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(aType, aAt, aWidget->mapToGlobal(aAt), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(aWidget, &e);
}

QImage NotepadGrab(TCustomForm &aForm)
{
    // Repaints first so that state set just before is in the picture. What the widget leaves
    // unpainted stays transparent.
    aForm.Repaint();
    QImage img(aForm.Widget()->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    aForm.Widget()->render(&img);
    return img;
}

} // namespace

QImage RenderIconDesktopFixture(int)
{
    QImage img;
    TForm form;
    form.SetBounds(0, 0, 680, 620);
    form.Font().SetName(QStringLiteral("Open Sans"));
    form.Font().SetHeight(-12);
    form.SetColor(clWhite);
    auto *desk = new TDesktopControl(&form);
    desk->SetParent(&form);
    desk->SetAlign(alClient);
    // The density is applied once the desktop is on the form, and the result sizes the image list:
    // 32 pixels at 96, 48 at 144. The note is then drawn at that size instead of being stretched.
    const Integer ppi = ApplyFormDPI(&form);
    TImageList images(MulDiv(32, ppi, 96), MulDiv(32, ppi, 96));
    images.AddImage(NotepadNotePicture(images.Width()));
    desk->SetImages(&images);
    desk->OnGetImageIndex = [](TComponent *, TDesktopItem *aItem) { aItem->SetImageIndex(0); };
    desk->SetBgPicStretchType(tstStretch);
    desk->SetBackgroundImage(new QImage(NotepadWallpaper()));
    // The steps below pick icons by their index in this table: 2 has the long caption, 4 and 6 are
    // selected. Inserting or moving a row changes what they act on.
    const struct
    {
        Integer S, R, C;
        const char16_t *Caption;
    } icons[] = {
        {0, 0, 0, u"Планы на неделю"},
        {0, 0, 1, u"Звонки"},
        {0, 1, 0, u"Встреча с поставщиками в четверг после обеда в переговорной"},
        {0, 2, 2, u"Пароль от Wi-Fi"},
        {1, 0, 0, u"Идеи"},
        {1, 0, 3, u"Список покупок"},
        {1, 1, 1, u"Отчёт"},
        {2, 0, 0, u"Книги"},
        {2, 0, 1, u"Фильмы"},
        {3, 3, 3, u"Разное"},
    };
    std::vector<TDesktopItem *> items;
    for (const auto &i : icons) {
        TDesktopItem *item = desk->AddDesktopItem(i.S, i.R, i.C);
        item->SetCaption(QString::fromUtf16(i.Caption));
        items.push_back(item);
    }
    form.Show();
    QWidget *w = desk->Widget();
    // Two icons selected, "Идеи" focused.
    desk->SetSelectionByItems(items[4], nullptr);
    desk->Model().SelectItem(items[6], true, true, false);
    // A rubber band being drawn over empty cells of sector 2.
    const QRect s2 = desk->Model().NormalizeRect(desk->Model().CellRect(MakeDesktopCoord(2, 1, 1)));
    const QPoint bandFrom = s2.topLeft() + QPoint(6, 6);
    // The band spans two cell widths and one and a half heights. For a cell of 80 by 90 it ends
    // 166 to the right of and 141 below the cell's corner, the inset of 6 included.
    const QPoint bandTo = bandFrom + QPoint(2 * s2.width(), s2.height() + s2.height() / 2);
    // The button stays down until after the grab; releasing it earlier would end the band before
    // it is pictured.
    NotepadSendButton(w, QEvent::MouseButtonPress, bandFrom);
    NotepadSendMove(w, bandTo, Qt::LeftButton);
    // Restore the selection the band cleared (the gallery shows both at once).
    desk->Model().SelectItem(items[4], true, false, true);
    desk->Model().SelectItem(items[6], true, true, false);
    // The in-place hint over the long caption.
    const TRect pic = desk->NormalizeRect(desk->ItemImageRect(items[2]));
    const QPoint over((pic.Left + pic.Right) / 2, (pic.Top + pic.Bottom) / 2);
    // The tooltip event is sent directly, so the hint does not depend on a hover delay. It aims at
    // the middle of the icon's picture.
    QHelpEvent help(QEvent::ToolTip, over, w->mapToGlobal(over));
    QApplication::sendEvent(w, &help);
    img = NotepadGrab(form);
    // The hint has a window of its own, which rendering the form does not include. It is rendered
    // separately and drawn at its screen position converted to the form's coordinates; if it is
    // not showing, the picture goes out without it.
    if (TDesktopHintWindow *hint = desk->HintWindow(); hint && hint->Showing()) {
        QImage h(hint->Widget()->size(), QImage::Format_ARGB32);
        h.fill(Qt::transparent);
        hint->Widget()->render(&h);
        const QPoint at = form.Widget()->mapFromGlobal(QPoint(hint->Left(), hint->Top()));
        QPainter p(&img);
        p.drawImage(at, h);
    }
    NotepadSendButton(w, QEvent::MouseButtonRelease, bandTo);
    form.Hide();
    return img;
}

QImage RenderNoteTabBarFixture(int)
{
    TForm form;
    form.SetBounds(0, 0, 460, 90);
    form.Font().SetName(QStringLiteral("Open Sans"));
    form.Font().SetHeight(-11);
    form.SetColor(clWhite);
    // Makes a bar with three tabs or with seven, alike in the rest, so the number of tabs decides
    // whether they fit the form's width.
    auto make = [&](bool aFits) {
        auto *bar = new TWTTabBar(&form);
        bar->SetParent(&form);
        bar->SetAlign(alTop);
        bar->SetHeight(26);
        bar->HotTracking = true;
        // The whole font is copied first and then recoloured; the other way round the copy would
        // overwrite the gray.
        bar->DisabledFont().Assign(bar->Font());
        bar->DisabledFont().SetColor(clGrayText);
        const char16_t *few[] = {u"Рабочий стол", u"Дом", u"Проект «Склад»"};
        const char16_t *many[] = {u"Рабочий стол", u"Дом", u"Проект «Склад»", u"Архив", u"Отпуск 2026",
                                  u"Покупки", u"Разное"};
        if (aFits)
            for (const char16_t *c : few)
                bar->AddTab(QString::fromUtf16(c));
        else
            for (const char16_t *c : many)
                bar->AddTab(QString::fromUtf16(c));
        return bar;
    };
    TWTTabBar *fits = make(true);
    TWTTabBar *scrolls = make(false);
    ApplyFormDPI(&form);
    form.Show();
    fits->Tab(1)->SetEnabled(false);
    fits->Tab(2)->SetModified(true);
    scrolls->SetSelectedTab(scrolls->Tab(2));
    scrolls->Tab(3)->SetEnabled(false);
    // The pointer over the close box of the first tab of the lower bar: pressed there.
    const TRect box = scrolls->CloseRect(scrolls->Tab(1));
    const QPoint at(box.Left + 4, box.Top + 4);
    // Just a move with no button held, so the close box is shown hot, not pressed. The point lies
    // 4 pixels inside the box's corner.
    NotepadSendMove(scrolls->Widget(), at, Qt::NoButton);
    QImage img = NotepadGrab(form);
    form.Hide();
    return img;
}

} // namespace kytgallery

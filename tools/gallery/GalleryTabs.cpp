/*
 * Renders two tab strips on one form, the upper with several rows and the lower with one, each in
 * a state that normally needs a user. Tabs are added and marked first, then the form is scaled and
 * shown, and only then are focus, hover and drag produced by real calls and events. The last two
 * need tab rectangles, so the layout has to be settled before them. Everything is drawn in a
 * single pass at the end, while those states still hold.
 */
#include "tools/gallery/GalleryTabs.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "ZUD/UIServices/WTTabs.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace kytgallery {

QImage RenderTabStripFixture(int)
{
    // Paired with the release at the end. The inner block destroys the form, and with it the
    // strips that use the image list, before that release.
    TResourceImages *res = AcquireResourceImages(16);
    QImage img;
    {
        TForm form;
        form.SetBounds(0, 0, 520, 120);
        form.Font().SetName(QStringLiteral("Open Sans"));
        form.Font().SetHeight(-12);
        form.SetColor(clWhite);
        // Both strips share parent, alignment and colours, and differ here only in whether they
        // may wrap into rows.
        auto make = [&](bool aMultiline) {
            auto *tabs = new TWTCustomTabs(&form);
            tabs->SetParent(&form);
            tabs->SetAlign(alTop);
            tabs->SetMultiline(aMultiline);
            tabs->SetColor(RGBColor(0xF0, 0xF0, 0xF0));
            tabs->ColorFocused = RGBColor(0x65, 0x79, 0x9E);
            tabs->ColorFontFocused = clWhite;
            tabs->ColorDevider = RGBColor(0xB8, 0xD3, 0xE3);
            tabs->ColorBorder = RGBColor(0x80, 0x94, 0xB8);
            return tabs;
        };
        TWTCustomTabs *rows = make(true);
        TWTCustomTabs *single = make(false);
        const Integer msg = res->GetImageIndex(QStringLiteral("BTN_ACT_SEND_VIEW_MSG"), 0);
        const Integer menu = res->GetImageIndex(QStringLiteral("DARVO_MAIN_MENU"), 3);
        rows->SetImages(res->ImageList());
        rows->SetShowCloseButtons(true);
        rows->BeginUpdate();
        // Count() is read before the tab is added, so the images alternate starting with the menu
        // one: 0 gives menu, 1 gives msg.
        for (const char16_t *name : {u"Анна Сергеевна Белова", u"Борис Петров", u"Вера Николаевна", u"Отдел продаж",
                                     u"Григорий", u"Дарья Алексеевна Смирнова", u"Евгений"})
            rows->AddTab(QString::fromUtf16(name), rows->Count() % 2 ? msg : menu);
        rows->EndUpdate();
        // The marks sit on tabs 1 and 4, away from the focused tab 2, so each state can be seen by
        // itself.
        rows->GetTabByIndex(1)->SetCountUnreadMessages(3);
        rows->GetTabByIndex(4)->SetHasMsgDraft(true);
        rows->SetFocusedItemIndex(2);
        rows->TabStop = true;
        single->BeginUpdate();
        for (const char16_t *name : {u"Входящие", u"Отправленные", u"Черновики", u"Корзина"})
            single->AddTab(QString::fromUtf16(name));
        single->EndUpdate();
        single->SetFocusedItemIndex(0);
        ApplyFormDPI(&form);
        form.Show();
        rows->SetFocus();
        // The focus arrives through the event queue: the focus frame shows once it is there.
        for (int i = 0; i < 100 && !rows->Focused(); ++i)
            QCoreApplication::processEvents();
        // Tab rectangles and line numbers are read below, so the layout must be current by now.
        rows->EnsureLayout();
        single->EnsureLayout();
        // The pointer over the cross of the last tab of the bottom row: that cross is hot.
        const TScaled *s = ScaledOrDefault(rows->Scaler());
        Integer hot = 0;
        // The last match wins, which is the rightmost unfocused tab of the bottom row. The focused
        // tab is passed over; if nothing matches, tab 0 stays chosen.
        for (Integer i = 0; i < rows->Count(); ++i)
            if (i != rows->FocusedItemIndex() && rows->GetTabByIndex(i)->LineNo() == rows->LinesCount() - 1)
                hot = i;
        const TRect r = rows->TabRect(hot);
        // Counts inward from the tab's right edge: 1 for the border, 4 scaled pixels to the cross
        // and 4 more into it. At 96 DPI a tab with Right 200 and Top 30 gives the point (191, 39).
        const QPointF at(r.Right - 1 - s->px(4) - s->px(4), r.Top + 1 + s->px(8));
        QMouseEvent move(QEvent::MouseMove, at, rows->Widget()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // sendEvent delivers at once, so the strip has handled the move before anything is drawn.
        QCoreApplication::sendEvent(rows->Widget(), &move);
        // A tab dragged over the right half of the third tab: the marker after it.
        const TRect t = single->TabRect(2);
        bool accept = false;
        // Two pixels inside the right edge and halfway down, which counts as the right half of the
        // tab. The strip is its own drag source, as when tabs are reordered; the accept answer is
        // not used.
        single->DragOver(single, t.Right - 2, (t.Top + t.Bottom) / 2, dsDragMove, accept);
        form.Repaint();
        img = QImage(form.Widget()->size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        form.Widget()->render(&img);
        form.Hide();
    }
    ReleaseResourceImages(16);
    return img;
}

} // namespace kytgallery

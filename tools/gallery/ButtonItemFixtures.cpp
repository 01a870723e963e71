// Gallery fixtures of button items: rows of push, tool and colour buttons in their normal,
// hover, pressed, down and disabled states, a tab group with one tab latched, a check box
// item checked and not, an edit-text item; and the drop-up menu standing its tab on the
// button that opened it.
#include "tools/gallery/ButtonItemFixtures.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFLikeDropUpMenu.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <QPainter>
#include <QWidget>

namespace kytgallery {

namespace {

// Shared by the forms' own fonts and the text styles, so captions and items are drawn in one
// family.
const QString kButtonFont = QStringLiteral("Open Sans");

// The number returned is meaningful only together with the style set it was added to. The font ID
// is looked up in that same set for the same reason, and the two fixtures below, each with a set
// of its own, cannot exchange these numbers.
Integer ButtonTextStyle(TRFStyles &aStyles, TColor aColor, unsigned aFontStyle)
{
    TRFTextStyle s;
    s.FontID = aStyles.GetFontID(kButtonFont);
    s.Size = 13;
    s.Color = aColor;
    s.Style = aFontStyle;
    return aStyles.AddTextStyle(s, true);
}

// InitParaStyle has to run before the margin is set, as it fills the whole record. The margin is 8
// above and 2 below, so a heading sits closer to the row it names than to the row before it.
TRFParaStyle LabelStyle()
{
    TRFParaStyle ps;
    InitParaStyle(ps);
    ps.Margin = TRect(6, 8, 6, 2);
    return ps;
}

} // namespace

// Fills a single rich view with headings and rows of items and returns the form alive, for the
// caller to show and release.
TCustomForm *BuildRichButtons()
{
    // Static because the view is given its address and the form outlives this call. Repeated calls
    // share the one set.
    static TRFStyles styles;
    auto *f = new TForm();
    f->SetBounds(100, 100, 560, 272);
    f->Font().SetName(kButtonFont);
    f->Font().SetHeight(-12);
    auto *view = new TRFControl(f);
    view->SetStyles(&styles);
    view->SetAlign(alClient);
    view->SetParent(f);
    view->SetColor(clWhite);
    const Integer normal = ButtonTextStyle(styles, RGBColor(20, 30, 45), 0);
    const Integer bold = ButtonTextStyle(styles, RGBColor(30, 45, 70), fsBold);
    const Integer label = view->addLocalParaStyleNo(LabelStyle());
    TCustomImageList *images = GetVGPImageContainer()->getImageList(16);
    // Unchecked cast: it relies on the container's list for size 16 being a TVGPImageList, the
    // type that finds an image by name.
    auto *vgp = static_cast<TVGPImageList *>(images);

    // Must be paired with the EndUpdate at the end, so a return added in between would leave the
    // view in its updating state.
    view->BeginUpdate();
    TRFItems *root = view->Items();
    view->Items()->SetContentMargin(TRect(4, 0, 4, 4));
    // A heading is a button item without a draw style, so it shows as plain text. Its line break
    // makes it start a new line.
    auto heading = [&](const QString &aText) {
        TRFIButton *h = TRFIButton::addButton(root, aText, bold, rfbdsNone);
        h->SetParaID(label);
        h->SetSpace(0);
        h->setBreakLineInfo(true, false);
    };
    // Pressed and Down are different things: the first is the mouse button held on the item, the
    // second a latch that stays. Hence they are set by different calls below.
    struct TState
    {
        QString Caption;
        bool Hot, Pressed, Down, Enabled;
    };
    // The pressed sample is hot as well, since a button is pressed with the pointer over it.
    const TState states[] = {
        {QStringLiteral("Обычная"), false, false, false, true},
        {QStringLiteral("Под мышью"), true, false, false, true},
        {QStringLiteral("Нажата"), true, true, false, true},
        {QStringLiteral("Утоплена"), false, false, true, true},
        {QStringLiteral("Недоступна"), false, false, false, false},
    };
    // Adds a heading and then one button per state, so a new entry in states appears in every row.
    // A null aImage gives buttons with text only.
    auto row = [&](const QString &aTitle, TRFButtonDrawStyle aStyle, Integer aTextStyle, const char *aImage) {
        heading(aTitle);
        bool first = true;
        for (const TState &s : states) {
            TRFIButton *b = TRFIButton::addButton(root, s.Caption, aTextStyle, aStyle);
            if (aImage)
                b->setImage(vgp->getImageIndex(QString::fromLatin1(aImage)), images, 4, rfilImageLeft);
            // Only the first button breaks the line, which sets the row under its heading; the
            // others follow it on the same line.
            if (first)
                b->setBreakLineInfo(true, false);
            first = false;
            b->SetDown(s.Down);
            b->SetEnabled(s.Enabled);
            // Hover and press are written straight into the item's draw properties, so the picture
            // needs no mouse and does not depend on where the pointer is.
            SetItemDrawProp(b, dipUnderMouse, s.Hot);
            SetItemDrawProp(b, dipMousePressed, s.Pressed);
        }
    };
    row(QStringLiteral("Кнопки"), rfbdsPushButton, normal, nullptr);
    row(QStringLiteral("Кнопки панели"), rfbdsSpeedButton, normal, "SVG_ATTACHMENT");
    // The colour drawer turns dark text white over its dark fills; a disabled colour button
    // has no fill and keeps its text faded.
    row(QStringLiteral("Цветные кнопки"), rfbdsColorButton, normal, nullptr);

    heading(QStringLiteral("Вкладки одной группы, флажок и поле ввода"));
    // Runs parallel to tabCaptions, and the loop below counts to 3: a new tab needs an entry in
    // both arrays and a new bound.
    const char *tabs[] = {"SVG_DEF_PAGE_MENU_ITEM_MESSAGES", "SVG_DEF_PAGE_MENU_ITEM_FORUMS",
                          "SVG_DEF_PAGE_MENU_ITEM_CONTACTS"};
    const QString tabCaptions[] = {QStringLiteral("Сообщения"), QStringLiteral("Форумы"), QStringLiteral("Контакты")};
    for (int i = 0; i < 3; ++i) {
        TRFIButton *t = TRFIButton::addButton(root, tabCaptions[i], normal, rfbdsColorButton);
        t->setImage(vgp->getImageIndex(QString::fromLatin1(tabs[i])), images, 4, rfilImageLeft);
        // The common group index ties the three tabs together, and the tag, 0 to 2, tells them
        // apart.
        t->SetGroupIndex(1);
        t->SetIntTag(i);
        if (i == 0)
            t->setBreakLineInfo(true, false);
        if (i == 2)
            t->setBadge(5, 0);
    }
    // Comes after the loop because the tab is looked up among the items already added. Tag 1 is
    // the second tab, the forums. The tag and the group are both 1 here, so renumbering either
    // means changing this call too.
    TRFIButton::setButtonDownByTag(root, 1, true, 1);
    const Integer checkOff = vgp->getImageIndex(QStringLiteral("SVG_CIRCLE_BTN_EMPTY"));
    const Integer checkOn = vgp->getImageIndex(QStringLiteral("SVG_CIRCLE_DARK_BLUE"));
    // The checked box comes first and breaks the line; the unchecked one stands beside it.
    for (bool checked : {true, false}) {
        // The cast is right only because TRFICheckBox::Create is passed as the maker of the item;
        // without it addButton is not told to make a check box. The edit-text item below follows
        // the same rule.
        auto *box = static_cast<TRFICheckBox *>(TRFIButton::addButton(
            root, checked ? QStringLiteral("Запомнить") : QStringLiteral("Не спрашивать"), normal, rfbdsNone,
            TRFICheckBox::Create));
        // The ordinary image serves as the unchecked look, and the checked one is a separate index
        // beside it.
        box->setImage(checkOff, images, 4, rfilImageLeft);
        box->SetImageIndexChecked(checkOn);
        box->SetChecked(checked);
        if (checked)
            box->setBreakLineInfo(true, false);
    }
    // The edit-text item draws nothing itself: a bordered box round it shows the field.
    TRFParaStyle field;
    InitParaStyle(field);
    field.Margin = TRect(8, 2, 4, 2);
    field.TextMargin = TRect(3, 1, 3, 1);
    field.BorderWidth = TRect(1, 1, 1, 1);
    field.BorderColor = RGBColor(170, 180, 195);
    field.BackColor = clWhite;
    // The edit item is added to this box and not to root, so the border and the background drawn
    // by the box enclose its text.
    TRFIDiv *box = static_cast<TRFIDiv *>(root)->addDivWrapContent();
    box->SetParaID(view->addLocalParaStyleNo(field));
    TRFParaStyle wide;
    InitParaStyle(wide);
    // The box wraps its content, so without a minimum width the field would shrink to its text.
    // The width is set on the paragraph of the edit item inside, and the box grows round it.
    wide.MinWidth = 190;
    auto *edit = static_cast<TRFIEditText *>(
        TRFIButton::addButton(box, QString(), normal, rfbdsNone, TRFIEditText::Create));
    edit->SetParaID(view->addLocalParaStyleNo(wide));
    edit->SetSpace(0);
    edit->SetIndent(0);
    edit->setEditText(QStringLiteral("Поиск по сообщениям"));
    view->EndUpdate();
    return f;
}

// Shows a host form with a button, opens the menu's window against that button, and paints both
// into one image. The order matters: the host is scaled and on screen before the menu is placed by
// its button.
QImage RenderDropUpMenuFixture(int aPPI)
{
    // Static, so it surely outlives the menu that is given its address.
    static TRFStyles styles;
    const TScaled s(aPPI);
    auto host = std::make_unique<TForm>();
    host->SetBounds(100, 100, 420, 280);
    host->Font().SetName(kButtonFont);
    host->Font().SetHeight(-12);
    host->SetColor(RGBColor(236, 240, 245));
    auto *opener = new TWTButton(host.get());
    opener->SetParent(host.get());
    opener->SetCaption(QStringLiteral("Ещё"));
    opener->SetBounds(330, 236, 70, 28);
    ApplyFormDPI(host.get());
    host->Show();

    auto popup = std::make_unique<TForm>();
    popup->SetBorderStyle(bsNone);
    popup->Font().SetName(kButtonFont);
    popup->Font().SetHeight(-12);
    auto *menu = new TRFLikeDropUpMenu(popup.get());
    menu->SetStyles(&styles);
    menu->SetParent(popup.get());
    menu->SetColor(clWhite);
    TCustomImageList *images = GetVGPImageContainer()->getImageList(16);
    auto *vgp = static_cast<TVGPImageList *>(images);
    menu->SetImages(images);
    const Integer text = ButtonTextStyle(styles, RGBColor(20, 30, 45), 0);
    // Scaling comes before the rows are added and the bounds computed, so both start from the
    // scaled window.
    ApplyFormDPI(popup.get());
    menu->addButton(QStringLiteral("copy"), QStringLiteral("Копировать ссылку"), text,
                    vgp->getImageIndex(QStringLiteral("SVG_ACTION_COPY")), 1);
    menu->addButton(QStringLiteral("send"), QStringLiteral("Переслать"), text,
                    vgp->getImageIndex(QStringLiteral("SVG_SEND")), 2);
    menu->addButton(QStringLiteral("pin"), QStringLiteral("Закрепить"), text, vgp->getImageIndex(QStringLiteral("SVG_PIN")),
                    3);
    // Filled by initBoundsEx with the outline of the body and its tab, in the popup's own
    // coordinates. It serves twice: as the window's mask and as the clip when painting. The call
    // follows the last addButton, so that the size takes in all three rows.
    QRegion region;
    // The tab square moved down, so that the last row keeps clear of the body's bottom edge.
    menu->initBoundsEx(opener, vgp->getImageIndex(QStringLiteral("SVG_DOTS_MENU_GRAY")), Point(0, 0), Point(0, 10), 20,
                       region);
    // Set before Show, so the window does not appear as a plain rectangle first.
    popup->Widget()->setMask(region);
    popup->Show();

    // The menu may stand outside the host, so the picture covers the union of both windows plus a
    // margin.
    QRect area = host->Widget()->geometry() | popup->Widget()->geometry();
    area.adjust(-s.px(8), -s.px(8), s.px(8), s.px(8));
    QImage img(area.size(), QImage::Format_ARGB32);
    img.fill(QColor(0x3A, 0x6E, 0xA5)); // the desktop
    {
        // The braces end the painter before the image is returned and the windows are destroyed.
        QPainter p(&img);
        host->Widget()->render(&p, host->Widget()->geometry().topLeft() - area.topLeft());
        // A shaped window shows only inside its shape.
        QImage shaped(popup->Widget()->size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it is cleared before the menu is rendered into
        // it.
        shaped.fill(Qt::transparent);
        popup->Widget()->render(&shaped);
        // Moves the region from the popup's coordinates to the image's. With the popup at (260,
        // 150) and the area's corner at (92, 92) the shift is (168, 58), the same offset at which
        // the menu's picture is drawn next.
        p.setClipRegion(region.translated(popup->Widget()->geometry().topLeft() - area.topLeft()));
        p.drawImage(popup->Widget()->geometry().topLeft() - area.topLeft(), shaped);
    }
    // The menu's window goes first, as it was placed by a button that belongs to the host.
    popup.reset();
    host.reset();
    return img;
}

} // namespace kytgallery

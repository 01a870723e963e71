/*
 * Opens drop-downs over small sample forms and paints both windows into one picture. The two panel
 * fixtures differ in the form's top on the monitor and share the path through ButtonHost,
 * ShowDropDownForm and Composite, while the edit fixture sends key messages to open its list. The
 * form is scaled and shown before the drop-down opens, and the picture is taken while both windows
 * exist.
 */
#include "tools/gallery/GalleryDropDowns.h"

#include "tools/gallery/Gallery.h"

#include "SDK/Controls/DDEdit.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "ZUD/UIServices/FormDropDown.h"
#include "platform/ui/Forms.h"

#include <QPainter>
#include <QWidget>

#include <memory>
#include <vector>

namespace kytgallery {

namespace {

// A palette of swatches, as a colour picker shows it.
class TGallerySwatchPanel : public TDropPanel
{
public:
    using TDropPanel::TDropPanel;
    // Sizes are in unscaled units. kCols * kRows is 18 and must match the number of colors in
    // Paint, which a running index reads.
    static constexpr int kCols = 6, kRows = 3, kCell = 22, kGap = 4;
    void InvalidateSize() override
    {
        const TScaled &sc = *Scaler();
        // There is one gap more than cells each way: 6 * 26 + 4 = 160 wide and 3 * 26 + 4 = 82
        // high before scaling.
        SetBounds(0, 0, sc.px(kCols * (kCell + kGap) + kGap), sc.px(kRows * (kCell + kGap) + kGap));
    }

protected:
    void Paint() override
    {
        TDropPanel::Paint();
        static const TColor colors[] = {0x0000C0, 0x0080FF, 0x00C0C0, 0x00A000, 0xC08000, 0xC00000,
                                        0x800080, 0x404040, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x004080,
                                        0x8080FF, 0x80FFFF, 0x80FF80, 0xFFC080, 0xFF8080, 0xFF80FF};
        const TScaled &sc = *Scaler();
        TCanvas &c = Canvas();
        int i = 0;
        for (int r = 0; r < kRows; ++r)
            for (int col = 0; col < kCols; ++col, ++i) {
                const TRect cell = Bounds(sc.px(kGap + col * (kCell + kGap)), sc.px(kGap + r * (kCell + kGap)), sc.px(kCell),
                                          sc.px(kCell));
                c.Brush().SetStyle(bsSolid);
                c.Brush().SetColor(colors[i]);
                c.Pen().SetColor(clGray);
                c.Rectangle(cell);
            }
    }
};

// The picture covers the union of the windows' rectangles plus a scaled margin of 8. A hidden
// window still widens that area but is not drawn. The pointers must not be null.
QImage Composite(const std::vector<QWidget *> &aWindows, int aPPI)
{
    const TScaled sc(aPPI);
    QRect area;
    for (QWidget *w : aWindows)
        area |= w->geometry();
    area.adjust(-sc.px(8), -sc.px(8), sc.px(8), sc.px(8));
    QImage img(area.size(), QImage::Format_ARGB32);
    img.fill(QColor(0x3A, 0x6E, 0xA5)); // the desktop
    QPainter p(&img);
    for (QWidget *w : aWindows)
        if (w->isVisible())
            w->render(&p, w->geometry().topLeft() - area.topLeft());
    return img;
}

// A small window with a speed button at its left, at aTop on the monitor.
std::unique_ptr<TForm> ButtonHost(Integer aTop, TWTSpeedButton *&aButton)
{
    auto form = std::make_unique<TForm>();
    form->SetBounds(100, aTop, 260, 60);
    form->Font().SetName(QStringLiteral("Open Sans"));
    form->Font().SetHeight(-12);
    form->SetColor(clWindow);
    aButton = new TWTSpeedButton(form.get());
    aButton->SetParent(form.get());
    aButton->SetBounds(16, 16, 90, 26);
    aButton->SetCaption(QStringLiteral("Цвет текста"));
    // A non-zero group index lets a speed button stay down, and AllowAllUp lets the only button of
    // its group come up again.
    aButton->SetGroupIndex(1);
    aButton->AllowAllUp = true;
    return form;
}

QImage RenderPanelUnderButton(int aPPI, Integer aTop)
{
    TWTSpeedButton *button = nullptr;
    std::unique_ptr<TForm> form = ButtonHost(aTop, button);
    ApplyFormDPI(form.get());
    form->Show();
    // The drop-down frees itself when closed; the picture is taken before that.
    std::unique_ptr<TFormDropDown> drop(ShowDropDownForm(nullptr, button, new TGallerySwatchPanel(), nullptr, ddaRight));
    // drop is declared after form and so is freed first, while the button it was opened for still
    // exists.
    return Composite({form->Widget(), drop->Widget()}, aPPI);
}

} // namespace

QImage RenderDropDownBelowFixture(int aPPI)
{
    return RenderPanelUnderButton(aPPI, 200);
}

// 60 is the form height set in ButtonHost, scaled here because the top is in pixels: at 144 PPI
// the form starts 90 pixels above the monitor's bottom.
QImage RenderDropDownAboveFixture(int aPPI)
{
    // No room under a button at the bottom of the gallery's monitor.
    return RenderPanelUnderButton(aPPI, kGalleryScreenHeight - MulDiv(60, aPPI, 96));
}

QImage RenderDDEditListFixture(int aPPI)
{
    auto form = std::make_unique<TForm>();
    form->SetBounds(100, 200, 300, 60);
    form->Font().SetName(QStringLiteral("Open Sans"));
    form->Font().SetHeight(-12);
    form->SetColor(clWindow);
    auto *edit = new TDDEdit();
    edit->SetParent(form.get());
    edit->SetBounds(16, 16, 220, 24);
    // Matches by prefix without regard to case, so the typed "Ив" keeps all four names.
    edit->OnFilteringItems = [edit](TComponent *, TDropItems &aItems) {
        static const char *const kNames[] = {"Иванов Пётр", "Иванова Анна", "Ивашкин Олег", "Иволгин Сергей"};
        for (const char *n : kNames)
            if (QString::fromUtf8(n).startsWith(edit->Text(), Qt::CaseInsensitive))
                aItems.Add(QString::fromUtf8(n));
    };
    ApplyFormDPI(form.get());
    form->Show();
    edit->SetFocus();
    // Typed as a person does: the list opens on the change, and Down selects its first row.
    edit->Perform(WM_CHAR, QChar(u'И').unicode());
    edit->Perform(WM_CHAR, QChar(u'в').unicode());
    edit->Perform(WM_KEYDOWN, VK_DOWN);
    edit->Perform(WM_KEYDOWN, VK_DOWN);
    // Without an open list the fixture gives a null image instead of a picture of the bare form.
    TPopupListbox *list = edit->ListBox();
    if (!list || !edit->ListVisible())
        return QImage();
    const QImage img = Composite({form->Widget(), list->Widget()}, aPPI);
    edit->DoCloseUp(false);
    return img;
}

} // namespace kytgallery

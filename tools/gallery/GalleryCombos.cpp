/*
 * Shows flat combo boxes and date pickers, closed as whole forms and open as images. The closed
 * fixtures are forms with a two-column grid of controls in various states, and the caller owns
 * them. The open fixtures build a small form of their own, scale and show it, drop the list or
 * calendar down, and paint the form and popup into one picture. They then close the popup before
 * the form is destroyed, so only the image leaves the function.
 */
#include "tools/gallery/GalleryCombos.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/FSAltComboBox.h"
#include "SDK/Controls/FSDTPicker.h"
#include "SDK/Controls/VGPImageList.h"
#include "platform/ui/Forms.h"

#include <QCalendarWidget>
#include <QPainter>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// An image name that can't be resolved gives -1 instead of an exception, so one absent picture
// doesn't stop the whole fixture from being built.
Integer ComboGalleryImage(const char *aName)
{
    try {
        return GetVGPImageIndex(QString::fromLatin1(aName));
    } catch (...) {
        return -1;
    }
}

void CombosRowLabel(TWinControl *aParent, Integer aTop, const QString &aText)
{
    auto *l = new TLabel();
    l->SetParent(aParent);
    l->SetCaption(aText);
    l->SetBounds(8, aTop, 110, 16);
    l->Font().SetColor(clGrayText);
}

// The devices a connection may come from, each with its picture; the first has none.
class TDeviceComboBox : public TFSAltComboBox
{
public:
    TDeviceComboBox()
    {
        for (const char *t : {"Любое устройство", "Компьютер", "Ноутбук", "Телефон"})
            Items().Add(QString::fromUtf8(t));
        // This list runs parallel to Items: the same order and the same length. Item 1,
        // "Компьютер", takes the index found for SVG_ONLINE_PC. Adding a device means adding an
        // entry to both.
        FImages = {0, ComboGalleryImage("SVG_ONLINE_PC"), ComboGalleryImage("SVG_ONLINE_LAPTOP"),
                   ComboGalleryImage("SVG_ONLINE_MOBILE")};
        SetImageList(VGPImageList16());
        OnGetImageIndex = TGetImageIndexNotifyEvent(this, &TDeviceComboBox::ImageOf);
    }

private:
    void ImageOf(TComponent *, void *, Integer aItem, Integer &aImage)
    {
        // For an item outside the list, such as -1 when nothing is selected, aImage keeps the
        // value the caller gave it. The test for a negative item must come before the cast, which
        // would turn it into a huge index.
        if (aItem >= 0 && aItem < static_cast<Integer>(FImages.size()))
            aImage = FImages[static_cast<size_t>(aItem)];
    }
    std::vector<Integer> FImages;
};

// Works for any control with a default constructor, SetParent and SetBounds. The fixed size of 180
// by 24 is what the forms' columns and rows are spaced for.
template <class T> T *GalleryCombo(TWinControl *aParent, Integer aLeft, Integer aTop)
{
    auto *c = new T();
    c->SetParent(aParent);
    c->SetBounds(aLeft, aTop, 180, 24);
    return c;
}

class TFlatCombosFixtureForm : public TForm
{
public:
    TFlatCombosFixtureForm()
    {
        SetBounds(100, 100, 510, 170);
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(-12);
        SetColor(clWindow);
        // Each control is 180 wide, so the first column ends at 300 and leaves a gap of 16 before
        // the second.
        const Integer x1 = 120, x2 = 316;

        // Rows are 38 apart. A label's top lies 4 below that of its combo, which centres its
        // height of 16 on the combo's 24.
        CombosRowLabel(this, 12, QStringLiteral("С картинками"));
        GalleryCombo<TDeviceComboBox>(this, x1, 8)->SetItemIndex(1);
        GalleryCombo<TDeviceComboBox>(this, x2, 8)->SetItemIndex(0);

        CombosRowLabel(this, 50, QStringLiteral("Не выбрано"));
        TFSAltComboBox *c = GalleryCombo<TFSAltComboBox>(this, x1, 46);
        c->SetStyle(csDropDownList);
        c->Items().Add(QStringLiteral("Москва"));
        // No item is selected in this combo, so the placeholder has a chance to show even though
        // the list isn't empty.
        c->SetEmptyValue(QStringLiteral("Выберите город"));
        c->SetEmptyColor(clGrayText);
        c = GalleryCombo<TFSAltComboBox>(this, x2, 46);
        c->SetStyle(csDropDownList);
        c->SetEmptyValue(QStringLiteral("Выключено"));
        c->SetEnabled(false);

        CombosRowLabel(this, 88, QStringLiteral("Рамка"));
        c = GalleryCombo<TFSAltComboBox>(this, x1, 84);
        c->SetStyle(csDropDownList);
        c->Items().Add(QStringLiteral("неверный сервер"));
        c->SetItemIndex(0);
        c->SetBorderHighlightType(bhtError);
        c = GalleryCombo<TFSAltComboBox>(this, x2, 84);
        c->Items().Add(QStringLiteral("kyt.example.ru"));
        c->SetText(QStringLiteral("kyt.example.ru"));
        // The custom frame takes its colour from here, while the error frame above is chosen by
        // type alone.
        c->SetBorderHighlightColor(0xD08020);
        c->SetBorderHighlightType(bhtCustom);

        CombosRowLabel(this, 126, QStringLiteral("Выключено"));
        TDeviceComboBox *d = GalleryCombo<TDeviceComboBox>(this, x1, 122);
        d->SetItemIndex(3);
        d->SetEnabled(false);
        c = GalleryCombo<TFSAltComboBox>(this, x2, 122);
        c->SetStyle(csDropDownList);
        c->Items().Add(QStringLiteral("Только чтение"));
        c->SetItemIndex(0);
        c->SetEnabled(false);
    }
};

class TFlatPickersFixtureForm : public TForm
{
public:
    TFlatPickersFixtureForm()
    {
        SetBounds(100, 100, 510, 94);
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(-12);
        SetColor(clWindow);
        const Integer x1 = 120, x2 = 316;
        // A TDateTime counts days, with the time as a fraction, so the sum holds both: 9:30 adds
        // about 0.396 of a day. All the pickers below share this value and differ in format and
        // kind.
        const TDateTime day = EncodeDate(2026, 3, 14) + EncodeTime(9, 30, 0, 0);

        CombosRowLabel(this, 12, QStringLiteral("Дата"));
        TFSDTPicker *p = GalleryCombo<TFSDTPicker>(this, x1, 8);
        p->SetFormat(QStringLiteral("dd.mm.yyyy"));
        p->SetDateTime(day);
        p = GalleryCombo<TFSDTPicker>(this, x2, 8);
        p->SetFormat(QStringLiteral("d mmmm yyyy"));
        p->SetDateTime(day);
        p->SetBorderHighlightType(bhtError);

        CombosRowLabel(this, 50, QStringLiteral("Время, выкл."));
        p = GalleryCombo<TFSDTPicker>(this, x1, 46);
        p->SetKind(dtkTime);
        // Minutes are written "nn" in these formats, because "mm" stands for the month. The shared
        // value therefore reads 09:30 here.
        p->SetFormat(QStringLiteral("hh:nn"));
        p->SetDateTime(day);
        p = GalleryCombo<TFSDTPicker>(this, x2, 46);
        p->SetFormat(QStringLiteral("dd.mm.yyyy"));
        p->SetDateTime(day);
        p->SetEnabled(false);
    }
};

// A null or hidden widget is skipped, so callers can pass a popup that never opened. aOrigin is
// the screen point that becomes the picture's top-left corner.
void PaintComboWidgetAt(QPainter &aPainter, QWidget *aWidget, const QPoint &aOrigin)
{
    if (aWidget && aWidget->isVisible())
        aWidget->render(&aPainter, aWidget->geometry().topLeft() - aOrigin);
}

// The form and the popup it opened, on a desktop.
QImage PictureWithPopup(TCustomForm *aForm, QWidget *aPopup, int aPPI)
{
    const TScaled s(aPPI);
    QRect area = aForm->Widget()->geometry();
    // The area grows to cover the popup only when it is open. Otherwise the picture shows the form
    // alone with its margin.
    if (aPopup && aPopup->isVisible())
        area |= aPopup->geometry();
    area.adjust(-s.px(8), -s.px(8), s.px(8), s.px(8));
    QImage img(area.size(), QImage::Format_ARGB32);
    img.fill(QColor(0x3A, 0x6E, 0xA5)); // the desktop
    QPainter p(&img);
    PaintComboWidgetAt(p, aForm->Widget(), area.topLeft());
    PaintComboWidgetAt(p, aPopup, area.topLeft());
    // Painting is finished before the image is handed back.
    p.end();
    return img;
}

} // namespace

TCustomForm *BuildFlatComboBoxes()
{
    return new TFlatCombosFixtureForm();
}

TCustomForm *BuildFlatDatePickers()
{
    return new TFlatPickersFixtureForm();
}

QImage RenderFlatComboBoxOpenFixture(int aPPI)
{
    auto form = std::make_unique<TForm>();
    form->SetBounds(100, 100, 240, 44);
    form->Font().SetName(QStringLiteral("Open Sans"));
    form->Font().SetHeight(-12);
    form->SetColor(clWindow);
    auto *c = GalleryCombo<TDeviceComboBox>(form.get(), 10, 10);
    c->SetItemHeight(20);
    // "Ноутбук" is selected, while "Компьютер" is made hot below, so the open list shows both
    // kinds of highlight on different rows.
    c->SetItemIndex(2);
    ApplyFormDPI(form.get());
    form->Show();
    c->SetFocus();
    c->SetDroppedDown(true);
    if (TComboListWindow *list = c->ListWindow())
        list->SetHotIndex(1);
    const QImage img = PictureWithPopup(form.get(), c->ListWindow() ? c->ListWindow()->Widget() : nullptr, aPPI);
    // The picture has already been taken, so closing the list doesn't affect it. The list is
    // closed while the combo box and its form still exist.
    c->SetDroppedDown(false);
    return img;
}

QImage RenderComboBoxLongListFixture(int aPPI)
{
    auto form = std::make_unique<TForm>();
    form->SetBounds(100, 100, 240, 44);
    form->Font().SetName(QStringLiteral("Open Sans"));
    form->Font().SetHeight(-12);
    form->SetColor(clBtnFace);
    auto *c = GalleryCombo<TComboBox>(form.get(), 10, 10);
    c->SetStyle(csDropDownList);
    for (const char *t : {"Архангельск", "Владивосток", "Волгоград", "Екатеринбург", "Казань", "Калининград",
                          "Москва", "Новосибирск", "Омск", "Пермь", "Самара", "Санкт-Петербург"})
        c->Items().Add(QString::fromUtf8(t));
    // Six of the twelve cities fit in the list. The selected index 7, "Новосибирск", lies beyond
    // the first six rows, 0 to 5, so the list has to scroll to show it.
    c->DropDownCount = 6;
    c->SetItemIndex(7);
    ApplyFormDPI(form.get());
    form->Show();
    c->SetDroppedDown(true);
    const QImage img = PictureWithPopup(form.get(), c->ListWindow() ? c->ListWindow()->Widget() : nullptr, aPPI);
    c->SetDroppedDown(false);
    return img;
}

QImage RenderFlatDatePickerOpenFixture(int aPPI)
{
    auto form = std::make_unique<TForm>();
    form->SetBounds(100, 100, 240, 44);
    form->Font().SetName(QStringLiteral("Open Sans"));
    form->Font().SetHeight(-12);
    form->SetColor(clWindow);
    auto *p = GalleryCombo<TFSDTPicker>(form.get(), 10, 10);
    p->SetFormat(QStringLiteral("dd.mm.yyyy"));
    p->SetDateTime(EncodeDate(2026, 3, 14));
    ApplyFormDPI(form.get());
    form->Show();
    p->SetDroppedDown(true);
    // The calendar's top-level window is used, since its geometry is in screen coordinates like
    // the form's. The geometry of a child widget would be relative to its parent and would land in
    // the wrong place.
    const QImage img = PictureWithPopup(form.get(), p->Calendar() ? p->Calendar()->window() : nullptr, aPPI);
    p->SetDroppedDown(false);
    return img;
}

} // namespace kytgallery

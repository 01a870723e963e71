/*
 * Lays out number edits in their various states on one form, and draws a form of time edits
 * together with its open drop-down list. The number form is returned to the caller to show, while
 * the time form is shown, driven by a key press and painted here. That painting joins two separate
 * windows into one picture by their screen positions. Small helpers create the labels and edits
 * that both forms share or repeat.
 */
#include "tools/gallery/GallerySpinEdits.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/FSSpinEdit.h"
#include "SDK/Controls/WTDateEdit.h"
#include "platform/ui/Forms.h"

#include <QPainter>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// The label is 16 high and the edits 24, so callers pass a top 4 below that of the edits to centre
// both on one line: 12 for edits at 8.
void SpinRowLabel(TWinControl *aParent, Integer aTop, const QString &aText)
{
    auto *l = new TLabel();
    l->SetParent(aParent);
    l->SetCaption(aText);
    l->SetBounds(8, aTop, 110, 16);
    l->Font().SetColor(clGrayText);
}

// Sets the kind of number before the value, so the value is taken in under the right kind. The
// edit is returned for the extra touches of a single cell.
TFSSpinEdit *GallerySpin(TWinControl *aParent, Integer aLeft, Integer aTop, TValueType aType, double aValue)
{
    auto *e = new TFSSpinEdit();
    e->SetParent(aParent);
    e->SetBounds(aLeft, aTop, 130, 24);
    e->SetValueType(aType);
    e->SetValue(aValue);
    return e;
}

class TSpinEditsFixtureForm : public TForm
{
public:
    TSpinEditsFixtureForm()
    {
        SetBounds(100, 100, 420, 156);
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(-12);
        SetColor(clWindow);
        const Integer x1 = 120, x2 = 270;

        SpinRowLabel(this, 12, QStringLiteral("Целое, дробное"));
        TFSSpinEdit *e = GallerySpin(this, x1, 8, vtInteger, 30);
        e->SetStaticText(QStringLiteral("сек"));
        e = GallerySpin(this, x2, 8, vtFloat, 1.75);
        e->SetIncrement(0.25);

        SpinRowLabel(this, 50, QStringLiteral("Шестнадцатер."));
        // 255 is FF in base 16, so the cell shows letters as well as proving the base.
        GallerySpin(this, x1, 46, vtHex, 255);
        e = GallerySpin(this, x2, 46, vtInteger, 5);
        e->SetBorderHighlightType(bhtError);

        SpinRowLabel(this, 88, QStringLiteral("Выключено"));
        e = GallerySpin(this, x1, 84, vtInteger, 1024);
        e->SetEnabled(false);
        e = GallerySpin(this, x2, 84, vtInteger, 0);
        // The helper has already put in 0, so the text is cleared afterwards; the placeholder
        // needs an empty edit.
        e->SetText(QString());
        e->SetEmptyText(QStringLiteral("нет"));

        // The diagonal spin button: resting, the upper half pressed, the lower half pressed.
        SpinRowLabel(this, 126, QStringLiteral("Кнопки"));
        const TSpinButtonState states[] = {sbNotDown, sbTopDown, sbBottomDown};
        for (int i = 0; i < 3; ++i) {
            auto *b = new FSSpin::TWTSpinButton();
            b->SetParent(this);
            // Three buttons 30 apart, at 120, 150 and 180; the disabled one below stands in the
            // second column at 270.
            b->SetBounds(x1 + i * 30, 122, 20, 20);
            b->SetDown(states[i]);
        }
        auto *off = new FSSpin::TWTSpinButton();
        off->SetParent(this);
        off->SetBounds(x2, 122, 20, 20);
        off->SetEnabled(false);
    }
};

// Draws a window at its screen position relative to aOrigin, the screen point of the picture's top
// left corner. With an origin at x 92, a window at x 100 lands at 8. A null or hidden widget is
// skipped.
void PaintTimeWidgetAt(QPainter &aPainter, QWidget *aWidget, const QPoint &aOrigin)
{
    if (aWidget && aWidget->isVisible())
        aWidget->render(&aPainter, aWidget->geometry().topLeft() - aOrigin);
}

TWTDateEditWithBtn *GalleryTime(TWinControl *aParent, Integer aLeft, Integer aTop, int aH, int aM)
{
    auto *e = new TWTDateEditWithBtn();
    e->SetParent(aParent);
    e->SetBounds(aLeft, aTop, 90, 24);
    // Time is a fraction of a day: 10:30 is 630 minutes, 630 / 1440 = 0.4375. The 24:00 used in
    // the error row gives 1.0, a whole day.
    e->SetTimeValue((aH * 60 + aM) / 1440.0);
    return e;
}

} // namespace

QImage RenderTimeEditsFixture(int aPPI)
{
    auto form = std::make_unique<TForm>();
    form->SetBounds(100, 200, 340, 100);
    form->Font().SetName(QStringLiteral("Open Sans"));
    form->Font().SetHeight(-12);
    form->SetColor(clWindow);
    SpinRowLabel(form.get(), 12, QStringLiteral("Начало, конец"));
    TWTDateEditWithBtn *open = GalleryTime(form.get(), 120, 8, 10, 30);
    // Set before the list is opened, as it limits how many rows the list shows.
    open->DropItemsCount = 12;
    GalleryTime(form.get(), 230, 8, 18, 45);
    SpinRowLabel(form.get(), 50, QStringLiteral("Ошибка, выкл."));
    GalleryTime(form.get(), 120, 46, 24, 0)->SetErrorBorder(true);
    GalleryTime(form.get(), 230, 46, 7, 15)->SetEnabled(false);
    ApplyFormDPI(form.get());
    form->Show();
    // Down on an exact time opens the list on the next one, as a person does it.
    open->SetFocus();
    open->Perform(WM_KEYDOWN, VK_DOWN);
    auto *list = open->ListBox();
    // An empty picture tells the caller that the list did not open; the form is freed on the way
    // out.
    if (!list || !open->ListVisible())
        return QImage();
    const TScaled sc(aPPI);
    // The list is a window of its own and may reach past the form, so the picture covers both
    // rectangles plus a scaled margin of 8.
    QRect area = form->Widget()->geometry() | list->Widget()->geometry();
    area.adjust(-sc.px(8), -sc.px(8), sc.px(8), sc.px(8));
    QImage img(area.size(), QImage::Format_ARGB32);
    img.fill(QColor(0x3A, 0x6E, 0xA5)); // the desktop
    QPainter p(&img);
    // The form goes first, so that the list covers it where they overlap.
    PaintTimeWidgetAt(p, form->Widget(), area.topLeft());
    PaintTimeWidgetAt(p, list->Widget(), area.topLeft());
    p.end();
    // Closes the list while the edit and its form are still alive.
    open->DoCloseUp(false);
    return img;
}

TCustomForm *BuildSpinEdits()
{
    return new TSpinEditsFixtureForm();
}

} // namespace kytgallery

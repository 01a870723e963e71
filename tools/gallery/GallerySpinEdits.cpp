#include "tools/gallery/GallerySpinEdits.h"

#include "SDK/Controls/FSSpinEdit.h"
#include "platform/ui/Forms.h"

namespace kytgallery {

namespace {

void SpinRowLabel(TWinControl *aParent, Integer aTop, const QString &aText)
{
    auto *l = new TLabel();
    l->SetParent(aParent);
    l->SetCaption(aText);
    l->SetBounds(8, aTop, 110, 16);
    l->Font().SetColor(clGrayText);
}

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
        SetBounds(100, 100, 420, 132);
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
        GallerySpin(this, x1, 46, vtHex, 255);
        e = GallerySpin(this, x2, 46, vtInteger, 5);
        e->SetBorderHighlightType(bhtError);

        SpinRowLabel(this, 88, QStringLiteral("Выключено"));
        e = GallerySpin(this, x1, 84, vtInteger, 1024);
        e->SetEnabled(false);
        e = GallerySpin(this, x2, 84, vtInteger, 0);
        e->SetText(QString());
        e->SetEmptyText(QStringLiteral("нет"));
    }
};

} // namespace

TCustomForm *BuildSpinEdits()
{
    return new TSpinEditsFixtureForm();
}

} // namespace kytgallery

/*
 * Builds two forms that set edit controls side by side in different states, so that one picture
 * shows them all. Each form does its work in the constructor: it sets its size and font, then
 * creates the edits as children and gives them sample text. The Build functions return a new form
 * and keep no pointer to it.
 */
#include "tools/gallery/GalleryEdits.h"

#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/WTRichEdit.h"
#include "platform/ui/Forms.h"

namespace kytgallery {

namespace {

// Puts a grey caption in the left column. It ends at 8 + 110 = 118, just before the first column
// of edits at 120.
void EditsRowLabel(TWinControl *aParent, Integer aTop, const QString &aText)
{
    auto *l = new TLabel();
    l->SetParent(aParent);
    l->SetCaption(aText);
    l->SetBounds(8, aTop, 110, 16);
    l->Font().SetColor(clGrayText);
}

TFSEdit *GalleryFlatEdit(TWinControl *aParent, Integer aLeft, Integer aTop, const QString &aText)
{
    auto *e = new TFSEdit();
    e->SetParent(aParent);
    e->SetBounds(aLeft, aTop, 170, 24);
    e->SetText(aText);
    return e;
}

class TFlatEditsFixtureForm : public TForm
{
public:
    TFlatEditsFixtureForm()
    {
        SetBounds(100, 100, 500, 170);
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(-12);
        SetColor(clWindow);
        // Left edges of the two edit columns. Edits are 170 wide, so they span 120 to 290 and 310
        // to 480 within the form's 500. Rows are 38 apart, and each label sits 4 below the top of
        // its edits.
        const Integer x1 = 120, x2 = 310;

        EditsRowLabel(this, 12, QStringLiteral("Пустые"));
        GalleryFlatEdit(this, x1, 8, QString())->SetEmptyText(QStringLiteral("Поиск контактов"));
        // From here on e is reused for one edit after another, so finish setting up an edit before
        // the next assignment.
        TFSEdit *e = GalleryFlatEdit(this, x2, 8, QString());
        e->SetEmptyText(QStringLiteral("Выключено"));
        e->SetEnabled(false);

        EditsRowLabel(this, 50, QStringLiteral("С единицей"));
        e = GalleryFlatEdit(this, x1, 46, QStringLiteral("75"));
        e->SetStaticText(QStringLiteral("%"));
        e = GalleryFlatEdit(this, x2, 46, QStringLiteral("1024"));
        e->SetStaticText(QStringLiteral("КБ/с"));
        e->SetStaticTextFontStyle(fsItalic);

        EditsRowLabel(this, 88, QStringLiteral("Рамка"));
        e = GalleryFlatEdit(this, x1, 84, QStringLiteral("неверный адрес"));
        e->SetBorderHighlightType(bhtError);
        e = GalleryFlatEdit(this, x2, 84, QStringLiteral("своя рамка"));
        // The color belongs to the bhtCustom type set next; the bhtError edit above is given no
        // color of its own.
        e->SetBorderHighlightColor(0xD08020);
        e->SetBorderHighlightType(bhtCustom);

        EditsRowLabel(this, 126, QStringLiteral("Простая, выкл."));
        e = GalleryFlatEdit(this, x1, 122, QStringLiteral("простая граница"));
        e->Ctl3D = false;
        e = GalleryFlatEdit(this, x2, 122, QStringLiteral("только чтение"));
        e->SetEnabled(false);
    }
};

class TRichEditFixtureForm : public TForm
{
public:
    TRichEditFixtureForm()
    {
        SetBounds(100, 100, 420, 250);
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(-12);
        SetColor(clBtnFace);
        auto *e = new TWTRichEdit();
        e->SetParent(this);
        e->SetBounds(8, 8, 404, 130);
        // Link detection is switched on before the text is set, here and in the disabled edit
        // below.
        e->SetAutoDetectURL(true);
        e->SetLines({QStringLiteral("Добрый день!"),
                     QStringLiteral("Отчёт лежит на https://kyt.example.ru/reports/42, а вопросы"),
                     QStringLiteral("пишите на mailto:help@kyt.example.ru или звоните."),
                     QString(), QStringLiteral("Сайт сети: www.kyt.example.ru.")});
        // Selects the whole first line: "Добрый день!" is 12 characters long. The text has to be
        // in place first.
        e->SetSelStart(0);
        e->SetSelLength(12);

        auto *ro = new TWTRichEdit();
        ro->SetParent(this);
        // The first edit ends at 8 + 130 = 138, so 146 leaves a gap of 8, and 146 + 96 = 242
        // leaves the same at the bottom.
        ro->SetBounds(8, 146, 404, 96);
        ro->SetAutoDetectURL(true);
        ro->ReadOnly = true;
        ro->SetEnabled(false);
        ro->SetLines({QStringLiteral("Выключено: ссылка https://kyt.example.ru серая,"),
                      QStringLiteral("как и весь текст.")});
    }
};

} // namespace

TCustomForm *BuildRichEdit()
{
    return new TRichEditFixtureForm();
}

TCustomForm *BuildFlatEdits()
{
    return new TFlatEditsFixtureForm();
}

} // namespace kytgallery

// Gallery fixtures of the rich-item view's block items: a table with spans, a grid of
// pictures with one that could not be loaded, divs with a side image, and a hosted edit.
#include "tools/gallery/GalleryRichItems.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDiv.h"
#include "SDK/RichView/RFLine.h"
#include "SDK/RichView/RFOutSideControl.h"
#include "SDK/RichView/RFTable.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WinControl.h"

#include <QBuffer>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>

namespace kytgallery {

namespace {

// Shared by the form, the text styles and the hosted edits, so that all of them use the same font.
const QString kRichFont = QStringLiteral("Open Sans");

TForm *NewRichForm(Integer aWidth, Integer aHeight)
{
    auto *f = new TForm();
    f->SetBounds(100, 100, aWidth, aHeight);
    f->Font().SetName(kRichFont);
    f->Font().SetHeight(-12);
    return f;
}

// A view filling its form, white, with its own style table (regular, bold and grey text).
struct TRichPage
{
    // The four numbers are style ids from the table passed to NewRichPage and have a meaning only
    // together with that table.
    TRFControl *View = nullptr;
    Integer Normal = 0;
    Integer Bold = 0;
    Integer Grey = 0;
    Integer Small = 0;
};

// The view is given the address of aStyles, so the table must outlive it. The builders return
// their form to the caller and therefore keep their tables static.
TRichPage NewRichPage(TForm *aForm, TRFStyles &aStyles)
{
    TRichPage p;
    p.View = new TRFControl(aForm);
    p.View->SetStyles(&aStyles);
    p.View->SetAlign(alClient);
    p.View->SetParent(aForm);
    p.View->SetColor(clWhite);
    p.View->drawLinkInfo.onlyTextStyle = -1;
    TRFTextStyle base;
    // The font is looked up in this same table; the id cannot be carried over to another one.
    base.FontID = aStyles.GetFontID(kRichFont);
    base.Size = 13;
    p.Normal = aStyles.AddTextStyle(base, true);
    // Bold, Grey and Small are built on the id of Normal, so Normal has to be added first. Grey
    // and Small differ from one another only in colour.
    p.Bold = aStyles.AddTextStyle2(RGBColor(30, 45, 70), fsBold, p.Normal, 0, true);
    p.Grey = aStyles.AddTextStyle2(RGBColor(110, 110, 110), 0, p.Normal, -2, true);
    p.Small = aStyles.AddTextStyle2(RGBColor(60, 60, 60), 0, p.Normal, -2, true);
    return p;
}

// A paragraph record with only text margins (and a back colour).
Integer PlainPara(TRFStyles &aStyles, const TRect &aTextMargin, TColor aBack = clNone)
{
    TRFParaStyle p;
    InitParaStyle(p);
    p.TextMargin = aTextMargin;
    p.BackColor = aBack;
    return aStyles.AddParaStyle(p, true);
}

void CellText(TRFITableCell *aCell, const QString &aText, Integer aStyle)
{
    aCell->AddText(aText, aStyle, -1, true);
}

// A picture drawn here and kept among the program's resources for the fixtures: the views
// load it by its "?res:" name, as received pages name our own pictures.
void RegisterGalleryPicture(const QString &aName, int aWidth, int aHeight, QColor aSky, QColor aGround, bool aSun)
{
    // The image starts with undefined pixels; the opaque gradient below covers all of it, so no
    // separate clearing is needed.
    QImage img(aWidth, aHeight, QImage::Format_ARGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, aHeight);
    sky.setColorAt(0, aSky.lighter(130));
    sky.setColorAt(1, aSky);
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(aGround);
    QPolygonF hills;
    // The outline is given in fractions of the size so that it fits any picture. At 360 x 240 the
    // ridge runs through (0,156), (108,120), (216,168) and (360,132), then down to the bottom
    // corners.
    hills << QPointF(0, aHeight) << QPointF(0, aHeight * 0.65) << QPointF(aWidth * 0.3, aHeight * 0.5)
          << QPointF(aWidth * 0.6, aHeight * 0.7) << QPointF(aWidth, aHeight * 0.55) << QPointF(aWidth, aHeight);
    p.drawPolygon(hills);
    if (aSun) {
        p.setBrush(QColor(255, 214, 90));
        // Both radii come from the width, which keeps the sun round in pictures that are not
        // square. At 360 x 240 its centre is (270,60) and its radius 32.4.
        p.drawEllipse(QPointF(aWidth * 0.75, aHeight * 0.25), aWidth * 0.09, aWidth * 0.09);
    }
    // The painter has to finish before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    // What is registered is the encoded PNG, so the views decode these pictures like a stored
    // resource.
    RegisterResource(RT_RCDATA, aName, bytes);
}

// A windowed control holding a line edit that fills it and takes the control's font.
class TLineEditHost : public TWinControl
{
public:
    // EnsureWidget comes first because the edit is created as a child of Widget(), and Qt deletes
    // it together with that parent.
    explicit TLineEditHost(TComponent *aOwner, const QString &aText, const QString &aPlaceholder) : TWinControl(aOwner)
    {
        EnsureWidget();
        FEdit = new QLineEdit(Widget());
        FEdit->setText(aText);
        FEdit->setPlaceholderText(aPlaceholder);
        // With the cursor at the start, a text wider than the field shows its beginning and not
        // its end.
        FEdit->setCursorPosition(0);
        // The size of the text around it.
        SetParentFont(false);
        Font().SetName(kRichFont);
        Font().SetHeight(-13);
        // Height -13 matches the 13 of the normal text style, while the form's own font is -12;
        // that is why the parent's font is switched off.
        FEdit->setFont(Font().ToQFont());
    }

protected:
    void BoundsChanged() override
    {
        TWinControl::BoundsChanged();
        // FEdit is null until the constructor has created it, so a call arriving earlier must pass
        // through. The position is 0,0 because the edit's coordinates are relative to this
        // control's widget.
        if (FEdit)
            FEdit->setGeometry(0, 0, Width(), Height());
    }
    void FontChanged() override
    {
        TWinControl::FontChanged();
        // Passes later font changes on to the edit, under the same null guard as the bounds.
        if (FEdit)
            FEdit->setFont(Font().ToQFont());
    }

private:
    QLineEdit *FEdit = nullptr;
};

} // namespace

// Builds the table cell by cell: AddCell takes the columns and rows to span, and AddLine starts
// the next row. Each row must come to three columns, counting a cell that reaches down from the
// row above.
TCustomForm *BuildRichTable()
{
    // Static because the view keeps using the table after this function has returned the form.
    static TRFStyles styles;
    TForm *f = NewRichForm(400, 212);
    TRichPage page = NewRichPage(f, styles);
    const Integer pad = PlainPara(styles, TRect(8, 6, 8, 6));
    // The content is added between BeginUpdate and EndUpdate, which have to stay paired.
    page.View->BeginUpdate();
    TRFItems *body = page.View->Items()->AddParagraph(pad);
    body->AddText(QStringLiteral("Отгрузки за неделю"), page.Bold, -1, true);
    TRFITable *t = body->AddTable(0, 0);
    t->SetBorder(1);
    t->SetBorderColor(RGBColor(150, 160, 175));
    t->SetCellSpacing(2);
    t->SetCellPadding(4);
    t->SetBgColor(RGBColor(246, 248, 251));
    // A heading over all columns.
    TRFITableCell *head = t->AddCell(3, 1);
    head->SetBgColor(RGBColor(222, 230, 242));
    head->SetAlign(rfaCenter);
    CellText(head, QStringLiteral("Склад № 2 — Подольск"), page.Bold);
    t->AddLine();
    // A group cell over two rows, then the rows.
    TRFITableCell *group = t->AddCell(1, 2);
    group->SetVAlign(rfvaCenter);
    CellText(group, QStringLiteral("Понедельник"), page.Normal);
    CellText(t->AddCell(1, 1), QStringLiteral("Бумага офисная А4"), page.Normal);
    TRFITableCell *n1 = t->AddCell(1, 1);
    n1->SetAlign(rfaRight);
    CellText(n1, QStringLiteral("120 кор."), page.Normal);
    t->AddLine();
    CellText(t->AddCell(1, 1), QStringLiteral("Картриджи для принтеров"), page.Normal);
    TRFITableCell *n2 = t->AddCell(1, 1);
    n2->SetAlign(rfaRight);
    CellText(n2, QStringLiteral("36 шт."), page.Normal);
    t->AddLine();
    CellText(t->AddCell(1, 1), QStringLiteral("Вторник"), page.Normal);
    // One cell for the day and this one over two columns again make three.
    TRFITableCell *wide = t->AddCell(2, 1);
    wide->SetBgColor(RGBColor(255, 244, 214));
    CellText(wide, QStringLiteral("Отгрузок не было: склад закрыт на инвентаризацию"), page.Grey);
    // The total agrees with the rows above: 120 + 36 = 156. Change it along with them.
    body->AddText(QStringLiteral("Итого за неделю: 156 мест."), page.Small, -1, true);
    page.View->EndUpdate();
    return f;
}

TCustomForm *BuildPictureGrid()
{
    static TRFStyles styles;
    // A static initialiser runs once, so the pictures are drawn and registered on the first call
    // and found there by later ones.
    static const bool pictures = [] {
        RegisterGalleryPicture(QStringLiteral("GALLERY_PIC_FIELD"), 360, 240, QColor(96, 160, 225), QColor(86, 150, 70), true);
        RegisterGalleryPicture(QStringLiteral("GALLERY_PIC_TOWER"), 200, 300, QColor(70, 110, 190), QColor(120, 110, 100), false);
        RegisterGalleryPicture(QStringLiteral("GALLERY_PIC_SUNSET"), 280, 280, QColor(230, 140, 80), QColor(70, 60, 90), true);
        RegisterGalleryPicture(QStringLiteral("GALLERY_PIC_SEA"), 360, 200, QColor(120, 190, 230), QColor(40, 100, 160), false);
        RegisterGalleryPicture(QStringLiteral("GALLERY_PIC_SNOW"), 300, 220, QColor(180, 200, 225), QColor(245, 248, 252), true);
        return true;
    }();
    (void)pictures;
    TForm *f = NewRichForm(390, 272);
    TRichPage page = NewRichPage(f, styles);
    // Pictures fit into 96 px at 96 dpi (their list follows the view's density).
    TRFPictureList *list = page.View->NormalPicList();
    // The size is set before the first picture is added to the list below.
    list->init(96, 96);
    const Integer pad = PlainPara(styles, TRect(8, 6, 8, 6));
    page.View->BeginUpdate();
    TRFItems *body = page.View->Items()->AddParagraph(pad);
    body->AddText(QStringLiteral("Фото из отчёта"), page.Bold, -1, true);
    // Unlike the table in BuildRichTable, this one is created with its three columns and two rows,
    // and the loop fetches the cells by position.
    TRFITable *grid = body->AddTable(3, 2);
    // White frames on white: the spacing alone parts the cells.
    grid->SetBorder(1);
    grid->SetBorderStyle(rfbsFlat);
    grid->SetBorderColor(clWhite);
    grid->SetCellSpacing(4);
    grid->SetCellPadding(4);
    // Five names are resources registered above. The fourth is a file path with no such resource
    // behind it; it stands for the picture that could not be loaded.
    const struct
    {
        const char *Name;
        const char *Caption;
    } cells[] = {
        {"?res:GALLERY_PIC_FIELD", "Поле у склада"}, {"?res:GALLERY_PIC_TOWER", "Башня"},
        {"?res:GALLERY_PIC_SUNSET", "Вечер"},       {"C:\\Фото\\погрузка.jpg", "Не загружено"},
        {"?res:GALLERY_PIC_SEA", "Причал"},         {"?res:GALLERY_PIC_SNOW", "Зимой"},
    };
    for (int i = 0; i < 6; ++i) {
        // Column i % 3 and row i / 3 fill the grid row by row: i = 3, the picture that is not
        // loaded, lands in column 0 of row 1, and i = 5 in column 2 of row 1.
        TRFITableCell *cell = grid->GetTableCell(i % 3, i / 3);
        cell->SetAlign(rfaCenter);
        // Pictures differ in height: standing on the cell's bottom, the captions of a row
        // share one line.
        cell->SetVAlign(rfvaBottom);
        cell->SetBgColor(RGBColor(244, 246, 249));
        // The index counts within this list, which is why the list is passed along with it when
        // the picture item is made.
        const Integer index = list->AddPictureByName(QString::fromUtf8(cells[i].Name));
        TRFIPicture *pic = cell->AddPicture(index, list, -1, rfvaNone, QString::fromUtf8(cells[i].Caption), true);
        pic->SetIndent(0);
        // The caption is given twice, once to the picture item and once as the text that goes with
        // it in the cell.
        cell->AddText(QString::fromUtf8(cells[i].Caption), page.Small, -1, true);
    }
    page.View->EndUpdate();
    return f;
}

TCustomForm *BuildDivSideImage()
{
    static TRFStyles styles;
    TForm *f = NewRichForm(360, 170);
    TRichPage page = NewRichPage(f, styles);
    TVGPImageList *icons = GetVGPImageContainer()->getImageList(32);
    TRFParaStyle card;
    // Resets the whole record, so it must come before the fields that follow.
    InitParaStyle(card);
    card.Margin = TRect(8, 6, 8, 6);
    card.TextMargin = TRect(8, 8, 8, 8);
    card.BorderWidth = RectAllSides(1);
    card.BorderColor = RGBColor(205, 214, 226);
    card.BackColor = RGBColor(248, 250, 253);
    // Registered once and used by both cards through its id.
    const Integer cardPara = styles.AddParaStyle(card, true);
    page.View->BeginUpdate();
    // The second line of text is much longer than the first, to show how a card deals with text
    // that does not fit on one line beside its image.
    const struct
    {
        const char *Image;
        const char *Name;
        const char *Line;
    } people[] = {
        {"SVG_AVATAR_FEMALE", "Смирнова Анна Петровна", "Отдел закупок, доб. 214"},
        {"SVG_AVATAR_MALE", "Кузнецов Игорь", "Склад № 2, старший кладовщик. На месте с 9:00 до 18:00, обед с 13:00."},
    };
    for (int i = 0; i < 2; ++i) {
        auto *d = new TRFIDiv(page.View->Items());
        // The div is created on the view's item list and then added to that same list.
        page.View->Items()->AddItem(d, true);
        d->SetParaID(cardPara);
        // The width follows the view and the height follows the content, so the card with the
        // longer text can grow taller than the other.
        d->setLayoutWH(rflFillParent, rflWrapContent);
        d->setImageSVG(icons, QString::fromUtf8(people[i].Image), 10);
        d->AddText(QString::fromUtf8(people[i].Name), page.Bold, -1, true);
        d->AddText(QString::fromUtf8(people[i].Line), page.Grey, -1, true);
        // The rule parts the first card from the second. With more people the condition would have
        // to change to get a rule between the later ones.
        if (i == 0) {
            TRFILine *rule = page.View->Items()->AddLine(RGBColor(205, 214, 226), true);
            rule->SetIndents(TRect(16, 4, 16, 4));
        }
    }
    page.View->EndUpdate();
    return f;
}

TCustomForm *BuildHostedEdit()
{
    static TRFStyles styles;
    TForm *f = NewRichForm(360, 125);
    TRichPage page = NewRichPage(f, styles);
    const Integer pad = PlainPara(styles, TRect(10, 8, 10, 8));
    page.View->BeginUpdate();
    TRFItems *body = page.View->Items()->AddParagraph(pad);
    body->AddText(QStringLiteral("Ответ на приглашение"), page.Bold, -1, true);
    body->AddText(QStringLiteral("Ваше имя:"), page.Normal, -1, true);
    auto *name = new TLineEditHost(nullptr, QStringLiteral("Анна Смирнова"), QString());
    // Sized before it is handed to the text, so the item is made from a control with its final
    // bounds; BoundsChanged passes them on to the edit.
    name->SetBounds(0, 0, 170, 24);
    TRFIOutSideControl *nameItem = body->AddControl(name, false);
    nameItem->SetIndent(6);
    // Three units above and below the 24 of the control keep it clear of the neighbouring lines.
    nameItem->SetMargin(TRect(0, 3, 0, 3));
    nameItem->SetVAlign(rfvaCenter);
    body->AddText(QStringLiteral("Комментарий:"), page.Normal, -1, true);
    // The text is left empty because a QLineEdit shows its placeholder only while it has no text.
    // The name field above shows the opposite case.
    auto *note = new TLineEditHost(nullptr, QString(), QStringLiteral("необязательно"));
    note->SetBounds(0, 0, 150, 24);
    TRFIOutSideControl *noteItem = body->AddControl(note, false);
    // This field gets its gap on the right where the name field has an indent, so the fixture
    // covers both kinds of spacing.
    noteItem->SetRightSpace(4);
    noteItem->SetMargin(TRect(0, 3, 0, 3));
    noteItem->SetVAlign(rfvaCenter);
    // Text after the last control shows how the paragraph goes on below a hosted edit.
    body->AddText(QStringLiteral("Поля можно заполнить прямо в сообщении."), page.Grey, -1, true);
    page.View->EndUpdate();
    return f;
}

} // namespace kytgallery

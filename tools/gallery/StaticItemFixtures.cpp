// Gallery fixtures of static items: caption-with-image chips carrying count, dot and
// blinking badges (both halves of the blink period side by side), and rows laid out by
// the weighted linear layout in both of its modes.
#include "tools/gallery/StaticItemFixtures.h"

#include "SDK/Controls/VGPImageList.h"
#include "SDK/RichView/RFBadge.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFLinearLayout.h"
#include "SDK/RichView/RFStatic.h"
#include "platform/ui/Forms.h"

namespace kytgallery {

namespace {

// Used both for the form's own font and for the base text style, so the window and the items in
// its view ask for the same face.
const QString kStaticFont = QStringLiteral("Open Sans");

// The form is created without an owner and returned by the builders, so whoever calls a builder
// holds it from then on.
TForm *NewStaticForm(Integer aWidth, Integer aHeight)
{
    auto *f = new TForm();
    f->SetBounds(100, 100, aWidth, aHeight);
    f->Font().SetName(kStaticFont);
    f->Font().SetHeight(-12);
    return f;
}

// The view gets the address of aStyles, not a copy made here, so the caller's object has to
// outlive the view. aNormal and aBold are results: whatever they held before is overwritten with
// the style numbers.
TRFControl *NewStaticView(TForm *aForm, TRFStyles &aStyles, Integer &aNormal, Integer &aBold)
{
    auto *view = new TRFControl(aForm);
    view->SetStyles(&aStyles);
    view->SetAlign(alClient);
    view->SetParent(aForm);
    view->SetColor(clWhite);
    TRFTextStyle base;
    base.FontID = aStyles.GetFontID(kStaticFont);
    base.Size = 13;
    aNormal = aStyles.AddTextStyle(base, true);
    // The bold style names aNormal as its base, so the normal style has to be registered first.
    aBold = aStyles.AddTextStyle2(RGBColor(30, 45, 70), fsBold, aNormal, 0, true);
    return view;
}

// A chip: a caption with an image, and a badge at the image's top-right corner. Phase
// pins the badge to one half of the blink period (-1: the view's own).
class TGalleryBadgeChip : public TRFICaptionImage
{
public:
    using TRFICaptionImage::TRFICaptionImage;
    QString ClassName() const override { return QStringLiteral("TGalleryBadgeChip"); }

    // The base class paints the chip first and the badge goes on top of it. The image's place is
    // then worked out again from the item's rectangle, because the badge hangs on the image's
    // corner rather than on the chip's.
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override
    {
        TRFICaptionImage::Draw(aCanvas, aRec);
        if (getVisibility() != 1 || getIsHidden())
            return;
        TRect data = ItemRect(true);
        // Moves the item's rectangle from content to canvas coordinates: an item at top 120 in a
        // view scrolled by 100 is drawn at 20.
        OffsetRect(data, -aRec.ScrollX, -aRec.ScrollY);
        TRFParaStyle ps;
        FillParaStyle(ps);
        TRect content = data;
        // The image is placed inside what the paragraph style leaves after its offsets. Measuring
        // from the outer rectangle instead would shift the badge by those offsets.
        DeflateRectBy(content, GetClientOffsets(&ps));
        TRect image;
        TRect text;
        CalcImageTextRects(content, MeasureDrawText(), getImageSize(), image, text);
        // aRec is a copy made for this call and the base has already drawn, so the change reaches
        // the badge alone. Phase 1 sets the state to true, 0 sets it to false, and -1 leaves what
        // the view passed in.
        if (Phase >= 0)
            aRec.showBlinkState = Phase == 1;
        Badge.DrawBadge(this, aCanvas, aRec, Point(image.Right, image.Top), nullptr);
    }

    TRFBadgeInfo Badge;
    int Phase = -1;
};

// Adds a chip to aParent and returns it for further settings. The image list is cast without a
// test, so it must really be a TVGPImageList. The list is set before the index, which is looked up
// by name in that same list.
TGalleryBadgeChip *AddChip(TRFItems *aParent, TCustomImageList *aImages, const QString &aImage, const QString &aCaption,
                           Integer aStyle, Integer aPara)
{
    auto *c = new TGalleryBadgeChip(aParent);
    aParent->AddItem(c, true);
    c->SetImageList(aImages);
    c->setNewImageIndex(static_cast<TVGPImageList *>(aImages)->getImageIndex(aImage));
    c->SetCaption(aCaption);
    c->SetStyleNo(aStyle);
    c->SetParaID(aPara);
    // Room for the badge that stands over the image's corner.
    c->SetIndentImage(10);
    return c;
}

// Returned by value, so BuildLinearRow can change the margin, fill and alignment of its own copies
// while the chips of BuildRichCaptions keep these values.
TRFParaStyle ChipStyle()
{
    TRFParaStyle ps;
    InitParaStyle(ps);
    ps.Margin = TRect(4, 6, 4, 6);
    ps.TextMargin = TRect(10, 6, 12, 6);
    ps.BorderStyle = rfbsRoundRect;
    ps.roundCornersDiameter = 14;
    ps.BorderWidth = TRect(1, 0, 0, 0);
    ps.BorderColor = RGBColor(200, 210, 225);
    ps.BackColor = RGBColor(244, 247, 251);
    return ps;
}

} // namespace

TCustomForm *BuildRichCaptions()
{
    // Static because the form outlives this function and its view still points at the styles; a
    // local object would be gone by the first paint. The same object serves later calls too.
    static TRFStyles styles;
    TForm *f = NewStaticForm(400, 216);
    Integer normal = 0;
    Integer bold = 0;
    TRFControl *view = NewStaticView(f, styles, normal, bold);
    TCustomImageList *images = GetVGPImageContainer()->getImageList(16);
    // Items refer to a paragraph style by the number the view returns, so the styles are
    // registered before the items that use them.
    const Integer chip = view->addLocalParaStyleNo(ChipStyle());
    TRFParaStyle plain;
    InitParaStyle(plain);
    plain.Margin = TRect(6, 8, 6, 2);
    const Integer label = view->addLocalParaStyleNo(plain);

    view->BeginUpdate();
    TRFItems *root = view->Items();
    // Adds a bold line in the label style. The break setting puts it on a line of its own, and the
    // first chip after a heading gets the same setting so that it does not continue the heading's
    // line.
    auto heading = [&](const QString &aText) {
        TRFICaption *c = TRFICaption::addCaption(root, aText, bold);
        c->SetParaID(label);
        c->setBreakLineInfo(true, false);
    };
    heading(QStringLiteral("Счётчики и точка"));
    TGalleryBadgeChip *messages =
        AddChip(root, images, QStringLiteral("SVG_DEF_PAGE_MENU_ITEM_MESSAGES"), QStringLiteral("Сообщения"), normal, chip);
    messages->setBreakLineInfo(true, false);
    messages->Badge.setBadgeInfo(7, 0, messages);
    TGalleryBadgeChip *forums =
        AddChip(root, images, QStringLiteral("SVG_DEF_PAGE_MENU_ITEM_FORUMS"), QStringLiteral("Форумы"), normal, chip);
    forums->Badge.setBadgeInfo(42, 0, forums);
    TGalleryBadgeChip *contacts =
        AddChip(root, images, QStringLiteral("SVG_DEF_PAGE_MENU_ITEM_CONTACTS"), QStringLiteral("Контакты"), normal, chip);
    // The dot is asked for through an option, yet the badge is still given a count of 1, as the
    // counting badges are given theirs.
    contacts->Badge.setBadgeOptions(contacts, rfbOnlyDot);
    contacts->Badge.setBadgeInfo(1, 0, contacts);

    heading(QStringLiteral("Важные: две половины мигания"));
    // Phase 1 comes first and alone gets the line break, so the phase 0 chip follows it on the
    // same line. Both carry the same numbers, 3 and 2, and differ in the pinned state and the
    // caption.
    for (int phase : {1, 0}) {
        TGalleryBadgeChip *c = AddChip(root, images, QStringLiteral("SVG_DEF_PAGE_MENU_ITEM_MESSAGES"),
                                       phase ? QStringLiteral("Показан важный") : QStringLiteral("Показан обычный"),
                                       normal, chip);
        if (phase)
            c->setBreakLineInfo(true, false);
        c->Phase = phase;
        c->Badge.setBadgeInfo(3, 2, c);
    }
    // The last line shows the image above the caption, the image to its right, and a plain caption
    // without an image in the same chip style, for comparison.
    TGalleryBadgeChip *top =
        AddChip(root, images, QStringLiteral("SVG_ATTACHMENT"), QStringLiteral("Файлы"), normal, chip);
    top->setBreakLineInfo(true, false);
    top->SetImageLayout(rfilImageTop);
    TGalleryBadgeChip *right =
        AddChip(root, images, QStringLiteral("SVG_ARROW_DOWN"), QStringLiteral("Скачать"), normal, chip);
    right->SetImageLayout(rfilImageRight);
    TRFICaption *plainCaption = TRFICaption::addCaption(root, QStringLiteral("Подпись без картинки"), normal);
    plainCaption->SetParaID(chip);
    view->EndUpdate();
    return f;
}

TCustomForm *BuildLinearRow()
{
    // Static for the same reason as in BuildRichCaptions: the returned form's view keeps using it.
    static TRFStyles styles;
    TForm *f = NewStaticForm(400, 150);
    Integer normal = 0;
    Integer bold = 0;
    TRFControl *view = NewStaticView(f, styles, normal, bold);
    TCustomImageList *images = GetVGPImageContainer()->getImageList(16);
    TRFParaStyle cellStyle = ChipStyle();
    cellStyle.Margin = TRect(2, 4, 2, 4);
    const Integer cell = view->addLocalParaStyleNo(cellStyle);
    // The weighted cells start from the plain cell's style and differ in the fill colour and the
    // client alignment.
    TRFParaStyle fill = cellStyle;
    fill.BackColor = RGBColor(225, 236, 250);
    fill.WAlign = rfaClient;
    const Integer wide = view->addLocalParaStyleNo(fill);
    TRFParaStyle rowStyle;
    InitParaStyle(rowStyle);
    rowStyle.Margin = TRect(4, 4, 4, 4);
    rowStyle.BorderWidth = RectAllSides(1);
    rowStyle.BorderColor = RGBColor(210, 215, 222);
    const Integer rowPara = view->addLocalParaStyleNo(rowStyle);

    TRFParaStyle plain;
    InitParaStyle(plain);
    plain.Margin = TRect(6, 8, 6, 0);
    const Integer label = view->addLocalParaStyleNo(plain);

    view->BeginUpdate();
    // Builds the same row twice, first with no extra property and then with rflepWeightPropSpace.
    // The cells are identical in both passes, so a difference between the rows comes from the mode
    // alone.
    for (TRFILayoutExProps mode : {TRFILayoutExProps(0), TRFILayoutExProps(rflepWeightPropSpace)}) {
        TRFICaption *heading = TRFICaption::addCaption(
            view->Items(), mode ? QStringLiteral("Веса делят свободное место") : QStringLiteral("Веса делят всю ширину"),
            bold);
        heading->SetParaID(label);
        heading->setBreakLineInfo(true, false);
        auto *row = new TRFILinearLayout(view->Items());
        view->Items()->AddItem(row, true);
        row->SetParaID(rowPara);
        row->SetExProps(mode);
        // Cells are created with the row as parent and enter it through addCellItem together with
        // their weight, not through AddItem as the row itself does. They are fully set up before
        // they are added.
        auto chip = [&](const QString &aImage, const QString &aText, Integer aPara, Integer aWeight) {
            auto *c = new TRFICaptionImage(row);
            c->SetImageList(images);
            c->setNewImageIndex(static_cast<TVGPImageList *>(images)->getImageIndex(aImage));
            c->SetCaption(aText);
            c->SetStyleNo(normal);
            c->SetParaID(aPara);
            row->addCellItem(c, aWeight);
        };
        chip(QStringLiteral("SVG_ARROW_BACK"), QStringLiteral("Назад"), cell, 0);
        // The outer cells have weight 0, while these two have 1 and 2 and so ask for one and two
        // thirds of the width being divided.
        chip(QStringLiteral("SVG_DEF_PAGE_MENU_ITEM_SEARCH"), QStringLiteral("Вес 1"), wide, 1);
        chip(QStringLiteral("SVG_ATTACHMENT"), QStringLiteral("Вес 2"), wide, 2);
        chip(QStringLiteral("SVG_DOTS_MENU_GRAY"), QString(), cell, 0);
    }
    view->EndUpdate();
    return f;
}

} // namespace kytgallery

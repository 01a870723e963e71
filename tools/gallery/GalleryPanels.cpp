/*
 * Builds two forms that show flat panel controls in fixed states, for pictures of their frames,
 * fills and layout. Each form does all its work in its constructor, using small helpers that look
 * up images and make captioned panels and labels. States that need a mouse are produced by sending
 * messages to the control, so no real input is involved. The exported functions only create the
 * forms and hand them over unshown.
 */
#include "tools/gallery/GalleryPanels.h"

#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/ImageBrdPanel.h"
#include "SDK/Controls/PanelLayout.h"
#include "SDK/Controls/WTPageList.h"
#include "SDK/Controls/VGPImageList.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <memory>

namespace kytgallery {

namespace {

// Any exception from the lookup becomes -1, so a name that cannot be found does not stop the form
// from being built.
Integer GalleryPanelImage(const char *aName)
{
    try {
        return GetVGPImageIndex(QString::fromLatin1(aName));
    } catch (...) {
        return -1;
    }
}

// Initialises the image resources before touching the container, so callers need no set-up of
// their own. The constructor's later direct use of the container relies on this having run first.
TCustomImageList *GalleryPanelImages()
{
    InitControlsImageResources();
    return GetVGPImageContainer()->getImageList(16);
}

// Sets what the sample panels share: no bevel, one frame colour, a caption. The border sides are
// left to the caller, because they are what the samples vary.
TBrdPanel *GalleryBrdPanel(TWinControl *aParent, const TRect &aBounds, const QString &aCaption)
{
    auto *p = new TBrdPanel();
    p->SetParent(aParent);
    p->SetBoundsRect(aBounds);
    p->SetBevelOuter(bvNone);
    p->SetCaption(aCaption);
    p->SetFrameColor(0x733C00);
    return p;
}

// Lays its controls out by fixed coordinates: bordered panels in the two top rows, image labels
// and splitters below at the left, image panels in a column at the right.
class TBorderedPanelsFixtureForm : public TForm
{
public:
    TBorderedPanelsFixtureForm()
    {
        SetBounds(100, 100, 560, 300);
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(-12);
        SetColor(clWindow);

        // Bordered panels: a framed caption, gradients both ways, a shadow band.
        TBrdPanel *framed = GalleryBrdPanel(this, Bounds(12, 12, 160, 28), QStringLiteral("Рамка со всех сторон"));
        framed->SetColor(0xECC2BC);
        framed->SetBorderSides(kAllSides);

        TBrdPanel *across = GalleryBrdPanel(this, Bounds(184, 12, 160, 28), QStringLiteral("Градиент вбок"));
        across->SetColor(0xF7E6D9);
        across->SetColorEnd(clWhite);
        // The caption promises a sideways gradient and the constant is ftVGradient, while the
        // downward sample uses ftHGradient. Go by this pairing, not by the letter in the name.
        across->SetFillType(ftVGradient);
        across->SetBorderSides(SideBit(sdBottom));

        TBrdPanel *down = GalleryBrdPanel(this, Bounds(356, 12, 190, 28), QStringLiteral("Градиент вниз"));
        down->SetColor(clWhite);
        down->SetColorEnd(0xE0D0C4);
        down->SetFillType(ftHGradient);
        // Sides are bits joined with OR, so the left and right edges stay without a frame here.
        down->SetBorderSides(SideBit(sdTop) | SideBit(sdBottom));
        down->Alignment = taLeftJustify;

        TBrdPanel *shadow = GalleryBrdPanel(this, Bounds(12, 52, 332, 44), QStringLiteral("Тень под верхним краем"));
        shadow->SetColor(clWhite);
        // The shadow band takes the upper edge, so the top is left out of the border sides below.
        shadow->SetTopShadowHeight(4);
        shadow->SetBorderSides(SideBit(sdLeft) | SideBit(sdRight) | SideBit(sdBottom));

        // The caption is meant to be longer than the 190 pixels given, to show what the panel does
        // with text that does not fit.
        TBrdPanel *longCaption =
            GalleryBrdPanel(this, Bounds(356, 52, 190, 44), QStringLiteral("Очень длинный заголовок, который не помещается"));
        longCaption->SetColor(0xF0F0F0);
        longCaption->SetBorderSides(kAllSides);
        longCaption->Alignment = taLeftJustify;

        // Image labels: framed with a margin, and one wrapping beside a taller image.
        auto *label = new TLabelWithImage();
        label->SetParent(this);
        label->SetLeft(12);
        label->SetTop(110);
        label->Transparent = false;
        label->SetColor(0xF7F0EA);
        label->SetMargin(3);
        label->SetBorderSides(kAllSides);
        label->SetBorderColor(0xC0A080);
        label->SetImageList(GalleryPanelImages());
        label->SetImageIndex(GalleryPanelImage("SVG_PIN"));
        label->SetCaption(QStringLiteral("Метка с картинкой"));

        auto *wrap = new TLabelWithImage();
        wrap->SetParent(this);
        wrap->SetAutoSize(false);
        wrap->SetBounds(190, 104, 154, 52);
        wrap->WordWrap = true;
        wrap->SetImageMargin(6);
        // Takes the 32 size, against 16 for the other samples, so that the picture stands taller
        // than a line of text.
        wrap->SetImageList(GetVGPImageContainer()->getImageList(32));
        wrap->SetImageIndex(GalleryPanelImage("SVG_SEND"));
        wrap->SetCaption(QStringLiteral("Текст рядом с большой картинкой"));

        // Image panels: at rest, under the mouse, pressed, the mark beside, no menu.
        FMenu = std::make_unique<TPopupMenu>();
        // The width is asked for last, after the image, caption and menu are set, because
        // AdjustedWidth measures the panel as it stands at that moment.
        const auto imagePanel = [&](Integer aTop, const QString &aCaption) {
            auto *p = new TImageBrdPanel();
            p->SetParent(this);
            p->SetImageList(GalleryPanelImages());
            p->SetImageIndex(GalleryPanelImage("SVG_FORUM_COMMENT_REPLY"));
            p->SetCaption(aCaption);
            p->SetDropDownMenu(FMenu.get());
            p->SetBounds(356, aTop, p->AdjustedWidth(), 20);
            return p;
        };
        imagePanel(108, QStringLiteral("Иван Петров"));
        TImageBrdPanel *hot = imagePanel(134, QStringLiteral("Под мышью"));
        // A made-up mouse move 6 pixels in from the right edge, so on a panel 100 wide it lands at
        // x = 94. Counting from the right keeps it at the drop mark whatever the caption's length.
        hot->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(hot->Width() - 6, 8));
        TImageBrdPanel *pressed = imagePanel(160, QStringLiteral("Нажата"));
        // Only the press is sent and no release follows, so the panel stays in its pressed look.
        pressed->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pressed->Width() - 6, 8));
        TImageBrdPanel *side = imagePanel(186, QStringLiteral("Меню сбоку"));
        side->SetDropDownKind(ddkRight);
        // The width from imagePanel was measured for the former kind of mark, so it is taken
        // again. The panel without a menu below needs the same.
        side->SetWidth(side->AdjustedWidth());
        TImageBrdPanel *plain = imagePanel(212, QStringLiteral("Без меню"));
        plain->SetDropDownMenu(nullptr);
        plain->SetWidth(plain->AdjustedWidth());

        // Splitters between two panels, with and without their grip.
        auto *host = new TPanel();
        host->SetParent(this);
        host->SetBounds(12, 164, 332, 120);
        host->SetBevelOuter(bvNone);
        host->SetColor(clBtnFace);
        auto *left = new TPanel();
        left->SetParent(host);
        left->SetAlign(alLeft);
        left->SetWidth(120);
        left->SetColor(clWindow);
        left->SetCaption(QStringLiteral("Слева"));
        auto *grip = new TWTSplitter();
        grip->SetParent(host);
        // Starts where the left panel ends, at 120, so the two stand edge to edge.
        grip->SetLeft(120);
        grip->SetWidth(6);
        auto *bottom = new TPanel();
        bottom->SetParent(host);
        bottom->SetAlign(alBottom);
        bottom->SetHeight(40);
        bottom->SetColor(clWindow);
        bottom->SetCaption(QStringLiteral("Снизу"));
        auto *flat = new TWTSplitter();
        flat->SetAlign(alBottom);
        // The bottom panel begins at 120 - 40 = 80. A top of 60, set before the parent, places
        // this strip above that panel when both are aligned to the bottom.
        flat->SetBounds(0, 60, 332, 6);
        flat->SetParent(host);
        auto *rest = new TPanel();
        rest->SetParent(host);
        // Takes what the others leave: 332 - 120 - 6 = 206 wide and 120 - 40 - 6 = 74 high.
        rest->SetAlign(alClient);
        rest->SetColor(clWindow);
        rest->SetCaption(QStringLiteral("Остальное"));
    }

private:
    std::unique_ptr<TPopupMenu> FMenu;
};

// Sets position and text but no size, so the label is left to measure itself.
TLabel *GalleryLayoutLabel(TWinControl *aParent, Integer aLeft, Integer aTop, const QString &aText)
{
    auto *l = new TLabel();
    l->SetParent(aParent);
    l->SetLeft(aLeft);
    l->SetTop(aTop);
    l->SetCaption(aText);
    return l;
}

// Nests layout panels, each ensure call returning the child area that later calls fill: a
// navigation column and title strip on the root, then a stack and a page list inside the client
// area.
class TPanelLayoutsFixtureForm : public TForm
{
public:
    TPanelLayoutsFixtureForm()
    {
        SetBounds(100, 100, 520, 260);
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(-12);
        SetColor(clBtnFace);

        // A window's areas: a navigation column with its drag strip, a title strip, and
        // a page list in the rest.
        auto *root = new TPanelLayout(this, this);
        root->SetAlign(alClient);
        root->SetColor(clWindow);
        // The Rect here holds four edge widths in the order left, top, right, bottom, not a
        // rectangle. The navigation column's (0, 0, 3, 0) is thus a strip 3 wide on its right side
        // only.
        root->setBorders(Rect(1, 1, 1, 1), 0x808080);
        TPanelLayout *nav = root->ensureLeftClildLayout(150, true);
        nav->SetColor(0xF7EFE8);
        nav->setBorders(Rect(0, 0, 3, 0), 0xD0C0B0);
        // The first value repeats the width of the right border, so the drag area and the drawn
        // strip match; change them together.
        nav->initSplitter(3, 100, 0.5);
        GalleryLayoutLabel(nav, 12, 12, QStringLiteral("Разделы"));
        GalleryLayoutLabel(nav, 12, 36, QStringLiteral("Общие"));
        GalleryLayoutLabel(nav, 12, 60, QStringLiteral("Сеть"));
        GalleryLayoutLabel(nav, 12, 84, QStringLiteral("Звуки"));
        TPanelLayout *title = root->ensureTopClildLayout(32, true);
        title->SetColor(clWindow);
        title->setBorders(Rect(0, 0, 0, 1), 0xC0C0C0);
        GalleryLayoutLabel(title, 12, 7, QStringLiteral("Сеть"));
        TPanelLayout *client = root->ensureClientLayout();

        // The rest: a page list showing its second page, and a vertical stack beside it.
        TPanelLayout *stack = client->ensureRightClildLayout(150, true);
        // Switched on before the head, foot and middle are added to the stack.
        stack->SetCustomVerticalLayout(true);
        stack->setBorders(Rect(1, 0, 0, 0), 0xC0C0C0);
        TPanelLayout *head = stack->ensureTopClildLayout(40, true);
        head->SetColor(0xE8F4E8);
        GalleryLayoutLabel(head, 8, 10, QStringLiteral("Сверху"));
        TPanelLayout *foot = stack->ensureBottomLayout(40, true);
        foot->SetColor(0xE8E8F4);
        GalleryLayoutLabel(foot, 8, 10, QStringLiteral("Снизу"));
        TPanelLayout *middle = stack->ensureClientLayout();
        middle->SetColor(clWindow);
        GalleryLayoutLabel(middle, 8, 8, QStringLiteral("Середина"));

        auto *pages = new TWTPageList(this);
        pages->SetParent(client);
        pages->SetAlign(alClient);
        pages->SetColor(clWindow);
        pages->SetClientRectOffsets(Rect(8, 8, 8, 8));
        const QStringList captions = {QStringLiteral("Общие"), QStringLiteral("Сеть"), QStringLiteral("Звуки")};
        for (const QString &caption : captions) {
            auto *page = new TWTStandardPage(this);
            page->SetCaption(caption);
            page->SetColor(0xFAF6F2);
            // This call joins the page to the list, so the order of the loop decides the page
            // indexes.
            page->SetPageList(pages);
            GalleryLayoutLabel(page, 8, 8, QStringLiteral("Страница «%1»").arg(caption));
        }
        // Indexes start at zero, so 1 is the second page. It has to follow the loop, since the
        // pages do not exist before it.
        pages->SetActivePageIndex(1);
    }
};

} // namespace

// Returns a bare pointer to a form that is neither shown nor freed here; the same goes for
// BuildBorderedPanels.
TCustomForm *BuildPanelLayouts()
{
    return new TPanelLayoutsFixtureForm();
}

TCustomForm *BuildBorderedPanels()
{
    return new TBorderedPanelsFixtureForm();
}

} // namespace kytgallery

#include "tools/gallery/GalleryPanels.h"

#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/ImageBrdPanel.h"
#include "SDK/Controls/VGPImageList.h"
#include "platform/ui/Forms.h"

#include <memory>

namespace kytgallery {

namespace {

Integer GalleryPanelImage(const char *aName)
{
    try {
        return GetVGPImageIndex(QString::fromLatin1(aName));
    } catch (...) {
        return -1;
    }
}

TCustomImageList *GalleryPanelImages()
{
    InitControlsImageResources();
    return GetVGPImageContainer()->getImageList(16);
}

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
        across->SetFillType(ftVGradient);
        across->SetBorderSides(SideBit(sdBottom));

        TBrdPanel *down = GalleryBrdPanel(this, Bounds(356, 12, 190, 28), QStringLiteral("Градиент вниз"));
        down->SetColor(clWhite);
        down->SetColorEnd(0xE0D0C4);
        down->SetFillType(ftHGradient);
        down->SetBorderSides(SideBit(sdTop) | SideBit(sdBottom));
        down->Alignment = taLeftJustify;

        TBrdPanel *shadow = GalleryBrdPanel(this, Bounds(12, 52, 332, 44), QStringLiteral("Тень под верхним краем"));
        shadow->SetColor(clWhite);
        shadow->SetTopShadowHeight(4);
        shadow->SetBorderSides(SideBit(sdLeft) | SideBit(sdRight) | SideBit(sdBottom));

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
        wrap->SetImageList(GetVGPImageContainer()->getImageList(32));
        wrap->SetImageIndex(GalleryPanelImage("SVG_SEND"));
        wrap->SetCaption(QStringLiteral("Текст рядом с большой картинкой"));

        // Image panels: at rest, under the mouse, pressed, the mark beside, no menu.
        FMenu = std::make_unique<TPopupMenu>();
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
        hot->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(hot->Width() - 6, 8));
        TImageBrdPanel *pressed = imagePanel(160, QStringLiteral("Нажата"));
        pressed->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pressed->Width() - 6, 8));
        TImageBrdPanel *side = imagePanel(186, QStringLiteral("Меню сбоку"));
        side->SetDropDownKind(ddkRight);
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
        flat->SetBounds(0, 60, 332, 6);
        flat->SetParent(host);
        auto *rest = new TPanel();
        rest->SetParent(host);
        rest->SetAlign(alClient);
        rest->SetColor(clWindow);
        rest->SetCaption(QStringLiteral("Остальное"));
    }

private:
    std::unique_ptr<TPopupMenu> FMenu;
};

} // namespace

TCustomForm *BuildBorderedPanels()
{
    return new TBorderedPanelsFixtureForm();
}

} // namespace kytgallery

/*
 * Draws named samples of the program's controls and windows into pictures, one PNG per sample and
 * screen density, or shows one sample on the real screen and grabs it. Builders return a form laid
 * out in 96-dpi units and not yet shown; Fixtures() lists them by name beside render functions
 * that make their picture themselves. RenderAll walks that table and calls RenderFixture, which
 * sets up the services and a made-up screen, then builds, scales, shows and paints the form. The
 * services must exist before a builder runs and must outlive its form, because builders use the
 * global styles, image store and clock.
 */
#include "tools/gallery/Gallery.h"
#include "tools/gallery/HelperFixtures.h"
#include "tools/gallery/GalleryDialogs.h"
#include "tools/gallery/ProgressListFixtures.h"
#include "tools/gallery/GalleryRichItems.h"
#include "tools/gallery/GalleryMenus.h"
#include "tools/gallery/BalloonFixtures.h"
#include "tools/gallery/StaticItemFixtures.h"
#include "tools/gallery/ButtonItemFixtures.h"
#include "tools/gallery/ComposerFixtures.h"
#include "tools/gallery/ElementChipFixtures.h"
#include "tools/gallery/GalleryButtons.h"
#include "tools/gallery/GalleryHotBar.h"
#include "tools/gallery/GalleryPickers.h"
#include "tools/gallery/GalleryUIServices.h"
#include "tools/gallery/GalleryCatalogPage.h"
#include "tools/gallery/GalleryCatalogViews.h"
#include "tools/gallery/GalleryCatEdit.h"
#include "tools/gallery/GalleryCatTree.h"
#include "tools/gallery/GalleryFormCatalogue.h"
#include "tools/gallery/GalleryHistory.h"
#include "tools/gallery/GalleryComposer.h"
#include "tools/gallery/GalleryConversationView.h"
#include "tools/gallery/GalleryMonsterMenu.h"
#include "tools/gallery/GalleryDarvoMenus.h"
#include "tools/gallery/GalleryMonsterView.h"
#include "tools/gallery/GalleryUCBNotifications.h"
#include "tools/gallery/GalleryNoticeView.h"
#include "tools/gallery/GalleryProfileMarks.h"
#include "tools/gallery/GalleryWebDav.h"
#include "tools/gallery/GalleryCheckBoxes.h"
#include "tools/gallery/GalleryAbout.h"
#include "tools/gallery/GalleryContacts.h"
#include "tools/gallery/GalleryFindContacts.h"
#include "tools/gallery/GalleryGroupEdit.h"
#include "tools/gallery/GalleryContactsMenus.h"
#include "tools/gallery/GalleryLogin.h"
#include "tools/gallery/GallerySettings.h"
#include "tools/gallery/GalleryEdits.h"
#include "tools/gallery/GalleryCombos.h"
#include "tools/gallery/GalleryPanels.h"
#include "tools/gallery/GalleryFindLog.h"
#include "tools/gallery/GalleryMarkupForm.h"
#include "tools/gallery/GalleryLiveMsg.h"
#include "tools/gallery/GalleryMarkEditor.h"
#include "tools/gallery/GalleryTaskEdit.h"
#include "tools/gallery/GalleryTaskForm.h"
#include "tools/gallery/GalleryTasks.h"
#include "tools/gallery/GalleryTaskHistory.h"
#include "tools/gallery/GalleryTaskTyping.h"
#include "tools/gallery/GalleryNoteEditor.h"
#include "tools/gallery/GalleryNotepad.h"
#include "tools/gallery/GallerySearchNotes.h"
#include "tools/gallery/GalleryFileCopy.h"
#include "tools/gallery/GalleryTelephony.h"
#include "tools/gallery/GalleryHomeTiles.h"
#include "tools/gallery/GalleryElements.h"
#include "tools/gallery/GalleryNavigation.h"
#include "tools/gallery/GalleryTabsWindow.h"
#include "tools/gallery/GalleryTasks.h"
#include "tools/gallery/GalleryTabs.h"
#include "tools/gallery/WTNotepadFixtures.h"
#include "tools/gallery/GallerySpinEdits.h"
#include "tools/gallery/GalleryDropDowns.h"

#include "SDK/Controls/ControlColors.h"
#include "SDK/Controls/ControlsServices.h"
#include "ZUD/Telephony/TelephonyServices.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/GPDrawHelper.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFHtmlParser.h"
#include "SDK/RichView/RFTypes.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/TagAttribs.h"
#include "SDK/Tree/ExVSTree.h"
#include "platform/ui/ImgList.h"
#include "SDK/ui/ResourceFonts.h"
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/DateTime.h"
#include "SDK/ui/SDKUIServices.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"

#include <QApplication>
#include <algorithm>
#include <QPixmap>
#include <QScreen>
#include <QStyleHints>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <climits>
#include <memory>

namespace kytgallery {

namespace {

// TGalleryPageServices registers the program's resource fonts before a builder runs. Where a
// family is not available Qt substitutes another one, and text widths and line breaks in the
// pictures change with it.
const QString kFont = QStringLiteral("Open Sans");

// A negative height gives the size of the characters rather than of the whole line, as in the
// Windows font convention. The default of -12 pixels at 96 dpi is 12 × 72 / 96 = 9 points.
void UseGalleryFont(TFont &aFont, Integer aHeight = -12)
{
    aFont.SetName(kFont);
    aFont.SetHeight(aHeight);
}

// Sizes are in 96-dpi units; RenderFixture and GrabFixtureOnScreen scale the form afterwards with
// ApplyFormDPI, so builders must not scale them as well. The caller owns the form.
TForm *NewForm(Integer aWidth, Integer aHeight)
{
    auto *f = new TForm();
    f->SetBounds(100, 100, aWidth, aHeight);
    UseGalleryFont(f->Font());
    return f;
}

// The bounds are set before the alignment and the parent, so an aligned panel starts from the
// thickness given here: for alTop the height counts and the width is a placeholder. The panel is
// made without an owner and is tied to the form through its parent.
TDPIAwarePanel *NewPanel(TWinControl *aParent, const QString &aCaption, TAlign aAlign, const TRect &aBounds)
{
    auto *p = new TDPIAwarePanel();
    p->SetBoundsRect(aBounds);
    p->SetCaption(aCaption);
    p->SetAlign(aAlign);
    p->SetParent(aParent);
    return p;
}

// A graphic control showing the canvas's drawing calls.
class TCanvasSampler : public TGraphicControl
{
public:
    using TGraphicControl::TGraphicControl;

protected:
    // Draws in a fixed 240 × 176 layout of 96-dpi units, the size BuildCanvas gives the form.
    // Later calls rely on the pen, brush and text state left by earlier ones, so moving a block
    // can change how others look.
    void Paint() override
    {
        TCanvas &c = Canvas();
        // Made anew at each paint from the control's current density, so the same coordinates
        // serve after the form has been scaled.
        const TScaled s(CurrentPPI());
        c.Brush().SetColor(clWindow);
        c.FillRect(ClientRect());
        c.Pen().SetColor(clNavy);
        c.Brush().SetColor(clSkyBlue);
        // The four numbers are left, top, right and bottom, not a width and height: 8, 8, 58, 48
        // is a box of 50 × 40.
        c.Rectangle(s.pxOffs(8, 8, 58, 48));
        c.RoundRect(s.pxOffs(66, 8, 116, 48), s.px(12), s.px(12));
        c.Ellipse(s.pxOffs(124, 8, 174, 48));
        c.Brush().SetColor(clMoneyGreen);
        c.Polygon({s.pxPt(182, 48), s.pxPt(207, 8), s.pxPt(232, 48)});
        c.Pen().SetColor(clRed);
        c.MoveTo(s.px(8), s.px(56));
        c.LineTo(s.px(232), s.px(56));
        // With a clear brush the text leaves the background as it is, where a filled one would put
        // the last colour, money green, behind the letters.
        c.Brush().SetStyle(bsClear);
        TRect r = s.pxOffs(8, 62, 232, 82);
        // Both texts share one rectangle, one set to the left and one to the right, so they stand
        // on the same line. DrawText takes the ampersand as the mark of the underlined access key
        // and does not print it.
        c.DrawText(QStringLiteral("&Текст слева"), r, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
        c.DrawText(QStringLiteral("справа"), r, DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
        // A frame with the wrapped text inside it, clear of its edges.
        r = s.pxOffs(8, 86, 232, 146);
        c.Pen().SetColor(clGray);
        c.Brush().SetStyle(bsClear);
        c.Rectangle(r);
        // A copy is shrunk for the text, so the frame keeps its size: 224 × 60 outside leaves 216
        // × 52 inside at 96 dpi.
        TRect inner = r;
        InflateRect(inner, -s.px(4), -s.px(4));
        c.DrawText(QStringLiteral("Длинный текст переносится по словам внутри прямоугольника, а не обрезается"), inner,
                   DT_WORDBREAK | DT_CENTER);
        r = s.pxOffs(8, 150, 232, 170);
        c.DrawText(QStringLiteral("Слишком длинная строка обрезается многоточием в конце"), r,
                   DT_SINGLELINE | DT_END_ELLIPSIS);
        // Comes last because XOR combines with the pixels already there. The area covers the right
        // end of the first text line, so the picture shows the effect on letters as well as on
        // plain background.
        c.XorFillRect(s.pxOffs(200, 60, 232, 80), clYellow);
    }
};

// A custom control drawing a stretched image list and its per-density copy.
class TImageListSampler : public TDPIAwareCustomControl
{
public:
    // Paints a strip of three 16 × 16 cells (a circle, a square and a triangle) and lets the list
    // cut it up. The fuchsia ground is the mask colour and becomes transparent, so no shape may
    // use it.
    explicit TImageListSampler(TComponent *aOwner) : TDPIAwareCustomControl(aOwner), FList(16, 16)
    {
        TBitmap strip(48, 16);
        TCanvas &c = strip.Canvas();
        c.Brush().SetColor(clFuchsia);
        c.FillRect(Rect(0, 0, 48, 16));
        // Without an outline the shapes stay inside their cells; a black pen would add an edge
        // around each of them.
        c.Pen().SetStyle(psClear);
        c.Brush().SetColor(clRed);
        c.Ellipse(Rect(1, 1, 15, 15));
        c.Brush().SetColor(clGreen);
        c.Rectangle(Rect(18, 2, 30, 14));
        c.Brush().SetColor(clBlue);
        // The triangle's corners lie in x 33 to 47, inside the third cell, which spans 32 to 47. A
        // shape that crossed a cell's edge would be cut and show up in its neighbour.
        c.Polygon({Point(40, 1), Point(47, 15), Point(33, 15)});
        FList.AddMasked(strip, clFuchsia);
    }

protected:
    void Paint() override
    {
        TCanvas &c = Canvas();
        c.Brush().SetColor(clWindow);
        c.FillRect(ClientRect());
        // The scaler supplies the copy for the present density and this code does not free it.
        // FList itself stays as it was built, so the rows below can compare the two.
        TCustomImageList *list = Scaler()->getScaledImages(&FList);
        const Integer step = Scaler()->px(24);
        for (Integer i = 0; i < list->Count(); ++i) {
            // Each image makes a column, 24 units from the next, with three versions below one
            // another: the copy for this density, the original list drawn with the last flag off,
            // and the original stretched into a scaled 16 × 16 box with the value 128. The third
            // column starts at 8 + 2 × 24 = 56.
            list->Draw(c, Scaler()->px(8) + i * step, Scaler()->px(8), i, true);
            FList.Draw(c, Scaler()->px(8) + i * step, Scaler()->px(36), i, false);
            FList._DrawIn(c, Bounds(Scaler()->px(8) + i * step, Scaler()->px(58), Scaler()->px(16), Scaler()->px(16)), i,
                          true, 128);
        }
    }

private:
    TImageListExStretch FList;
};

// Colour pairs: a text colour made readable on dark and light backgrounds.
class TContrastSampler : public TDPIAwareCustomControl
{
public:
    using TDPIAwareCustomControl::TDPIAwareCustomControl;

protected:
    // Paints six columns of equal width, each with a background of its own and the same sample
    // text, so the columns differ by what GetContrastColor makes of one text colour.
    void Paint() override
    {
        TCanvas &c = Canvas();
        const TColor backs[] = {clBlack, clNavy, RGBColor(128, 128, 128), clBtnFace, clWhite, clYellow};
        const TColor text = RGBColor(64, 96, 160);
        // The divisor and the loop's limit must match the number of entries in backs.
        // BuildContrast makes the form 240 wide, which gives columns of 40 at 96 dpi.
        const Integer w = Width() / 6;
        for (int i = 0; i < 6; ++i) {
            TRect r = Rect(i * w, 0, (i + 1) * w, Height());
            c.Brush().SetColor(backs[i]);
            c.FillRect(r);
            c.Brush().SetStyle(bsClear);
            // The background comes first and the wanted text colour second; the result is the
            // colour actually used for the letters.
            c.Font().SetColor(GetContrastColor(backs[i], text));
            c.DrawText(QStringLiteral("Аа"), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
};

// Every vector image of the store: each icon at 16, 26 and 44 pixels (the 96-dpi sizes,
// scaled to the density), the variants and compositions the program asks for, and the
// message bubbles as they are stored. The bitmap strips have pages of their own.
QStringList GalleryImageNames()
{
    // Has to come first, because the names are then read from the resource directory itself.
    InitControlsImageResources();
    QStringList names;
    for (const QString &n : QDir(QStringLiteral(":/RCDATA")).entryList())
        if (n.startsWith(QLatin1String("SVG_")))
            names << n;
    // The loop above finds stored entries that begin with SVG_. Names with a $ variant, two names
    // joined by a semicolon and names with another prefix are asked for by hand here. The image
    // store resolves them when the page is painted, and a name it rejects leaves an empty cell.
    names << QStringLiteral("SVG_CLOSE_X$red") << QStringLiteral("SVG_MARK_FOLDER$yellow")
          << QStringLiteral("SVG_SEARCH_MENU_BLUE$small") << QStringLiteral("SVG_CONTACT_GROUP_DOWN$small")
          << QStringLiteral("SVG_CONTACT_GROUP_DOWN$mrklb") << QStringLiteral("SVG_ACT_GUIDE$dark")
          << QStringLiteral("SVG_FORUM_MSG_NEWS$dark") << QStringLiteral("SVG_FORUM_MSG_IMPORTANT_ICON$gray")
          << QStringLiteral("SVG_SIP_PHONE$busy") << QStringLiteral("SVG_TASK_PRIORITY_1$low")
          << QStringLiteral("SVG_TASK_STATUS_ACQ$unread") << QStringLiteral("SVG_UPGRADE_APP$indark")
          << QStringLiteral("SVG_BTN_FILE_SAVE$disable") << QStringLiteral("SVG_ALARM_CLOCK_COLOR$inwhite")
          << QStringLiteral("SVG_SEARCH_MENU_BLUE$small;SVG_CONTACT_GROUP_DOWN$mrklb")
          << QStringLiteral("SVG_AVATAR_DEF;SVG_ADD_AWAY") << QStringLiteral("SVG_ADD_DND_0") << QStringLiteral("SVG_ADD_DND_1")
          << QStringLiteral("SVG_DROPMARK_OFFS32") << QStringLiteral("SVG_UNRDMSGSTS_BTML_0")
          << QStringLiteral("SVG_UNRDMSGSTS_BTML_1") << QStringLiteral("SVG_UNRDMSGSTS_BTML_2")
          << QStringLiteral("CUSTOM_SVG_FORUM_MSG_NEWS_INCIRCLE") << QStringLiteral("CST_TAB_INFO_WHITE_LIVE_MSG")
          << QStringLiteral("SVG_LIVE_MSG_TPR") << QStringLiteral("CUSTOM_SVG_TAB_MESSAGES_WHITE_INCIRCLE")
          << QStringLiteral("CUSTOM_SVG_TAB_MESSAGES_WHITE_INCIRCLE_IMPORTANT");
    return names;
}

// These three numbers fix the grid both for the form's size in BuildImages and for the painting in
// TImagesSampler. The form is 12 × 96 + 8 = 1160 units wide.
constexpr int kImagesPerRow = 12;
constexpr int kImageCell = 96; // 16 + 26 + 44 and the gaps, at 96 dpi
// The largest icon is 44 high and starts 3 below the top of its row, which leaves 3 free below it.
constexpr int kImageRow = 50;

class TImagesSampler : public TDPIAwareCustomControl
{
public:
    using TDPIAwareCustomControl::TDPIAwareCustomControl;

protected:
    // Paints in three passes: the stripes, the icons on top of them, then the stored bubbles below
    // the grid. The list of names is read again at each paint and must come out as it did in
    // BuildImages, or the rows no longer fit the form.
    void Paint() override
    {
        TCanvas &c = Canvas();
        const TScaled &s = *Scaler();
        const QStringList names = GalleryImageNames();
        TVGPImageContainer *store = GetVGPImageContainer();
        // Rounds up, so a last row that is not full still counts: 25 names give (25 + 11) / 12 = 3
        // rows.
        const int rows = (names.size() + kImagesPerRow - 1) / kImagesPerRow;
        // Light and darker stripes, so that white icons show too.
        for (int row = 0; row < rows; ++row) {
            c.Brush().SetColor(row % 2 ? RGBColor(0x9A, 0xA6, 0xB8) : RGBColor(0xE4, 0xE9, 0xF0));
            c.FillRect(Rect(0, s.px(row * kImageRow), Width(), s.px((row + 1) * kImageRow)));
        }
        for (int i = 0; i < names.size(); ++i) {
            Integer index = 0;
            try {
                // The store throws for a name it cannot resolve. Skipping just that image keeps
                // the page usable, and since places are worked out from i, the other icons stay
                // where they are.
                index = store->getImageIndex(names[i]);
            } catch (...) {
                continue;
            }
            // The index runs along the rows: image 13 is in column 1 of row 1, at x = 1 × 96 + 4 =
            // 100 and y = 1 × 50 + 3 = 53.
            const int x = (i % kImagesPerRow) * kImageCell + 4;
            const int y = (i / kImagesPerRow) * kImageRow + 3;
            // The vertical offsets 28, 18 and 0 make the three sizes stand on one line, as 28 +
            // 16, 18 + 26 and 0 + 44 are all 44. Across, they take up 94 of the cell's 96 units.
            store->_DrawIn(c, Bounds(s.px(x), s.px(y + 28), s.px(16), s.px(16)), index, -1, 1);
            store->_DrawIn(c, Bounds(s.px(x + 20), s.px(y + 18), s.px(26), s.px(26)), index, -1, 1);
            store->_DrawIn(c, Bounds(s.px(x + 50), s.px(y), s.px(44), s.px(44)), index, -1, 1);
        }
        // The bubbles as stored, at their own pixel size.
        int x = s.px(4);
        // Starts 4 units below the last stripe; the same row count is used, so a longer list of
        // names moves the bubbles down.
        const int y = s.px(rows * kImageRow + 4);
        for (const QString &n : QDir(QStringLiteral(":/RCDATA")).entryList()) {
            if (!n.endsWith(QLatin1String("_9PNG")))
                continue;
            // Data that cannot be decoded leaves a null image of width 0: nothing is drawn and the
            // next bubble moves on by the gap alone.
            QImage img;
            img.loadFromData(LoadResourceData(n, RT_RCDATA));
            // Goes straight to the painter with the image's own pixels. The position and the gaps
            // follow the density but the bubbles do not, so they look smaller beside the icons on
            // a dense screen.
            c.Painter()->drawImage(x, y, img);
            x += img.width() + s.px(6);
        }
    }
};

TCustomForm *BuildImages()
{
    // The same rounding up as in TImagesSampler::Paint; the two have to stay alike.
    const int rows = (GalleryImageNames().size() + kImagesPerRow - 1) / kImagesPerRow;
    // The extra 48 units of height hold the row of bubbles: a gap of 4 and 44 for the images at 96
    // dpi.
    TForm *f = NewForm(kImagesPerRow * kImageCell + 8, rows * kImageRow + 48);
    auto *sampler = new TImagesSampler(f);
    sampler->SetAlign(alClient);
    sampler->SetParent(f);
    return f;
}

// The bitmap strips, a page of them at a time: each strip's name, every cell at the strip's
// own size (its pixels at 96 dpi, its vector form at other densities) and every cell at
// twice that size.
constexpr int kStripPages = 4;
// Width in 96-dpi units kept free for a strip's name and size; its cells begin at this x.
constexpr int kStripLabel = 310;
constexpr int kStripGap = 4;

// Returns one page of the bitmap resources in directory order, with pages counted from 0. A page
// past the end gives an empty list.
QStringList StripNames(int aPage)
{
    InitControlsImageResources();
    const QStringList all = QDir(QStringLiteral(":/BITMAP")).entryList();
    // Rounds up so that no strip is left over: ten strips make pages of 3, 3, 3 and 1. Fixtures()
    // has one entry for each of the four pages, so a change of the page count needs a change there
    // too.
    const int per = (all.size() + kStripPages - 1) / kStripPages;
    return all.mid(aPage * per, per);
}

// What the layout needs to know of a strip. Its cells are taken as squares, so Side is both the
// strip's height and the width of a cell.
struct TStripInfo
{
    QString Name;
    int Cells = 0;
    int Side = 0;
};

// Decodes the bitmaps of a page to learn their sizes. BuildStrips calls it to size the form and
// the sampler calls it again at each paint; both must see the same strips in the same order for
// the rows to fit.
std::vector<TStripInfo> StripInfos(int aPage)
{
    std::vector<TStripInfo> out;
    for (const QString &n : StripNames(aPage)) {
        QImage img;
        img.loadFromData(LoadResourceData(n, RT_BITMAP));
        // An unreadable bitmap is left out of the page. The height test also keeps the division
        // below from dividing by zero.
        if (img.isNull() || img.height() <= 0)
            continue;
        // The number of cells is how often the height fits into the width: 160 × 16 gives 10
        // cells. Integer division drops a remainder that is narrower than a cell.
        out.push_back({n, img.width() / img.height(), img.height()});
    }
    return out;
}

// Counts one row of cells at the strip's size, one at twice that size and three gaps: a side of 16
// gives 48 + 12 = 60. The form's height and the painting both use it, so the two agree.
int StripRowHeight(const TStripInfo &aInfo)
{
    return aInfo.Side * 3 + kStripGap * 3;
}

// Paints one page of strips, chosen when the control is made. A strip takes a band with its name
// on the left and two rows of cells on the right, the upper at its own size and the lower at
// double size.
class TStripsSampler : public TDPIAwareCustomControl
{
public:
    TStripsSampler(TComponent *aOwner, int aPage) : TDPIAwareCustomControl(aOwner), FPage(aPage) {}

protected:
    void Paint() override
    {
        TCanvas &c = Canvas();
        const TScaled &s = *Scaler();
        TVGPImageContainer *store = GetVGPImageContainer();
        c.Brush().SetColor(clWindow);
        c.FillRect(ClientRect());
        c.Font().SetName(QStringLiteral("Open Sans"));
        // The font is set on the canvas at each paint and scaled here by hand, like the
        // coordinates.
        c.Font().SetHeight(-s.px(12));
        c.Font().SetColor(clWindowText);
        int y = kStripGap;
        int row = 0;
        for (const TStripInfo &info : StripInfos(FPage)) {
            const int h = StripRowHeight(info);
            // The text further down switches the brush to clear, so it has to be made solid again
            // before the next strip's band is filled.
            c.Brush().SetStyle(bsSolid);
            c.Brush().SetColor(row++ % 2 ? RGBColor(0xF2, 0xF4, 0xF8) : clWindow);
            // The band begins and ends half a gap early, so neighbours touch without a seam: with
            // y = 4 and a height of 60 it covers 2 to 62, and the next one starts at 62.
            c.FillRect(Rect(0, s.px(y - kStripGap / 2), Width(), s.px(y + h - kStripGap / 2)));
            // White pictures for dark bars are shown on one.
            if (info.Name.endsWith(QLatin1String("_W"))) {
                // The dark ground starts just left of the cells, at 310 - 4 = 306, so the strip's
                // name keeps its light background and stays readable.
                c.Brush().SetColor(RGBColor(0x18, 0x2D, 0x50));
                c.FillRect(Rect(s.px(kStripLabel - kStripGap), s.px(y - kStripGap / 2), Width(), s.px(y + h - kStripGap / 2)));
            }
            c.Brush().SetStyle(bsClear);
            c.TextOut(s.px(8), s.px(y), QStringLiteral("%1  %2 × %3").arg(info.Name).arg(info.Cells).arg(info.Side));
            for (int i = 0; i < info.Cells; ++i) {
                Integer index = 0;
                try {
                    // Cells are asked for by number and strip name, starting with BM0_. A cell the
                    // store does not know is skipped, and its place in both rows stays empty.
                    index = store->getImageIndex(QStringLiteral("BM%1_%2").arg(i).arg(info.Name));
                } catch (...) {
                    continue;
                }
                // The two rows have steps of their own: for a side of 16 they are 20 and 36, so
                // the third cell starts at 310 + 40 = 350 in the upper row and at 310 + 72 = 382
                // in the lower.
                const int small = info.Side + kStripGap;
                const int large = info.Side * 2 + kStripGap;
                store->_DrawIn(c, Bounds(s.px(kStripLabel + i * small), s.px(y), s.px(info.Side), s.px(info.Side)), index, -1, 1);
                store->_DrawIn(c, Bounds(s.px(kStripLabel + i * large), s.px(y + info.Side + kStripGap), s.px(info.Side * 2),
                                         s.px(info.Side * 2)),
                               index, -1, 1);
            }
            y += h;
        }
    }

private:
    int FPage;
};

// Sizes the form from the strips by the same sums as TStripsSampler::Paint, starting at one gap
// and adding each row's height. A change to the painting's layout has to be made here as well.
TCustomForm *BuildStrips(int aPage)
{
    int height = kStripGap;
    int width = 0;
    for (const TStripInfo &info : StripInfos(aPage)) {
        height += StripRowHeight(info);
        // The row at double size is the wider one, so it alone decides: ten cells of side 16 need
        // 310 + 10 × 36 = 670 units.
        width = std::max(width, kStripLabel + info.Cells * (info.Side * 2 + kStripGap));
    }
    TForm *f = NewForm(width + 8, height);
    auto *sampler = new TStripsSampler(f, aPage);
    sampler->SetAlign(alClient);
    sampler->SetParent(f);
    return f;
}

// Counter badges (normal and blinking), a text band and the rounded shapes.
class TBadgesSampler : public TDPIAwareCustomControl
{
public:
    using TDPIAwareCustomControl::TDPIAwareCustomControl;

protected:
    // Puts the drawing helpers side by side at fixed places for a form of 452 × 126: two rows of
    // badges, then two dots, a text band and two rounded shapes in a line below them. The helpers
    // get sizes already scaled; the badge is also given the density itself.
    void Paint() override
    {
        TCanvas &c = Canvas();
        const TScaled &s = *Scaler();
        const Integer dpi = s.getCurrentDPI();
        c.Brush().SetColor(clWindow);
        c.FillRect(ClientRect());
        // The counts sit on both sides of round limits (99 and 100, 9000 and 9001) and end with
        // the largest int, so a change in how a badge shortens its number shows in the picture.
        // The loop below expects exactly ten entries.
        const Integer counts[] = {1, 9, 42, 99, 100, 1000, 1500, 9000, 9001, INT_MAX};
        for (int row = 0; row < 2; ++row) {
            for (int i = 0; i < 10; ++i) {
                // The grey cell shows where the badge stands in the rectangle it was given. The
                // tenth cell starts at 8 + 9 × 44 = 404 and ends at 440, inside the form's 452.
                const TRect cell = Bounds(s.px(8 + i * 44), s.px(8 + row * 34), s.px(36), s.px(28));
                c.Brush().SetColor(RGBColor(0xDD, 0xE3, 0xEC));
                c.FillRect(cell);
                // The third argument is true in the second row, which holds the same ten counts in
                // their blinking form.
                DrawCountBadge(c, counts[i], row == 1, cell, dpi, std::nullopt, false, false, false);
            }
        }
        // A dot alone (no count), borderless, at the corner of its cell: plain and blinking.
        for (int i = 0; i < 2; ++i) {
            const TRect cell = Bounds(s.px(8 + i * 30), s.px(80), s.px(24), s.px(28));
            c.Brush().SetColor(RGBColor(0xDD, 0xE3, 0xEC));
            c.FillRect(cell);
            DrawCountBadge(c, 5, i == 1, cell, dpi, std::nullopt, false, true, true);
        }
        c.Font().SetName(QStringLiteral("Open Sans"));
        c.Font().SetHeight(-s.px(12));
        c.Font().SetColor(clWhite);
        {
            // The braces around this block end the helper's life before the shapes below start
            // drawing on the same canvas.
            TGPDrawHelper band(c, 1, RGBColor(0x18, 0x2D, 0x50), RGBColor(0x65, 0x79, 0x9E), 255);
            band.drawRndBndText(Bounds(s.px(70), s.px(80), s.px(140), s.px(30)), QStringLiteral("Сегодня"), 255, s.px(6),
                                s.px(2));
        }
        TGPRoundedRectDraw round(&c);
        round.Init(Bounds(s.px(230), s.px(78), s.px(100), s.px(34)), s.px(12), RGBColor(0xE3, 0xF1, 0xDA),
                   RGBColor(0x9A, 0xB8, 0x86), 1);
        round.DrawRoundedRectWithShadow(clBlack);
        TGPRoundedRectWithBtabDraw tab(&c);
        tab.Init(Bounds(s.px(350), s.px(74), s.px(90), s.px(44)), s.px(10), RGBColor(0x18, 0x2D, 0x50), clNone, 0);
        // The offset is set between Init and the drawing call, so that it is in place when the
        // outline is drawn.
        tab.FBottomRightPointOffset = Point(s.px(20), s.px(8));
        tab.DrawRoundedRect(QString());
    }
};

TCustomForm *BuildBadges()
{
    // The size follows from the sampler's coordinates: the rightmost shapes end at x = 440 and the
    // lowest at y = 118.
    TForm *f = NewForm(452, 126);
    auto *sampler = new TBadgesSampler(f);
    sampler->SetAlign(alClient);
    sampler->SetParent(f);
    return f;
}

// The panels are not aligned, so their bounds hold as written: 10 + 240 + 10 fills the width of
// 260, and two heights of 50 with three gaps of 10 fill the height of 130.
TCustomForm *BuildPanels()
{
    TForm *f = NewForm(260, 130);
    auto *raised = NewPanel(f, QStringLiteral("Панель"), alNone, Bounds(10, 10, 240, 50));
    (void)raised;
    // This panel gets a lowered outer bevel, a raised inner one and a border of 2, while the first
    // keeps the bevels a new panel has. Together they show the plain and the framed look.
    auto *lowered = NewPanel(f, QStringLiteral("Вдавленная, с рамкой"), alNone, Bounds(10, 70, 240, 50));
    lowered->SetBevelOuter(bvLowered);
    lowered->SetBevelInner(bvRaised);
    lowered->SetBorderWidth(2);
    return f;
}

// Shows how aligned panels share a form. With top and bottom placed before left and right, as in
// the VCL, the middle band is 200 - 36 - 30 = 134 high and the client panel is left 300 - 64 - 70
// = 166 wide.
TCustomForm *BuildAlignment()
{
    TForm *f = NewForm(300, 200);
    NewPanel(f, QStringLiteral("alTop"), alTop, Bounds(0, 0, 10, 36));
    NewPanel(f, QStringLiteral("alBottom"), alBottom, Bounds(0, 0, 10, 30));
    NewPanel(f, QStringLiteral("alLeft"), alLeft, Bounds(0, 0, 64, 10));
    NewPanel(f, QStringLiteral("alRight"), alRight, Bounds(0, 0, 70, 10));
    auto *client = NewPanel(f, QStringLiteral("alClient"), alClient, Bounds(0, 0, 10, 10));
    client->SetColor(clWindow);
    return f;
}

TCustomForm *BuildCanvas()
{
    // The size is the extent of TCanvasSampler's drawing plus a margin: it reaches x = 232 and y =
    // 170.
    TForm *f = NewForm(240, 176);
    f->SetColor(clWindow);
    auto *sampler = new TCanvasSampler(f);
    sampler->SetAlign(alClient);
    sampler->SetParent(f);
    return f;
}

TCustomForm *BuildImageList()
{
    // Fits the three rows of TImageListSampler: the last starts at 58, is 16 high and leaves a
    // margin of 8, which makes 82.
    TForm *f = NewForm(90, 82);
    auto *sampler = new TImageListSampler(f);
    sampler->SetAlign(alClient);
    sampler->SetParent(f);
    return f;
}

TCustomForm *BuildContrast()
{
    TForm *f = NewForm(240, 40);
    auto *sampler = new TContrastSampler(f);
    sampler->SetAlign(alClient);
    sampler->SetParent(f);
    // The sampler's own font is set last, after it has been given its parent, so the larger
    // letters are not replaced by the form's font. A height of -16 is 12 points at 96 dpi.
    UseGalleryFont(sampler->Font(), -16);
    return f;
}

// The hint window is a window of its own: shown inside a form-sized frame for the picture.
class THintHost : public TForm
{
public:
    // The form owns the hint window and lends it out through Hint(), so the pointer is valid for
    // as long as the form lives. RenderFixture recognises this class and takes its picture from
    // the hint, not from the form.
    THintHost() : FHint(std::make_unique<THintWindow>()) {}
    THintWindow *Hint() const { return FHint.get(); }

private:
    std::unique_ptr<THintWindow> FHint;
};

// Prepares the hint without showing it. Its text is kept as the caption, because RenderFixture
// reads it from there when it measures and shows the hint at the wanted density.
TCustomForm *BuildHint()
{
    auto *f = new THintHost();
    UseGalleryFont(f->Font());
    UseGalleryFont(f->Hint()->Font());
    const QString text = QStringLiteral("Подсказка к кнопке: что она делает и какой клавишей её нажать");
    // The text wraps at 220 units; the resulting rectangle becomes the size of the form around it.
    TRect r = f->Hint()->CalcHintRect(220, text);
    f->Hint()->SetCaption(text);
    f->SetBounds(100, 100, r.Width(), r.Height());
    return f;
}

// A conversation drawn with the program's default styles: incoming and outgoing message
// bubbles (the first of a run with its tail, the next without), a link, a picture and a
// selection.
TCustomForm *BuildConversation()
{
    // Static, because the view is handed a pointer to this list and the fixture is built again for
    // each density; the list therefore outlives the forms that draw from it.
    static TCustomImageList images(48, 32);
    // Exists for its side effect: a static is initialised once, so the picture is added to the
    // list by the first call and not again by later ones.
    static const bool ready = [] {
        QImage pic(48, 32, QImage::Format_ARGB32);
        pic.fill(QColor(70, 130, 180));
        for (int y = 20; y < 32; ++y)
            for (int x = 0; x < 48; ++x)
                if (y - 20 > std::abs(x - 20) / 2)
                    pic.setPixelColor(x, y, QColor(60, 160, 80));
        images.AddImage(pic);
        return true;
    }();
    (void)ready;
    InitDefRFStyles();
    TRFStyles &styles = *GetDefRFStyles();
    const TRFDefStyleIds &def = DefRFStyleIds();
    TForm *f = NewForm(360, 400);
    auto *view = new TRFControl(f);
    view->SetStyles(&styles);
    view->SetAlign(alClient);
    view->SetParent(f);
    view->SetColor(RGBColor(236, 240, 245));

    TRFTextStyle base;
    base.FontID = styles.GetFontID(kFont);
    base.Size = 13;
    const Integer normal = styles.AddTextStyle(base, true);
    const Integer bold = styles.AddTextStyle2(RGBColor(40, 60, 110), fsBold, normal, 0, true);
    const Integer grey = styles.AddTextStyle2(RGBColor(128, 128, 128), 0, normal, -2, true);
    view->drawLinkInfo.onlyTextStyle = -1;
    styles.SetSelectionColors(RGBColor(51, 153, 255), clWhite, RGBColor(190, 200, 215), clBlack);
    // Turns the address into the number that AddText takes as its third argument; the texts that
    // are not links pass -1 there.
    const Integer link = view->GetUrlID(QStringLiteral("https://docs.example.ru/d/1AbC"));

    view->BeginUpdate();
    // Starts a bubble with the sender and the time and returns its container, so that the caller
    // can add text, a link or a picture to the same bubble.
    auto message = [&](bool aOut, const QString &aWho, const QString &aTime) {
        TRFItems *div = view->Items()->AddParagraph(aOut ? def.DefParaOutgoingMsg1 : def.DefParaIncomingMsg1);
        div->AddText(aWho, bold, -1, true);
        div->AddText(QStringLiteral("  ") + aTime, grey, -1, false);
        return div;
    };
    // The next message of the same run: no tail, no name.
    auto more = [&](bool aOut, const QString &aText) {
        TRFItems *div = view->Items()->AddParagraph(aOut ? def.DefParaOutgoingMsg2 : def.DefParaIncomingMsg2);
        div->AddText(aText, normal, -1, true);
        return div;
    };
    TRFItems *m1 = message(false, QStringLiteral("Иванов Пётр"), QStringLiteral("10:42"));
    m1->AddText(QStringLiteral("Добрый день! Пришлите, пожалуйста, обновлённый договор до конца недели."), normal, -1, true);
    more(false, QStringLiteral("Это срочно."));
    TRFItems *m2 = message(true, QStringLiteral("Вы"), QStringLiteral("10:45"));
    m2->AddText(QStringLiteral("Договор здесь: "), normal, -1, true);
    m2->AddText(QStringLiteral("docs.example.ru/d/1AbC"), normal, link, false);
    TRFItems *m3 = message(false, QStringLiteral("Иванов Пётр"), QStringLiteral("10:47"));
    m3->AddText(QStringLiteral("Спасибо, получил. Фото со склада:"), normal, -1, true);
    m3->AddPicture(0, &images, -1, rfvaNone, QStringLiteral("фото"), true);
    TRFItems *m4 = message(true, QStringLiteral("Вы"), QStringLiteral("10:50"));
    m4->AddText(QStringLiteral("Hi, the meeting with Acme Ltd is confirmed for Monday at 10 a.m."), normal, -1, true);
    more(true, QStringLiteral("Захвачу распечатки."));
    view->EndUpdate();
    // Item 0 of the first bubble is the name and item 1 the time, both added by the message
    // lambda, so item 2 is the body. Another item put in front would shift this index.
    const TRFItem *sel = m1->GetItemByIndex(2);
    // The greeting with the space after it is 13 characters long, so the selection starts at the
    // next word and its length of 9 takes in that word with its comma. A change to the text needs
    // new numbers here.
    view->SetSelBounds(sel->ByteStart() + 13, 9, false);
    return f;
}

// A notification page read from markup, below a separator line, as the event-log window
// lists them.
TCustomForm *BuildMarkup()
{
    // This page has a style sheet of its own, apart from the default styles of the conversation.
    // It is static because the view holds on to its address; it keeps the styles that earlier
    // calls added.
    static TRFStyles styles;
    TForm *f = NewForm(360, 190);
    auto *view = new TRFControl(f);
    view->SetStyles(&styles);
    view->SetAlign(alClient);
    view->SetParent(f);
    view->SetColor(clWhite);
    view->drawLinkInfo.onlyTextStyle = -1;
    // Read from the top down, as the event-log window keeps its page.
    view->SetShortContentAtTop(true);
    TRFTextStyle base;
    base.FontID = styles.GetFontID(kFont);
    base.Size = 10;
    styles.AddTextStyle(base, true);
    // The name must match the tagname in the markup's hideifempty tag, as the value under that
    // name is what the tag looks at.
    TTagAttribs values;
    values.SetValue(QStringLiteral("answer"), QStringLiteral("Приду"));
    // The page keeps some room from the window's edges, and the window is as high as the page.
    TRFParaStyle page;
    InitParaStyle(page);
    page.TextMargin = TRect(8, 2, 8, 6);
    view->setAutoHeightInfo(0, 2000, false);
    view->BeginUpdate();
    // The style goes to the root container, so its margins of 8 at the sides, 2 above and 6 below
    // surround the whole page, lines included.
    view->Items()->SetParaID(view->addLocalParaStyleNo(page));
    view->Items()->AddLine(clGray, true);
    LoadHtmlToItems(view->Items(),
                    QStringLiteral("<h3>Совещание отдела продаж</h3>"
                                   "<p><b>Когда:</b>&nbsp;понедельник, 10:00<br><b>Где:</b>&nbsp;переговорная 2</p>"
                                   "<p>Повестка: <a href=\"https://docs.example.ru/agenda\">docs.example.ru/agenda</a><br>"
                                   "<font color=\"firebrick\">Ответьте до пятницы.</font></p>"
                                   "<hideifempty tagname=answer><p><i>Ваш ответ:</i>&nbsp;Приду</p></hideifempty>"),
                    &values);
    view->Items()->AddLine(clGray, true);
    view->EndUpdate();
    return f;
}

// A fixture that acts once it is shown at its density (gives a control the focus, opens a
// hint): what a person sees a moment after using the window.
class TShownHookForm : public TForm
{
public:
    // Called by RenderFixture and GrabFixtureOnScreen directly after Show(), when the form is
    // already scaled and its window exists. The default does nothing.
    virtual void AfterShow() {}
};

// A contact tree with three columns, checks and icons, a focused and a selected row and a
// hint over a row; beside it an empty list with its text and link.
class TTreeFixtureForm : public TShownHookForm
{
public:
    // The data of one row, which the event handlers read back for a node. A group row is shown
    // with its name in bold and leaves the other columns empty.
    struct TRow
    {
        QString Name, Department, Phone, Icon;
        bool Group = false;
        TCheckState Check = csUncheckedNormal;
    };

    // Builds both trees completely, so that showing the form is enough for a picture; focus and
    // hint need a visible window and wait for AfterShow. The handlers are attached before the
    // first node is added, so the tree can ask for a row's text at any time.
    TTreeFixtureForm()
    {
        SetBounds(100, 100, 620, 300);
        UseGalleryFont(Font());
        TVGPImageContainer *store = GetVGPImageContainer();
        Tree = new TExVSTree();
        Tree->SetParent(this);
        Tree->SetBounds(8, 8, 412, 284);
        Tree->Header().Columns().Add()->SetText(QStringLiteral("Сотрудник"));
        Tree->Header().Columns().Add()->SetText(QStringLiteral("Отдел"));
        Tree->Header().Columns().Add()->SetText(QStringLiteral("Телефон"));
        Tree->Header().Columns().Items(1)->SetWidth(96);
        Tree->Header().Columns().Items(2)->SetWidth(84);
        Tree->Header().SetOptions(Tree->Header().Options() | hoVisible);
        // The first column takes what the fixed ones leave: of the tree's 412 units, 96 and 84 are
        // spoken for, and about 232 remain for names.
        Tree->Header().SetAutoSizeIndex(0);
        Tree->SetOwnAutoResize(true);
        Tree->SetDefaultNodeHeight(20);
        Tree->TreeOptions().SetMiscOptions(Tree->TreeOptions().MiscOptions() | toCheckSupport);
        // Unlike the lines around it, this replaces the options instead of adding to them.
        // Multiple selection is needed because two rows are selected further down; without it the
        // second would displace the first.
        Tree->TreeOptions().SetSelectionOptions(toMultiSelect | toFullRowSelect | toRightClickSelect);
        // Automatic sorting is switched off so that rows stay in the order in which they are
        // added.
        Tree->TreeOptions().SetAutoOptions(Tree->TreeOptions().AutoOptions() & ~toAutoSort);
        Tree->SetImages(store->getImageList(16));
        Tree->ShowHint = true;
        Tree->ParentShowHint = false;
        Tree->HintMode = hmHint;
        // Clears the text first, so a group's second and third columns and requests for anything
        // but the normal text come out empty.
        Tree->OnGetText = [this](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType aType,
                                 QString &aText) {
            const TRow &r = RowOf(aNode);
            aText.clear();
            if (aType != ttNormal)
                return;
            if (aColumn == 0)
                aText = r.Name;
            else if (aColumn == 1 && !r.Group)
                aText = r.Department;
            else if (aColumn == 2 && !r.Group)
                aText = r.Phone;
        };
        // Greys the department and the phone but leaves selected rows alone, so that their text
        // keeps the colour meant for the selection's background.
        Tree->OnPaintText = [this](TBaseVirtualTree *, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn,
                                   TVSTTextType) {
            if (RowOf(aNode).Group)
                aCanvas.Font().SetStyle(fsBold);
            else if (aColumn > 0 && !Tree->Selected(aNode))
                aCanvas.Font().SetColor(clGrayText);
        };
        // Sets an index just for the first column's normal and selected image; in other cases the
        // index stays as the tree passed it in. The icon is looked up by name at each request.
        Tree->OnGetImageIndex = [this, store](TBaseVirtualTree *, PVirtualNode aNode, TVTImageKind aKind,
                                              TColumnIndex aColumn, bool &, Integer &aIndex) {
            if (aColumn == 0 && (aKind == ikNormal || aKind == ikSelected))
                aIndex = store->getImageIndex(RowOf(aNode).Icon);
        };
        Tree->OnGetHint = [this](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex, TVTTooltipLineBreakStyle &,
                                 QString &aHint) {
            const TRow &r = RowOf(aNode);
            if (!r.Group)
                aHint = r.Name + QStringLiteral(", ") + r.Department + QStringLiteral(", доб. ") + r.Phone;
        };
        const QString group = QStringLiteral("SVG_CONTACT_GROUP_DOWN");
        const QString on = QStringLiteral("SVG_HUMAN_ONLINE");
        const QString off = QStringLiteral("SVG_HUMAN_OFFLINE");
        // The group's mixed check fits its children: two of the three are checked and one is not.
        // Checks are set by hand for each row here.
        PVirtualNode buh = Add(nullptr, {QStringLiteral("Бухгалтерия"), {}, {}, group, true, csMixedNormal});
        Add(buh, {QStringLiteral("Иванова Мария"), QStringLiteral("Бухгалтерия"), QStringLiteral("214"), on, false,
                  csCheckedNormal});
        Focus = Add(buh, {QStringLiteral("Петров Сергей"), QStringLiteral("Бухгалтерия"), QStringLiteral("215"), off,
                          false, csUncheckedNormal});
        Add(buh, {QStringLiteral("Соколова Анна"), QStringLiteral("Бухгалтерия"), QStringLiteral("216"), on, false,
                  csCheckedNormal});
        PVirtualNode sklad = Add(nullptr, {QStringLiteral("Склад"), {}, {}, group, true, csUncheckedNormal});
        Selected = Add(sklad, {QStringLiteral("Кузнецов Дмитрий Александрович"), QStringLiteral("Склад"),
                               QStringLiteral("301"), on, false, csUncheckedNormal});
        HintRow = Add(sklad, {QStringLiteral("Морозов Олег"), QStringLiteral("Логистика и доставка"),
                              QStringLiteral("302"), off, false, csUncheckedNormal});
        // Waits until the children are there, as a group without children has nothing to open.
        Tree->FullExpand();
        Tree->SetSelected(Selected, true);
        // The row that gets the focus is selected second, so the picture holds a selected row with
        // the focus and one without it.
        Tree->SetSelected(Focus, true);
        Tree->SetFocusedNode(Focus);

        // Gets no nodes at all, since its caption and link stand in for rows in an empty tree. The
        // link's handler does nothing when clicked.
        Empty = new TExVSTree();
        Empty->SetParent(this);
        Empty->SetBounds(428, 8, 184, 284);
        Empty->SetEmptyCaption(QStringLiteral("Нет отмеченных контактов"));
        Empty->SetEmptyCaptionColor(clGrayText);
        Empty->SetEmptyLinkCaption(QStringLiteral("Выбрать контакты"));
        Empty->OnEmptyLinkClick = [](TComponent *) {};
    }

    void AfterShow() override
    {
        // Made active by hand, because Qt gives keyboard focus to widgets of the active window,
        // and a window shown by a program does not become active at once on all platforms.
        QApplication::setActiveWindow(Widget());
        Tree->SetFocus();
        // Aims at the second column's text in the hint row, 4 pixels in from its left edge and
        // halfway down. With a rectangle from 100 to 120 the point is at height 110.
        const TRect r = Tree->GetDisplayRect(HintRow, 1, true);
        Application().ActivateHint(Tree, Tree->ClientToScreen(Point(r.Left + 4, (r.Top + r.Bottom) / 2)));
    }

    TExVSTree *Tree = nullptr;
    TExVSTree *Empty = nullptr;
    // These nodes belong to Tree. They are kept so that the constructor and AfterShow can refer to
    // the rows again.
    PVirtualNode Focus = nullptr;
    PVirtualNode Selected = nullptr;
    PVirtualNode HintRow = nullptr;

private:
    // Stores the row first and then adds a node that carries the row's index in its data: the
    // first row gets 0. An index is used rather than a pointer because the vector moves its rows
    // when it grows.
    PVirtualNode Add(PVirtualNode aParent, const TRow &aRow)
    {
        FRows.push_back(aRow);
        PVirtualNode n = Tree->AddChild(aParent, reinterpret_cast<void *>(static_cast<std::intptr_t>(FRows.size() - 1)));
        Tree->SetCheckType(n, ctTriStateCheckBox);
        n->CheckState = aRow.Check;
        return n;
    }
    // The way back from a node to its row. It holds as long as rows are neither removed nor
    // reordered, and the returned reference is good until the next row is added.
    const TRow &RowOf(PVirtualNode aNode) const { return FRows[static_cast<size_t>(*Tree->GetNodeData<std::intptr_t>(aNode))]; }
    std::vector<TRow> FRows;
};

TCustomForm *BuildTree()
{
    return new TTreeFixtureForm();
}

} // namespace

namespace {

// The moment every page is drawn at: times shown relative to now ("Вчера", the age of a
// notice) read the same on every run.
TDateTime GalleryNow()
{
    return EncodeDate(2026, 12, 16) + EncodeTime(10, 30, 0, 0);
}

// What the program has in place before its first window: its own fonts, the shared default
// styles that take them and the edit services every edit and rich-item view gets as it is
// first shown; then the sets of one page, on the gallery's clock.
class TGalleryPageServices
{
public:
    // The service members below are constructed before this body runs, so the calls here find them
    // in place. Fonts come first, then the clock, the manager and the hook for edits.
    TGalleryPageServices()
    {
        bool openSans = false, notoSans = false;
        // The function reports through its two arguments which families it loaded; the gallery
        // goes on either way.
        RegisterKytResourceFonts(openSans, notoSans);
        SetNowOverride(&GalleryNow);
        AcquireKYTManager();
        FEditServices = MakeEditServicesHook();
        // A caret is drawn steady where it stands, not in the phase of its blink.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
    }
    // Puts the process-wide settings back for the next page. The edit hook goes first, while the
    // services are still there, since members are destroyed after this body has run.
    ~TGalleryPageServices()
    {
        QGuiApplication::styleHints()->setCursorFlashTime(FSavedFlashTime);
        FEditServices.reset();
        SetRFTickSource(FSavedTicks);
        SetNowOverride(nullptr);
    }
    // The object changes global state and restores it on destruction; a copy would restore it a
    // second time, under a page still in use.
    TGalleryPageServices(const TGalleryPageServices &) = delete;
    TGalleryPageServices &operator=(const TGalleryPageServices &) = delete;

private:
    // Members are constructed from top to bottom and destroyed in reverse, so the order of these
    // lines is the order in which the services start. Moving one changes what the others find when
    // they are made.
    TWindowServices FWindows;
    TControlsServices FControls;
    TRichViewServices FViews;
    TSDKUIServices FDesktop;
    TTelephonyServices FTelephony;
    TUIServicesSet FUIServices;
    std::unique_ptr<QObject> FEditServices;
    // Being a member initialiser, this reads the user's blink time before the constructor's body
    // sets it to 0. The tick source below is swapped and saved at the same stage.
    const int FSavedFlashTime = QGuiApplication::styleHints()->cursorFlashTime();
    // What blinks is drawn in its steady phase, whenever the picture is taken.
    TRFTickSource FSavedTicks = SetRFTickSource([] { return uint64_t(700); });
};

} // namespace

// The table that the rendering works from, built on the first call and kept. An entry has a name
// and either a builder of a form or, with nullptr in its place, a function that takes the density
// and returns the picture. The name becomes part of a file name and is used for lookup, so it must
// be unique; two equal names would overwrite each other's files. Lambdas supply fixed arguments,
// such as the page of strips.
const std::vector<TFixture> &Fixtures()
{
    static const std::vector<TFixture> list = {
        {QStringLiteral("Panel"), BuildPanels},       {QStringLiteral("Alignment"), BuildAlignment},
        {QStringLiteral("Canvas"), BuildCanvas},      {QStringLiteral("ImageList"), BuildImageList},
        {QStringLiteral("ContrastColors"), BuildContrast}, {QStringLiteral("HintWindow"), BuildHint},
        {QStringLiteral("Images"), BuildImages},      {QStringLiteral("Badges"), BuildBadges},
        {QStringLiteral("Strips1"), [] { return BuildStrips(0); }}, {QStringLiteral("Strips2"), [] { return BuildStrips(1); }},
        {QStringLiteral("Strips3"), [] { return BuildStrips(2); }}, {QStringLiteral("Strips4"), [] { return BuildStrips(3); }},
        {QStringLiteral("Conversation"), BuildConversation}, {QStringLiteral("Markup"), BuildMarkup},
        {QStringLiteral("ImageHelpers"), BuildImageHelpers}, {QStringLiteral("NinePatch"), BuildNinePatch},
        {QStringLiteral("Containers"), BuildContainers},   {QStringLiteral("ViewHelpers"), BuildViewHelpers},
        {QStringLiteral("Tree"), BuildTree},
        {QStringLiteral("ProgressWindow"), BuildProgressWindow}, {QStringLiteral("ProgressBars"), BuildProgressBars},
        {QStringLiteral("ImageListBox"), BuildImageListBox},     {QStringLiteral("DrawHelpers"), BuildDrawHelpers},
        {QStringLiteral("RichTable"), BuildRichTable},     {QStringLiteral("PictureGrid"), BuildPictureGrid},
        {QStringLiteral("DivSideImage"), BuildDivSideImage}, {QStringLiteral("HostedEdit"), BuildHostedEdit},
        {QStringLiteral("RichCaptions"), BuildRichCaptions}, {QStringLiteral("LinearRow"), BuildLinearRow},
        {QStringLiteral("PopupMenu"), nullptr, RenderPopupMenuFixture},
        {QStringLiteral("PopupMenuClassic"), nullptr, RenderClassicPopupMenuFixture},
        {QStringLiteral("Balloons"), nullptr, RenderBalloonsFixture}, {QStringLiteral("BusyOverlay"), BuildBusyOverlay},
        {QStringLiteral("FormCatalogueStatus"), nullptr, RenderFormCatalogueStatusFixture},
        {QStringLiteral("Buttons"), BuildButtons},
        {QStringLiteral("CaptionExtraButton"), BuildCaptionExtraButton},
        {QStringLiteral("FlatEdits"), BuildFlatEdits},
        {QStringLiteral("RichEdit"), BuildRichEdit},
        {QStringLiteral("FlatComboBoxes"), BuildFlatComboBoxes},
        {QStringLiteral("FlatComboBoxOpen"), nullptr, RenderFlatComboBoxOpenFixture},
        {QStringLiteral("ComboBoxLongList"), nullptr, RenderComboBoxLongListFixture},
        {QStringLiteral("FlatDatePickers"), BuildFlatDatePickers},
        {QStringLiteral("FlatDatePickerOpen"), nullptr, RenderFlatDatePickerOpenFixture},
        {QStringLiteral("SpinEdits"), BuildSpinEdits},
        {QStringLiteral("TimeEdits"), nullptr, RenderTimeEditsFixture},
        {QStringLiteral("DropDownPanel"), nullptr, RenderDropDownBelowFixture},
        {QStringLiteral("DropDownPanelAbove"), nullptr, RenderDropDownAboveFixture},
        {QStringLiteral("DDEditList"), nullptr, RenderDDEditListFixture},
        {QStringLiteral("LinkedCheckBoxes"), BuildLinkedCheckBoxes},
        {QStringLiteral("RadioButtons"), BuildRadioButtons},
        {QStringLiteral("SplitButtonMenu"), nullptr, RenderSplitButtonMenuFixture},
        {QStringLiteral("BaseFormGroups"), BuildBaseFormGroups},
        {QStringLiteral("RichButtons"), BuildRichButtons},
        {QStringLiteral("DropUpMenu"), nullptr, RenderDropUpMenuFixture},
        {QStringLiteral("BorderedPanels"), BuildBorderedPanels},
        {QStringLiteral("PanelLayouts"), BuildPanelLayouts},
        {QStringLiteral("BaseFormActions"), nullptr, RenderBaseFormActionsFixture},
        {QStringLiteral("HistoryMessages"), nullptr, RenderHistoryMessagesFixture},
        {QStringLiteral("HistoryBoards"), nullptr, RenderHistoryBoardsFixture},
        {QStringLiteral("MessageList"), nullptr, RenderMessageListFixture},
        {QStringLiteral("BoardFrame"), nullptr, RenderBoardFrameFixture},
        {QStringLiteral("BoardSubscription"), nullptr, RenderBoardSubscriptionFixture},
        {QStringLiteral("EditMenu"), nullptr, RenderEditMenuFixture},
        {QStringLiteral("HotBar"), nullptr, RenderHotBarFixture},
        {QStringLiteral("SmileyPanel"), nullptr, RenderSmileyPanelFixture},
        {QStringLiteral("EmojiPanelPage0"), nullptr, RenderEmojiPanelFirstPageFixture},
        {QStringLiteral("ReminderButtons"), BuildReminderButtons},
        {QStringLiteral("ReminderPanel"), nullptr, RenderReminderPanelFixture},
        {QStringLiteral("ReminderPanelInterval"), nullptr, RenderReminderIntervalPanelFixture},
        {QStringLiteral("FlagButtons"), BuildFlagButtons},
        {QStringLiteral("FlagPanel"), nullptr, RenderFlagPanelFixture},
        {QStringLiteral("EmojiPanelPage26"), nullptr, RenderEmojiPanelLastPageFixture},
        {QStringLiteral("RichEditPictures"), nullptr, RenderRichEditPicturesFixture},
        {QStringLiteral("BBCodeMessage"), nullptr, RenderBBCodeMessageFixture},
        {QStringLiteral("MessagePreviews"), nullptr, RenderMessagePreviewsFixture},
        {QStringLiteral("MessageInformation"), BuildMessageInformation},
        {QStringLiteral("MessageQuestionCheckBox"), BuildMessageQuestionCheckBox},
        {QStringLiteral("MessageWarningLong"), BuildMessageWarningLong},
        {QStringLiteral("MessageCountdown"), BuildMessageCountdown},
        {QStringLiteral("InputQuery"), BuildInputQuery},
        {QStringLiteral("InputQueryMemo"), BuildInputQueryMemo},
        {QStringLiteral("ContactTree"), BuildContactTree},
        {QStringLiteral("CatalogContainerTree"), BuildCatalogContainerTree},
        {QStringLiteral("CatalogView"), BuildCatalogView},
        {QStringLiteral("CatalogViewDropDown"), nullptr, RenderCatalogViewDropDown},
        {QStringLiteral("CatEditSuggestions"), nullptr, RenderCatEditSuggestions},
        {QStringLiteral("CatGroupDropDown"), nullptr, RenderCatGroupDropDown},
        {QStringLiteral("CatEditElementButtons"), BuildCatEditElementButtons},
        {QStringLiteral("CatTree"), BuildCatTree},
        {QStringLiteral("FormCatalogue"), BuildFormCatalogue},
        {QStringLiteral("FormCatalogueDepartment"), BuildFormCatalogueDepartment},
        {QStringLiteral("FormCatalogueWideTree"), BuildFormCatalogueWideTree},
        {QStringLiteral("FormCatalogueAdding"), BuildFormCatalogueAdding},
        {QStringLiteral("FormCataloguePhoneContact"), BuildFormCataloguePhoneContact},
        {QStringLiteral("PhoneContact"), BuildPhoneContact},
        {QStringLiteral("CatSearchPanel"), nullptr, RenderCatSearchPanel},
        {QStringLiteral("SearchStrPanel"), nullptr, RenderSearchStrPanel},
        {QStringLiteral("CatalogPage"), BuildCatalogPage},
        {QStringLiteral("CatalogSearchPage"), BuildCatalogSearchPage},
        {QStringLiteral("FormContact"), BuildFormContact},
        {QStringLiteral("GetFolder"), BuildGetFolder},
        {QStringLiteral("About"), BuildAbout},
        {QStringLiteral("AboutUpdate"), BuildAboutUpdate},
        {QStringLiteral("BlackList"), BuildBlackList},
        {QStringLiteral("FormTasks"), nullptr, RenderFormTasksFixture},
        {QStringLiteral("FormTasksMenu"), nullptr, RenderFormTasksMenuFixture},
        {QStringLiteral("TaskColumnsDialog"), BuildTaskColumnsDialog},
        {QStringLiteral("Complaint"), BuildComplaint},
        {QStringLiteral("GroupStyleDialog"), BuildGroupStyleDialog},
        {QStringLiteral("ReminderNotice"), BuildReminderNotice},
        {QStringLiteral("GetFolderError"), BuildGetFolderError},
        {QStringLiteral("LoginEmpty"), BuildLoginEmpty},
        {QStringLiteral("LoginFilled"), BuildLoginFilled},
        {QStringLiteral("LoginError"), BuildLoginError},
        {QStringLiteral("LoginCommunities"), BuildLoginCommunities},
        {QStringLiteral("SupportMailQuestion"), BuildSupportMailQuestion},
        {QStringLiteral("ServerList"), BuildServerList},
        {QStringLiteral("ServerDialog"), BuildServerDialog},
        {QStringLiteral("VoicePage"), BuildVoicePage},
        {QStringLiteral("ParamsGeneral"), [] { return BuildParamsPage("Общие", false); }},
        {QStringLiteral("ParamsContacts"), [] { return BuildParamsPage("Контакты", false); }},
        {QStringLiteral("ParamsMessages"), [] { return BuildParamsPage("Сообщения", false); }},
        {QStringLiteral("ParamsFeeds"), [] { return BuildParamsPage("Ленты", false); }},
        {QStringLiteral("ParamsFiles"), [] { return BuildParamsPage("Файлы", false); }},
        {QStringLiteral("ParamsSound"), [] { return BuildParamsPage("Звуковое оповещение", false); }},
        {QStringLiteral("ParamsVoice"), [] { return BuildParamsPage("Голосовая связь", false); }},
        {QStringLiteral("ParamsUSB"), [] { return BuildParamsPage("USB Гарнитура", false); }},
        {QStringLiteral("ParamsServers"), [] { return BuildParamsPage("Серверы", false); }},
        {QStringLiteral("ParamsProxy"), [] { return BuildParamsPage("Прокси", false); }},
        {QStringLiteral("ParamsAbout"), [] { return BuildParamsPage("О программе", false); }},
        {QStringLiteral("ParamsDemoServers"), [] { return BuildParamsPage("Серверы", true); }},
        {QStringLiteral("ParamsDemoProxy"), [] { return BuildParamsPage("Прокси", true); }},
        {QStringLiteral("FindDialog"), BuildFindDialog},
        {QStringLiteral("LogWindow"), BuildLogWindow},
        {QStringLiteral("MarkupForm"), BuildMarkupForm},
        {QStringLiteral("ComposerItems"), BuildComposerItems},
        {QStringLiteral("RichMessageDialog"), BuildRichMessageDialog},
        {QStringLiteral("BrowserPage"), BuildBrowserPage},
        {QStringLiteral("LiveMsgEmpty"), BuildLiveMsgEmpty},
        {QStringLiteral("LiveMsgText"), BuildLiveMsgText},
        {QStringLiteral("LiveMsgCountdown"), BuildLiveMsgCountdown},
        {QStringLiteral("ElementChips"), BuildElementChips},
        {QStringLiteral("ConversationView"), nullptr, RenderConversationViewFixture},
        {QStringLiteral("MsgSearchBar"), nullptr, RenderSearchBarFixture},
        {QStringLiteral("ComposerEmpty"), nullptr, RenderComposerEmptyFixture},
        {QStringLiteral("ComposerPictures"), nullptr, RenderComposerPicturesFixture},
        {QStringLiteral("ComposerReply"), nullptr, RenderComposerReplyFixture},
        {QStringLiteral("ComposerAttachMenu"), nullptr, RenderComposerAttachMenuFixture},
        {QStringLiteral("MonsterMsgView"), nullptr, RenderMonsterMsgViewFixture},
        {QStringLiteral("MonsterMsgMenu"), nullptr, RenderMonsterMsgMenuFixture},
        {QStringLiteral("MonsterHeaderWide"), nullptr, RenderMonsterHeaderWideFixture},
        {QStringLiteral("MonsterHeaderNarrow"), nullptr, RenderMonsterHeaderNarrowFixture},
        {QStringLiteral("ForwardDialog"), nullptr, RenderForwardDialogFixture},
        {QStringLiteral("FormContactMainMenu"), nullptr, RenderFormContactMainMenuFixture},
        {QStringLiteral("FormContactOpenMenu"), nullptr, RenderFormContactOpenMenuFixture},
        {QStringLiteral("FormContactTreeMenu"), nullptr, RenderFormContactTreeMenuFixture},
        {QStringLiteral("FormContactStatusMenu"), nullptr, RenderFormContactStatusMenuFixture},
        {QStringLiteral("FormContactBottomMenu"), nullptr, RenderFormContactBottomMenuFixture},
        {QStringLiteral("GroupStylePalette"), nullptr, RenderGroupStylePaletteFixture},
        {QStringLiteral("DarvoMainMenu"), nullptr, RenderDarvoMainMenuFixture},
        {QStringLiteral("DarvoStatusMenu"), nullptr, RenderDarvoStatusMenuFixture},
        {QStringLiteral("DarvoPageMenu"), nullptr, RenderDarvoPageMenuFixture},
        {QStringLiteral("DarvoContactListMenu"), nullptr, RenderDarvoContactListMenuFixture},
        {QStringLiteral("UpdateProgress"), nullptr, RenderUpdateProgressFixture},
        {QStringLiteral("UCBNotifications"), nullptr, RenderUCBNotificationsFixture},
        {QStringLiteral("MonsterNoticeView"), nullptr, RenderMonsterNoticeViewFixture},
        {QStringLiteral("MonsterAboutElementView"), nullptr, RenderMonsterAboutElementViewFixture},
        {QStringLiteral("MonsterMarksView"), nullptr, RenderMonsterMarksViewFixture},
        {QStringLiteral("MonsterMarksFiltered"), nullptr, RenderMonsterMarksFilteredFixture},
        {QStringLiteral("MonsterMarksEmpty"), nullptr, RenderMonsterMarksEmptyFixture},
        {QStringLiteral("WebDavListing"), BuildWebDavListing},
        {QStringLiteral("WebDavError"), BuildWebDavError},
        {QStringLiteral("NoticeDropUp"), nullptr, RenderNoticeDropUpFixture},
        {QStringLiteral("NoticeHistory"), BuildNoticeHistoryWindow},
        {QStringLiteral("NavigationMain"), BuildNavigationMain},
        {QStringLiteral("NavigationTabs"), BuildNavigationTabs},
        {QStringLiteral("ElementsContacts"), BuildElementsContacts},
        {QStringLiteral("ElementsLastDialogs"), BuildElementsLastDialogs},
        {QStringLiteral("ElementsFeeds"), BuildElementsFeeds},
        {QStringLiteral("MainWindowHome"), BuildMainWindowHome},
        {QStringLiteral("HomeTilesDefault"), BuildHomeTilesDefault},
        {QStringLiteral("HomeTilesHomePage"), BuildHomeTilesHomePage},
        {QStringLiteral("LiveMsgBarCollapsed"), BuildLiveMsgBarCollapsed},
        {QStringLiteral("LiveMsgBarExpanded"), BuildLiveMsgBarExpanded},
        {QStringLiteral("OneButtonHeader"), BuildOneButtonHeader},
        {QStringLiteral("MainWindowContacts"), BuildMainWindowContacts},
        {QStringLiteral("FormContactHotBar"), BuildFormContactHotBar},
        {QStringLiteral("FindContactsFound"), nullptr, RenderFindContactsFoundFixture},
        {QStringLiteral("FindContactsNothing"), nullptr, RenderFindContactsNothingFixture},
        {QStringLiteral("GroupEdit"), nullptr, RenderGroupEditFixture},
        {QStringLiteral("ChoosePhoneSuggest"), nullptr, RenderChoosePhoneSuggestFixture},
        {QStringLiteral("ChoosePhoneDropDown"), nullptr, RenderChoosePhoneDropDownFixture},
        {QStringLiteral("FormContactBorderless"), BuildFormContactBorderless},
        {QStringLiteral("FormContactOwnDraft"), BuildFormContactOwnDraft},
        {QStringLiteral("TabStrip"), nullptr, RenderTabStripFixture},
        {QStringLiteral("TabsWindow"), BuildTabsWindow},
        {QStringLiteral("MarkEditor"), nullptr, RenderMarkEditorFixture},
        {QStringLiteral("PhoneKeyPad"), BuildPhoneKeyPad},
        {QStringLiteral("PhoneStatusLine"), BuildPhoneStatusLine},
        {QStringLiteral("PhoneBlockBar"), BuildPhoneBlockBar},
        {QStringLiteral("PhonePopups"), nullptr, RenderPhonePopupsFixture},
        {QStringLiteral("FavouritesGrid"), BuildFavouritesGrid},
        {QStringLiteral("RedirectDlgTransfer"), BuildRedirectDlgTransfer},
        {QStringLiteral("RedirectDlgConf"), BuildRedirectDlgConf},
        {QStringLiteral("PhoneLiftHandset"), BuildPhoneLiftHandset},
        {QStringLiteral("PhoneWindowIdle"), BuildPhoneWindowIdle},
        {QStringLiteral("PhoneWindowDialling"), BuildPhoneWindowDialling},
        {QStringLiteral("PhoneWindowTalking"), BuildPhoneWindowTalking},
        {QStringLiteral("PhoneWindowPartner"), BuildPhoneWindowPartner},
        {QStringLiteral("PhoneWindowRinging"), BuildPhoneWindowRinging},
        {QStringLiteral("PhoneWindowCallsMenu"), nullptr, RenderPhoneWindowCallsMenu},
        {QStringLiteral("PhoneWindowFavMenu"), nullptr, RenderPhoneWindowFavMenu},
        {QStringLiteral("TaskStageBars"), BuildTaskStageBars},
        {QStringLiteral("TaskMsgTabs"), BuildTaskMsgTabs},
        {QStringLiteral("TaskHistory"), nullptr, RenderTaskHistoryFixture},
        {QStringLiteral("TaskHistoryPars"), nullptr, RenderTaskHistoryParsFixture},
        {QStringLiteral("TaskHeader"), BuildTaskHeader},
        {QStringLiteral("TaskTypingTabs"), nullptr, RenderTaskTypingTabsFixture},
        {QStringLiteral("TaskTypingParMenu"), nullptr, RenderTaskTypingParMenuFixture},
        {QStringLiteral("TaskTypingStage90"), nullptr, [](int aPPI) { return RenderTaskTypingStageFixture(aPPI, 90); }},
        {QStringLiteral("TaskTypingStage96"), nullptr, [](int aPPI) { return RenderTaskTypingStageFixture(aPPI, 96); }},
        {QStringLiteral("TaskTypingStage100"), nullptr, [](int aPPI) { return RenderTaskTypingStageFixture(aPPI, 100); }},
        {QStringLiteral("TaskTypingStage125"), nullptr, [](int aPPI) { return RenderTaskTypingStageFixture(aPPI, 125); }},
        {QStringLiteral("TaskTypingStage175"), nullptr, [](int aPPI) { return RenderTaskTypingStageFixture(aPPI, 175); }},
        {QStringLiteral("TaskTypingStage200"), nullptr, [](int aPPI) { return RenderTaskTypingStageFixture(aPPI, 200); }},
        {QStringLiteral("TaskTypingStage210"), nullptr, [](int aPPI) { return RenderTaskTypingStageFixture(aPPI, 210); }},
        {QStringLiteral("MarkEditorTabs"), nullptr, RenderMarkEditorTabsFixture},
        {QStringLiteral("IconDesktop"), nullptr, RenderIconDesktopFixture},
        {QStringLiteral("NoteTabBar"), nullptr, RenderNoteTabBarFixture},
        {QStringLiteral("MarkEditorArchived"), nullptr, RenderMarkEditorArchivedFixture},
        {QStringLiteral("MarkEditorDue"), nullptr, RenderMarkEditorDueFixture},
        {QStringLiteral("NoticeEditorNew"), nullptr, RenderNoticeEditorNewFixture},
        {QStringLiteral("NoticeEditorReply"), nullptr, RenderNoticeEditorReplyFixture},
        {QStringLiteral("CommentForm"), nullptr, RenderCommentFormFixture},
        {QStringLiteral("TaskFormTask"), nullptr, RenderTaskFormTaskFixture},
        {QStringLiteral("TaskFormDraft"), nullptr, RenderTaskFormDraftFixture},
        {QStringLiteral("TaskFormTemplate"), nullptr, RenderTaskFormTemplateFixture},
        {QStringLiteral("PeriodFrame"), nullptr, RenderPeriodFrameFixture},
        {QStringLiteral("PeriodFrameError"), nullptr, RenderPeriodFrameErrorFixture},
        {QStringLiteral("TaskEditParams"), nullptr, RenderTaskEditParamsFixture},
        {QStringLiteral("TaskEditStages"), nullptr, RenderTaskEditStagesFixture},
        {QStringLiteral("TaskEditOtherModes"), nullptr, RenderTaskEditOtherModesFixture},
        {QStringLiteral("TaskParDialog"), nullptr, RenderTaskParDialogFixture},
        {QStringLiteral("NoteEditorPanel"), nullptr, RenderNoteEditorPanelFixture},
        {QStringLiteral("NoteEditorTooBig"), nullptr, RenderNoteEditorTooBigFixture},
        {QStringLiteral("NoteEditorArchived"), nullptr, RenderNoteEditorArchivedFixture},
        {QStringLiteral("NoteSearchResults"), nullptr, RenderNoteSearchResultsFixture},
        {QStringLiteral("NoteSearchProgress"), nullptr, RenderNoteSearchProgressFixture},
        {QStringLiteral("NotepadSectors"), nullptr, RenderNotepadSectorsFixture},
        {QStringLiteral("NotepadTable"), nullptr, RenderNotepadTableFixture},
        {QStringLiteral("NotepadNoteMenu"), nullptr, RenderNotepadNoteMenuFixture},
        {QStringLiteral("NotepadFullScreen"), nullptr, RenderNotepadFullScreenFixture},
        {QStringLiteral("FileCopy"), nullptr, RenderFileCopyFixture},
        {QStringLiteral("FileCopyError"), nullptr, RenderFileCopyErrorFixture},
        {QStringLiteral("WaitDialog"), nullptr, RenderWaitDialogFixture},
    };
    return list;
}

// Returns the picture of one fixture at one density. An entry with a Render function gets the
// prepared surroundings and does the rest itself; otherwise Build must be set, and the form is
// made, scaled, shown and painted here. The services are declared first, so they are still there
// when the form is destroyed.
QImage RenderFixture(const TFixture &aFixture, int aPPI)
{
    // Each fixture renders with services of its own, on a screen of the density asked for.
    TGalleryPageServices page;
    auto screen = std::make_shared<TFixedScreenProvider>();
    TMonitor m;
    // The work area is the whole screen, so no space is set aside for a task bar, and popups are
    // placed the same way on every machine.
    m.BoundsRect = m.WorkareaRect = Rect(0, 0, kGalleryScreenWidth, kGalleryScreenHeight);
    m.PixelsPerInch = aPPI;
    m.Primary = true;
    screen->FMonitors = {m};
    // The density is given both to the monitor and to the screen, so code gets the same answer
    // whichever of the two it asks.
    screen->FPixelsPerInch = aPPI;
    SetScreenProvider(screen);
    if (aFixture.Render) {
        const QImage picture = aFixture.Render(aPPI);
        SetScreenProvider(nullptr);
        return picture;
    }
    std::unique_ptr<TCustomForm> form(aFixture.Build());
    // Comes after building, because builders lay out in 96-dpi units, and before showing, so that
    // the form first appears at its final size.
    ApplyFormDPI(form.get());
    QImage img;
    if (auto *host = dynamic_cast<THintHost *>(form.get())) {
        // The hint's own window, scaled and sized as the hint would show itself.
        THintWindow *hint = host->Hint();
        hint->ScaleForPPI(aPPI);
        // Measured again at this density instead of enlarging the builder's result, as line breaks
        // can differ with the font size. At 144 dpi the width limit is 220 × 144 / 96 = 330.
        const TRect r = hint->CalcHintRect(MulDiv(220, aPPI, 96), hint->Caption());
        hint->ActivateHint(Bounds(100, 100, r.Width(), r.Height()), hint->Caption());
        img = QImage(hint->Widget()->size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it is cleared before the widget is rendered into
        // it; what the widget leaves open stays transparent.
        img.fill(Qt::transparent);
        hint->Widget()->render(&img);
        hint->ReleaseHandle();
    } else {
        // Showing comes before the hook, since focus and screen positions need a visible window.
        form->Show();
        if (auto *hook = dynamic_cast<TShownHookForm *>(form.get()))
            hook->AfterShow();
        img = QImage(form->Widget()->size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        form->Widget()->render(&img);
        // A hint the fixture opened shows over the form where it stands on the screen.
        if (THintWindow *hint = Application().HintWindow(); hint && hint->Showing()) {
            // The hint is a window of its own and is not part of the form's rendering, so it is
            // painted separately and laid over the picture.
            QImage tip(hint->Widget()->size(), QImage::Format_ARGB32);
            tip.fill(Qt::transparent);
            hint->Widget()->render(&tip);
            QPainter p(&img);
            // Subtracting the form's origin turns the hint's screen position into one within the
            // picture: a hint at (150, 260) over a form at (100, 100) is drawn at (50, 160). What
            // reaches past the form is cut off.
            p.drawImage(hint->Widget()->pos() - form->Widget()->mapToGlobal(QPoint(0, 0)), tip);
        }
        // The application object is shared by the fixtures, so a hint left open would turn up in
        // the next picture.
        Application().CancelHint();
    }
    // Destroys the form here, while the services and the made-up screen that it was built with are
    // still in place.
    form.reset();
    return img;
}

// Writes the chosen fixtures at the given densities, in the order of the table rather than of
// aOnly; an empty aOnly means the whole table. It stops at the first failure with a message in
// aError. Files written until then stay on disk and are listed in aWritten, which is added to and
// not cleared.
bool RenderAll(const QString &aOutDir, const std::vector<int> &aPPIs, QStringList &aWritten, QString &aError,
               const QStringList &aOnly)
{
    if (!QDir().mkpath(aOutDir)) {
        aError = QStringLiteral("cannot create %1").arg(aOutDir);
        return false;
    }
    // Names are checked before anything is rendered, so a misspelt one is reported at once and not
    // silently passed over.
    for (const QString &name : aOnly)
        if (std::none_of(Fixtures().begin(), Fixtures().end(), [&](const TFixture &f) { return f.Name == name; })) {
            aError = QStringLiteral("no fixture named %1").arg(name);
            return false;
        }
    for (const TFixture &f : Fixtures()) {
        if (!aOnly.isEmpty() && !aOnly.contains(f.Name))
            continue;
        for (int ppi : aPPIs) {
            const QString name = QStringLiteral("%1@%2.png").arg(f.Name).arg(ppi);
            const QImage img = RenderFixture(f, ppi);
            if (img.isNull() || !img.save(QDir(aOutDir).filePath(name), "PNG")) {
                aError = QStringLiteral("cannot write %1").arg(name);
                return false;
            }
            aWritten << name;
        }
    }
    return true;
}

// Shows one fixture on the real display and saves a picture of it, to compare with what
// RenderFixture paints off the screen. It sets no made-up screen, so the density is that of the
// display. Returns false with a message in aError when there is no such fixture or no picture.
bool GrabFixtureOnScreen(const QString &aName, const QString &aFile, QString &aError)
{
    const auto &list = Fixtures();
    const auto it = std::find_if(list.begin(), list.end(), [&](const TFixture &f) { return f.Name == aName; });
    // Entries that have just a Render function offer no form to show, so they are turned down with
    // the same message as unknown names.
    if (it == list.end() || !it->Build) {
        aError = QStringLiteral("no form fixture named %1").arg(aName);
        return false;
    }
    TGalleryPageServices page;
    std::unique_ptr<TCustomForm> form(it->Build());
    ApplyFormDPI(form.get());
    form->Show();
    if (auto *hook = dynamic_cast<TShownHookForm *>(form.get()))
        hook->AfterShow();
    // Long enough for the display server to map and paint the window.
    QElapsedTimer shown;
    // Events are processed for the full 1500 ms rather than sleeping, because the window is mapped
    // and painted by these events. A single round takes in events for up to 50 ms before the clock
    // is looked at again.
    shown.start();
    while (shown.elapsed() < 1500)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QScreen *screen = QGuiApplication::primaryScreen();
    // Window 0 stands for the whole screen, so the picture also holds whatever else is visible
    // there. Without a screen, or where the platform does not allow grabbing, the pixmap is null
    // and the call fails below.
    const QPixmap picture = screen ? screen->grabWindow(0) : QPixmap();
    if (picture.isNull() || !picture.save(aFile)) {
        aError = QStringLiteral("no picture of the screen saved to %1").arg(aFile);
        return false;
    }
    return true;
}

} // namespace kytgallery

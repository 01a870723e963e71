/*
 * Builds four sample forms: a progress window over its parent, progress bars in several states, an
 * icon list box beside a memo, and the drawing helpers. Each builder makes a form of fixed size,
 * adds controls owned by it and returns it without showing it. The sampler controls do their
 * drawing in Paint, passing design coordinates through the scaler so that the picture follows the
 * current density. Real controls are laid over or beside the painted parts, so their coordinates
 * must agree with those used in Paint.
 */
#include "tools/gallery/ProgressListFixtures.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/DrawEx.h"
#include "SDK/Controls/ImageListBox.h"
#include "SDK/Controls/ProgressViews.h"
#include "SDK/Controls/VGPImageList.h"

#include <QPainter>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// Used for the forms and for the progress window, so text in both has the same face and, by
// default, the same height.
void UseProgressListFont(TFont &aFont, Integer aHeight = -12)
{
    aFont.SetName(QStringLiteral("Open Sans"));
    aFont.SetHeight(aHeight);
}

// The caller receives a raw pointer to a form not yet shown. The builders pass this form as the
// owner of the controls they create.
TForm *NewProgressListForm(Integer aWidth, Integer aHeight)
{
    auto *f = new TForm();
    f->SetBounds(100, 100, aWidth, aHeight);
    UseProgressListFont(f->Font());
    return f;
}

// The form a progress window belongs to, with the window drawn where it shows itself:
// centred over the form.
class TProgressWindowSampler : public TDPIAwareCustomControl
{
public:
    explicit TProgressWindowSampler(TCustomForm *aForm) : TDPIAwareCustomControl(aForm), FForm(aForm) {}

protected:
    void Paint() override
    {
        TCanvas &c = Canvas();
        const TScaled &s = *Scaler();
        c.Brush().SetColor(RGBColor(0xF4, 0xF5, 0xF7));
        c.FillRect(ClientRect());
        // What the form shows behind the window: a few lines of a conversation.
        c.Brush().SetStyle(bsClear);
        const QString lines[] = {QStringLiteral("Иванов Пётр  10:42"),
                                 QStringLiteral("Добрый день! Пришлите, пожалуйста, договор."),
                                 QStringLiteral("Вы  10:45"), QStringLiteral("Договор во вложении, проверьте реквизиты.")};
        // Even lines are the bold sender lines, odd ones the grey messages. Lines are 22 units
        // apart and 20 high: the third, at i = 2, runs from 54 to 74 before scaling.
        for (int i = 0; i < 4; ++i) {
            c.Font().SetColor(i % 2 == 0 ? RGBColor(0x28, 0x3C, 0x6E) : RGBColor(0x60, 0x60, 0x60));
            c.Font().SetStyle(i % 2 == 0 ? TFontStyles(fsBold) : TFontStyles(0));
            TRect r = Rect(s.px(12), s.px(10 + i * 22), Width() - s.px(12), s.px(30 + i * 22));
            c.DrawText(lines[i], r, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
        const QImage window = WindowImage();
        // Half of the leftover space goes to each side: a window 300 wide on a control 440 wide
        // starts at 70. A window larger than the control gets a negative offset and is cut on both
        // sides.
        c.Painter()->drawImage((Width() - window.width()) / 2, (Height() - window.height()) / 2, window);
    }

private:
    // The window at the form's density, a third of the way through its work.
    QImage WindowImage()
    {
        // The window is kept between paints and built again only when the density differs from the
        // one it was built at. FWindowPPI is updated last, together with a finished window.
        if (!FWindow || FWindowPPI != CurrentPPI()) {
            FWindow = std::make_unique<TProgressDialogWindow>(FForm);
            UseProgressListFont(FWindow->Font());
            FWindow->SetTextCaption(QStringLiteral("Загрузка истории сообщений с сервера…"));
            FWindow->Show();
            FWindow->SetPosition(1);
            FWindow->SetPosition(35);
            FWindowPPI = CurrentPPI();
        }
        QImage img(FWindow->Widget()->size(), QImage::Format_ARGB32);
        // A new QImage has undefined pixels, and render() leaves untouched whatever the widget
        // does not paint, so the image is cleared first.
        img.fill(Qt::transparent);
        FWindow->Widget()->render(&img);
        return img;
    }

    // Owner of this sampler and the form handed to each progress window it creates.
    TCustomForm *FForm;
    // Belongs to the sampler: destroyed with it, or replaced when the density changes.
    std::unique_ptr<TProgressDialogWindow> FWindow;
    Integer FWindowPPI = 0;
};

// Captions of the bar rows, and the bars drawn by the shared routine.
class TProgressBarsSampler : public TDPIAwareCustomControl
{
public:
    using TDPIAwareCustomControl::TDPIAwareCustomControl;
    // Row pitch and label width in unscaled units. BuildProgressBars places its two real bars by
    // the same constants, so captions and bars move together when these change.
    static constexpr Integer kRow = 26;
    static constexpr Integer kLabel = 170;

protected:
    void Paint() override
    {
        TCanvas &c = Canvas();
        const TScaled &s = *Scaler();
        c.Brush().SetColor(clBtnFace);
        c.FillRect(ClientRect());
        const QString captions[] = {QStringLiteral("Не начато (0 %)"), QStringLiteral("Треть пути (35 %)"),
                                    QStringLiteral("Готово (100 %)"), QStringLiteral("Плоская полоса (60 %)"),
                                    QStringLiteral("Обычная полоса (45 %)")};
        // Only the first three rows are painted with a bar. The last two get a caption here and a
        // real control from BuildProgressBars, hence the test i < 3 that also keeps this array in
        // range.
        const Integer percents[] = {0, 35, 100};
        for (int i = 0; i < 5; ++i) {
            // The row at i = 3 starts at 8 + 3 * 26 = 86 before scaling.
            const Integer top = s.px(8 + i * kRow);
            c.Brush().SetStyle(bsClear);
            TRect label = Rect(s.px(10), top, s.px(kLabel), top + s.px(18));
            c.DrawText(captions[i], label, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            if (i < 3) {
                // The clip is reset on both sides of the call, so that no region set earlier
                // narrows the bar and none left by the routine cuts the next caption.
                c.ResetClip();
                DrawProgressRect(c, clWindow, percents[i], Rect(s.px(kLabel), top + s.px(2), Width() - s.px(10), top + s.px(16)));
                c.ResetClip();
            }
        }
    }
};

// Pictures for the stretch samples: a framed tile with rounded corners.
QImage ProgressListFramedTile(int aSide)
{
    QImage img(aSide, aSide, QImage::Format_ARGB32);
    // The fill covers the whole square, so the corners outside the rounded frame are pale blue and
    // not undefined pixels.
    img.fill(QColor(0xE8, 0xF0, 0xFA));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(0x3A, 0x6E, 0xB4), 2));
    p.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on the outline, so an inset of 1 keeps it inside the image.
    // For a side of 16 the outline runs from 1 to 15, the stroke from 0 to 16, and the corner
    // radius is 4.
    p.drawRoundedRect(QRectF(1, 1, aSide - 2, aSide - 2), aSide / 4.0, aSide / 4.0);
    return img;
}

// Paints five bands from top to bottom, in design units: 8 to 30 the search line, 36 to 62 the
// button texts, 70 to 110 the tiles, 118 to 146 the gradients, 154 to 176 the blends. A new band
// needs a taller form in BuildDrawHelpers.
class TDrawHelpersSampler : public TDPIAwareCustomControl
{
public:
    using TDPIAwareCustomControl::TDPIAwareCustomControl;

protected:
    void Paint() override
    {
        TCanvas &c = Canvas();
        const TScaled &s = *Scaler();
        c.Brush().SetColor(clWindow);
        c.FillRect(ClientRect());
        c.Brush().SetStyle(bsClear);
        // Search matches highlighted in a line of text.
        c.Font().SetColor(clWindowText);
        // The word occurs twice in the sample, once with a capital, so the picture also shows how
        // the search treats case.
        DrawSearchResult(QStringLiteral("договор"), QStringLiteral("Договор поставки № 17: договор подписан обеими сторонами"), c,
                         Rect(s.px(10), s.px(8), Width() - s.px(10), s.px(30)), RGBColor(0xC0, 0x30, 0x00), fsBold);
        // Enabled and disabled text.
        c.Font().SetColor(clWindowText);
        // Colour and style are set again so that the button texts do not depend on what the
        // highlighted line left in the font.
        c.Font().SetStyle(0);
        c.Brush().SetColor(clBtnFace);
        c.FillRect(Rect(s.px(10), s.px(36), Width() - s.px(10), s.px(62)));
        c.Brush().SetStyle(bsClear);
        DrawTextEmbossed(c, QStringLiteral("Доступная кнопка"), Rect(s.px(10), s.px(36), Width() / 2, s.px(62)),
                         DT_SINGLELINE | DT_VCENTER | DT_CENTER, true);
        // Set anew for the second text, whatever the first call did to the font colour.
        c.Font().SetColor(clWindowText);
        DrawTextEmbossed(c, QStringLiteral("Недоступная кнопка"), Rect(Width() / 2, s.px(36), Width() - s.px(10), s.px(62)),
                         DT_SINGLELINE | DT_VCENTER | DT_CENTER, false);
        // A framed tile: stretched keeping its frame, stretched plainly, tiled.
        const QImage tile = ProgressListFramedTile(s.px(16));
        StretchBltByCenterLines(c, tile, Rect(s.px(10), s.px(70), s.px(150), s.px(110)), Rect(0, 0, tile.width(), tile.height()));
        c.CopyImage(Rect(s.px(160), s.px(70), s.px(300), s.px(110)), tile, Rect(0, 0, tile.width(), tile.height()));
        TRects rects;
        GetStretchRects(Rect(0, 0, tile.width(), tile.height()), Rect(s.px(310), s.px(70), Width() - s.px(10), s.px(110)),
                        tstTile, rects);
        // The rectangles come in pairs, the target at an even index and its source in the tile
        // right after it. Testing i + 1 against the size leaves out an unpaired last entry and is
        // also right for an empty list, where size() - 1 would wrap around. Pairs with an empty
        // target are skipped.
        for (size_t i = 0; i + 1 < rects.size(); i += 2)
            if (!rects[i].IsEmpty())
                c.CopyImage(rects[i], tile, rects[i + 1]);
        // Gradients both ways and a row of blends from one colour to another.
        FillGradientRect(c, Rect(s.px(10), s.px(118), s.px(200), s.px(146)), RGBColor(0x18, 0x2D, 0x50), RGBColor(0xB4, 0xC8, 0xE6), 0);
        FillGradientRect(c, Rect(s.px(210), s.px(118), Width() - s.px(10), s.px(146)), RGBColor(0xFF, 0xF2, 0xDE),
                         RGBColor(0xE1, 0xE1, 0xE1), 1);
        // Whole-number division: at a width of 440 and no scaling each cell is 84 wide. A
        // remainder of up to 4 pixels stays free at the right end.
        const Integer cell = (Width() - s.px(20)) / 5;
        for (int i = 0; i < 5; ++i) {
            c.Brush().SetStyle(bsSolid);
            // The five cells step through 0, 25, 50, 75 and 100.
            c.Brush().SetColor(BlendColors(RGBColor(0x18, 0x2D, 0x50), RGBColor(0xFF, 0xF2, 0xDE), i * 25));
            c.FillRect(Rect(s.px(10) + i * cell, s.px(154), s.px(10) + (i + 1) * cell, s.px(176)));
        }
    }
};

// The store's icons by name, for the list box rows.
Integer ProgressListIcon(const QString &aName)
{
    // An exception from the lookup becomes -1, the index also given to the row without an icon. A
    // missing picture thus costs one icon and does not stop the form from being built.
    try {
        return GetVGPImageIndex(aName);
    } catch (...) {
        return -1;
    }
}

} // namespace

// The progress window is not a child of this form: the sampler fills the client area and paints
// the window into itself as an image.
TCustomForm *BuildProgressWindow()
{
    TForm *f = NewProgressListForm(440, 150);
    auto *sampler = new TProgressWindowSampler(f);
    sampler->SetAlign(alClient);
    sampler->SetParent(f);
    return f;
}

TCustomForm *BuildProgressBars()
{
    TForm *f = NewProgressListForm(440, 166);
    auto *sampler = new TProgressBarsSampler(f);
    // The sampler takes 140 of the 166 units of height, which leaves 26 at the bottom for the
    // status bar. Its last row starts at 112 and its caption ends at 130.
    sampler->SetBounds(0, 0, 440, 140);
    sampler->SetParent(f);
    const Integer row = TProgressBarsSampler::kRow;
    const Integer left = TProgressBarsSampler::kLabel;
    auto *flat = new TOwnPaintProgressBar(f);
    // Row 3 of the sampler: top 8 + 78 + 2 = 88, width 440 - 10 - 170 = 260. The bars get their
    // parent after the sampler, which puts them above it.
    flat->SetBounds(left, 8 + 3 * row + 2, 440 - 10 - left, 14);
    flat->SetPosition(60);
    flat->SetProgressColor(RGBColor(0x3A, 0x6E, 0xB4));
    flat->SetBackColor(RGBColor(0xDD, 0xE3, 0xEC));
    flat->SetParent(f);
    auto *plain = new TProgressBar(f);
    plain->SetBounds(left, 8 + 4 * row + 1, 440 - 10 - left, 16);
    plain->SetPosition(45);
    plain->SetParent(f);
    auto *status = new TTerStatusBar(f);
    status->SetParent(f);
    TProgressContainer *container = status->ProgressContainer();
    container->SetLongHint(QStringLiteral("История сообщений: Иванов Пётр"));
    // The report is created under number 1 first, and the same number is then made the active one.
    TProgressReport *load = container->EnsureChildReportByID(1);
    container->SetActiveChildID(1);
    load->ActionStart(QStringLiteral("Получено 250 сообщений"), 250);
    load->SetPercent(40);
    // What the timers would do half a second and a second later.
    load->UpdateTimerTimer();
    // The ticks are called directly, so the picture does not depend on how much time has passed.
    container->UpdateTimerTimer();
    return f;
}

TCustomForm *BuildImageListBox()
{
    TForm *f = NewProgressListForm(420, 198);
    auto *box = new TImageListBox(f);
    // Eight rows of 22 plus 2 give a height of 178; the table below has eight entries to match.
    box->SetBounds(10, 10, 220, 8 * 22 + 2);
    box->SetItemHeight(22);
    box->SetAllowOddColor(true);
    box->SetParent(f);
    // Comes before the image container is asked for its list and before the icons are looked up by
    // name.
    InitControlsImageResources();
    box->SetImageList(GetVGPImageContainer()->getImageList(16));
    static const struct
    {
        const char *Text;
        const char *Icon;
    } rows[] = {
        {"Сообщения", "SVG_TAB_MESSAGES_DARK"}, {"Каналы", "SVG_TAB_FORUMS_DARK"},  {"Метки", "SVG_TAB_MARKS_DARK"},
        {"Общие папки", "SVG_MARK_FOLDER"},     {"Напоминания", "SVG_ALARM_CLOCK_COLOR"}, {"Поиск по каталогу", "SVG_SEARCH_MENU_BLUE"},
        {"Задачи", "SVG_TASK_PERSON_WBRD"},     {"Без значка", ""},
    };
    // Each row's object is its icon index, so the box asks for nothing else.
    static Integer icons[std::size(rows)];
    // The list stores addresses within icons, which is static so that they stay valid after this
    // function returns. A second call writes to the same slots. The address also identifies a row:
    // &icons[2] names the third one in the underline list.
    for (size_t i = 0; i < std::size(rows); ++i) {
        // An empty icon name skips the lookup and gives -1 directly.
        icons[i] = rows[i].Icon[0] ? ProgressListIcon(QString::fromLatin1(rows[i].Icon)) : -1;
        box->Items().AddObject(QString::fromUtf8(rows[i].Text), &icons[i]);
    }
    // Casts the row's object back to the Integer it points to, so every object added to this box
    // must be the address of one.
    box->OnGetImageIndex = [](TComponent *, void *aObj, Integer &aIndex) { aIndex = *static_cast<Integer *>(aObj); };
    // A line under the last of the message pages.
    box->UnderLineList().push_back(&icons[2]);
    // Selected while another control has the focus.
    box->SetItemIndex(3);

    auto *memo = new TMemoKillFocus(f);
    // Starts 10 units after the list box, which ends at 10 + 220, and has the same top and height.
    memo->SetBounds(240, 10, 170, 8 * 22 + 2);
    memo->SetLines({QStringLiteral("Заметка к встрече:"), QStringLiteral("— договор поставки"), QStringLiteral("— сроки оплаты"),
                    QString(), QStringLiteral("Ответ до пятницы.")});
    memo->SetParent(f);
    return f;
}

TCustomForm *BuildDrawHelpers()
{
    // The height of 184 leaves 8 units under the last painted band, which ends at 176.
    TForm *f = NewProgressListForm(440, 184);
    auto *sampler = new TDrawHelpersSampler(f);
    sampler->SetAlign(alClient);
    sampler->SetParent(f);
    return f;
}

} // namespace kytgallery

// Gallery fixtures of the composer's items (the picture strip with two pictures, a file
// row, the reminder button, a chooser, a toolbar and a caption with lines) and of the
// rich-text message dialog with BBCode and three buttons.
#include "tools/gallery/ComposerFixtures.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFMessageForm.h"
#include "SDK/RichView/RichViewServices.h"
#include "platform/ui/Forms.h"

#include <QPainter>

namespace kytgallery {

namespace {

const QString kComposerFont = QStringLiteral("Open Sans");

// Gives the shared services a root text style, which the composer items take by number. A root
// style of 0 counts as not set, so a later call under the same services adds no second one. Both
// builders call this before they create anything.
void EnsureComposerRootStyles()
{
    TRichViewServices &s = TRichViewServices::Required();
    if (s.RootTextStyle1 == 0) {
        TRFStyles &st = *GetDefRFStyles();
        TRFTextStyle base;
        base.FontID = st.GetFontID(kComposerFont);
        base.Size = 13;
        base.Color = RGBColor(20, 30, 45);
        s.RootTextStyle1 = st.AddTextStyle(base, true);
        s.RootTextStyle2 = s.RootTextStyle1;
    }
    // Stands outside the condition, so the default styles are set up even when the root style was
    // there already.
    InitDefRFStyles();
}

} // namespace

// A small landscape: sky, sun and a hill, in the given sky colour.
QImage ComposerSamplePicture(QColor aSky, int aW, int aH)
{
    QImage img(aW, aH, QImage::Format_ARGB32);
    img.fill(aSky);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 210, 60));
    // Positions are fractions of the size, so the scene keeps its layout in wide and tall
    // pictures: at 240 × 160 the sun is centred at (172.8, 48) with a radius of 19.2.
    p.drawEllipse(QPointF(aW * 0.72, aH * 0.3), aH * 0.12, aH * 0.12);
    p.setBrush(QColor(70, 150, 80));
    // The centre lies below the bottom edge, so the image cuts the ellipse into a hill: at height
    // 160 it is centred at 168 and reaches up to 96.
    p.drawEllipse(QPointF(aW * 0.35, aH * 1.05), aW * 0.6, aH * 0.45);
    return img;
}

TCustomForm *BuildComposerItems()
{
    EnsureComposerRootStyles();
    TRFStyles &styles = *GetDefRFStyles();
    auto *f = new TForm();
    f->SetBounds(100, 100, 520, 236);
    auto *view = new TRFControl(f);
    view->SetStyles(&styles);
    view->SetAlign(alClient);
    view->SetParent(f);
    view->SetColor(clWhite);

    // The pictures are in the view's list already, as if they had come from the cache.
    const QString pic1 = QStringLiteral("https://files.kyt.example/att/sea.png");
    const QString pic2 = QStringLiteral("https://files.kyt.example/att/field.png");
    // The key must be the same string that goes to LoadFrom below, as it is what ties a strip
    // entry to its picture. One picture is wide and one tall, to show how the strip treats both
    // shapes.
    view->NormalPicList()->Add(pic1, std::make_unique<TRFImagePicture>(ComposerSamplePicture(QColor(120, 180, 230), 240, 160)));
    view->NormalPicList()->Add(pic2, std::make_unique<TRFImagePicture>(ComposerSamplePicture(QColor(250, 190, 140), 120, 180)));

    const Integer root = TRichViewServices::Required().RootTextStyle1;
    view->BeginUpdate();
    TRFIDiv *items = view->Items();
    items->SetContentMargin(TRect(8, 6, 8, 6));
    items->setLayoutWH(rflFillParent, rflWrapContent);
    TRFICaptionLine::newInstance(items, QStringLiteral("Вложения"), 0xC0C0C0, RFParaPlain, root);

    auto *strip = new TRFIPictureSlider(items);
    items->AddItem(strip, true);
    strip->setLayoutWH(rflFillParent, rflWrapContent);
    strip->setBreakLineInfo(true, true);
    strip->LoadFrom({pic1, pic2});

    TRFIFileAttachDiv *files = TRFIFileAttachDiv::makeInstance(items);
    files->setBreakLineInfo(true, true);
    files->setLayoutWH(rflFillParent, rflWrapContent);
    files->SetContentMargin(TRect(0, 4, 4, 4));
    files->AddFileUrl(QStringLiteral("Отчёт за квартал.pdf"), QStringLiteral("https://files.kyt.example/att/report.pdf"),
                      QStringLiteral("pdf"), 284672);

    auto *bar = new TRFIToolBar(items);
    items->AddItem(bar, true);
    bar->setLayoutWH(rflFillParent, rflWrapContent);
    bar->setBreakLineInfo(true, true);
    // The time 0 here and the time 86400 seconds (24 hours) ahead in the last button show the
    // reminder button without and with a moment set.
    TRFIRemindButton *remind = TRFIRemindButton::addButton(bar, 0, false, false);
    (void)remind;
    TRFIDropDown *choose = TRFIDropDown::newDropDown(
        bar, {QStringLiteral("Обычное"), QStringLiteral("Важное")},
        {QStringLiteral("SVG_ALARM_CLOCK_GRAY"), QStringLiteral("SVG_ALARM_CLOCK_COLOR")}, nullptr);
    choose->SetStyleNo(root);
    choose->SetButtonDrawStyle(rfbdsSpeedButton);
    choose->SetValue(1);
    TRFIButton *send = TRFIButton::addButton(bar, QStringLiteral("Отправить"), root, rfbdsSpeedButton);
    (void)send;
    TRFIRemindButton::addButton(bar, GetUTCUnixNow() + 86400, false, false);
    view->EndUpdate();
    return f;
}

// The caller owns the returned dialog, as with the other builders.
TCustomForm *BuildRichMessageDialog()
{
    EnsureComposerRootStyles();
    // The text mixes two kinds of break: the [br] tag and a backslash followed by the letter n,
    // which the doubled backslash keeps as two characters instead of a newline.
    TRFMessageForm *f = ShowRFMessageDlg(
        nullptr,
        QStringLiteral("[b]Доступна новая версия 5.2[/b][br]Что нового: [color=#C00000]быстрее загрузка[/color], "
                       "[i]новый список контактов[/i].\\nПодробности: [url=https://kyt.example/news]страница "
                       "новостей[/url]"),
        mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo) | MsgDlgBtn(mbCancel), mbYes, nullptr);
    // The commas split the list into three parts, one for each of the buttons Yes, No and Cancel;
    // the part after the last comma is empty.
    f->RFIDlgButtons()->setButtonsCaptions(QStringLiteral("Обновить,Позже,"));
    return f;
}

} // namespace kytgallery

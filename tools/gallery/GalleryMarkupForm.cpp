/*
 * Builds two forms whose content is read from markup, to show how the rich view lays out text,
 * tables, lists and input fields. One uses the plain control with a style table supplied here, the
 * other uses the browser view with the styles it already has. In both, a bag of values is passed
 * along with the markup and is matched to fields by their name attribute. The second form then has
 * round labels appended in code, after the markup has been loaded.
 */
#include "tools/gallery/GalleryMarkupForm.h"

#include "SDK/RichView/RFBrowser.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFHtmlParser.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/TagAttribs.h"
#include "platform/ui/Forms.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace kytgallery {

namespace {

// A round portrait of a caller, as an inline picture of the page.
QString GalleryPortraitDataUrl()
{
    // Draws a head and shoulders, both centred on x = 20. The shoulders ellipse starts at y = 24
    // and is 22 high, so it runs to 46 and the 40-pixel image cuts it off into a bust.
    QImage img(40, 40, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4A, 0x7F, 0xC1));
    p.drawEllipse(0, 0, 40, 40);
    p.setBrush(QColor(0xF2, 0xF5, 0xFA));
    p.drawEllipse(13, 7, 14, 14);
    p.drawEllipse(6, 24, 28, 22);
    // Painting has to be finished before the image is saved.
    p.end();
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    // The picture travels inside the page itself as Base64 text, so showing it needs neither a
    // file nor the network.
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

} // namespace

TCustomForm *BuildMarkupForm()
{
    // Static because the view is given its address and the form lives on after this function
    // returns. Repeated calls share the one table and set style 0 again.
    static TRFStyles styles;
    auto *f = new TForm();
    f->SetBounds(100, 100, 460, 440);
    f->Font().SetName(QStringLiteral("Open Sans"));
    f->Font().SetHeight(-12);
    f->SetColor(clWhite);
    auto *view = new TRFControl(f);
    view->SetStyles(&styles);
    view->SetAlign(alClient);
    view->SetParent(f);
    view->SetColor(clWhite);
    TRFTextStyle base;
    base.FontID = styles.GetFontID(QStringLiteral("Open Sans"));
    base.Size = 10;
    styles.SetTextStyle(0, base);
    TRFParaStyle page;
    // Fills in the defaults first, so that only the margins differ from a standard paragraph: 10
    // left and right, none above, 8 below.
    InitParaStyle(page);
    page.TextMargin = TRect(10, 0, 10, 8);
    // The keys repeat the name attributes in the markup. No option there is marked as selected, so
    // it is the value "hour" that picks the second one; "1" ticks the check box.
    TTagAttribs values;
    values.SetValue(QStringLiteral("note"), QStringLiteral("Жду звонка после обеда"));
    values.SetValue(QStringLiteral("when"), QStringLiteral("hour"));
    values.SetValue(QStringLiteral("urgent"), QStringLiteral("1"));
    view->setAutoHeightInfo(0, 2000, false);
    view->BeginUpdate();
    // The paragraph style is set before loading, so that it is in force when the items are added.
    view->Items()->SetParaID(view->addLocalParaStyleNo(page));
    // %1 is replaced by the portrait's data URL. The percent sign in width=100% is followed by a
    // space, so arg() does not take it for a placeholder.
    LoadHtmlToItems(
        view->Items(),
        QStringLiteral(
            "<h3>Заявка на обратный звонок</h3>"
            "<p><img src=\"%1\" title=\"Клиент\">&nbsp;<b>ООО «Ромашка»</b>&nbsp;просит перезвонить по счёту.</p>"
            "<table border=1 cellpadding=4 cellspacing=0 width=100% bordercolor=silver>"
            "<tr bgcolor=#EEF3FA><td><b>Контакт</b></td><td><b>Телефон</b></td><td><b>Город</b></td></tr>"
            "<tr><td>Иван Петров</td><td>+7 900 123-45-67</td><td>Казань</td></tr>"
            "<tr><td>Анна Смирнова</td><td>+7 912 765-43-21</td><td>Самара</td></tr></table>"
            "<ul><li>Счёт № 118 от 10 декабря</li><li>Доставка до пятницы</li><li>Оплата по безналичному расчёту</li></ul>"
            "<p>Комментарий: <input type=text name=note width=220>&nbsp;<input type=checkbox name=urgent caption=Срочно></p>"
            "<p>Перезвонить: <select name=when width=140><option value=now>Сейчас</option>"
            "<option value=hour>Через час</option><option value=tomorrow>Завтра</option></select></p>"
            "<p><input type=submit value=Ответить autofocus>&nbsp;<input type=button value=Отложить></p>")
            .arg(GalleryPortraitDataUrl()),
        &values);
    view->EndUpdate();
    return f;
}

TCustomForm *BuildBrowserPage()
{
    auto *f = new TForm();
    f->SetBounds(100, 100, 440, 292);
    f->Font().SetName(QStringLiteral("Open Sans"));
    f->Font().SetHeight(-12);
    f->SetColor(clWhite);
    auto *view = new TRFBrowser(f);
    view->SetAlign(alClient);
    view->SetParent(f);
    view->SetColor(clWhite);
    TRFStyles *styles = view->Styles();
    // Each style is read, given the new font and written back, which keeps its other properties
    // such as size and colour.
    for (Integer id : {0, 1}) {
        TRFTextStyle t = styles->GetTextStyleRec(id);
        t.FontID = styles->GetFontID(QStringLiteral("Open Sans"));
        styles->SetTextStyle(id, t);
    }
    // None of the three radio buttons is marked as checked in the markup; "later" matches the
    // second one. The list, the check box and the edit carry their initial state in the markup, so
    // they have no entry here.
    TTagAttribs values;
    values.SetValue(QStringLiteral("when"), QStringLiteral("later"));
    view->LoadHtml(QStringLiteral("<h3>Обратный звонок</h3>"
                                  "<p>Когда перезвонить?<br>"
                                  "<input type=radio name=when value=now caption=Сейчас>&nbsp;"
                                  "<input type=radio name=when value=later caption=\"Через час\">&nbsp;"
                                  "<input type=radio name=when value=never caption=\"Не звонить\"></p>"
                                  "<p>Канал: <select name=chan width=150><option value=tel>Телефон</option>"
                                  "<option value=msg selected>Сообщение</option></select>&nbsp;"
                                  "<input type=checkbox name=sms value=1 caption=SMS checked></p>"
                                  "<p>Комментарий: <input type=text name=note value=\"После обеда\" width=200></p>"
                                  "<ul type=circle><li>Счёт № 118</li><li>Доставка до пятницы</li></ul>"
                                  "<p><input type=submit value=Ответить autofocus>&nbsp;<input type=button value=Позже></p>"),
                   &values);
    // Round labels: a count, a tag and a short one cut to its first characters.
    TRFTextStyle tag = styles->GetTextStyleRec(0);
    tag.Color = clWhite;
    tag.Size = 9;
    tag.BackColor = RGBColor(0x2F, 0x80, 0xED);
    // The record is registered once in blue and, after only its background is changed, a second
    // time in red. The labels refer to the two returned numbers.
    const Integer tagStyle = styles->AddTextStyle(tag, true);
    tag.BackColor = RGBColor(0xE0, 0x4E, 0x39);
    const Integer countStyle = styles->AddTextStyle(tag, true);
    view->BeginUpdate();
    TRFParaStyle page;
    InitParaStyle(page);
    page.TextMargin = TRect(10, 0, 10, 8);
    // Applies to what is added from here on, so the labels get the page margins below the loaded
    // markup.
    view->Items()->SetParaID(view->addLocalParaStyleNo(page));
    view->Items()->AddText(QStringLiteral("Метки: "), 0, -1, true);
    // Len is the number of characters to draw, and -1 sets no limit. The last label has nine
    // characters and a limit of 6, so its three exclamation marks are left out.
    struct
    {
        const char *Text;
        Integer Style;
        Integer Len;
    } labels[] = {{"3", countStyle, -1}, {"17", countStyle, -1}, {"клиент", tagStyle, -1}, {"срочно!!!", tagStyle, 6}};
    for (const auto &l : labels) {
        auto *label = new TRFIILabelRoundCorners(view->Items());
        label->SetStyleNo(l.Style);
        // The table holds narrow strings with Cyrillic text, so they have to be decoded as UTF-8.
        label->SetText(QString::fromUtf8(l.Text));
        label->SetDrawTextLen(l.Len);
        view->Items()->AddItem(label, true);
    }
    view->EndUpdate();
    return f;
}

} // namespace kytgallery

// Gallery fixtures of the messages feature. The conversation is shown as it stands while
// its window is in the background: the unread messages keep their highlight and the badge.
#include "tools/gallery/GalleryConversationView.h"

#include "platform/DateTime.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/Scaled.h"
#include "SDK/Windows/ConversationView.h"
#include "SDK/Windows/MsgSearch.h"
#include "platform/ui/Forms.h"

#include <QDateTime>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// Renders a conversation and a search bar on throwaway forms. The rows of a fixed table become
// messages: DateOf turns a day offset and a time into a timestamp, and the view receives the rows
// inside one update, is formatted, scrolled and painted. The conversation is painted twice,
// because the first painting changes what the view shows. In both fixtures the shared images are
// acquired before the form exists and released after it is destroyed.
struct TGalleryMsg
{
    // Counted back from the current date, so the table's two days are always today and yesterday.
    Integer DaysAgo;
    const char *Time;
    Integer Direction;
    Integer Status;
    // UTF-8, unlike Time, which is read as Latin-1.
    const char *Text;
};

// Three runs (in, out, in) over two days; the outgoing ones carry every delivery status.
const TGalleryMsg kGalleryMsgs[] = {
    {1, "17:05", 1, 2, "Добрый вечер! Договор посмотрели?"},
    {1, "17:20", 2, 2, "Да, замечаний нет."},
    {0, "10:02", 2, 101, "Отправляю акт сверки."},
    {0, "10:03", 2, 0, "И счёт за ноябрь."},
    {0, "10:04", 2, 1, "Проверьте, пожалуйста, реквизиты."},
    {0, "10:30", 1, 0, "Получил, спасибо."},
    {0, "10:31", 1, 0, "Реквизиты верные, оплатим завтра."},
    {0, "10:32", 1, 1, "Оригиналы пришлёте почтой?"},
};

// Gives seconds since the epoch for the local time: {1, "17:05"} is yesterday at 17:05.
Cardinal DateOf(const TGalleryMsg &aMsg)
{
    const QDate day = DateTimeToQDateTime(Date()).date().addDays(-aMsg.DaysAgo);
    return static_cast<Cardinal>(QDateTime(day, QTime::fromString(QString::fromLatin1(aMsg.Time), QStringLiteral("hh:mm")))
                                     .toSecsSinceEpoch());
}

QImage Grab(TForm &aForm)
{
    QImage img(aForm.Widget()->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    aForm.Widget()->render(&img);
    return img;
}

} // namespace

QImage RenderConversationViewFixture(int aPPI)
{
    AcquireResourceImages(16);
    QImage img;
    {
        TForm form;
        form.SetBounds(0, 0, 380, 460);
        auto *view = new TRFControlZUD(&form);
        view->SetParent(&form);
        view->SetAlign(alClient);
        view->SetColor(RGBColor(236, 240, 245));
        view->Tag = 1002;
        // Fixed answers, so the picture depends neither on which window has the focus nor on the
        // user's last input.
        view->Env.FormActive = [](const TRFControlZUD *) { return false; };
        view->Env.IdleMs = [] { return UInt64(0); };
        ApplyFormDPI(&form);
        const TRFDefStyleIds &def = DefRFStyleIds();
        view->BeginUpdate();
        for (const TGalleryMsg &m : kGalleryMsgs) {
            const Cardinal date = DateOf(m);
            // The number made from the date stays distinct within the table: the rows span 17:05
            // to 10:32 the next day, about 62820 seconds, which is less than 100000, and no two
            // share a time.
            TKYTMsgItems *g = view->AddMsg(1, static_cast<Integer>(date % 100000), m.Direction, m.Status, date, true);
            g->AddText(QString::fromUtf8(m.Text), def.DefTextBlack, -1, true);
            AddMsgTimeCaption(g, QString::fromLatin1(m.Time));
            // Only items that have a delivery status take one; for others the cast gives null.
            if (auto *out = dynamic_cast<TRFIReadedStatus *>(g))
                out->SetSerStatus(m.Status);
        }
        view->EndUpdate();
        form.Show();
        view->Format(false);
        view->ScrollTo(view->TotalHeight());
        // The first paint finds the unread messages not yet seen and puts the badge up.
        Grab(form);
        // Back to the top for the final picture, with the badge placed again for the new scroll
        // position.
        view->ScrollTo(0);
        view->PositionNewCountMark();
        img = Grab(form);
        form.Hide();
    }
    ReleaseResourceImages(16);
    return img;
}

QImage RenderSearchBarFixture(int aPPI)
{
    AcquireResourceImages(16);
    QImage img;
    {
        TForm form;
        form.SetBounds(0, 0, 460, 60);
        auto *view = new TRFControl(&form);
        view->SetParent(&form);
        view->SetAlign(alClient);
        // The default styles are set up before the view is given them.
        InitDefRFStyles();
        view->SetStyles(GetDefRFStyles());
        view->SetShortContentAtTop(true);
        view->SetColor(RGBColor(236, 240, 245));
        ApplyFormDPI(&form);
        auto *bar = new TRFISearchMsgFilter(view->Items());
        bar->init(view->Items(), true, nullptr);
        bar->Edit()->setEditText(QStringLiteral("договор"));
        bar->setNewResults(5, 2);
        form.Show();
        // Formatted after the bar has its text and results, so that the painting shows them laid
        // out.
        view->Format(false);
        img = Grab(form);
        form.Hide();
    }
    ReleaseResourceImages(16);
    return img;
}

} // namespace kytgallery

// The composer's items on a view driven by real mouse input offscreen: the picture strip
// and its attachments text, preview links by address kind, deleting a picture through the
// question, the reminder button's states and its blinking when due, the drop-down chooser,
// the toolbar dropping its captions, and the dialog button row.
#include "SDK/RichView/RFComposerItems.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFPaint.h"
#include "SDK/ui/LinkOpener.h"
#include "SDK/ui/SDKUIServices.h"
#include "platform/DateTime.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "tests/SDK/RichView/RFViewKit.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <atomic>

#include <QCursor>
#include <QTest>

using namespace rftest;
using kyttest::WaitUntil;

namespace rfcomposer {

// A form of 420 by 220 pixels whose view holds one picture strip, shown at once so that mouse
// events reach it. The strip's changes are counted through OnChanged, which lets a test tell an
// edit from a plain load.
struct TStripView : TFormView
{
    TRFIPictureSlider *Strip = nullptr;
    int ChangedCount = 0;
    // Read before the constructor body runs and put back by the destructor. The pointer belongs to
    // the whole desktop, so a test that moves it would otherwise leave it over the place where the
    // next test opens its window.
    QPoint SavedPointer = QCursor::pos();

    TStripView() : TFormView(420, 220)
    {
        // The strip is added and sized inside one update batch, so the view takes these steps as
        // one change when EndUpdate runs.
        View->BeginUpdate();
        Strip = new TRFIPictureSlider(View->Items());
        View->Items()->AddItem(Strip, true);
        Strip->setLayoutWH(rflFillParent, rflWrapContent);
        Strip->OnChanged = [this](TComponent *) { ++ChangedCount; };
        View->EndUpdate();
        Form->Show();
    }
    ~TStripView() { QCursor::setPos(SavedPointer); }
    // Replaces the pictures with those of aUrls; an empty list empties the strip. A load does not
    // count as an edit: Modified() stays false and ChangedCount stays 0, which the deletion test
    // relies on.
    void Load(const QStringList &aUrls)
    {
        View->BeginUpdate();
        Strip->LoadFrom(aUrls);
        View->EndUpdate();
    }
    // The cast gives null for an item that is not a picture, and callers use the result unchecked,
    // so the index must be that of a picture already in the strip.
    TRFIPictureEx *Pic(Integer i) const { return dynamic_cast<TRFIPictureEx *>(Strip->GetItemByIndex(i)); }
    // Gives the centre as a point of the view's widget. ItemRect counts from the top of the
    // content, so the scroll offset comes off the vertical value: an item from 300 to 400 in a
    // view scrolled by 250 has its centre at 350 - 250 = 100.
    QPoint CentreOf(TRFItem *aItem) const
    {
        const TRect r = aItem->ItemRect(false);
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - View->ScrollY());
    }
};

TEST(RFComposerAttachments, TwoPicturesWriteAndReadBack)
{
    TStripView v;
    v.Load({QStringLiteral("a"), QStringLiteral("b")});
    // A picture's address is written twice, as the link and as the image inside it, and two spaces
    // part one picture from the next. This string is the stored form, so a change here changes
    // what is written into messages.
    const QString body = QStringLiteral("[url=a][img]a[/img][/url]  [url=b][img]b[/img][/url]");
    EXPECT_EQ(v.Strip->getBBCodeAttachContent(false), body);
    EXPECT_EQ(v.Strip->getBBCodeAttachContent(true), QStringLiteral("[attachments]") + body + QStringLiteral("[/attachments]"));
    // The reader takes the address from the img pair and passes over the url tag around it, so an
    // address written twice still comes back once.
    EXPECT_EQ(ReadAttachmentsText(body), QStringList({QStringLiteral("a"), QStringLiteral("b")}));

    // The text read into a second strip gives the same pictures in the same order.
    TStripView w;
    w.View->BeginUpdate();
    w.Strip->LoadFromBBContent(v.Strip->getBBCodeAttachContent(true));
    w.View->EndUpdate();
    QStringList urls;
    w.Strip->fillImgUrls(urls, true);
    EXPECT_EQ(urls, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(w.Strip->getHasImages());
    // Reading from text is a load and not an edit, so neither the modified flag nor the OnChanged
    // count may move.
    EXPECT_FALSE(w.Strip->Modified());
    EXPECT_EQ(w.ChangedCount, 0);

    // No pictures: no text, not even the root tag, and the strip hides.
    w.Load({});
    EXPECT_EQ(w.Strip->getBBCodeAttachContent(true), QString());
    EXPECT_FALSE(w.Strip->getHasImages());
}

TEST(RFComposerAttachments, APictureTakesItsBoxAndMarginsOnItsLine)
{
    TStripView v;
    v.Load({QStringLiteral("a"), QStringLiteral("b")});
    v.View->BeginUpdate();
    // The sizes are given for 96 ppi and the checks below expect the same numbers in pixels, so
    // the test counts on a scale of one.
    v.Pic(0)->SetWidth96ppi(40);
    v.Pic(0)->SetHeight96ppi(150);
    v.Pic(0)->SetMargin96ppi(TRect(1, 2, 3, 4));
    v.View->EndUpdate();
    // The margins go outside the picture's box: left 1 and right 3 make 40 into 44, top 2 and
    // bottom 4 make 150 into 156.
    EXPECT_EQ(v.Pic(0)->Width(), 1 + 40 + 3);
    EXPECT_EQ(v.Pic(0)->Height(), 2 + 150 + 4);
    // The layout placed it in that size: its line (and the strip) is as tall as it.
    ASSERT_NE(v.Pic(0)->ParentLine(), nullptr);
    EXPECT_EQ(v.Pic(0)->ParentLine()->Height, 156);
    // A lower bound, as the strip may add room of its own around the line.
    EXPECT_GE(v.Strip->Height(), 156);
}

TEST(RFComposerAttachments, ReadingIgnoresEverythingOutsideImgPairs)
{
    // Traced from the left: the x is skipped, the empty pair gives no entry, u1 is taken, junk and
    // the url tag are skipped, u2 is taken, and the last img has no closing tag and gives nothing.
    EXPECT_EQ(ReadAttachmentsText(QStringLiteral("x[img][/img] [img]u1[/img]junk[url=z][img]u2[/img][img]open")),
              QStringList({QStringLiteral("u1"), QStringLiteral("u2")}));
    // One split: the text going in, whether a closed block is in it, the text left once the block
    // is cut out, and what stood between the tags. Without a closing tag the text must come back
    // whole, tag included.
    struct TCase
    {
        const char *In;
        bool Found;
        const char *Rest;
        const char *Content;
    } cases[] = {
        {"[attachments]A[/attachments]\r\nhello", true, "\r\nhello", "A"},
        {"before[attachments]B[/attachments]after", true, "beforeafter", "B"},
        {"no block here", false, "no block here", ""},
        {"[attachments]unclosed", false, "[attachments]unclosed", ""},
    };
    for (const TCase &c : cases) {
        QString text = QString::fromUtf8(c.In);
        // Starts as the opposite of the expected answer, so a call that leaves the flag unset
        // fails the check.
        bool found = !c.Found;
        QString content;
        SplitAttachmentsBlock(text, found, content);
        EXPECT_EQ(found, c.Found) << c.In;
        EXPECT_EQ(text, QString::fromUtf8(c.Rest)) << c.In;
        EXPECT_EQ(content, QString::fromUtf8(c.Content)) << c.In;
    }
}

TEST(RFComposerAttachments, PreviewLinksFollowTheAddressKind)
{
    // The cases fix who may link to what. With links allowed, an http or https address links in
    // received content, while a share path links only in content that was not received. A bare
    // word, an address without a scheme, and a drive or file: path in received content stay plain.
    // With AllowPreviewLinks off even an https address gives no link.
    struct TCase
    {
        const char *Url;
        bool Allow;
        bool Received;
        bool Link;
    } cases[] = {
        {"word", true, false, false},
        {"https://host/p.png", true, false, true},
        {"http://host/p.png", true, true, true},
        {"www.host.ru/p.png", true, true, false},
        {"\\\\server\\share\\p.png", true, false, true},
        {"\\\\server\\share\\p.png", true, true, false},
        {"C:\\pics\\p.png", true, true, false},
        {"file:///C:/pics/p.png", true, true, false},
        {"https://host/p.png", false, false, false},
    };
    for (const TCase &c : cases) {
        // A new strip for each case, so a ChangedCount of 1 can only come from the one picture
        // added below.
        TStripView v;
        v.Strip->AllowPreviewLinks = c.Allow;
        v.Strip->ReceivedContent = c.Received;
        v.View->BeginUpdate();
        TRFIPictureEx *p = v.Strip->AddImgFromUrl(QString::fromUtf8(c.Url), true);
        v.View->EndUpdate();
        ASSERT_NE(p, nullptr);
        // The id of a picture's link is 0 here, so zero means that there is a link and another
        // value means none. The dipLink flag must agree with it.
        EXPECT_EQ(p->UrlID() == 0, c.Link) << c.Url;
        EXPECT_EQ(p->Has(dipLink), c.Link) << c.Url;
        // The address is kept in full whether or not the picture became a link, so the picture
        // still knows its source.
        EXPECT_EQ(p->StrTag(), QString::fromUtf8(c.Url));
        // The picture uses the common layout object and not one of its own, so a change to that
        // object would reach the others that use it.
        EXPECT_EQ(p->Layout(), SharedRFLayoutObj());
        EXPECT_TRUE(v.Strip->Modified());
        EXPECT_EQ(v.ChangedCount, 1);
    }
}

TEST(RFComposerAttachments, DeletingAsksAndNoKeepsTheStrip)
{
    TStripView v;
    v.Load({QStringLiteral("a"), QStringLiteral("b")});
    // The strip makes the button itself, and it stays hidden until the pointer stands over a
    // picture.
    TWTSpeedButton *del = v.Strip->makeActionButtonDel();
    ASSERT_NE(del, nullptr);
    EXPECT_FALSE(del->Visible());

    // The mouse over the second picture brings the delete button to its top-right corner.
    QTest::mouseMove(v.W(), v.CentreOf(v.Pic(1)));
    ASSERT_TRUE(WaitUntil([&] { return del->Visible(); }));
    EXPECT_EQ(v.Strip->ActionUnderItem(), v.Pic(1));
    const TRect r = v.Pic(1)->ItemRect(false);
    // The button ends 4 pixels inside the picture's right edge: for a picture whose right edge is
    // at 200, the button's is at 196.
    EXPECT_EQ(del->Left() + del->Width(), r.Right - 4);

    // Gets the question's caption and then 1 if it has a No button. It stays empty when no
    // question comes up, so the check after the click fails in that case too.
    QString asked;
    // The answer is arranged before the click, because the click does not return until the modal
    // question is closed. The handler is given just a widget, so it looks through the screen's
    // forms for the one that owns it to reach the buttons.
    kyttest::WhenModal([&](QWidget *aWidget) {
        for (TCustomForm *f : Screen().Forms())
            if (f->Widget() == aWidget)
                if (auto *m = dynamic_cast<TMessageForm *>(f)) {
                    asked = m->Caption() + QLatin1Char('|') + QString::number(m->FindButton(mrNo) != nullptr);
                    TWinControl *no = m->FindButton(mrNo);
                    QTest::mouseClick(no->Widget(), Qt::LeftButton, Qt::NoModifier,
                                      QPoint(no->Width() / 2, no->Height() / 2));
                }
    });
    // The button has no window of its own: the click lands on the view over it.
    QTest::mouseClick(v.W(), Qt::LeftButton, Qt::NoModifier, QPoint(del->Left() + 7, del->Top() + 7));
    EXPECT_TRUE(asked.endsWith(QStringLiteral("|1")));
    // After No, nothing may have changed: both pictures stand, the strip is unmodified and
    // OnChanged was not called.
    EXPECT_EQ(v.Strip->Count(), 2);
    EXPECT_FALSE(v.Strip->Modified());
    EXPECT_EQ(v.ChangedCount, 0);

    // Yes removes the picture and the change is told once.
    QTest::mouseMove(v.W(), v.CentreOf(v.Pic(0)));
    // Both conditions are needed. The button may still be visible over the second picture, and the
    // click below, aimed from the button's position, would then ask about the wrong one.
    ASSERT_TRUE(WaitUntil([&] { return del->Visible() && v.Strip->ActionUnderItem() == v.Pic(0); }));
    kyttest::WhenModal([&](QWidget *aWidget) {
        for (TCustomForm *f : Screen().Forms())
            if (f->Widget() == aWidget)
                if (auto *m = dynamic_cast<TMessageForm *>(f)) {
                    TWinControl *yes = m->FindButton(mrYes);
                    QTest::mouseClick(yes->Widget(), Qt::LeftButton, Qt::NoModifier,
                                      QPoint(yes->Width() / 2, yes->Height() / 2));
                }
    });
    // The button has no window of its own: the click lands on the view over it.
    QTest::mouseClick(v.W(), Qt::LeftButton, Qt::NoModifier, QPoint(del->Left() + 7, del->Top() + 7));
    EXPECT_EQ(v.Strip->Count(), 1);
    EXPECT_TRUE(v.Strip->Modified());
    // The count covers both rounds, so 1 also shows that the refused deletion added nothing.
    EXPECT_EQ(v.ChangedCount, 1);
    QStringList urls;
    v.Strip->fillImgUrls(urls, true);
    EXPECT_EQ(urls, QStringList({QStringLiteral("b")}));
}

// Takes the place of the real link opener and notes the addresses it is asked for, so no browser
// starts. It does not own the log, which must outlive it.
class TComposerRecordingOpener : public TLinkOpener
{
public:
    explicit TComposerRecordingOpener(QStringList *aLog) : FLog(aLog) {}
    bool OpenLink(const QString &aUrl) override
    {
        FLog->append(aUrl);
        // Reports the link as opened, so the caller has no failure to deal with.
        return true;
    }

private:
    QStringList *FLog;
};

TEST(RFComposerAttachments, ClickedPreviewOpensThroughTheLinkOpenerOnly)
{
    // Declared first and so destroyed last: the services are still there while the view and the
    // log go away.
    kyttest::TScopedServices<TSDKUIServices> ui;
    QStringList opened;
    SetLinkOpener(std::make_unique<TComposerRecordingOpener>(&opened));
    {
        TStripView v;
        // Set before the pictures are added, since whether a picture becomes a link is settled by
        // the kind of content it came in.
        v.Strip->ReceivedContent = true;
        v.View->BeginUpdate();
        v.Strip->AddImgFromUrl(QStringLiteral("https://pics.example/a.png"), false);
        v.Strip->AddImgFromUrl(QStringLiteral("\\\\server\\share\\run.exe"), false);
        v.View->EndUpdate();
        // The path is clicked before the web picture on purpose. Had it opened, its address would
        // stand first in the log by the time the wait for the second click ends.
        QTest::mouseClick(v.W(), Qt::LeftButton, Qt::NoModifier, v.CentreOf(v.Pic(1)));
        QTest::mouseClick(v.W(), Qt::LeftButton, Qt::NoModifier, v.CentreOf(v.Pic(0)));
        EXPECT_TRUE(WaitUntil([&] { return !opened.isEmpty(); }));
        // Only the web picture opened; the path in received content is no link at all.
        EXPECT_EQ(opened, QStringList({QStringLiteral("https://pics.example/a.png")}));
    }
    // The opener holds a pointer to the list of opened addresses, which is destroyed before the
    // services, so the opener is removed while that list still exists.
    SetLinkOpener(nullptr);
}

// ------------------------------------------------------------------ reminder

struct TClockGuard
{
    // Takes the clock override away on leaving the test, even when an assertion ends it early; a
    // later test would otherwise read this test's time.
    ~TClockGuard() { SetNowOverride(nullptr); }
};

TEST(RFComposerReminder, EmptyFutureAndDueStates)
{
    TClockGuard guard;
    // TDateTime counts in days, so adding 0.5 gives noon of 1 May 2026.
    const TDateTime fixedNow = EncodeDate(2026, 5, 1) + 0.5;
    SetNowOverride([fixedNow] { return fixedNow; });
    TFormView v(400, 120);
    v.View->BeginUpdate();
    // A remind date of 0 stands for no reminder: the button shows its prompt, is not down and does
    // not blink.
    TRFIRemindButton *b = TRFIRemindButton::addButton(v.View->Items(), 0, true, true);
    v.View->EndUpdate();
    EXPECT_EQ(b->Caption(), QStringLiteral("Напомнить"));
    EXPECT_FALSE(b->Down());
    EXPECT_FALSE(b->Has(dipBlinkImg));
    EXPECT_EQ(b->StrTag(), QStringLiteral("reminderItem"));

    // A date beyond 2106 (more than 32 bits of seconds) keeps its own day.
    const Int64 far = (Int64(1) << 32) + 86400 * 10;
    // 2^32 seconds after 1970 is reached on 7 February 2106, so ten days more is 17 February. Cut
    // to 32 bits the value would be 864000, which is 11 January 1970, and the button would blink
    // as long overdue.
    b->SetRemindDate(far);
    EXPECT_TRUE(b->Down());
    EXPECT_GT(b->RemindDateTime(), EncodeDate(2106, 1, 1));
    EXPECT_EQ(b->Caption(), DateTimeToFriendlyText(UTCUnixToLocalDateTime(far), false));
    EXPECT_FALSE(b->Has(dipBlinkImg));

    // Past due: blinks; back to none: stops and shows the empty text again.
    b->SetRemindDate(LocalDateTimeToUTCUnix(fixedNow) - 60);
    EXPECT_TRUE(b->Has(dipBlinkImg));
    b->SetRemindDate(0);
    EXPECT_FALSE(b->Has(dipBlinkImg));
    EXPECT_FALSE(b->Down());
    EXPECT_EQ(b->Caption(), QStringLiteral("Напомнить"));
}

TEST(RFComposerReminder, StartsBlinkingWhenItFallsDue)
{
    // The clock stands a second before the reminder, however long the window takes to show.
    TClockGuard guard;
    std::atomic<TDateTime> now{EncodeDate(2026, 5, 1) + 0.5};
    // The override reads the variable whenever the clock is asked for the time, so storing a new
    // value is enough to move the clock under the view.
    SetNowOverride([&now] { return now.load(); });
    TFormView v(400, 120);
    v.Form->Show();
    v.View->BeginUpdate();
    // The date is taken from the overridden clock plus one second, so the reminder is set but not
    // yet due: the button is down and still.
    TRFIRemindButton *b = TRFIRemindButton::addButton(v.View->Items(), GetUTCUnixNow() + 1, true, true);
    v.View->EndUpdate();
    EXPECT_TRUE(b->Down());
    EXPECT_FALSE(b->Has(dipBlinkImg));
    // The second passes; the view formats again at the due time, nobody touches the item.
    now = IncSecond(now.load(), 1);
    // The clock was moved by hand, but the view notices in its own time through the event loop,
    // hence a wait with a generous limit instead of a check at once.
    EXPECT_TRUE(WaitUntil([&] { return b->Has(dipBlinkImg); }, 10000));
}

// ------------------------------------------------------------------ drop-down

TEST(RFComposerDropDown, OutOfRangeShowsTheFirstAndChoosingFiresOnce)
{
    TFormView v(300, 80);
    v.View->BeginUpdate();
    TRFIDropDown *d = TRFIDropDown::newDropDown(v.View->Items(), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")},
                                                {}, nullptr);
    v.View->EndUpdate();
    int changes = 0;
    d->OnChange = [&](TRFItem *) { ++changes; };
    // With three choices the value 5 matches none: the value is kept as given and the caption
    // falls back to the first choice. OnChange is already connected here, yet the count is 1 after
    // the first choice below, so setting a value from code does not fire it.
    d->SetValue(5);
    EXPECT_EQ(d->Caption(), QStringLiteral("A"));
    EXPECT_EQ(d->Value(), 5);

    // The menu is built by the first click (a disabled button builds it without showing it);
    // choosing B, then B again.
    d->SetEnabled(false);
    d->doClick();
    d->SetEnabled(true);
    TExPopupMenu *menu = d->Menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->Items()->Count(), 3);
    // The caption shows A, but the value is still 5, so the entry for A must not be marked as the
    // current one.
    EXPECT_FALSE(menu->Items()->Items(0)->Default());
    menu->Items()->Items(1)->Click();
    EXPECT_EQ(d->Value(), 1);
    EXPECT_EQ(d->Caption(), QStringLiteral("B"));
    EXPECT_EQ(changes, 1);
    // B is the value already, so choosing it again changes nothing and the handler is not called.
    menu->Items()->Items(1)->Click();
    EXPECT_EQ(changes, 1);
}

// ------------------------------------------------------------------ toolbar

TEST(RFComposerToolBar, CaptionsHideWhenTheButtonsWithTheirCaptionsDoNotFitSideBySide)
{
    // Four buttons of different widths; the room of the toolbar is set around their widths
    // with captions, side by side (less than four times the widest one).
    for (int delta : {-8, 8}) {
        // A new view for each delta, so no layout from the narrow round carries over into the wide
        // one.
        TFormView v(600, 100);
        v.Form->Show();
        v.View->BeginUpdate();
        auto *bar = new TRFIToolBar(v.View->Items());
        v.View->Items()->AddItem(bar, true);
        bar->setLayoutWH(rflFillParent, rflWrapContent);
        std::vector<TRFIButton *> buttons;
        for (const char *c : {"Send", "Attach file", "Smile", "Remind"})
            buttons.push_back(TRFIButton::addButton(bar, QString::fromUtf8(c), 0, rfbdsSpeedButton));
        v.View->EndUpdate();
        const Integer widest = bar->MaxButtonWidth();
        ASSERT_GT(widest, 20);
        const Integer sideBySide = bar->CaptionedWidth();
        // Keeps the test telling. If the widest button is 100, the sum must be below 380, so even
        // with 8 pixels to spare the room is under 400. A bar that gave each button the width of
        // the widest would then hide the captions in both rounds and fail the second.
        ASSERT_LT(sideBySide, 4 * widest - 20);
        const TRect off = bar->GetClientOffsets();
        const Integer rootOff = v.View->Items()->GetClientOffsets().Left + v.View->Items()->GetClientOffsets().Right;
        // The offsets of the bar and of the root list are added so that the buttons themselves get
        // exactly sideBySide + delta. With a sum of 300 that is 292, where captions must go, or
        // 308, where they stay.
        v.View->SetBounds(0, 0, sideBySide + delta + off.Left + off.Right + rootOff, 100);
        v.View->Format(false);
        EXPECT_EQ(bar->ShowCaptions(), delta > 0) << delta;
        // The buttons stand on one line.
        for (TRFIButton *b : buttons)
            EXPECT_EQ(b->ItemPaintRect(false).Top, buttons[0]->ItemPaintRect(false).Top) << delta;
        // The bar decides once for the whole row, so no button may keep its caption while another
        // loses it.
        for (TRFIButton *b : buttons)
            EXPECT_EQ(b->ShowCaption(), delta > 0) << delta;
        EXPECT_EQ(bar->ButtonsCount(), 4);
        if (delta < 0) {
            // Dropping the caption must free room: this button is now narrower than the widest one
            // was with captions.
            EXPECT_LT(buttons[1]->Width(), widest);
        }
    }
}

TEST(RFComposerToolBar, CompactViewDropsCaptionsWhateverTheRoom)
{
    // With 900 pixels for a single button, lack of room cannot be the reason for the missing
    // caption.
    TFormView v(900, 100);
    v.Form->Show();
    v.View->BeginUpdate();
    auto *bar = new TRFIToolBar(v.View->Items());
    v.View->Items()->AddItem(bar, true);
    bar->setLayoutWH(rflFillParent, rflWrapContent);
    bar->CompactViewHeight = 30;
    TRFIButton *b = TRFIButton::addButton(bar, QStringLiteral("Send"), 0, rfbdsSpeedButton);
    v.View->EndUpdate();
    EXPECT_FALSE(b->ShowCaption());
    EXPECT_FALSE(bar->ShowCaptions());
    // In compact view the count is 0 although a button stands in the bar, so it cannot serve here
    // as the number of items.
    EXPECT_EQ(bar->ButtonsCount(), 0);
    // The narrowest the bar can be: the minimum button width per visible button.
    const TRect off = bar->GetClientOffsets();
    EXPECT_EQ(bar->GetMinWidth(), 32 + off.Left + off.Right);
}

TEST(RFComposerColorButton, BackColourByState)
{
    TFormView v(300, 80);
    v.View->BeginUpdate();
    auto *b = new TRFHTMLColorButton(v.View->Items());
    v.View->Items()->AddItem(b, true);
    b->BgColor = RGBColor(200, 100, 50);
    v.View->EndUpdate();
    // The two states add up: the pointer over the button darkens its colour by 10, a press by 20,
    // both by 30. A disabled button drops its own colour for a fixed grey.
    struct TCase
    {
        bool Hot, Pressed, Enabled;
        TColor Expected;
    } cases[] = {
        {false, false, true, RGBColor(200, 100, 50)},
        {true, false, true, BlendColorsRounded(RGBColor(200, 100, 50), clBlack, 10)},
        {false, true, true, BlendColorsRounded(RGBColor(200, 100, 50), clBlack, 20)},
        {true, true, true, BlendColorsRounded(RGBColor(200, 100, 50), clBlack, 30)},
        {false, false, false, TColor(0x808080)},
    };
    for (const TCase &c : cases) {
        // The states are set straight on the item, so the colours are checked without moving the
        // mouse.
        SetItemDrawProp(b, dipUnderMouse, c.Hot);
        SetItemDrawProp(b, dipMousePressed, c.Pressed);
        b->SetEnabled(c.Enabled);
        TRFParaStyle ps;
        b->FillParaStyle(ps);
        EXPECT_EQ(ps.BackColor, c.Expected) << c.Hot << c.Pressed << c.Enabled;
        // The rounding and the top margin do not depend on the state, so the button keeps its
        // shape while its colour changes.
        EXPECT_EQ(ps.roundCornersDiameter, 20);
        EXPECT_EQ(ps.TextMargin.Top, 4);
    }
}

// ------------------------------------------------------------------ dialog buttons

TEST(RFComposerDialogButtons, CaptionsByCommaListAndEqualSizes)
{
    TFormView v(400, 100);
    v.Form->Show();
    v.View->BeginUpdate();
    TRFIDialogButtons *row = TRFIDialogButtons::makeInstance(v.View->Items(), 0);
    // An empty row answers nothing and takes renames quietly.
    EXPECT_EQ(row->getButtonByIndex(0), nullptr);
    EXPECT_EQ(row->getButtonByModalResult(mrOk), nullptr);
    EXPECT_EQ(row->setCaptionForMr(mrOk, QStringLiteral("x")), nullptr);
    // Captions given to an empty row are not kept for later: the second button, added below, still
    // has its own caption at the end and not b.
    row->setButtonsCaptions(QStringLiteral("a,b"));
    int clicked = 0;
    row->addWTButton([&](TComponent *) { ++clicked; }, QStringLiteral("Да"), mrYes);
    row->addWTButton(nullptr, QStringLiteral("Нет"), mrNo);
    row->addWTButton(nullptr, QStringLiteral("Отмена"), mrCancel);
    v.View->EndUpdate();

    // An empty place in the list leaves that button's caption alone, so the three places rename
    // the first, keep the second and rename the third.
    row->setButtonsCaptions(QStringLiteral("OK,,Cancel"));
    v.View->Format(false);
    EXPECT_EQ(row->getButtonByIndex(0)->Caption(), QStringLiteral("OK"));
    EXPECT_EQ(row->getButtonByIndex(1)->Caption(), QStringLiteral("Нет"));
    EXPECT_EQ(row->getButtonByIndex(2)->Caption(), QStringLiteral("Cancel"));
    // New captions do not touch the modal results, so a button is still found by the result it was
    // added with.
    EXPECT_EQ(row->getButtonByModalResult(mrNo), row->getButtonByIndex(1));
    // The buttons share one width of at least 70 pixels, however short a caption is.
    const Integer w = row->getButtonByIndex(0)->Width();
    EXPECT_GE(w, 70);
    for (Integer i = 0; i < 3; ++i)
        EXPECT_EQ(row->getButtonByIndex(i)->Width(), w);
    // The buttons sit left to right in the row, each clickable.
    EXPECT_LT(row->getButtonByIndex(0)->Left(), row->getButtonByIndex(1)->Left());
    TWTButton *first = row->getButtonByIndex(0);
    // These buttons have widgets of their own, so the click goes to the button in its own
    // coordinates, not to the view as with the strip's delete button.
    QTest::mouseClick(first->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(first->Width() / 2, first->Height() / 2));
    EXPECT_EQ(clicked, 1);
}

} // namespace rfcomposer

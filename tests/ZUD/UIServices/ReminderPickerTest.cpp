// The reminder and mark-flag pickers: their free routines, the button they show, the tags of
// the online object they keep, and their drop-down panels driven with real mouse and keys
// from a speed button and from a button item of a rich-item view.
#include "ZUD/UIServices/AttentionPicker.h"
#include "ZUD/UIServices/ReminderPicker.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTDateEdit.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/DateTime.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MonthCalendar.h"
#include "platform/ui/StdCtrls.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QCalendarWidget>
#include <QImage>
#include <QPointer>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// The clock is installed as the address of a plain function, which has nowhere to hold a value, so
// the time it answers with lives here. A test assigns it directly to move time while a guard is
// alive.
TDateTime gReminderTestNow = 0; // static: test hook
TDateTime ReminderTestClock()
{
    return gReminderTestNow;
}

// The pickers read this clock while the guard lives.
struct TReminderClockGuard
{
    // The time is stored before the clock is installed, so the first read through the hook already
    // gives the wanted moment.
    explicit TReminderClockGuard(TDateTime aNow)
    {
        gReminderTestNow = aNow;
        SetReminderClock(&ReminderTestClock);
    }
    // The guard does not remember an earlier clock: when it ends, the hook is taken out
    // altogether. Two guards must therefore not be nested, or the inner one would end the outer
    // one's effect too.
    ~TReminderClockGuard()
    {
        SetReminderClock(nullptr);
    }
};

// A TDateTime counts days, with the time of day as its fraction, so date and time are encoded
// apart and added. Milliseconds are zero.
TDateTime ReminderAt(int aY, int aM, int aD, int aH, int aMin, int aS = 0)
{
    return EncodeDate(aY, aM, aD) + EncodeTime(aH, aMin, aS, 0);
}

// Gathers the drop-down forms of the screen, whichever picker opened them. The pointers are copied
// into a separate list because callers delete the forms while walking it, which must not disturb a
// walk over the screen's own list.
std::vector<TFormDropDown *> OpenReminderDropDowns()
{
    std::vector<TFormDropDown *> r;
    for (TCustomForm *f : Screen().Forms())
        if (auto *d = dynamic_cast<TFormDropDown *>(f))
            r.push_back(d);
    return r;
}

// Clicks the middle of a control that has a widget of its own; the point is in that widget's
// coordinates. The fixture's speed button is clicked through ClickButton instead.
void ClickControl(TWinControl *aControl)
{
    QTest::mouseClick(aControl->Widget(), Qt::LeftButton, {}, QPoint(aControl->Width() / 2, aControl->Height() / 2));
}

// Sends a press and a release per character straight to the control's widget. The key code is
// unknown and the character travels as the event's text, so Cyrillic needs no keyboard layout;
// keys that act by code, such as End or Backspace, have to be sent with QTest::keyClick.
void TypeInto(TWinControl *aControl, const QString &aText)
{
    for (const QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aControl->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aControl->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// A click on a day of the calendar's shown month, where the user would click it.
void ClickDay(TMonthCalendar *aCalendar, TDateTime aDay)
{
    // An empty rectangle means there is no place to click for that day. The ASSERT leaves only
    // this helper: the failure is recorded, but the calling test runs on.
    const TRect r = aCalendar->DayRect(aDay);
    ASSERT_FALSE(r.IsEmpty());
    // QCalendarWidget draws its days in an inner table view, and an item view takes mouse events
    // on its viewport, so the click has to be delivered there and not to the calendar itself.
    auto *view = aCalendar->Calendar()->findChild<QTableView *>();
    ASSERT_NE(view, nullptr);
    // DayRect is taken in the calendar widget's coordinates; mapFrom moves the cell's centre into
    // those of the viewport, which lies lower by the height of the calendar's navigation and
    // header.
    const QPoint inView =
        view->viewport()->mapFrom(aCalendar->Widget(), QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, inView);
}

// Gives each test a fresh screen, services and a host form with one speed button. Members are
// destroyed in reverse order, so the screen and services, declared first, outlast the host.
// Pickers are locals of the test bodies and are gone before TearDown runs.
class ReminderPickerTest : public ::testing::Test
{
protected:
    TScopedScreen FScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    TScopedServices<TRichViewServices, TSDKUIServices, TUIServicesSet> FServices;
    std::unique_ptr<TForm> Host;
    // Created with the host as its owner, so it goes with the host and must not be deleted or used
    // after Host.reset().
    TWTSpeedButton *Button = nullptr;

    void SetUp() override
    {
        Host = std::make_unique<TForm>();
        Host->SetBounds(100, 100, 400, 200);
        UseTestFont(Host->Font(), -12);
        Button = new TWTSpeedButton(Host.get());
        Button->SetParent(Host.get());
        Button->SetBounds(10, 10, 120, 24);
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT can leave its drop-down open. Such forms are
        // removed while the host still exists, so they do not leak into the next test's list of
        // screen forms.
        for (TFormDropDown *f : OpenReminderDropDowns())
            delete f;
        Host.reset();
    }
    // Waits until the window is active, because focus and key input depend on it. A failed wait
    // returns from this helper only.
    void Show()
    {
        Host->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Host->Widget()));
    }
    void ClickButton()
    {
        // The click goes to the form's widget at the button's centre. With the bounds from SetUp
        // that is x = 10 + 120 / 2 = 70 and y = 10 + 24 / 2 = 22; the bounds are read anew on each
        // call, so a rescaled button is still hit.
        QTest::mouseClick(Host->Widget(), Qt::LeftButton, {},
                          QPoint(Button->Left() + Button->Width() / 2, Button->Top() + Button->Height() / 2));
    }
    // Looks among the form's direct children for the first of the given panel type. A null form
    // gives null as well, so one ASSERT_NE on the result covers both a form that did not open and
    // a form without the panel.
    template <class TPanel>
    TPanel *OpenedPanel(TFormDropDown *aForm)
    {
        if (!aForm)
            return nullptr;
        for (Integer i = 0; i < aForm->ControlCount(); ++i)
            if (auto *p = dynamic_cast<TPanel *>(aForm->Controls(i)))
                return p;
        return nullptr;
    }
};

} // namespace

TEST(ReminderRoutinesTest, IntervalsTagsAndRounding)
{
    // Only the difference counts, in seconds. 5400 s is 1.5 h and 9000 s is 2.5 h, and both round
    // to the even 2. 90061 s is 1 day, 1 hour, 1 minute and 1 second, of which days and hours are
    // shown. 59 s is cut to 0 minutes rather than rounded up, and an end before the start gives an
    // empty text.
    const struct
    {
        Cardinal First, Last;
        const char16_t *Text;
    } intervals[] = {
        {0, 5400, u"2 ч."},  {0, 9000, u"2 ч."},     {0, 90061, u"1 д. 1 ч."}, {0, 59, u"0 мин."},
        {0, 900, u"15 мин."}, {0, 86400, u"1 д."},  {10, 5, u""},             {100, 100 + 3600 * 3, u"3 ч."},
    };
    for (const auto &c : intervals)
        EXPECT_EQ(FormatTimeInterval(c.First, c.Last), QString::fromUtf16(c.Text)) << c.First << ".." << c.Last;
    // The number is read from the part before the first semicolon, with blanks around it allowed.
    // A first part that is no number gives 0, even when a number follows, as in "x;2".
    const struct
    {
        const char *Text;
        Integer Value;
    } tags[] = {{"", 0}, {"3", 3}, {"1;note", 1}, {"x;2", 0}, {" 2 ;a", 2}, {"abc", 0}};
    for (const auto &c : tags)
        EXPECT_EQ(StrTagToInt(QString::fromLatin1(c.Text)), c.Value) << c.Text;
    // Ties go to the even neighbour. std::round would give 3 for 2.5 and 1 for 0.5, and the hour
    // captions would change with it.
    EXPECT_EQ(RoundHalfEven(1.5), 2);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(0.5), 0);
}

TEST(ReminderRoutinesTest, PresetsFromTheInjectedClock)
{
    // The preset time is the window services' (none: 0.0).
    TScopedServices<TRichViewServices, TSDKUIServices, TUIServicesSet> services;
    TReminderClockGuard clock(ReminderAt(2026, 5, 12, 23, 50));
    // Presets that name a day, week or month take this time of day, while those in minutes and
    // hours count from the clock.
    SetRemindDefTime(EncodeTime(10, 0, 0, 0));
    // Index 3 adds 15 minutes and drops the seconds: 10:07:42 becomes 10:22:00. Index 18 adds a
    // month and stops at that month's last day, so 31 January gives 28 February in 2026 and 29
    // February in the leap year 2028. Index 1 hands back the second argument, and 138 is taken as
    // 138 - 128 = 10.
    const struct
    {
        TDateTime Now;
        Integer Index;
        TDateTime Expected;
    } cases[] = {
        {ReminderAt(2026, 5, 12, 23, 50), 10, ReminderAt(2026, 5, 13, 10, 0)},  // "Завтра"
        {ReminderAt(2026, 5, 12, 23, 50), 11, ReminderAt(2026, 5, 14, 10, 0)},  // "Послезавтра"
        {ReminderAt(2026, 5, 12, 10, 7, 42), 3, ReminderAt(2026, 5, 12, 10, 22)}, // "Через 15 мин."
        {ReminderAt(2026, 5, 12, 10, 7, 42), 5, ReminderAt(2026, 5, 12, 11, 7)},
        {ReminderAt(2026, 1, 31, 9, 0), 18, ReminderAt(2026, 2, 28, 10, 0)},    // "Через 1 месяц" at the month's end
        {ReminderAt(2028, 1, 31, 9, 0), 18, ReminderAt(2028, 2, 29, 10, 0)},
        {ReminderAt(2026, 5, 12, 10, 0), 16, ReminderAt(2026, 5, 19, 10, 0)},
        {ReminderAt(2026, 5, 12, 10, 0), 0, ReminderAt(2026, 5, 12, 10, 0)},
        {ReminderAt(2026, 5, 12, 10, 0), 1, ReminderAt(2030, 1, 1, 0, 0)},       // the given default
        {ReminderAt(2026, 5, 12, 10, 0), 128 + 10, ReminderAt(2026, 5, 13, 10, 0)}, // modulo 128
    };
    for (const auto &c : cases) {
        // Each row moves the clock itself; the guard above only keeps the hook installed.
        gReminderTestNow = c.Now;
        const TDateTime got = PresetToDateTime(c.Index, ReminderAt(2030, 1, 1, 0, 0));
        // Times are compared as text down to the second. They are floating-point sums, and two
        // ways of reaching the same moment may differ in the last bits.
        EXPECT_EQ(FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), got),
                  FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), c.Expected))
            << c.Index;
    }
    // The second argument chooses the wording: true counts back from an event ("За"), false counts
    // forward from now ("Через").
    EXPECT_EQ(ReminderPresetCaption(12, true), QStringLiteral("За 1 день"));
    // The user's setting: a time, or 10:00 for anything else.
    for (const auto &[text, h, m] : {std::tuple{"08:30", 8, 30}, std::tuple{"", 10, 0}, std::tuple{"zz", 10, 0}}) {
        SetRemindDefTimeFromSetting(QString::fromLatin1(text));
        EXPECT_EQ(FormatDateTime(QStringLiteral("hh:nn"), RemindDefTime()),
                  FormatDateTime(QStringLiteral("hh:nn"), EncodeTime(h, m, 0, 0)))
            << text;
    }
    EXPECT_EQ(ReminderPresetCaption(13, false), QStringLiteral("Через 2 дня"));
}

TEST_F(ReminderPickerTest, CaptionsHintAndImagesOfTheButton)
{
    // Noon on 10 June 2027 is chosen so that the dates below fall on the same day, in the same
    // year and in another year.
    TReminderClockGuard clock(ReminderAt(2027, 6, 10, 12, 0));
    TReminderCmp picker;
    picker.SetButton(Button);
    EXPECT_EQ(Button->Caption(), QStringLiteral("Напомнить"));
    EXPECT_FALSE(Button->Down());
    EXPECT_EQ(Button->Hint, QStringLiteral("Установка времени и текста напоминания"));
    // The caption is as short as the date allows: the time alone for today, day and month added
    // within the year, and a two-digit year otherwise. The last two dates are already past, yet
    // they are still shown and keep the button down.
    const struct
    {
        TDateTime When;
        const char *Caption;
    } cases[] = {
        {ReminderAt(2027, 6, 10, 14, 5), "14:05"},
        {ReminderAt(2027, 4, 3, 14, 5), "03.04  14:05"},
        {ReminderAt(2026, 4, 3, 14, 5), "03.04.26  14:05"},
    };
    for (const auto &c : cases) {
        // The conversion takes the picker because the stored number depends on its settings;
        // DateInGMT, for one, changes it.
        picker.SetDateRemind(DateTimeToRemindValue(&picker, c.When));
        EXPECT_EQ(Button->Caption(), QString::fromLatin1(c.Caption));
        EXPECT_TRUE(Button->Down());
    }
    // Pending: the colour clock; come: the grey one.
    picker.SetDateRemind(DateTimeToRemindValue(&picker, ReminderAt(2027, 6, 10, 14, 5)));
    EXPECT_EQ(Button->ImageIndexDown(), GetResourceImageIndex(QStringLiteral("SVG_ALARM_CLOCK_COLOR"), 0, 16));
    picker.SetDateRemind(DateTimeToRemindValue(&picker, ReminderAt(2027, 6, 10, 11, 0)));
    EXPECT_EQ(Button->ImageIndexDown(), GetResourceImageIndex(QStringLiteral("SVG_ALARM_CLOCK_GRAY"), 0, 16));
    picker.SetIsOnWhiteBg(true);
    EXPECT_EQ(Button->ImageIndex(), GetResourceImageIndex(QStringLiteral("SVG_ALARM_CLOCK_GRAY_IN_WHITE"), 0, 16));
    // The equality above would also hold if both sides were the same negative index, so this check
    // makes sure that an image was really found.
    EXPECT_GE(Button->ImageIndex(), 0);
    // The inserted caption goes in front of the time. The reminder's text does not enter the
    // caption: it replaces the default hint and adds the overlay image.
    picker.SetInsCaption(QStringLiteral("до"));
    picker.SetTextOfRemind(QStringLiteral("позвонить"));
    EXPECT_EQ(Button->Caption(), QStringLiteral("до 11:00"));
    EXPECT_EQ(Button->Hint, QStringLiteral("позвонить"));
    EXPECT_EQ(Button->ImageIndexOverload(), GetResourceImageIndex(QStringLiteral("LIVE_MESSAGE_INSTATUS"), 0, 16));
    // In interval mode the same stored number means a length in seconds and no longer a moment:
    // 5400 s is 1.5 h, shown as 2 hours. The inserted caption stays in front.
    picker.SetChooseDateType(cdtInterval);
    picker.SetDateRemind(5400);
    EXPECT_EQ(Button->Caption(), QStringLiteral("до 2 ч."));
}

TEST_F(ReminderPickerTest, TagsOfTheOnlineObject)
{
    // Declared before the picker, which keeps a pointer to it, so that the picker is destroyed
    // first.
    TOnlineObjInfo obj(nullptr, 77, stXml, false);
    int objChanges = 0, pickerChanges = 0;
    obj.OnChanged = [&](TOnlineObjInfo *) { ++objChanges; };
    TReminderCmp picker;
    picker.OnDateChanged = [&](TComponent *) { ++pickerChanges; };
    // The tag's name is given before the object, so the picker knows which tag to read when the
    // object arrives. The value is kept under "501" and the text under "xmsg501".
    picker.SetStrTag(QStringLiteral("501"));
    picker.SetOnlineObj(&obj);
    EXPECT_EQ(objChanges, 0);
    // Beyond 32 bits only the low 32 bits are kept, as an unsigned number.
    picker.SetRemind(QStringLiteral("a < b"), 0x1FFFFFFF0LL);
    EXPECT_EQ(objChanges, 1);
    EXPECT_EQ(pickerChanges, 1);
    EXPECT_EQ(obj.Tags().GetTagValue(QStringLiteral("501")), QStringLiteral("4294967280"));
    // GetTagEscapeValue gives the text as it was entered, GetTagValue the stored form. They differ
    // because "<" is escaped when written.
    EXPECT_EQ(obj.Tags().GetTagEscapeValue(QStringLiteral("xmsg501")), QStringLiteral("a < b"));
    EXPECT_NE(obj.Tags().GetTagValue(QStringLiteral("xmsg501")), QStringLiteral("a < b"));
    // Loading reads back unsigned; an unchanged value fires nothing and writes nothing.
    picker.LoadFromOnlineObj();
    EXPECT_EQ(picker.DateRemind(), 4294967280LL);
    // The counts are taken only after the first load, which may itself replace the picker's wider
    // number with the stored 32-bit one. The second load then has nothing new to bring.
    const int before = objChanges;
    pickerChanges = 0;
    picker.LoadFromOnlineObj();
    EXPECT_EQ(pickerChanges, 0);
    EXPECT_EQ(objChanges, before);
    // A batch cancelled writes nothing.
    picker.BeginUpdate();
    picker.SetDateRemind(1000);
    picker.SetTextOfRemind(QStringLiteral("x"));
    // The cancel falls inside the batch. The checks stand after EndUpdate, so they would also
    // catch a write that was only put off until the batch closed.
    picker.CancelChanges();
    picker.EndUpdate();
    EXPECT_EQ(objChanges, before);
    EXPECT_EQ(pickerChanges, 0);
    EXPECT_EQ(obj.Tags().GetTagValue(QStringLiteral("501")), QStringLiteral("4294967280"));
    // A value changed elsewhere is taken and reported once.
    obj.Tags().SetTagValue(QStringLiteral("501"), QStringLiteral("1234"));
    picker.LoadFromOnlineObj();
    EXPECT_EQ(picker.DateRemind(), 1234);
    EXPECT_EQ(pickerChanges, 1);
    picker.CancelReminder();
    // A null QString equals an empty one, so this holds whether the tag was removed or emptied.
    EXPECT_EQ(obj.Tags().GetTagValue(QStringLiteral("501")), QString());
}

// The picker's number is either UTC Unix time or the local clock's reading counted as Unix
// seconds, as DateInGMT says. DateRemindGMT gives UTC in both modes. In a zone with no offset from
// UTC the two numbers are equal.
TEST_F(ReminderPickerTest, DateInGMTBothWays)
{
    TReminderCmp picker;
    const TDateTime local = ReminderAt(2026, 7, 1, 9, 30);
    // Set before the conversion below, because DateTimeToRemindValue reads the flag from the
    // picker.
    picker.DateInGMT = true;
    picker.SetDateRemind(DateTimeToRemindValue(&picker, local));
    EXPECT_EQ(picker.DateRemind(), LocalDateTimeToUTCUnix(local));
    EXPECT_EQ(picker.DateRemindGMT(), picker.DateRemind());
    EXPECT_EQ(RemindValueToDateTime(&picker, picker.DateRemind()), UTCUnixToLocalDateTime(picker.DateRemind()));
    picker.DateInGMT = false;
    picker.SetDateRemind(DateTimeToRemindValue(&picker, local));
    EXPECT_EQ(picker.DateRemind(), DateTimeToUnix(local));
    EXPECT_EQ(picker.DateRemindGMT(), LocalUnixToUTC(DateTimeToUnix(local)));
    const Int64 utc = picker.DateRemindGMT();
    // Cleared first, so that the check after the UTC setter cannot pass on the value left from
    // before.
    picker.SetDateRemind(0);
    picker.SetDateRemindGMT(utc);
    EXPECT_EQ(picker.DateRemind(), DateTimeToUnix(local));
    // Zero stands for no reminder and must not be shifted between zones. At UTC+3 a plain
    // conversion to local time would turn 0 into 10800, a reminder on the first day of 1970.
    picker.SetDateRemindGMT(0);
    EXPECT_EQ(picker.DateRemind(), 0);
    EXPECT_EQ(picker.DateRemindGMT(), 0);
}

TEST_F(ReminderPickerTest, APanelOwnedByAnythingElseRaises)
{
    TComponent owner;
    // Declared after its owner, so the panel is freed first.
    auto panel = std::make_unique<TPanelRemindDropDown>(&owner);
    try {
        panel->Init(panel.get());
        FAIL() << "no exception";
    } catch (const std::exception &e) {
        // The message is compared letter by letter, so its exact wording is part of the expected
        // behaviour.
        EXPECT_STREQ(e.what(), "System Error TReminderCmp must bee owner");
    }
}

TEST_F(ReminderPickerTest, APresetClickedSetsTheTimeAndTheButtonShowsIt)
{
    TReminderClockGuard clock(ReminderAt(2026, 5, 12, 10, 7, 42));
    TReminderCmp picker;
    picker.SetButton(Button);
    int changes = 0;
    picker.OnDateChanged = [&](TComponent *) { ++changes; };
    Show();
    ClickButton();
    TFormDropDown *form = picker.DropDownForm();
    ASSERT_NE(form, nullptr);
    auto *panel = OpenedPanel<TPanelRemindDropDown>(form);
    ASSERT_NE(panel, nullptr);
    // Being visible is not enough: the form may still hold locks from its opening, so the wait
    // also asks for a lock count of 0 before anything is clicked.
    ASSERT_TRUE(WaitUntil([&] { return form->Visible() && form->LockCount() == 0; }));
    // The columns: 3..9, then "Завтра", "Послезавтра" and 14..18; the proposal is now + 5 min.
    for (Integer i : {3, 9, 10, 11, 14, 18})
        ASSERT_NE(panel->PresetButton(i), nullptr) << i;
    EXPECT_EQ(panel->PresetButton(12), nullptr);
    EXPECT_EQ(panel->PresetButton(10)->Caption(), QStringLiteral("Завтра"));
    // The clock stands at 10:07:42, and five minutes later the edit shows 10:12.
    EXPECT_EQ(FormatDateTime(QStringLiteral("hh:nn"), panel->TimeEdit()->TimeValue()), QStringLiteral("10:12"));
    EXPECT_FALSE(panel->PWarning()->Visible());
    EXPECT_TRUE(panel->BOk()->Enabled());
    // The form may be destroyed after the click has returned. A QPointer to its widget turns null
    // at that moment, which makes the end of the form something to wait for. From then on the form
    // and panel pointers are dangling and must not be touched.
    QPointer<QWidget> alive(form->Widget());
    ClickControl(panel->PresetButton(3));
    ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(RemindValueToDateTime(&picker, picker.DateRemind()), ReminderAt(2026, 5, 12, 10, 22));
    EXPECT_EQ(Button->Caption(), QStringLiteral("10:22"));
    // Shown again on closing rather than just released.
    EXPECT_TRUE(Button->Down());
}

TEST_F(ReminderPickerTest, ATimeInThePastWarnsAndDisablesOk)
{
    TReminderClockGuard clock(ReminderAt(2026, 5, 12, 10, 0));
    TReminderCmp picker;
    picker.SetButton(Button);
    Show();
    ClickButton();
    TFormDropDown *form = picker.DropDownForm();
    auto *panel = OpenedPanel<TPanelRemindDropDown>(form);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return form->Visible(); }));
    // The timer rechecks the chosen time while it still lies ahead. It is off once the time is
    // past, since waiting longer cannot make it valid again.
    EXPECT_TRUE(panel->Timer5sek()->Enabled());
    // Only the day changes; the proposed time of 10:05 stays. That makes 11 May 10:05, almost a
    // day before the clock's 12 May 10:00.
    ClickDay(panel->Calendar(), ReminderAt(2026, 5, 11, 0, 0));
    EXPECT_EQ(panel->Calendar()->Date(), EncodeDate(2026, 5, 11));
    EXPECT_TRUE(panel->PWarning()->Visible());
    EXPECT_EQ(panel->PWarning()->Caption(), QStringLiteral("Время напоминания истекло"));
    EXPECT_FALSE(panel->BOk()->Enabled());
    EXPECT_FALSE(panel->Timer5sek()->Enabled());
    ClickDay(panel->Calendar(), ReminderAt(2026, 5, 20, 0, 0));
    EXPECT_FALSE(panel->PWarning()->Visible());
    EXPECT_TRUE(panel->BOk()->Enabled());
    // Time passes: the timer's check finds the chosen time gone by.
    gReminderTestNow = ReminderAt(2026, 5, 21, 0, 0);
    panel->Validate(panel->Timer5sek());
    EXPECT_TRUE(panel->PWarning()->Visible());
    // The clock goes back and the panel is checked again, because OK must be enabled for the click
    // below.
    gReminderTestNow = ReminderAt(2026, 5, 12, 10, 0);
    panel->Validate();
    // The text typed goes with OK.
    TypeInto(panel->ETextOfRemind(), QStringLiteral(" купить хлеб "));
    QPointer<QWidget> alive(form->Widget());
    ClickControl(panel->BOk());
    ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(picker.TextOfRemind(), QStringLiteral("купить хлеб"));
    EXPECT_EQ(DateOf(RemindValueToDateTime(&picker, picker.DateRemind())), EncodeDate(2026, 5, 20));
    EXPECT_EQ(Button->Hint, QStringLiteral("купить хлеб"));
}

TEST_F(ReminderPickerTest, IntervalModeCountsDaysAndHours)
{
    TReminderCmp picker;
    // The mode is set before the panel is opened, since it decides what the panel holds: two
    // number edits and presets such as 12 and 13 in place of the calendar and presets such as 10.
    // No test clock is needed, as an interval does not depend on the present.
    picker.SetChooseDateType(cdtInterval);
    picker.SetButton(Button);
    Show();
    ClickButton();
    TFormDropDown *form = picker.DropDownForm();
    auto *panel = OpenedPanel<TPanelRemindDropDown>(form);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return form->Visible(); }));
    EXPECT_EQ(panel->Calendar(), nullptr);
    ASSERT_NE(panel->PresetButton(12), nullptr);
    EXPECT_EQ(panel->PresetButton(12)->Caption(), QStringLiteral("За 1 день"));
    EXPECT_EQ(panel->PresetButton(13)->Caption(), QStringLiteral("За 2 дня"));
    EXPECT_EQ(panel->PresetButton(10), nullptr);
    EXPECT_EQ(panel->BClear()->Caption(), QStringLiteral("Отменить"));
    // 300 s: 0 days and 0 hours (0.083 h rounds to 0).
    EXPECT_EQ(panel->EDays()->Text(), QStringLiteral("0"));
    EXPECT_EQ(panel->EHour()->Text(), QStringLiteral("0"));
    // An interval of zero cannot be confirmed.
    EXPECT_FALSE(panel->BOk()->Enabled());
    ClickControl(panel->EHour());
    // End and Backspace take away the "0" already in the edit. Otherwise the "3" typed later would
    // be added to it instead of standing alone.
    QTest::keyClick(panel->EHour()->Widget(), Qt::Key_End);
    QTest::keyClick(panel->EHour()->Widget(), Qt::Key_Backspace);
    // A letter marks the edit with the error border, and OK stays off until the text is a number
    // again and the interval is above zero.
    TypeInto(panel->EHour(), QStringLiteral("x"));
    EXPECT_EQ(panel->EHour()->BorderHighlightType(), bhtError);
    EXPECT_FALSE(panel->BOk()->Enabled());
    QTest::keyClick(panel->EHour()->Widget(), Qt::Key_Backspace);
    TypeInto(panel->EHour(), QStringLiteral("3"));
    EXPECT_EQ(panel->EHour()->BorderHighlightType(), bhtNone);
    EXPECT_TRUE(panel->BOk()->Enabled());
    EXPECT_EQ(panel->IntervalSec(), 3 * 3600);
    QPointer<QWidget> alive(form->Widget());
    ClickControl(panel->BOk());
    ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(picker.DateRemind(), 3 * 3600);
    EXPECT_EQ(Button->Caption(), QStringLiteral("3 ч."));
}

TEST_F(ReminderPickerTest, ADueReminderBlinksThroughTheClock)
{
    // The blink clock judges by the system's UTC clock, so the picker reads the system's too.
    TReminderCmp picker;
    // The stored number is then UTC Unix time, the same scale as the blink clock's, and can be
    // compared without conversion.
    picker.DateInGMT = true;
    picker.SetButton(Button);
    int blinkChanges = 0;
    picker.OnBlinkingStateChanged = [&](TComponent *) { ++blinkChanges; };
    // Joins the picker to the shared blink clock. The clock is asked for only afterwards, and must
    // exist by then.
    picker.SetSyncBlinkRef(true);
    ASSERT_NE(SyncBlinker(), nullptr);
    // The clock stands still a minute past the reminder, years ahead of the wall clock.
    const kyttest::TScopeExit restore([] { SetNowOverride(nullptr); });
    SetNowOverride([] { return EncodeDate(2036, 5, 12) + EncodeTime(15, 0, 0, 0); });
    const Int64 due = GetUTCUnixNow() - 60;
    picker.SetDateRemind(due);
    // The clock's update step finds it due.
    SyncBlinker()->Update();
    EXPECT_TRUE(picker.IsBlinkDateRemind());
    EXPECT_EQ(blinkChanges, 1);
    EXPECT_EQ(Button->ImageIndexDown(), GetResourceImageIndex(QStringLiteral("SVG_ALARM_CLOCK_GRAY"), 0, 16));
    // The two phases of the blink: the clock's alarm image while on, image 0 while off. The picker
    // answers true in both.
    EXPECT_TRUE(picker.DoBlink(true));
    EXPECT_EQ(Button->ImageIndexDown(), SyncBlinker()->ImgIndAlarm());
    EXPECT_TRUE(picker.DoBlink(false));
    EXPECT_EQ(Button->ImageIndexDown(), 0);
    // A pending one lowers the next wake-up and is not counted.
    Int64 next = due + 100000;
    Integer count = 0;
    picker.SetDateRemind(due + 3600);
    picker.CheckDue(next, count, due);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(next, due + 3600);
    EXPECT_FALSE(picker.IsBlinkDateRemind());
    // The second change is the blinking state going off, after the first one that turned it on.
    EXPECT_EQ(blinkChanges, 2);
    // Leaves the shared clock while the picker still exists.
    picker.SetSyncBlinkRef(false);
}

TEST_F(ReminderPickerTest, AButtonItemOfAViewOpensAndShowsTheReminder)
{
    TReminderClockGuard clock(ReminderAt(2026, 5, 12, 10, 7, 42));
    TRFStyles styles;
    auto *view = new TRFControl(Host.get());
    view->SetStyles(&styles);
    view->SetParent(Host.get());
    view->SetBounds(0, 40, 400, 150);
    // The item is added inside an update block, so the view takes in the change once, when the
    // block ends.
    view->BeginUpdate();
    TRFIButton *item = TRFIButton::addButton(view->Items(), QStringLiteral("x"), 0, rfbdsSpeedButton);
    view->EndUpdate();
    TReminderCmp picker;
    picker.SetButton(item);
    EXPECT_EQ(item->Caption(), QStringLiteral("Напомнить"));
    Show();
    // The item's rectangle is read after the form is shown. It is in the document's coordinates,
    // so the scroll offsets are taken off below to get a point in the view's widget.
    const TRect r = item->ItemRect(false);
    QTest::mouseClick(view->Widget(), Qt::LeftButton, {},
                      QPoint(r.Left - view->ScrollX() + r.Width() / 2, r.Top - view->ScrollY() + r.Height() / 2));
    TFormDropDown *form = picker.DropDownForm();
    ASSERT_NE(form, nullptr);
    auto *panel = OpenedPanel<TPanelRemindDropDown>(form);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return form->Visible(); }));
    QPointer<QWidget> alive(form->Widget());
    // Preset 4 is 30 minutes: 10:07:42 gives 10:37, with the seconds dropped.
    ClickControl(panel->PresetButton(4));
    ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(item->Caption(), QStringLiteral("10:37"));
    EXPECT_TRUE(item->Down());
    EXPECT_EQ(item->ImageIndex(), GetResourceImageIndex(QStringLiteral("SVG_ALARM_CLOCK_COLOR"), 0, 16));
}

// ---------------------------------------------------------------- the flag picker

TEST(AttentionRoutinesTest, StoredFormCaptionAndImages)
{
    // The stored form is a flag digit, then optionally a semicolon and the escaped note. Anything
    // that is not a known flag, such as "x" or "7", loads as 0.
    const struct
    {
        const char *Text;
        Byte Value;
        const char *Note;
    } loads[] = {{"", 0, ""}, {"3", 3, ""}, {"1;note", 1, "note"}, {"2;a &lt; b", 2, "a < b"}, {"x", 0, ""},
                 {"7", 0, ""}};
    for (const auto &c : loads) {
        // Starts at 9, which no row expects, so a loader that left the value untouched would be
        // noticed.
        Byte v = 9;
        QString note;
        AttentionFromTagText(QString::fromUtf8(c.Text), v, note);
        EXPECT_EQ(v, c.Value) << c.Text;
        EXPECT_EQ(note, QString::fromUtf8(c.Note)) << c.Text;
    }
    // No flag is stored as an empty text and not as "0", which fits a cleared tag.
    EXPECT_EQ(AttentionToTagText(0, QString()), QString());
    EXPECT_EQ(AttentionToTagText(2, QString()), QStringLiteral("2"));
    EXPECT_EQ(AttentionToTagText(1, QStringLiteral("a < b & \"c\"")), QStringLiteral("1;a &lt; b &amp; &quot;c&quot;"));
    // The 25 characters are cut to 11 and two dots follow, 13 in all.
    EXPECT_EQ(AttentionCaption(QStringLiteral("1234567890123456789012345"), QStringLiteral("Пометка")),
              QStringLiteral("12345678901.."));
    // A note of nothing but white space counts as none, so the default caption is shown.
    EXPECT_EQ(AttentionCaption(QStringLiteral("  \r\n\t \n"), QStringLiteral("Пометка")), QStringLiteral("Пометка"));
    // A line break of two characters becomes one space, a tab another, and the leading blank is
    // trimmed.
    EXPECT_EQ(AttentionCaption(QStringLiteral(" a\r\nb\tc"), QStringLiteral("Пометка")), QStringLiteral("a b c"));
    EXPECT_EQ(AttentionImageName(1, true), QStringLiteral("SVG_FLAG_RED_IN_WHITE"));
    EXPECT_EQ(AttentionImageName(0, false), QStringLiteral("SVG_FLAG_GRAY"));
}

TEST_F(ReminderPickerTest, FlagButtonTagAndNoWriteWithoutChange)
{
    TOnlineObjInfo obj(nullptr, 78, stXml, false);
    int objChanges = 0, changes = 0;
    obj.OnChanged = [&](TOnlineObjInfo *) { ++objChanges; };
    obj.Tags().SetTagValue(QStringLiteral("501"), QStringLiteral("2;a &lt; b"));
    // Writing the tag above has already raised the counter, so it is cleared before the picker is
    // watched.
    objChanges = 0;
    TAttentionOnCmp picker;
    picker.OnChanged = [&](TComponent *) { ++changes; };
    picker.SetButton(Button);
    EXPECT_EQ(Button->Hint, QStringLiteral("Установить/Снять пометку"));
    EXPECT_EQ(Button->Caption(), QStringLiteral("Пометка"));
    picker.SetStrTag(QStringLiteral("501"));
    picker.SetOnlineObj(&obj);
    EXPECT_EQ(picker.AttentionOn(), 2);
    EXPECT_EQ(picker.TextAttOn(), QStringLiteral("a < b"));
    EXPECT_EQ(objChanges, 0); // loading never writes back
    EXPECT_EQ(Button->Caption(), QStringLiteral("a < b"));
    EXPECT_EQ(Button->Hint, QStringLiteral("a < b"));
    EXPECT_TRUE(Button->Down());
    EXPECT_EQ(Button->ImageIndex(), GetResourceImageIndex(QStringLiteral("SVG_FLAG_YELLOW"), 0, 16));
    // The last pass leaves flag 3 with the white background set. The stored tag and the radio
    // button found checked below both rest on that order.
    for (Byte v : {Byte(1), Byte(3)})
        for (bool white : {false, true}) {
            picker.SetIsOnWhiteBg(white);
            picker.SetAttention(v, QStringLiteral("a < b"), true);
            EXPECT_EQ(Button->ImageIndex(), GetResourceImageIndex(AttentionImageName(v, white), 0, 16));
            EXPECT_GE(Button->ImageIndex(), 0);
        }
    EXPECT_EQ(obj.Tags().GetTagValue(QStringLiteral("501")), QStringLiteral("3;a &lt; b"));
    changes = objChanges = 0;

    // OK with nothing changed writes and fires nothing.
    Show();
    ClickButton();
    TFormDropDown *form = picker.DropDownForm();
    auto *panel = OpenedPanel<TAttentionOnPanel>(form);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return form->Visible(); }));
    EXPECT_TRUE(panel->Rb3()->Checked());
    EXPECT_EQ(panel->Edit()->Text(), QStringLiteral("a < b"));
    QPointer<QWidget> alive(form->Widget());
    ClickControl(panel->BOk());
    ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(objChanges, 0);
    EXPECT_TRUE(Button->Down());

    // "Удалить пометку" clears the flag and the tag.
    ClickButton();
    form = picker.DropDownForm();
    panel = OpenedPanel<TAttentionOnPanel>(form);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return form->Visible(); }));
    alive = form->Widget();
    ClickControl(panel->BDel());
    ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(picker.AttentionOn(), 0);
    EXPECT_EQ(obj.Tags().GetTagValue(QStringLiteral("501")), QString());
    EXPECT_FALSE(Button->Down());
    EXPECT_EQ(Button->Caption(), QStringLiteral("Пометка"));
}

TEST_F(ReminderPickerTest, FlagPanelStartsFromTheSelectionAndADoubleClickActsAsOk)
{
    auto *edit = new TFSEdit(Host.get());
    edit->SetParent(Host.get());
    edit->SetBounds(10, 60, 200, 24);
    edit->SetText(QStringLiteral("позвонить в банк"));
    TAttentionOnCmp picker;
    picker.SetButton(Button);
    Show();
    // The selection is made only once the edit has the focus, because the panel takes its starting
    // text from the focused edit.
    edit->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return edit->Focused(); }));
    edit->SetSelStart(0);
    // Nine characters are exactly the first word, so the panel must take the selection and not the
    // whole text.
    edit->SetSelLength(9);
    ASSERT_EQ(edit->SelText(), QStringLiteral("позвонить"));
    // Opened while the edit holds the focus (a press on the form's speed button takes the
    // focus to the form in this toolkit, so the opening is asked for directly).
    picker.doDropDown();
    TFormDropDown *form = picker.DropDownForm();
    auto *panel = OpenedPanel<TAttentionOnPanel>(form);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return form->Visible(); }));
    // With no flag set yet, the panel proposes the third one.
    EXPECT_TRUE(panel->Rb3()->Checked());
    EXPECT_FALSE(panel->Rb1()->Checked());
    EXPECT_EQ(panel->Edit()->Text(), QStringLiteral("позвонить"));
    ClickControl(panel->Rb1());
    EXPECT_TRUE(panel->Rb1()->Checked());
    QPointer<QWidget> alive(form->Widget());
    // The double click lands near the radio button's left edge at half height, and closes the
    // panel as OK would, with the first flag and the text taken from the selection.
    QTest::mouseDClick(panel->Rb1()->Widget(), Qt::LeftButton, {}, QPoint(8, panel->Rb1()->Height() / 2));
    ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(picker.AttentionOn(), 1);
    EXPECT_EQ(picker.TextAttOn(), QStringLiteral("позвонить"));
    EXPECT_EQ(Button->Caption(), QStringLiteral("позвонить"));
    EXPECT_EQ(Button->ImageIndex(), GetResourceImageIndex(QStringLiteral("SVG_FLAG_RED"), 0, 16));
}

// On a button item of a rich-item view: the panel paints each colour's flag beside its radio
// button; "Важно!" and OK put the yellow flag on the item, which stays down when the form closes.
TEST_F(ReminderPickerTest, AButtonItemOfAViewTakesTheFlagChosenInThePanel)
{
    TRFStyles styles;
    auto *view = new TRFControl(Host.get());
    view->SetStyles(&styles);
    view->SetParent(Host.get());
    view->SetBounds(0, 40, 400, 150);
    view->BeginUpdate();
    TRFIButton *item = TRFIButton::addButton(view->Items(), QStringLiteral("x"), 0, rfbdsSpeedButton);
    view->EndUpdate();
    TAttentionOnCmp picker;
    picker.SetButton(item);
    EXPECT_EQ(item->Caption(), QStringLiteral("Пометка"));
    EXPECT_EQ(item->Hint(), QStringLiteral("Установить/Снять пометку"));
    Show();
    const TRect r = item->ItemRect(false);
    QTest::mouseClick(view->Widget(), Qt::LeftButton, {},
                      QPoint(r.Left - view->ScrollX() + r.Width() / 2, r.Top - view->ScrollY() + r.Height() / 2));
    TFormDropDown *form = picker.DropDownForm();
    auto *panel = OpenedPanel<TAttentionOnPanel>(form);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return form->Visible(); }));

    // Left of each radio button, the flag of its colour.
    const QImage shot = panel->Widget()->grab().toImage();
    // The expected main colour of each flag: red, yellow and blue, in the order of the radio
    // buttons.
    const struct
    {
        TRadioButton *Button;
        QColor Flag;
    } flags[] = {{panel->Rb1(), QColor(0xE0, 0x3C, 0x31)}, {panel->Rb2(), QColor(0xF2, 0xC2, 0x30)},
                 {panel->Rb3(), QColor(0x2F, 0x6D, 0xB5)}};
    for (const auto &f : flags) {
        SCOPED_TRACE(f.Button->Caption().toStdString());
        // Counts the pixels close to the flag's colour in the strip of up to 26 pixels left of the
        // radio button; the strip is cut off at the panel's edge.
        int near = 0;
        for (int y = f.Button->Top(); y < f.Button->Top() + f.Button->Height(); ++y)
            for (int x = std::max(0, f.Button->Left() - 26); x < f.Button->Left(); ++x) {
                // The grabbed image can have more pixels than the panel has units on a dense
                // display, so both coordinates are scaled from panel to image.
                const QColor c = shot.pixelColor(x * shot.width() / panel->Width(), y * shot.height() / panel->Height());
                // The comparison yields 0 or 1, which is added to the count. The differences of
                // the three channels are summed: for the red flag (224, 60, 49) a pixel of (224,
                // 80, 49) is 20 away and counts, as 20 is below 60.
                near += std::abs(c.red() - f.Flag.red()) + std::abs(c.green() - f.Flag.green()) +
                            std::abs(c.blue() - f.Flag.blue()) < 60;
            }
        // Ten matching pixels are enough, which leaves room for the smoothed edges of the drawing.
        EXPECT_GE(near, 10);
    }

    ClickControl(panel->Rb2());
    ASSERT_TRUE(panel->Rb2()->Checked());
    QPointer<QWidget> alive(form->Widget());
    ClickControl(panel->BOk());
    ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(picker.AttentionOn(), 2);
    EXPECT_TRUE(item->Down());
    // No note was typed, so the flag alone leaves the default caption in place.
    EXPECT_EQ(item->Caption(), QStringLiteral("Пометка"));
    EXPECT_EQ(item->ImageIndex(), GetResourceImageIndex(QStringLiteral("SVG_FLAG_YELLOW"), 0, 16));
}

// At 96 and 144 PPI every preset's caption fits its column and the time edit holds its five
// characters beside its drop button.
TEST_F(ReminderPickerTest, ThePanelSizesFollowTheDensityAndTheText)
{
    TReminderClockGuard clock(ReminderAt(2026, 5, 12, 9, 2, 0));
    for (const int ppi : {96, 144}) {
        SCOPED_TRACE(ppi);
        // Stands in for the fixture's screen during one pass. It is declared before the picker, so
        // it is still there when the picker is destroyed.
        TScopedScreen screen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), ppi, true)}, ppi};
        TReminderCmp picker;
        picker.SetButton(Button);
        // The host was built at 96 PPI and has to be rescaled to the new screen before it is shown
        // and its button is clicked.
        ApplyFormDPI(Host.get());
        Show();
        ClickButton();
        TFormDropDown *form = picker.DropDownForm();
        auto *panel = OpenedPanel<TPanelRemindDropDown>(form);
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return form->Visible() && form->LockCount() == 0; }));
        // The widths below are scaled with ppi, so they mean something only if the form really
        // took that density.
        ASSERT_EQ(form->CurrentPPI(), ppi);
        for (Integer i : {3, 9, 10, 11, 14, 17, 18}) {
            TWTButton *b = panel->PresetButton(i);
            ASSERT_NE(b, nullptr) << i;
            // AdjustedWidth is the width the button needs for its caption; a narrower button would
            // cut the text.
            EXPECT_GE(b->Width(), b->AdjustedWidth()) << b->Caption().toStdString();
        }
        // The two columns stand apart.
        EXPECT_GE(panel->PresetButton(10)->Left(), panel->PresetButton(3)->Left() + panel->PresetButton(3)->Width());
        TWTDateEditWithBtn *edit = panel->TimeEdit();
        EXPECT_EQ(edit->Text(), QStringLiteral("09:07"));
        // Serves only to measure text with a given font, so its size does not matter.
        TBitmap measure(20, 20);
        measure.Canvas().Font().Assign(edit->Font());
        // What is left for the text: the edit's width less the drop button and a margin of 4
        // pixels on either side, scaled to the density. At 144 PPI the margin is 4 * 144 / 96 = 6,
        // so 12 pixels go in all.
        const Integer room = edit->Width() - edit->DropButton()->Width() - 2 * MulDiv(4, ppi, 96);
        EXPECT_GE(room, measure.Canvas().TextWidth(QStringLiteral("09:07")));
        // The warning of a time gone by reads in full between the clear button and OK.
        TBrdPanel *warning = panel->PWarning();
        measure.Canvas().Font().Assign(warning->Font());
        EXPECT_GE(warning->Width() - 2 * MulDiv(3, ppi, 96),
                  measure.Canvas().TextWidth(QStringLiteral("Время напоминания истекло")));
        EXPECT_GE(warning->Left(), panel->BClear()->Left() + panel->BClear()->Width());
        EXPECT_LE(warning->Left() + warning->Width(), panel->BOk()->Left());
        // This pass chooses nothing, so the drop-down is still open. It is removed while its
        // picker and screen exist, and the host is hidden so that the next pass shows it afresh at
        // the other density.
        for (TFormDropDown *f : OpenReminderDropDowns())
            delete f;
        Host->Hide();
    }
}

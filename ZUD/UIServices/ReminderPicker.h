#pragma once
// The reminder picker: a non-visual component bound to one button (a speed button or a
// button item of a rich-item view). The button shows the reminder (time or duration as its
// caption, the text as its hint, an alarm clock, pressed while a reminder is set); a click
// drops down a panel of preset times, a month calendar and a time field. The value may live
// in two tags of an online object (the time, and "xmsg" + the tag with the text), which
// carries it to the user's other machines. A picker registered with the blink clock blinks
// its button (and the window icon, through an icon changer) while its reminder is due.
// Main thread only.
#include "SDK/Controls/SyncBlinker.h"
#include "ZUD/UIServices/DropButtonPicker.h"
#include "ZUD/UIServices/FormDropDown.h"
#include "platform/Component.h"
#include "platform/DateTime.h"
#include "platform/Events.h"

#include <QString>

#include <cstdint>

class TFormIconChanger;
class TOnlineObjInfo;
class TRFIButton;
class TRFItem;
class TSpeedButton;
class TWTSpeedButton;
class TWTButton;
class TBrdPanel;
class TFSEdit;
class TTimer;
class TMonthCalendarH;
class TWTDateEditWithBtn;
class TLabel;

enum TChooseDateType : std::uint8_t {
    cdtReminder, // a time with a text
    cdtDateEnd,  // an end date, no text
    cdtInterval  // a duration in seconds instead of a time
};

// The time of day the day presets ("Завтра", "Через 1 день"...) remind at; 0.0 until the
// user's settings are read.
TDateTime RemindDefTime();
void SetRemindDefTime(TDateTime aValue);
// From the user's setting "ewdtRemindDefTime" ("hh:nn"); text that is no time gives 10:00.
void SetRemindDefTimeFromSetting(const QString &aText);
// The local wall-clock now every reminder rule reads (tests set their own clock; nullptr
// restores the system's).
TDateTime ReminderNow();
void SetReminderClock(TDateTime (*aClock)());

constexpr Integer kReminderPresetCount = 20;
// The preset buttons' captions and, in interval mode, their durations (index = the button's tag).
QString ReminderPresetCaption(Integer aIndex, bool aIntervalMode);
Cardinal ReminderPresetInterval(Integer aIndex);

// The number before the first ";" of a tag's text (0 when it is not a number).
Integer StrTagToInt(const QString &aText);
// "1 д. 2 ч.", "2 ч.", "15 мин." for the seconds from aFirst to aLast (empty when aLast is
// before aFirst); hours are rounded half to even, below an hour whole minutes count.
QString FormatTimeInterval(Cardinal aFirst, Cardinal aLast);
// What a preset gives: the time of the preset (index taken modulo 128), aDefault for
// "Другое время >>", now for any other index.
TDateTime PresetToDateTime(Integer aIndex, TDateTime aDefault);
TDateTime TruncToMinute(TDateTime aValue);
// The day of aDate at the hour and minute of RemindDefTime.
TDateTime DateAtRemindDefTime(TDateTime aDate);
// aValue months on; a day the target month lacks becomes its last day.
TDateTime AddMonthsClamped(TDateTime aValue, Integer aMonths);
// Rounds half to even (1.5 → 2, 2.5 → 2).
Int64 RoundHalfEven(double aValue);

// Caption, hint, pressed state and images of a speed button or a button item.
void SetButtonState(const TDropButton &aButton, const QString &aCaption, const QString &aHint, bool aDown,
                    Integer aOverlayIndex, Integer aImageDownIndex, Integer aImageIndex);
// A speed button's down image, or the image of a pressed button item.
void SetButtonImageDown(const TDropButton &aButton, Integer aIndex);

class TReminderCmp : public TDropButtonPicker, public TSyncBlinkReminder
{
public:
    explicit TReminderCmp(TComponent *aOwner = nullptr);
    ~TReminderCmp() override;

    Int64 DateRemind() const { return FDateRemind; }
    void SetDateRemind(Int64 aValue);
    // The caption shows while no reminder is set, so only then is the button redrawn.
    void SetEmptyCaption(const QString &aValue) override;
    TNotifyEvent OnDateChanged;
    QString TextOfRemind() const { return FTextOfRemind; }
    void SetTextOfRemind(const QString &aValue);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool aValue);
    QString InsCaption() const { return FInsCaption; }
    void SetInsCaption(const QString &aValue);
    TChooseDateType ChooseDateType() const { return FChooseDateType; }
    void SetChooseDateType(TChooseDateType aValue);
    bool HideRemindText = false;
    Cardinal EmptyIntervalSec = 300;
    TFormIconChanger *FormIconEx() const { return FFormIconEx; }
    // The picker owns the changer from here on.
    void SetFormIconEx(TFormIconChanger *aValue);
    bool SyncBlinkRef() const { return FSyncBlinkRef; }
    void SetSyncBlinkRef(bool aValue);
    QString DefHint() const { return FDefHint; }
    void SetDefHint(const QString &aValue);
    bool DateInGMT = false;
    // Kept for the owner; the picker does not use them.
    Integer LocNumID = 0;
    Integer LocSerID = 0;
    TNotifyEvent OnBlinkingStateChanged;
    bool IsBlinkDateRemind() const { return FBlinkDateRemind; }
    bool BlinkCustom() const { return FBlinkCustom; }
    void SetBlinkCustom(bool aValue);
    // The value as UTC Unix seconds (0: none); setting converts back.
    Int64 DateRemindGMT() const;
    void SetDateRemindGMT(Int64 aValue);

    void SetRemind(const QString &aText, Int64 aValue);
    void CancelReminder();
    void BeginUpdate();
    void EndUpdate();
    void CancelChanges() { FChangeCount = 0; }
    void LoadFromOnlineObj() override;
    void UpdateButton() override;
    void UpdateSyncBlinker();
    bool doDropDown();

    // The blink clock's calls.
    bool DoBlink(bool aShow) override;
    void CheckDue(Int64 &aNext, Integer &aCount, Int64 aNowUTC) override;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    void SetUpSpeedButton(TWTSpeedButton *aButton) override;
    void SetUpItem(TRFIButton *aItem) override;
    void DropButtonClicked() override { doDropDown(); }
    void DoChanged();

private:
    Int64 FDateRemind = 0;
    QString FTextOfRemind;
    bool FEnabled = true;
    QString FInsCaption;
    TChooseDateType FChooseDateType = cdtReminder;
    TFormIconChanger *FFormIconEx = nullptr; // owned (a component of this picker)
    bool FSyncBlinkRef = false;
    QString FDefHint;
    bool FBlinkDateRemind = false;
    bool FShowBlinkIndexNow = false;
    bool FBlinkCustom = false;
    Integer FUpdateCount = 0;
    Integer FChangeCount = 0;
};

Int64 DateTimeToRemindValue(const TReminderCmp *aPicker, TDateTime aDateTime);
TDateTime RemindValueToDateTime(const TReminderCmp *aPicker, Int64 aValue);

class TPanelRemindDropDown : public TDropPanel
{
public:
    // aOwner must be a TReminderCmp (checked by Init).
    explicit TPanelRemindDropDown(TComponent *aOwner);
    ~TPanelRemindDropDown() override;
    // Builds the panel for its picker (run by the drop-down before it is fitted).
    void Init(TControl *aPanel);
    void InvalidateSize() override;
    void ButtonClick(TComponent *aSender);
    void Validate(TComponent *aSender = nullptr);
    void RecalcInterval(TComponent *aSender = nullptr);

    TWTButton *BOk() const { return FBOk; }
    TWTButton *BClose() const { return FBClose; }
    TWTButton *BClear() const { return FBClear; }
    TBrdPanel *PWarning() const { return FpWarning; }
    TFSEdit *EDays() const { return FeDays; }
    TFSEdit *EHour() const { return FeHour; }
    TFSEdit *ETextOfRemind() const { return FeTextOfRemind; }
    TTimer *Timer5sek() const { return FTimer5sek.get(); }
    Int64 IntervalSec() const { return FIntervalSec; }
    TMonthCalendarH *Calendar() const { return FmCalendar; }
    TWTDateEditWithBtn *TimeEdit() const { return FdtTime; }
    // The preset button of a preset index (nullptr when the panel has none).
    TWTButton *PresetButton(Integer aIndex) const;

private:
    TReminderCmp *Picker() const;
    void Layout();
    TWTButton *MakeButton(const QString &aCaption);
    TLabel *MakeLabel(const QString &aCaption);
    void MakeDateControls(TReminderCmp *aPicker);
    void MakeIntervalControls(TReminderCmp *aPicker);
    TWTButton *FBOk = nullptr;
    TWTButton *FBClose = nullptr;
    TWTButton *FBClear = nullptr;
    TBrdPanel *FpWarning = nullptr;
    TFSEdit *FeDays = nullptr;
    TFSEdit *FeHour = nullptr;
    TFSEdit *FeTextOfRemind = nullptr;
    std::unique_ptr<TTimer> FTimer5sek;
    Int64 FIntervalSec = 0;
    TMonthCalendarH *FmCalendar = nullptr;
    TWTDateEditWithBtn *FdtTime = nullptr;
    TChooseDateType FChooseDateType = cdtReminder;
    bool FHideRemindText = false;
    TLabel *FlTime = nullptr;
    TLabel *FlDays = nullptr;
    TLabel *FlHours = nullptr;
    TWTButton *FPresets[kReminderPresetCount] = {};
};

#pragma once
// The recurrence editor of a task template: a period (daily, weekly, monthly, yearly), the
// options of that period on its own page, a start time and the limits of the recurrence. It
// reads and writes the recurrence text (ZUD/Tasks/Data/TaskPeriod.h) and makes the sentence
// that describes it. The host validates with CheckParams before it takes the text. Main
// thread.
#include "platform/DateTime.h"
#include "platform/ui/ExtCtrls.h"

#include <QString>

#include <array>

class TCheckBox;
class TComboBox;
class TCustomForm;
class TDateTimePicker;
class TFSEdit;
class TGroupBox;
class TLabel;
class TRadioButton;

// The type chosen (1 to 7) and the page of its period (0 daily ... 3 yearly).
struct TPeriodTypeSet
{
    Integer Type = 1;
    Integer Page = 0;
};

class TFramePeriodTask : public TPanel
{
public:
    explicit TFramePeriodTask(TComponent *aOwner = nullptr);

    // Prepares the frame for its host form (the owner of its messages).
    void InitFrame(TCustomForm *aForm);
    // Today's values in every control.
    void SetDefaults();
    void LoadFromString(const QString &aStr);
    void GetActiveType(TPeriodTypeSet &aTypeSet) const;
    // 0 when the values of aType are valid, 1 with the message in aError otherwise; the
    // edit at fault gets the error border.
    Integer CheckParams(Integer aType, QString &aError, Integer &aMonth, Integer &aWeekdays, Integer &aNP,
                        Integer &aN);
    // The recurrence text; the sentence in aTextStr (both hold only the type, and no
    // sentence, when the values are not valid).
    QString GetCurrentStateAsStr(QString &aTextStr);
    void ShowErrorMessage(const QString &aMessage);

    // --- the controls
    TRadioButton *rbDayly = nullptr;
    TRadioButton *rbWeekly = nullptr;
    TRadioButton *rbMonthly = nullptr;
    TRadioButton *rbYearly = nullptr;
    // The four option pages, one shown at a time.
    std::array<TPanel *, 4> Pages{};
    TRadioButton *rbDaylyEveryDay = nullptr;
    TFSEdit *eEveryDay = nullptr;
    TRadioButton *rbDaylyEveryWorkingDay = nullptr;
    TRadioButton *rbWeeklyRepeatEvery = nullptr;
    TFSEdit *eEveryWeek = nullptr;
    // Monday to Sunday.
    std::array<TCheckBox *, 7> cbWeekDays{};
    TRadioButton *rbMonthlyRepeat = nullptr;
    TFSEdit *eMonthlyDayNumber = nullptr;
    TFSEdit *eMonthlyMonth = nullptr;
    TRadioButton *rbMonthlyIn = nullptr;
    TComboBox *cbMonthlyDayType = nullptr;
    TComboBox *cbMonthlyWeekDay = nullptr;
    TFSEdit *eMonthlyMonth2 = nullptr;
    TRadioButton *rbYearlyEvery = nullptr;
    TFSEdit *eYearlyDay = nullptr;
    TComboBox *cbYearlyMonth = nullptr;
    TRadioButton *rbYearlyIn = nullptr;
    TComboBox *cbYearlyDayType = nullptr;
    TComboBox *cbYearlyWeekDay = nullptr;
    TComboBox *cbYearlyMonth2 = nullptr;
    TFSEdit *deTimeStart = nullptr;
    TDateTimePicker *dtStart = nullptr;
    TCheckBox *cbDateEnd = nullptr;
    TDateTimePicker *dtEnd = nullptr;

    // The page shown (0 to 3).
    Integer ActivePage() const;

private:
    void BuildPeriodBox();
    void BuildDailyPage(TPanel *aPage);
    void BuildWeeklyPage(TPanel *aPage);
    void BuildMonthlyPage(TPanel *aPage);
    void BuildYearlyPage(TPanel *aPage);
    void BuildLimits();
    void rbDaylyClick(TComponent *aSender);
    void cbDateEndClick(TComponent *aSender);
    void ShowPage(Integer aPage);
    // A number of an edit: false (and the error border, the message) when it does not
    // parse or is not above 0.
    bool ReadNumber(TFSEdit *aEdit, Integer &aValue, QString &aError);
    bool ReadDayKind(TComboBox *aOrdinal, TComboBox *aKind, Integer &aN, Integer &aWeekdays, QString &aError);
    void LoadByType(Integer aType, Integer aNP, Integer aN, Integer aMonth, Integer aWeekdays);
    void SelectDayKind(TComboBox *aOrdinal, TComboBox *aKind, Integer aN, Integer aWeekdays);
    Int64 StartSeconds() const;
    Int64 EndSeconds() const;

    TCustomForm *FForm = nullptr;
    TGroupBox *FPeriodBox = nullptr;
    TGroupBox *FLimitsBox = nullptr;
};

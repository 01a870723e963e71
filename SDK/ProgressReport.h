#pragma once
// Progress of a long action (receiving catalogue messages, loading history, downloading an
// update) as a small model: the action's caption, a long hint, the number of operations and
// a percentage. A report does not tell its one listener of every change: it collects what
// changed and tells it at most every half second, with the kinds of change since the last
// time. A container is a report owning child reports by id and passing on the changes of
// one of them, the active one. Views of the controls show them.
//
// Main thread only: the notice comes from a timer of the main thread. A worker that reports
// progress makes its calls there (RunOnMain).
#include "platform/Component.h"
#include "platform/Events.h"
#include "platform/WinTypes.h"

#include <QString>

enum TChangeType { ctAll, ctProgress, ctAction, ctLongHint, ctPercent };

// A set of change kinds.
class TChangeTypes
{
public:
    constexpr TChangeTypes() = default;
    constexpr TChangeTypes(std::initializer_list<TChangeType> aTypes)
    {
        for (TChangeType t : aTypes)
            FBits |= Bit(t);
    }
    constexpr bool Contains(TChangeType aType) const { return FBits & Bit(aType); }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr void Include(TChangeType aType) { FBits |= Bit(aType); }
    constexpr TChangeTypes &operator+=(const TChangeTypes &aOther)
    {
        FBits |= aOther.FBits;
        return *this;
    }
    friend constexpr bool operator==(const TChangeTypes &, const TChangeTypes &) = default;

private:
    static constexpr unsigned Bit(TChangeType aType) { return 1u << static_cast<unsigned>(aType); }
    unsigned FBits = 0;
};

class TProgressReport : public TComponent
{
public:
    explicit TProgressReport(TComponent *aOwner = nullptr);
    ~TProgressReport() override;

    // The time between a change and the notice of it (ms).
    static constexpr UINT kUpdateIntervalMs = 500;
    // Actions of up to this many operations are too short to be worth showing.
    static constexpr Integer kShortActionOps = 20;

    // Starts an action: caption, operation count (negative: unknown), percent 0.
    void ActionStart(const QString &aCaption, Integer aOpCount);
    // Ends it: no caption, percent -1; the next notice says everything changed.
    void ActionDone();

    Integer ID() const { return FID; }
    QString Action() const { return FAction; }
    void SetAction(const QString &aValue);
    QString LongHint() const { return FLongHint; }
    void SetLongHint(const QString &aValue);
    Integer OperationCount() const { return FOperationCount; }
    void SetOperationCount(Integer aValue);
    // 0..100 while an action runs, -1 otherwise.
    Integer Percent() const { return FPercent; }
    void SetPercent(Integer aValue);
    // A caption, and an unknown or long enough operation count.
    bool ActionActive() const;
    // What changed since the listener was last told.
    TChangeTypes ChangeType() const { return FChangeType; }
    // The listener, told with the report as sender.
    TNotifyEvent OnChanged;

    // Whether a notice is waiting for the timer.
    bool UpdatePending() const { return FUpdatePending; }
    // The timer's tick: stops the timer, tells the listener and forgets what changed.
    void UpdateTimerTimer();

protected:
    // A change was made: the notice follows with the timer (a running timer goes on).
    virtual void DoChanged();

    Integer FID = -1;
    Integer FOperationCount = 0;
    QString FLongHint;
    QString FAction;
    TChangeTypes FChangeType;
    Integer FPercent = -1;

private:
    friend class TProgressContainer;
    HWND FUpdateTimer = 0;
    bool FUpdatePending = false;
    TLifetime FLifetime;
};

class TProgressContainer : public TProgressReport
{
public:
    explicit TProgressContainer(TComponent *aOwner = nullptr);

    // The child of that id, made (owned by the container) when there is none.
    TProgressReport *EnsureChildReportByID(Integer aID);
    // The child of that id; nullptr when there is none.
    TProgressReport *GetChildReportByID(Integer aID) const;
    // A child's notice: passed on when the child is the active one.
    void ChildChanged(TComponent *aReport);

    Integer ActiveChildID() const { return FActiveChildID; }
    // The child of that id becomes the one shown (the container itself when there is no
    // such child); a negative id keeps the one shown.
    void SetActiveChildID(Integer aValue);
    TProgressReport *ActiveReport() const { return FActiveReport; }

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    Integer FActiveChildID = -1;
    TProgressReport *FActiveReport;
};

#pragma once
// The call history: every finished call is a row of SIPCALLS in the user's history database.
// THistoryCalls writes the rows (with a call id of its own, see NewCallID), reads them back
// newest first in pages of 20 for the phone window's call list, marks rows deleted for the
// synchronisation between the user's machines (2 one row, 3 "clear the history") and keeps
// the callers' names in step with the phone contacts (the PHONES copy of catalogue 24).
// Every statement binds its values. Without an open bridge every operation does nothing.
// Main thread.
#include "SDK/UnitDbBridges.h"
#include "platform/Events.h"
#include "platform/WinTypes.h"

#include <QString>

#include <functional>
#include <vector>

class TBaseElement;

// One row of the list.
struct TCallHistoryRec
{
    Cardinal ID = 0;
    Integer ElID = 0;
    Integer CatID = 0;
    bool Out = false;
    Integer Status = 0;
    Int64 Date = 0;
    Cardinal Duration = 0;
    QString Name;
    QString Number;
};

// The texts and pictures of a row.
// "hh:nn:ss" from one hour on, else "nn:ss"; "" without duration.
QString CallDurationText(Cardinal aSeconds);
// The duration column: the duration, or for an unanswered call what became of it.
QString CallResultText(const TCallHistoryRec &aRec);
// The cell of the "PHONE_TUBES" strip: 2 incoming / 5 outgoing without duration, 3 / 4 with.
int CallImageIndex(const TCallHistoryRec &aRec);
// Local wall-clock seconds since 1970 (the local date and time counted as if it were UTC).
Int64 LocalWallClockNow();

class THistoryCalls
{
public:
    static constexpr int kPageSize = 20;
    static constexpr Int64 kIdBase = 1257022800;

    THistoryCalls();
    ~THistoryCalls();
    THistoryCalls(const THistoryCalls &) = delete;
    THistoryCalls &operator=(const THistoryCalls &) = delete;

    TADOSimpleBridge *Bridge() const { return FBridge; }
    void SetBridge(TADOSimpleBridge *aValue);
    bool Active() const { return FActive; }
    // Activating needs an open bridge; it loads the first pages again.
    void SetActive(bool aValue);

    // Records one call (aStart, aEnd local wall-clock seconds). aElement may be null: the
    // party is then looked up by its address among the phone contacts.
    void AddCall(Integer aID, const QString &aUri, TBaseElement *aElement, bool aOut, Int64 aStart, Int64 aEnd,
                 Integer aStatus);
    // The next call id: t (local wall-clock seconds less kIdBase), or the last one + 1.
    Cardinal NewCallID();

    void ReloadAll();
    void ReloadNew();
    // Loads the next page; false when nothing more came.
    bool LoadNextPage();
    bool HasMore() const;
    void DeleteFocused();
    void DeleteAll();
    // Brings the PHONES copy of the phone contacts up to date (when the object changed) and
    // gives rows without a party the contact that owns their number; an active list reloads.
    void ActualizeDBOnly();
    // The database part of ActualizeDBOnly, for a worker thread (no row of the list is
    // touched): only phones and calls written since the last run are matched. Returns the
    // number of calls that got a party.
    int NameCallsOfChangedPhones();

    const std::vector<TCallHistoryRec> &Rows() const { return FRows; }
    // -1 when nothing is focused.
    Integer FocID() const { return FFocID; }
    void SetFocusedRow(int aIndex);
    int FocusedRow() const;

    // Told after every change of SIPCALLS (the synchroniser).
    TEvent<> OnChanged;
    // Told after ReloadAll and ReloadNew (the list that shows the rows).
    TEvent<> OnReloaded;
    // Local wall-clock seconds; tests may replace it.
    std::function<Int64()> Clock;
    // The phone contacts' online object: its server time, and its tags (element id, base64
    // of the contact's XML). Empty without one.
    std::function<Cardinal()> PhoneContactsServerTime;
    std::function<std::vector<std::pair<Integer, QByteArray>>()> PhoneContactsTags;

private:
    bool IsOpen() const;
    int LoadRows(const QString &aSQL, const TSQLParams &aParams, bool aPrepend);
    void RefreshMaxID();
    void RebuildPhones();

    TADOSimpleBridge *FBridge = nullptr;
    bool FActive = false;
    std::vector<TCallHistoryRec> FRows;
    Integer FFocID = -1;
    Int64 FMaxDate = 0;
    Cardinal FMaxID = 0;
    Int64 FMinID = 0;
    Cardinal FLastLoadedScID = 0;
    bool FPageEnded = false;
};

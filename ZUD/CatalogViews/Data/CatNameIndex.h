#pragma once
// The names of a catalogue picker's list as its type-ahead reads them, folded and laid end
// to end in one block: a keystroke over a hundred thousand people scans memory in order
// instead of visiting every element and every name block, and the list's order by name is
// worked out from the block alone, so that a worker thread can sort it while the main
// thread goes on.
//
// A row per element of the list, in the list's order: its view name as a type-ahead
// matches it (TBaseElement::FoldedViewName), the nick and the e-mail of a person, the id in
// decimal, and, where it differs from the view name, the element's own name (which only an
// exact lookup compares). The index is a picture of the list when it was made: the picker
// makes it again whenever it loads its list, which a stored change of its catalogues does.
//
// Made on the main thread (it reads the elements), at once or a slice at a time
// (TCatNameIndexMaker); afterwards a value that any thread may read and sort (the elements'
// addresses are only carried, never followed).
#include "SDK/KeyboardLayout.h"
#include "SDK/OneQueue.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "platform/Events.h"
#include "platform/MainThread.h"

#include <QDeadlineTimer>
#include <QString>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TCatNameIndex
{
public:
    // The rows of aList, in its order (a null entry is a row with no names).
    static std::shared_ptr<const TCatNameIndex> Make(const TElementPtrList &aList);

    // The rows ordered by view name, as FoldSearchText folds it, character by character
    // (surrogate pairs as the characters they stand for), a name before the longer names it
    // begins; rows of equal names keep their order, rows of no element go last. Any thread.
    std::shared_ptr<const TCatNameIndex> Sorted() const;
    bool IsSorted() const { return FSorted; }

    qsizetype Count() const { return FElements.size(); }
    const TElementPtrList &Elements() const { return FElements; }
    // Sorted: each row's place in the order of catalogue trees (ElementSortKey's ranks, then
    // the name as above), -1 for a row without such a key; empty before sorting.
    const std::vector<qint32> &TreeOrders() const { return FTreeOrders; }
    // The folded view name of a row.
    QStringView ViewKey(qsizetype aRow) const;

    // The first row whose view name or own name equals the folded text; -1 when none.
    qsizetype FindExact(QStringView aFolded) const;
    // The first row whose view name begins with the folded text; -1 when none.
    qsizetype FindViewPrefix(QStringView aFolded) const;

    // The rows a type-ahead text may match (view name, nick, e-mail or id holding the
    // matcher's text or its retyped form; from their start when the matcher says so), in
    // row order, each once: every row that matches is among them, and the caller decides
    // on each as before. Next() gives the next one, -1 at the end.
    class TScan
    {
    public:
        TScan(const TCatNameIndex &aIndex, const TSearchMatcher &aMatcher);
        qsizetype Next();

    private:
        const TCatNameIndex &FIndex;
        const TSearchMatcher &FMatcher;
        qsizetype FPos = 0;
        qsizetype FRow = 0;
        // A text holding the marks between the names is looked for row by row.
        bool FEveryRow = false;
    };

    // The order of two folded names (below 0, 0, above 0), as Sorted() orders rows.
    static int CompareKeys(QStringView aLeft, QStringView aRight);

private:
    friend class TScan;
    friend class TCatNameIndexMaker;
    // Sorted: the first row whose view name does not come before the folded text.
    qsizetype FirstViewNotBefore(QStringView aFolded) const;
    qsizetype RowAt(qsizetype aPos) const;
    // The kind of name the text at aPos belongs to (the mark that opens it).
    char16_t FieldAt(qsizetype aPos) const;
    qsizetype RowEnd(qsizetype aRow) const;
    void MakeTreeOrders();

    TElementPtrList FElements;
    // Where each row begins in FText, and one more entry, the end; where its view name ends.
    std::vector<quint32> FStarts;
    std::vector<quint32> FViewEnds;
    // Where a row's own name begins (it ends the row), 0 for none; empty when no row has one.
    std::vector<quint32> FOwnStarts;
    // The ranks of a row in catalogue trees (see ElementSortKey); Keyed false: none.
    struct TTreeRanks
    {
        qint32 Catalog = 0;
        qint32 Element = 0;
        bool Keyed = false;
    };
    std::vector<TTreeRanks> FRanks;
    std::vector<qint32> FTreeOrders;
    std::u16string FText;
    // Rows with an element, all before the rows without one once sorted.
    qsizetype FNamedRows = 0;
    bool FSorted = false;
};

class TCatNameClasses;

// Makes the index of a list row by row, so that a long list's names are read between the
// user's input instead of in one go. Main thread; the list's elements must live until the
// index is made.
class TCatNameIndexMaker
{
public:
    explicit TCatNameIndexMaker(const TElementPtrList &aList);
    ~TCatNameIndexMaker();
    TCatNameIndexMaker(const TCatNameIndexMaker &) = delete;
    TCatNameIndexMaker &operator=(const TCatNameIndexMaker &) = delete;

    // Reads rows until every row is read (true) or, with a deadline, until it has passed
    // (false: more to come). The clock is read once every kRowsBetweenLooks rows (a row
    // takes well under a microsecond), and each call reads at least that many.
    static constexpr qsizetype kRowsBetweenLooks = 128;
    // The rows read before the text's block is sized for the whole list.
    static constexpr qsizetype kRowsToMeasure = 4096;
    bool Continue(const QDeadlineTimer *aDeadline);
    // The rows read so far.
    qsizetype RowsMade() const { return FNext; }
    // Once Continue has said true: the index, given once (null afterwards).
    std::shared_ptr<const TCatNameIndex> Take();

private:
    void AddRow(qsizetype aRow);

    std::shared_ptr<TCatNameIndex> FIndex;
    std::unique_ptr<TCatNameClasses> FClasses;
    TUserElement::TTextBuffer FBuffer;
    qsizetype FNext = 0;
    bool FDone = false;
};

// Orders name indexes on a worker thread (a queue of its own, so that a long list keeps no
// other background task waiting) and hands each order to the main thread, where OnSorted
// gets it; one index at a time: an index given while another is being sorted replaces it,
// and the order of an index given before the last one is dropped.
class TCatNameSorter
{
public:
    using TSortedEvent = TEvent<const std::shared_ptr<const TCatNameIndex> &>;
    explicit TCatNameSorter(TSortedEvent aOnSorted);
    ~TCatNameSorter();
    TCatNameSorter(const TCatNameSorter &) = delete;
    TCatNameSorter &operator=(const TCatNameSorter &) = delete;

    // Main thread.
    void Sort(std::shared_ptr<const TCatNameIndex> aIndex);
    // The order under way is not wanted any more.
    void Cancel();
    // An index was given whose order has not come back yet.
    bool Busy() const { return FBusy; }
    // Main thread: an index the caller is done with is let go of on the worker (the blocks
    // of a million rows take the system a while to take back).
    void Release(std::shared_ptr<const TCatNameIndex> aIndex);

private:
    // The queue's worker: the latest index given, ordered.
    void Run();
    // The queue's worker: the indexes given to Release are let go of.
    void RunRelease();

    TSortedEvent FOnSorted;
    std::mutex FLock;
    std::shared_ptr<const TCatNameIndex> FWaiting; // under FLock
    quint64 FWaitingNumber = 0;                    // under FLock
    std::vector<std::shared_ptr<const TCatNameIndex>> FReleasing; // under FLock
    quint64 FLastGiven = 0;                        // main thread
    bool FBusy = false;                            // main thread
    TLifetime FLifetime;
    TQueueTaskGuard FTaskGuard; // last: a running sort ends before the rest goes
};

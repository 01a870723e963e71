#pragma once
// The visible elements of some catalogues as a catalogue view lists them
// (TBaseCatalogClient::FillElements: the catalogues in the order given, then the companies
// for 1 and the departments for 10, the users' lists narrowed by CorrectViewList), gathered a
// run of elements at a time: a view of a million people walks them between the user's input
// instead of in one go. Main thread.
//
// Each catalogue is walked in its order (by id) from where the last run ended, each element
// asked whether it is visible, and whether CorrectViewList keeps it, as the walk passes it:
// an element added meanwhile is listed when its id is above the walk's place, and none twice.
// CorrectViewList decides for each element on its own and keeps the order: it is asked run by
// run.
#include "ZUD/Catalog/CatalogElement.h"

#include <QDeadlineTimer>

#include <vector>

class TBaseCatalog;
class TBaseCatalogClient;

class TElementsCollector
{
public:
    // aStart: elements the list begins with (asked like the others).
    TElementsCollector(TBaseCatalogClient &aClient, std::vector<Integer> aCatIDs, const TElementPtrList &aStart = {});
    TElementsCollector(const TElementsCollector &) = delete;
    TElementsCollector &operator=(const TElementsCollector &) = delete;

    // How many elements the catalogues and communities walked hold now: the walk's length, about.
    qsizetype Size() const { return FSize; }
    // Walks on until the list is whole (true) or, with a deadline, until it has passed (false:
    // more to come). The clock is read once a run of kRowsBetweenLooks elements, and each
    // call walks at least one run.
    static constexpr qsizetype kRowsBetweenLooks = 4096;
    bool Continue(const QDeadlineTimer *aDeadline);
    bool Done() const { return FStage > FCatIDs.size(); }
    // Once Continue has said true: the list, given once.
    TElementPtrList Take();

private:
    // Walks the elements of the stage under way, at most aCount of them.
    void Walk(qsizetype aCount);
    // The catalogue walked at a stage (see FStage); null for none.
    TBaseCatalog *CatalogOfStage(size_t aStage) const;
    // The walked run goes to the list, narrowed.
    void Flush();

    TBaseCatalogClient &FClient;
    const std::vector<Integer> FCatIDs;
    const bool FNarrowed;
    qsizetype FSize = 0;
    // 0..FCatIDs.size()-1: the catalogue of that place; FCatIDs.size(): the communities
    // (companies, departments); beyond: done.
    size_t FStage = 0;
    // The id of the last element the stage under way walked (none yet: no id).
    bool FWalked = false;
    Integer FLastID = 0;
    TElementPtrList FRun;
    TElementPtrList FList;
};

#pragma once
// The people and categories the task windows of the gallery pick from: the catalogue
// container the program hands them, with its pick buttons' pictures, over a catalogue of a
// few colleagues (the signed-in user is 1001) and two task categories. Made inside the
// foundation, session and catalogue sets of the page.
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"

class TGalleryTaskPeople
{
public:
    TGalleryTaskPeople();
    ~TGalleryTaskPeople();
    TGalleryTaskPeople(const TGalleryTaskPeople &) = delete;
    TGalleryTaskPeople &operator=(const TGalleryTaskPeople &) = delete;

    static constexpr Integer kMe = 1001, kMaria = 1002, kIgor = 1003, kOlga = 1004;
    // "6:<id>" texts of the categories, as a task keeps them.
    static QString SalesCategory();
    static QString ReportsCategory();
    TBaseCatContainer *Container() { return &FContainer; }

private:
    struct TClasses
    {
        TClasses();
    } FClasses;
    TBaseCatalogClient FClient;
    TBaseCatContainer FContainer;
};

#pragma once
// The program-wide objects of the catalogue views' data: the organisation tree's receiver
// (made on first use, ended with the set, which closes its web task first) and the search
// history. The program's application object holds one set after the catalogue's; a test
// makes its own for its scope.
#include "platform/Services.h"
#include "platform/WinTypes.h"

#include <QString>

#include <functional>
#include <memory>

class TBaseElement;
class TCatalogViewer;
class TDarvoCatalogRCV;
class TDBHistoryOfSearches;

// What the phone book contact dialog keeps outside the catalogue; the program fills them.
// Empty ones are skipped.
struct TPhoneContactLinks
{
    // The stored comment of an element (element id, catalogue id).
    std::function<QString(Integer, Integer)> GetComment;
    // Stores (an empty text clears) the comment of an element.
    std::function<void(Integer, Integer, const QString &)> StoreComment;
    // Adds the element to the phone's favourites.
    std::function<void(TBaseElement *)> AddFavorite;
};

class TCatalogViewsDataServices : public TServiceSet<TCatalogViewsDataServices>
{
public:
    static constexpr const char *kName = "catalogue views data services";
    TCatalogViewsDataServices();
    ~TCatalogViewsDataServices();

    std::unique_ptr<TDarvoCatalogRCV> CatalogRcv;
    std::unique_ptr<TDBHistoryOfSearches> SearchHistory;
    TPhoneContactLinks PhoneContacts;
    // The catalogue window's controller while one exists (it sets and clears this itself).
    TCatalogViewer *Viewer = nullptr;
    // The group member editor the container opened (it clears this when it goes), and its
    // right panel's width at 96 dpi when the last one closed (0 before any closed).
    class TFormGroupEdit *GroupEdit = nullptr;
    Integer GroupEditRightWidth = 0;
};

#pragma once
// The least a style table needs of a picture list: numbered picture objects it owns, and
// the largest picture size it keeps (at 96 dpi). Picture items fill it further.
#include "platform/WinTypes.h"

#include <QString>

#include <memory>
#include <vector>

// A picture held by a picture list (a nine-patch drawer is one).
class TRFPictureObject
{
public:
    virtual ~TRFPictureObject() = default;
};

class TRFPictureList
{
public:
    explicit TRFPictureList(Integer aMaxSize96 = 0) : FMaxSize(aMaxSize96) {}
    Integer MaxSize() const { return FMaxSize; }
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    // Takes the picture over; answers its index.
    Integer Add(const QString &aName, std::unique_ptr<TRFPictureObject> aPicture);
    // The picture of an entry, nullptr for an index outside the list or an empty entry.
    TRFPictureObject *getPicture(Integer aIndex) const;
    QString getName(Integer aIndex) const;
    void Clear() { FItems.clear(); }

private:
    struct TEntry
    {
        QString Name;
        std::unique_ptr<TRFPictureObject> Picture;
    };
    Integer FMaxSize;
    std::vector<TEntry> FItems;
};

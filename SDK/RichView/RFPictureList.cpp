#include "SDK/RichView/RFPictureList.h"

Integer TRFPictureList::Add(const QString &aName, std::unique_ptr<TRFPictureObject> aPicture)
{
    FItems.push_back(TEntry{aName, std::move(aPicture)});
    return Count() - 1;
}

TRFPictureObject *TRFPictureList::getPicture(Integer aIndex) const
{
    if (aIndex < 0 || aIndex >= Count())
        return nullptr;
    return FItems[static_cast<size_t>(aIndex)].Picture.get();
}

QString TRFPictureList::getName(Integer aIndex) const
{
    if (aIndex < 0 || aIndex >= Count())
        return QString();
    return FItems[static_cast<size_t>(aIndex)].Name;
}

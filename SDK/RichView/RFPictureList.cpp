#include "SDK/RichView/RFPictureList.h"

#include "SDK/Controls/DPIScaled.h"

void TRFPictureList::init(Integer aMaxWH96ppiPx, Integer aCurrDPI)
{
    FCurrDPI = aCurrDPI;
    FMaxSize = MulDiv(aMaxWH96ppiPx, aCurrDPI, 96);
}

void TRFPictureList::scale(const TScaled *aScaler)
{
    if (!aScaler || aScaler->getCurrentDPI() == FCurrDPI)
        return;
    FMaxSize = MulDiv(FMaxSize, aScaler->getCurrentDPI(), FCurrDPI);
    ClearCache();
    FCurrDPI = aScaler->getCurrentDPI();
}

Integer TRFPictureList::Add(const QString &aName, std::unique_ptr<TRFPictureObject> aPicture, TRFPictureStatus aStatus)
{
    FItems.push_back(TEntry{aName, std::move(aPicture), aStatus});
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

TRFPictureStatus TRFPictureList::getStatus(Integer aIndex) const
{
    if (aIndex < 0 || aIndex >= Count())
        return rfppBroken;
    return FItems[static_cast<size_t>(aIndex)].Status;
}

void TRFPictureList::setStatus(Integer aIndex, TRFPictureStatus aStatus)
{
    if (aIndex >= 0 && aIndex < Count())
        FItems[static_cast<size_t>(aIndex)].Status = aStatus;
}

void TRFPictureList::ClearCache()
{
    for (TEntry &e : FItems)
        if (e.Status == rfppDynamic)
            e.Picture.reset();
}

bool TRFPictureList::Draw(TCanvas &aCanvas, Integer aX, Integer aY, Integer aImgInd, TDrawingStyle)
{
    const TRFPictureObject *pic = getPicture(aImgInd);
    if (pic && pic->DrawAt(aCanvas, aX, aY))
        return true;
    DrawPlaceholder(aCanvas, aX, aY);
    return false;
}

bool DrawImageAt(TCanvas &aCanvas, TCustomImageList *aList, Integer aImgInd, const TPoint &aPoint,
                 TDrawingStyle aDrawStyle)
{
    if (!aList || aImgInd < 0 || aImgInd >= aList->Count())
        return false;
    aList->Draw(aCanvas, aPoint.X, aPoint.Y, aImgInd, aDrawStyle, itImage, true);
    return true;
}

bool DrawImageAt(TCanvas &aCanvas, TRFPictureList *aList, Integer aImgInd, const TPoint &aPoint,
                 TDrawingStyle aDrawStyle)
{
    if (!aList || aImgInd < 0)
        return false;
    return aList->Draw(aCanvas, aPoint.X, aPoint.Y, aImgInd, aDrawStyle);
}

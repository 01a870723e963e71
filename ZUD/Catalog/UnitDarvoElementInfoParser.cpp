#include "ZUD/Catalog/UnitDarvoElementInfoParser.h"

#include "ZUD/Catalog/CatalogElement.h"

Integer TOneDarvoInfoItem::CatId() const
{
    return FElement ? FElement->CatID() : 0;
}

Integer TOneDarvoInfoItem::ElId() const
{
    return FElement ? FElement->ElID() : 0;
}

std::unique_ptr<TOneDarvoInfoItem> NewInfoItem(const QString &aCaption, const QString &aSubCaption, const QString &aUrl,
                                               TOneDarvoInfoKind aKind, const QString &aResourceName)
{
    auto item = std::make_unique<TOneDarvoInfoItem>();
    item->SetCaption(aCaption);
    item->SetSubCaption(aSubCaption);
    item->SetUrl(aUrl);
    item->SetInfoKind(aKind);
    item->SetResourceName(aResourceName);
    return item;
}

std::unique_ptr<TOneDarvoInfoList> ParseElementInfo(TBaseElement *aElement, const QString &aContent)
{
    Q_UNUSED(aContent);
    if (!aElement)
        return nullptr;
    auto list = std::make_unique<TOneDarvoInfoList>();
    list->push_back(NewInfoItem(aElement->GetExViewNameByType(0), MakeElementCodeOf(aElement), QString(), obikID,
                                QStringLiteral("SVG_INFO_DARVO")));
    return list;
}

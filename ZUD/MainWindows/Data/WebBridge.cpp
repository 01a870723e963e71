#include "ZUD/MainWindows/Data/WebBridge.h"

#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogIDs.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

bool WebBridgeTrue(const QJsonValue &aValue)
{
    if (aValue.isBool())
        return aValue.toBool();
    if (aValue.isString())
        return aValue.toString() == QLatin1String("1") || aValue.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    if (aValue.isDouble())
        return aValue.toDouble() == 1;
    return false;
}

// An integer value or a text holding one; aDefault when missing or not a number.
Int64 WebBridgeInt(const QJsonValue &aValue, Int64 aDefault)
{
    if (aValue.isDouble())
        return static_cast<Int64>(aValue.toDouble());
    if (aValue.isString()) {
        bool ok = false;
        const Int64 v = aValue.toString().trimmed().toLongLong(&ok);
        return ok ? v : aDefault;
    }
    return aDefault;
}

} // namespace

TWebBridgeVerdict ReadWebMaterial(const QString &aJson, Cardinal aNow, TWebMaterial &aMaterial)
{
    aMaterial = TWebMaterial();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(aJson.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return wbvIgnored;
    const QJsonObject root = doc.object();
    if (!WebBridgeTrue(root.value(QLatin1String("status"))))
        return wbvIgnored;
    // A missing code reads as -111, which is not 0.
    if (WebBridgeInt(root.value(QLatin1String("error_code")), -111) != 0)
        return wbvIgnored;
    const Int64 id = WebBridgeInt(root.value(QLatin1String("darvo_material_id")), 0);
    if (id == 0 || id < INT32_MIN || id > INT32_MAX)
        return wbvIgnored;
    const QJsonValue info = root.value(QLatin1String("news_info"));
    if (!info.isObject())
        return wbvIgnored;
    const QJsonObject news = info.toObject();
    aMaterial.MaterialID = static_cast<Integer>(id);
    aMaterial.PlacementCode = news.value(QLatin1String("original_placement_id")).toString();
    ParseElementCode(aMaterial.PlacementCode, aMaterial.ForumCatID, aMaterial.ForumID);
    if ((aMaterial.ForumCatID != 1 && aMaterial.ForumCatID != kUsersCatalogID && aMaterial.ForumCatID != 4) || aMaterial.ForumID <= 0)
        return wbvUnknownPlacement;
    ParseElementCode(news.value(QLatin1String("original_creator_id")).toString(), aMaterial.AuthorCatID, aMaterial.AuthorID);
    if (aMaterial.AuthorID < 0)
        aMaterial.AuthorID = 0;
    const Int64 date = WebBridgeInt(root.value(QLatin1String("original_creation_date")), static_cast<Int64>(aNow) - 5);
    aMaterial.CreationDate = static_cast<Cardinal>(date > 0 ? date : 0);
    aMaterial.Title = root.value(QLatin1String("original_title")).toString();
    return wbvMaterial;
}

TBadgeNaviInfo::TBadgeNaviInfo()
{
    SettotalUnreadCount(0);
}

void TBadgeNaviInfo::SettotalUnreadCount(Integer aValue)
{
    FTotalUnreadCount = aValue;
    if (aValue <= 0) {
        FChangeCount = 1;
        UpUnreadCount = UpImportantUnreadCount = DownUnreadCount = DownImportantUnreadCount = 0;
    }
}

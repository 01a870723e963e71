#include "ZUD/Catalog/UnitCatalogStore.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/uDB.h"

#include <QCoreApplication>

// The creation script lives in this library's resources.
static void InitCatalogSqlResource()
{
    Q_INIT_RESOURCE(CatalogSql);
}

TStoreCatalogClient::TStoreCatalogClient(TComponent *aOwner) : TComponent(aOwner)
{
    InitCatalogSqlResource();
    FBridge = std::make_unique<TADOSimpleBridge>(QString());
    FBridge->SetSqlResName(ScriptResourceName());
    SetDbPath(QString());
}

TStoreCatalogClient::~TStoreCatalogClient()
{
    if (GetCatalogDB()->Bridge() == FBridge.get())
        GetCatalogDB()->SetBridge(nullptr);
}

void TStoreCatalogClient::SetDbPath(const QString &aValue)
{
    QString folder = aValue;
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    FPath = AddBackslash(folder);
    const QString file = FPath + DatabaseFileName();
    if (FBridge->DBFileName() != file)
        FBridge->SetDBFileName(file);
    FBridge->SetSqlFileName(FPath + QStringLiteral("Catalog.sql"));
}

bool TStoreCatalogClient::OpenDB()
{
    try {
        if (!FBridge->GetIsOpened() && !FBridge->TryOpenDB(false))
            return false;
        GetCatalogDB()->SetBridge(FBridge.get());
        return FBridge->GetIsOpened();
    } catch (...) {
        LogException(QStringLiteral("TStoreCatalogClient.OpenDB"), std::current_exception());
        return false;
    }
}

void TStoreCatalogClient::DoLogMsg(const QString &aText)
{
    if (OnLogMsg)
        OnLogMsg(this, aText);
}

QString CatalogIDsCondition(const std::vector<Integer> &aCatIDs, QVariantList &aParams)
{
    if (aCatIDs.size() == 1) {
        aParams.append(aCatIDs.front());
        return QStringLiteral(" AND EL_CAT_ID=?");
    }
    QString marks;
    for (Integer id : aCatIDs) {
        if (!marks.isEmpty())
            marks += QStringLiteral(", ");
        marks += QLatin1Char('?');
        aParams.append(id);
    }
    return QStringLiteral(" AND EL_CAT_ID IN (") + marks + QLatin1Char(')');
}

QString TStoreCatalogClient::ADOGetElementContent(Integer aElID, Integer aCatID)
{
    if (!FBridge->GetIsOpened())
        return QString();
    return FBridge->ExecuteGetOneStr(QStringLiteral("SELECT EL_CONTENT FROM ELEMENTS WHERE EL_CAT_ID=? AND EL_ID=?"), QString(),
                                     {aCatID, aElID});
}

QString TStoreCatalogClient::ADOFindElementContent(const std::vector<Integer> &aCatIDs, const QString &aFindStr, Integer &aElID,
                                                   Integer &aCatID)
{
    aElID = 0;
    aCatID = 0;
    if (aCatIDs.empty() || !FBridge->GetIsOpened())
        return QString();
    try {
        QVariantList params;
        const QString sql = QStringLiteral("SELECT EL_CAT_ID, EL_ID, EL_CONTENT FROM ELEMENTS WHERE EL_STATE=0") +
                            CatalogIDsCondition(aCatIDs, params);
        TBridgeSelect q(FBridge.get());
        q.Execute(sql, params);
        for (; !q.Eof(); q.MoveNext()) {
            const QString content = q.GetStrField(2);
            if (content.contains(aFindStr)) {
                aCatID = q.GetIntField(0);
                aElID = q.GetIntField(1);
                return content;
            }
        }
    } catch (...) {
        LogException(QStringLiteral("TStoreCatalogClient.ADOFindElementContent"), std::current_exception());
    }
    return QString();
}

#pragma once
// The owner of the catalogue database "DarvoCatalog.mdb" (created from the built-in script
// "SQL_CATALOG" when missing). The catalogue client derives from it, so the directory and
// its database are one object. Received catalogue changes are decoded, merged and written
// here and then applied to memory through the client's apply operations (CashStoredList).
#include "SDK/UnitDbBridges.h"
#include "platform/Component.h"
#include "platform/WinTypes.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TStoreCatalogClient : public TComponent
{
public:
    using TNotifyStringEvent = std::function<void(TStoreCatalogClient *aSender, const QString &aStr)>;

    explicit TStoreCatalogClient(TComponent *aOwner = nullptr);
    ~TStoreCatalogClient() override;

    // The database folder; empty means the program's folder. Changing it closes an open
    // database; the owner opens it again.
    QString DbPath() const { return FPath; }
    void SetDbPath(const QString &aValue);
    // Opens (creating when missing) the database of the current folder; false when it could
    // not be opened.
    bool OpenDB();
    void CheckDBValid() {}
    TADOSimpleBridge *DBBridge() const { return FBridge.get(); }

    // EL_CONTENT of one element; the empty text when there is no row or no database.
    QString ADOGetElementContent(Integer aElID, Integer aCatID);
    // The first element (state 0) of the catalogues whose content contains aFindStr
    // (case-sensitive); its content, with its ids. Empty and 0 when none.
    QString ADOFindElementContent(const std::vector<Integer> &aCatIDs, const QString &aFindStr, Integer &aElID, Integer &aCatID);

    TNotifyStringEvent OnLogMsg;
    void DoLogMsg(const QString &aText);

    static QString DatabaseFileName() { return QStringLiteral("DarvoCatalog.mdb"); }
    static QString ScriptResourceName() { return QStringLiteral("SQL_CATALOG"); }

private:
    QString FPath;
    std::unique_ptr<TADOSimpleBridge> FBridge;
};

// The catalogue-id condition of the element queries: " AND EL_CAT_ID=?" for one id or
// " AND EL_CAT_ID IN (?, ?)" for several, with the ids appended to aParams.
QString CatalogIDsCondition(const std::vector<Integer> &aCatIDs, QVariantList &aParams);

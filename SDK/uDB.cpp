/*
 * Runs SQL over a bridge that its owner sets, and turns the outcome into return values plus a
 * stored error code and text. The query methods first ask GetBridge() for an open bridge; when
 * there is none, it records the error and they return their own fallback value. Execute and
 * get2Int catch what a statement throws, while getOneCrd lets it through. The bridge pointer is
 * atomic, and a mutex guards the error fields.
 */
#include "SDK/uDB.h"

#include "SDK/SDKServices.h"
#include "platform/Component.h"

#include <typeinfo>

QString TKYTDataBase::ClassName() const
{
    // The class is polymorphic, so typeid gives the type of the actual object, and a derived
    // database reports its own name in errors.
    return DemangledTypeName(typeid(*this).name());
}

void TKYTDataBase::setLastError(int aErrorCode, const QString &aErrorText)
{
    std::lock_guard<std::mutex> g(FErrorLock);
    FLastError = aErrorCode;
    // Code -107 with no text becomes "Неизвестная ошибка [-107]"; code 0 keeps the empty text,
    // which is how success clears the last error.
    FLastErrorString = (aErrorCode != 0 && aErrorText.isEmpty()) ? QStringLiteral("Неизвестная ошибка [%1]").arg(aErrorCode) : aErrorText;
}

int TKYTDataBase::LastError() const
{
    std::lock_guard<std::mutex> g(FErrorLock);
    return FLastError;
}

QString TKYTDataBase::LastErrorString() const
{
    std::lock_guard<std::mutex> g(FErrorLock);
    return FLastErrorString;
}

TADOSimpleBridge *TKYTDataBase::GetBridge()
{
    // The pointer is loaded once, so the bridge that was checked is the one returned even if
    // SetBridge() runs in between.
    TADOSimpleBridge *bridge = FBridge.load();
    if (TADOSimpleBridge::GetIsOpened(bridge))
        return bridge;
    setLastError(ERR_NOT_OPENED, QStringLiteral("База данных не открыта ") + ClassName());
    return nullptr;
}

int TKYTDataBase::Execute(const QString &aSqlString, const TSQLParams &aParams)
{
    TADOSimpleBridge *bridge = GetBridge();
    if (!bridge)
        return ERR_NOT_OPENED;
    try {
        const int rows = static_cast<int>(bridge->RunExecute(aSqlString, aParams));
        setLastError(0, QString());
        return rows;
    } catch (...) {
        setLastError(ERR_STATEMENT, ExceptionMessage(std::current_exception()));
        return -1;
    }
}

bool TKYTDataBase::getCursor(std::unique_ptr<TBridgeSelect> &aBridgeSelect)
{
    // The caller's old cursor is destroyed before the check, so a failure never leaves it in
    // place.
    aBridgeSelect.reset();
    TADOSimpleBridge *bridge = GetBridge();
    if (!bridge)
        return false;
    aBridgeSelect = std::make_unique<TBridgeSelect>(bridge);
    return true;
}

int TKYTDataBase::getOneInt(const QString &aSqlString, int aDefValue, const TSQLParams &aParams)
{
    TADOSimpleBridge *bridge = GetBridge();
    if (!bridge)
        return aDefValue;
    const int result = bridge->ExecuteGetOneInt(aSqlString, aDefValue, aParams);
    setLastError(0, QString());
    return result;
}

Cardinal TKYTDataBase::getOneCrd(const QString &aSqlString, Cardinal aDefValue, const TSQLParams &aParams)
{
    TADOSimpleBridge *bridge = GetBridge();
    if (!bridge)
        return aDefValue;
    TBridgeSelect cursor(bridge);
    cursor.Execute(aSqlString, aParams);
    // No row is not an error: the default is returned and the last error stays as it was.
    if (cursor.Eof())
        return aDefValue;
    return cursor.GetCardinalField(0);
}

bool TKYTDataBase::get2Int(const QString &aSqlString, int *apValue1, int *apValue2, const TSQLParams &aParams)
{
    TADOSimpleBridge *bridge = GetBridge();
    if (!bridge)
        return false;
    try {
        TBridgeSelect cursor(bridge);
        cursor.Execute(aSqlString, aParams);
        if (cursor.Eof())
            return false;
        if (apValue1)
            *apValue1 = cursor.GetIntField(0);
        if (apValue2)
            *apValue2 = cursor.GetIntField(1);
        return true;
    } catch (...) {
        setLastError(ERR_STATEMENT, ExceptionMessage(std::current_exception()));
        return false;
    }
}

THistoryDB *GetHistoryDB()
{
    // The caller gets a plain pointer to an object held by the services and must not delete it.
    return &TSDKServices::Required().HistoryDB;
}

TCatalogDB *GetCatalogDB()
{
    return &TSDKServices::Required().CatalogDB;
}

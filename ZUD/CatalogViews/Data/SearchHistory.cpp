/*
 * Keeps the search history in one database table and reads it back. Both storeRequestHistory and
 * SearchTexts go through init first, which finds or creates the table and remembers success in
 * FInited, so that later calls skip the check. The one shared object belongs to the catalogue
 * views' data services and is made by GetHistoryOfSearches on first demand.
 */
#include "ZUD/CatalogViews/Data/SearchHistory.h"

#include "SDK/AppTime.h"
#include "SDK/Log.h"
#include "SDK/uDB.h"
#include "ZUD/CatalogViews/Data/CatalogViewsDataServices.h"

TDBHistoryOfSearches *GetHistoryOfSearches()
{
    TCatalogViewsDataServices &set = TCatalogViewsDataServices::Required();
    if (!set.SearchHistory)
        set.SearchHistory = std::make_unique<TDBHistoryOfSearches>();
    return set.SearchHistory.get();
}

QString NoSearchHistoryCaption()
{
    return QStringLiteral("   нет записей в истории поисков   ");
}

bool TDBHistoryOfSearches::init()
{
    if (FInited)
        return true;
    TADOSimpleBridge *bridge = GetHistoryDB()->GetBridge();
    if (!bridge)
        return false;
    bool exists = false;
    // A failing column check counts as a missing table, so creation is tried next and its result
    // decides.
    try {
        exists = bridge->ColumnExist(QStringLiteral("SEARCH_HISTORY"), QStringLiteral("SH_DATE"));
    } catch (...) {
        exists = false;
    }
    if (!exists)
        exists = bridge->ExecuteSQL(QStringLiteral("CREATE TABLE [SEARCH_HISTORY] (  [SH_DATE]     INTEGER NOT NULL,  "
                                                   "[SH_KEY]      VARCHAR(255) NOT NULL,  [SH_VALUE]    VARCHAR(255) NOT NULL); "),
                                    QStringLiteral("createTableSEARCH_HISTORY"));
    FInited = exists;
    return FInited;
}

void TDBHistoryOfSearches::storeRequestHistory(const QString &aKey, const QString &aSearchText)
{
    if (!init())
        return;
    THistoryDB *db = GetHistoryDB();
    // The delete must come before the insert: the other way round it would match the new row too
    // and remove the text altogether. Repeating a search thus moves it to the top with a new date.
    db->Execute(QStringLiteral("DELETE FROM SEARCH_HISTORY WHERE SH_KEY=? AND SH_VALUE=?"), {aKey, aSearchText});
    db->Execute(QStringLiteral("INSERT INTO SEARCH_HISTORY (SH_DATE, SH_KEY, SH_VALUE) VALUES (?, ?, ?)"),
                {qint64(GetUTCUnixNow()), aKey, aSearchText});
}

QStringList TDBHistoryOfSearches::SearchTexts(const QString &aKey)
{
    QStringList result;
    if (!init())
        return result;
    TADOSimpleBridge *bridge = GetHistoryDB()->GetBridge();
    if (!bridge)
        return result;
    // Equal dates (two searches in one second) keep the later row first.
    bridge->ForEachRow(QStringLiteral("SELECT SH_VALUE FROM SEARCH_HISTORY WHERE SH_KEY=? ORDER BY SH_DATE DESC, rowid DESC"),
                       {aKey}, [&](const TBridgeRow &aRow) {
                           result << aRow.GetStrField(0);
                           return true;
                       });
    return result;
}

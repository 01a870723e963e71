#pragma once
// The texts the user searched for, per search kind ("elements_search", "messages_search",
// "forums_search"; the catalogue pages other than the search page use the empty key), in
// the table SEARCH_HISTORY of the history database: newest first, each text once per kind.
// Every value reaches the database bound, never inside the statement's text. Main thread.
#include <QString>
#include <QStringList>

class TDBHistoryOfSearches
{
public:
    // Makes sure the table exists; false while the history database is not open or the
    // table cannot be made (tried again on the next call).
    bool init();
    // One search: an earlier row of the same kind and text goes, a new one dated now comes.
    void storeRequestHistory(const QString &aKey, const QString &aSearchText);
    // The texts of a kind, newest first; empty without an open database.
    QStringList SearchTexts(const QString &aKey);

private:
    bool FInited = false;
};

// The set's history (made on first use); raises without the catalogue views' set.
TDBHistoryOfSearches *GetHistoryOfSearches();
// The caption an empty history shows.
QString NoSearchHistoryCaption();

#pragma once
// The program-wide accessors of the two local databases, for code that holds no bridge:
// GetHistoryDB and GetCatalogDB. Every operation is safe when the database is not open and
// reports that as error -101.
#include "SDK/UnitDbBridges.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class TKYTDataBase
{
public:
    static constexpr int ERR_NOT_OPENED = -101;
    static constexpr int ERR_STATEMENT = -107;

    TKYTDataBase() = default;
    virtual ~TKYTDataBase() = default;
    TKYTDataBase(const TKYTDataBase &) = delete;
    TKYTDataBase &operator=(const TKYTDataBase &) = delete;

    // The bridge when it is set and open; otherwise none, with error -101.
    TADOSimpleBridge *GetBridge();
    // The bridge as its owner set it (not owned here), open or not.
    TADOSimpleBridge *Bridge() const { return FBridge.load(); }
    void SetBridge(TADOSimpleBridge *aBridge) { FBridge.store(aBridge); }

    void setLastError(int aErrorCode, const QString &aErrorText);
    int LastError() const;
    QString LastErrorString() const;

    // A statement without rows: the rows changed (error 0); -1 on an error (error -107 and
    // its message); -101 when the database is not open.
    int Execute(const QString &aSqlString, const TSQLParams &aParams = {});
    int Execute(const TSQLCommand &aCommand) { return Execute(aCommand.SQL, aCommand.Params); }
    // A new cursor on the open database; false and none when it is not open.
    bool getCursor(std::unique_ptr<TBridgeSelect> &aBridgeSelect);
    // The first column of the first row, or the default (not open, no row, any error).
    int getOneInt(const QString &aSqlString, int aDefValue, const TSQLParams &aParams = {});
    // The same as an unsigned value; the default when not open or there is no row. An error
    // of the query is raised to the caller.
    Cardinal getOneCrd(const QString &aSqlString, Cardinal aDefValue, const TSQLParams &aParams = {});
    // The first two integer columns of the first row, each written only through a pointer
    // given; false when not open, without a row or on an error (error -107).
    bool get2Int(const QString &aSqlString, int *apValue1, int *apValue2, const TSQLParams &aParams = {});

    QString ClassName() const;

private:
    std::atomic<TADOSimpleBridge *> FBridge{nullptr};
    mutable std::mutex FErrorLock;
    int FLastError = 0;
    QString FLastErrorString;
};

class THistoryDB : public TKYTDataBase
{
};

class TCatalogDB : public TKYTDataBase
{
};

// The databases of the installed foundation services (SDK/SDKServices.h); raise when none
// are installed. Their bridges belong to others.
THistoryDB *GetHistoryDB();
TCatalogDB *GetCatalogDB();

/*
 * Reads and writes one date per id in the SYSTEMDB table, and tests the first bytes of a
 * synchronisation message before its contents are read.
 */
#include "ZUD/Catalog/UserSyncCarrier.h"

#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitHistory.h"

// Zero stands alike for a closed bridge, a missing row and a logged read failure, so callers
// cannot tell these apart.
Cardinal GetSystemDBDate(Cardinal aID, TADOSimpleBridge *aBridge)
{
    if (!TADOSimpleBridge::GetIsOpened(aBridge))
        return 0;
    try {
        TBridgeSelect sel(aBridge);
        sel.Open(QStringLiteral("SELECT SYS_Date FROM SYSTEMDB WHERE SYS_ID=?"), {static_cast<qint64>(aID)});
        if (!sel.Eof())
            return static_cast<Cardinal>(sel.FieldInt(0));
    } catch (const std::exception &) {
        LogException(QStringLiteral("GetSystemDBDate"), std::current_exception());
    }
    return 0;
}

void SetSystemDBDate(Cardinal aID, Cardinal aDate, TADOSimpleBridge *aBridge)
{
    if (!TADOSimpleBridge::GetIsOpened(aBridge))
        return;
    // Held to the end of the function, so the update and the insert that may follow run under one
    // guard.
    THistoryDBGuard guard;
    bool duplicate = false;
    // An update that reports no changed row means the id has none yet, so one is inserted; the
    // insert names no columns and depends on the table's column order.
    if (aBridge->ExecuteSQLC(QStringLiteral("UPDATE SYSTEMDB SET SYS_Date=? WHERE SYS_ID=?"), duplicate,
                             {static_cast<qint64>(aDate), static_cast<qint64>(aID)}) <= 0)
        aBridge->ExecuteSQLC(QStringLiteral("INSERT INTO SYSTEMDB VALUES(?, 0, ?, NULL)"), duplicate,
                             {static_cast<qint64>(aID), static_cast<qint64>(aDate)});
}

bool IsSyncRecordHeader(const QByteArray &aContent)
{
    // The size test comes first because byte 3 is read; bytes 1 and 2 are not checked. The Byte
    // cast keeps 0xFF from passing as -1 where char is signed.
    return aContent.size() >= 4 && static_cast<Byte>(aContent[0]) <= 1 &&
           static_cast<Byte>(aContent[3]) == SYNC_RECORD_TYPE;
}

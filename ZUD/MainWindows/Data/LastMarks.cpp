#include "ZUD/MainWindows/Data/LastMarks.h"

#include "SDK/UnitDbBridges.h"

std::vector<TDarvoLastMark> ReadLastMarks(TADOSimpleBridge *aBridge, Cardinal aSince)
{
    std::vector<TDarvoLastMark> marks;
    if (!TADOSimpleBridge::GetIsOpened(aBridge))
        return marks;
    const QString filter = aSince > 0 ? QStringLiteral(" WHERE MRK_DATEMOD>%1 AND MRK_SEND_STATUS>=0 ").arg(aSince)
                                      : QStringLiteral(" WHERE MRK_SEND_STATUS>=0 ");
    const QString sql =
        QStringLiteral("SELECT M.MRK_CAT_ID, M.MRK_EL_ID, M.MRK_DATEMOD, M.MRK_TEXT FROM MARKS M JOIN "
                       "(SELECT MRK_CAT_ID, MRK_EL_ID, Max(MRK_DATEMOD) AS NEWEST FROM MARKS ") +
        filter +
        QStringLiteral(" GROUP BY MRK_CAT_ID, MRK_EL_ID) N ON M.MRK_CAT_ID=N.MRK_CAT_ID AND M.MRK_EL_ID=N.MRK_EL_ID "
                       "AND M.MRK_DATEMOD=N.NEWEST WHERE M.MRK_SEND_STATUS>=0 ORDER BY M.MRK_DATEMOD ASC");
    aBridge->ForEachRow(sql, {}, [&marks](const TBridgeRow &aRow) {
        marks.push_back({aRow.GetIntField(0), aRow.GetIntField(1), aRow.GetCardinalField(2), aRow.GetStrField(3)});
        return true;
    });
    return marks;
}

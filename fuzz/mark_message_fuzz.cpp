// A mark message as another machine of the user sends it. Besides not crashing or reading
// beyond the content (a store without a database is given, so nothing is written), it checks
// that a version above 1 or a kind outside 22..31 is refused before anything is read, and that
// a mark body read back from what this client writes of it gives the same record. Its text is
// not compared: the shared text coding reads "[\\uXXXX/]" escapes and drops byte-order marks, so
// a text holding them changes on each round.
#include "TCPClient/KYTMsgStream.h"
#include "TCPClient/KYTProtocol.h"
#include "ZUD/Marks/Data/MarkInfo.h"

#include <cstdint>
#include <cstdlib>

namespace {

void MarkFuzzCheck(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

class TMarkFuzzStore : public TMarkStore
{
public:
    TADOSimpleBridge *MarksBridge() const override { return nullptr; }
    Integer NextIncrementID() override { return 0; }
    Integer getNextIncrementOperationID() override { return 0; }
    void GiveBackCounters(Integer, Integer) override {}
};

bool MarkFuzzSame(const TMarkInfo &a, const TMarkInfo &b)
{
    return a.catID == b.catID && a.elID == b.elID && a.isPrivate == b.isPrivate && a.color == b.color &&
           a.remindDate == b.remindDate && a.sourceSerID == b.sourceSerID &&
           a.sourceNumID == b.sourceNumID && a.folderId == b.folderId;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QByteArray content(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    TMarkFuzzStore store;
    bool applied = false;
    try {
        applied = ApplyMarkMessage(store, TMarkFolderSink(), 1, 2, 3, 4, content);
    } catch (const EKYTFormatError &) {
        applied = true; // read past its end: refused as a format error
    }
    if (aSize >= 4 && (aData[0] > 1 || aData[3] < 22 || aData[3] > 31))
        MarkFuzzCheck(!applied);
    if (aSize < 20 || aData[0] > 1 || (aData[3] != mkNew && aData[3] != mkChanged))
        return 0;
    TMarkInfo mark;
    Int64 pos = 20;
    try {
        mark.loadFromBuf(aData[3], 1, 2, 3, 4, content, pos, static_cast<Int64>(content.size()));
    } catch (const EKYTFormatError &) {
        return 0;
    }
    MarkFuzzCheck(pos <= static_cast<Int64>(content.size()));
    TMarkSendRow row;
    row.SerID = aData[3] == mkChanged ? mark.sourceSerID : 0;
    row.NumID = mark.sourceNumID;
    if (aData[3] == mkChanged && row.SerID == 0)
        return 0; // a changed mark without server id is written as a new one
    row.CatID = mark.catID, row.ElID = mark.elID, row.Private = mark.isPrivate, row.FlagColor = mark.color;
    row.DateRemind = mark.remindDate, row.Text = mark.text, row.FolderID = mark.folderId < 0 ? 0 : mark.folderId;
    row.SendStatus = 3;
    const QByteArray written = BuildMarkMessage(1001, row);
    TMarkInfo again;
    Int64 at = 20;
    again.loadFromBuf(aData[3], 1, 2, 3, 4, written, at, static_cast<Int64>(written.size()));
    mark.folderId = row.FolderID;
    MarkFuzzCheck(at == static_cast<Int64>(written.size()) && MarkFuzzSame(mark, again));
    return 0;
}

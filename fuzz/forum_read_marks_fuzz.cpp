// Read marks of notices as another machine of the user sends them. Besides not crashing or
// reading beyond the content, it checks that only whole records are read, and that marks in
// the form this client writes read back to the very bytes they came from.
#include "ZUD/Boards/Data/ForumMsgBuffers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    std::vector<TForumReadMark> marks;
    const bool accepted = ReadForumReadMarks(TByteView(aData, static_cast<Int64>(aSize)), marks);
    if (!accepted) {
        Check(marks.empty());
        return 0;
    }
    const size_t record = aData[4];
    Check(aSize >= 5 && record >= 5 && aData[0] <= 1 && aData[3] == FORUM_CT_READ_MARKS);
    Check(marks.size() == (aSize - 5) / record);
    for (const TForumReadMark &m : marks)
        Check(m.SerID <= 0xFF);
    if (aData[0] == 1 && aData[1] == 1 && aData[2] == 0 && record == FORUM_READ_MARK_RECORD_SIZE) {
        const QByteArray written = MakeForumReadMarksBuffer(marks);
        Check(static_cast<size_t>(written.size()) == 5 + 5 * marks.size());
        Check(memcmp(written.constData(), aData, static_cast<size_t>(written.size())) == 0);
    }
    return 0;
}

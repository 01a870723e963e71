// A board message's content as the board receive thread gets it, through the readers of a
// notice, a modification in place and a deletion. Besides not crashing or reading beyond the
// content (the sanitizers watch that), it checks that a failed read says why, that every text
// read fits in the bytes it came from, and the catalogue rules of a notice.
#include "ZUD/Boards/Data/ForumMsgBuffers.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

void CheckNotice(bool aOk, const QString &aError, const TForumNoticeContent &aNotice, size_t aSize)
{
    Check(aOk == aError.isEmpty());
    if (!aOk)
        return;
    // All of a sized text lies in the content: a byte gives at most one UTF-16 unit, but a
    // character from U+2000 up (three or four bytes) is carried as its escape "[\uXXXX/]".
    Check(static_cast<size_t>(aNotice.Subject.size()) <= 3 * aSize);
    Check(aNotice.HasRef || (aNotice.Ref.Kind == 0 && aNotice.Ref.Value1 == 0 && aNotice.Ref.Value2 == 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const TByteView content(aData, static_cast<Int64>(aSize));
    {
        TForumNoticeContent notice;
        QString error;
        const bool ok = ReadForumNotice(content, notice, &error);
        CheckNotice(ok, error, notice, aSize);
        if (ok) {
            Check(notice.CatID != 0);
            Check(notice.KeyCatByte != 4 || notice.CatID == 4);
            Check(notice.Type == ForumContentType(content));
        }
    }
    {
        TForumNoticeContent notice;
        QString error;
        CheckNotice(ReadForumModification(content, notice, &error), error, notice, aSize);
    }
    Cardinal ser = 0, num = 0;
    QString error;
    Check(ReadForumDeletion(content, ser, num, &error) == (aSize >= 28));
    return 0;
}

// A task message text as a server sends it. Besides not crashing, reading what this client
// writes of the read message must give the same message: the same tags and values. A legacy
// text (no header) is written raw, so it is compared only when none of its texts holds a
// closing tag, which a raw text cannot carry through.
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

void TaskXmlFuzzCheck(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

bool TaskXmlTextsOpen(const TXMLTaskMsg &a)
{
    for (const QString *t : {&a.CategoryiesAsStr(), &a.ParLog(), &a.Spectators(), &a.ParsXML(), &a.EditMsgXML(),
                             &a.NewMsg(), &a.Msg(), &a.SkinSubj(), &a.Keywords(), &a.SkinPeriodParams()})
        if (t->contains(QLatin1String("</")))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    TXMLTaskMsg msg;
    msg.LoadFromStr(text);
    TaskXmlFuzzCheck(!msg.Loading() && !msg.Has(xtt_oldstatus));
    if (msg.Version() == xtvXX)
        msg.SetVersion(xtv10); // written with version 1.0
    if (msg.Version() == xtv00 && !TaskXmlTextsOpen(msg))
        return 0;
    const QString written = msg.GetXMLContent();
    TXMLTaskMsg again;
    again.LoadFromStr(written);
    TaskXmlFuzzCheck(again.Version() == msg.Version());
    TaskXmlFuzzCheck(again.TagTypes() == msg.TagTypes());
    TaskXmlFuzzCheck(again.GetXMLContent() == written);
    TaskXmlFuzzCheck(again.OldExRight() == msg.OldExRight() || !msg.Has(xtt_ex_right));
    return 0;
}

// Session descriptions as a caller could offer them, through the reader, the cut of our
// codecs against the offer and the writer. Besides not crashing, it checks that the codec
// list stays bounded, that the answer lists only codecs of both sides and that what is
// written reads back with the same port and codecs.
#include "ZUD/Telephony/Data/SipMessages.h"

#include "platform/SysUtils.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

void SdpCheck(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    if (aSize > static_cast<size_t>(kSipMaxMessageBytes))
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    TSDPObj offer;
    try {
        offer.LoadFromContent(text);
    } catch (const EConvertError &) {
        return 0;
    }
    SdpCheck(offer.Count() <= kSdpMaxCodecs);
    TSDPObj own;
    own.AddKnownCodec(18, 0, QStringLiteral("G729a/8000"));
    own.AddKnownCodec(8, 1, QStringLiteral("PCMA/8000/1"));
    own.AddKnownCodec(0, 2, QStringLiteral("PCMU/8000/1"));
    own.CutUnknownCodecs(offer);
    for (int i = 0; i < own.Count(); ++i) {
        const Integer id = own.GetCodecByIndex(i)->ID;
        SdpCheck(id == 18 || id == 8 || id == 0);
        SdpCheck(offer.GetCodecByID(id) != nullptr);
    }
    own.SDPPort = 2004;
    own.SDPHost = QStringLiteral("10.0.0.5");
    TSDPObj back;
    back.LoadFromContent(own.GetContent());
    SdpCheck(back.SDPPort == 2004);
    int listed = 0;
    for (int i = 0; i < own.Count(); ++i)
        listed += own.GetCodecByIndex(i)->Caption.isEmpty() ? 0 : 1;
    SdpCheck(back.Count() == listed);
    offer.GetContent();
    return 0;
}

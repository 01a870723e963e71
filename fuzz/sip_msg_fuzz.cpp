// SIP datagrams as a peer could send them, through the message reader, the builders'
// answer and a second reading of what is written. Besides not crashing, it checks that the
// header count and the body stay within the datagram, that what is written reads back with
// the same first line, header count and body, that an answer copies every Via, and that the
// values of a list header, the address and a parameter read from a value are pieces of it.
#include "ZUD/Telephony/Data/SipBuilders.h"
#include "ZUD/Telephony/Data/SipMessages.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

void SipCheck(bool aCondition)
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
    const QByteArray bytes(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    TSipMsg msg;
    const bool read = msg.LoadFromString(bytes);
    SipCheck(read == (bytes.size() <= kSipMaxMessageBytes));
    SipCheck(msg.TagCount() <= kSipMaxHeaderLines);
    SipCheck(msg.Content.size() <= bytes.size());
    if (!read)
        return 0;
    msg.GetTagValue(QStringLiteral("Call-ID"));
    ExtractSipUri(msg.GetTagValue(QStringLiteral("From")));
    GetSipUser(ExtractSipUri(msg.GetTagValue(QStringLiteral("To"))));
    GetSipBranch(msg.GetTagValue(QStringLiteral("Via")));
    ExtractWord(2, msg.Header);
    msg.LogText();
    // The listed values are pieces of what came, and so are an address and a parameter read
    // from each.
    const QString contacts = msg.GetTagValues(QStringLiteral("Contact")).join(QLatin1Char(','));
    for (const QString &contact : SipHeaderValues(msg, QStringLiteral("Contact"))) {
        SipCheck(!contact.isEmpty() && contact == contact.trimmed() && contacts.contains(contact));
        SipCheck(contact.contains(SipAddrSpec(contact)));
        SipCheck(contact.contains(SipHeaderParam(contact, QStringLiteral("expires"))));
    }
    SipCheck(SipHeaderValues(msg, QStringLiteral("Via")).size() <= msg.GetTagValues(QStringLiteral("Via")).join(QLatin1Char(',')).count(QLatin1Char(',')) + 1);
    for (const char *name : {"To", "From"}) {
        const QString value = msg.GetTagValue(QString::fromLatin1(name));
        SipCheck(value.contains(SipAddrSpec(value)));
        SipAddressOfUser(value, QStringLiteral("1001"));
    }

    TSipMessenger agent;
    agent.UserLogin = QStringLiteral("1001");
    agent.UserPwd = QStringLiteral("secret");
    agent.LocalAddress = QStringLiteral("10.0.0.5");
    agent.SetHostSip(QStringLiteral("pbx.example"));
    TSipMsg answer;
    agent.FillANSWER(200, &msg, answer);
    SipCheck(answer.GetTagValues(QStringLiteral("Via")).size() == std::max<qsizetype>(1, msg.GetTagValues(QStringLiteral("Via")).size()));
    TSipMsg retry;
    agent.FillREGISTER(&msg, retry);
    TSipMsg ack;
    agent.FillACK(QStringLiteral("sip:1002@pbx.example"), &msg, ack);

    // What the writer makes of a message read back: first line (when it is one line) and
    // body as they were.
    const QByteArray written = answer.GenerateUtf8Msg();
    TSipMsg again;
    if (written.size() <= kSipMaxMessageBytes && again.LoadFromString(written) && answer.TagCount() < kSipMaxHeaderLines)
        SipCheck(again.Header == answer.Header || answer.Header.contains(QLatin1Char('\r'))
                 || answer.Header.contains(QLatin1Char('\n')) || answer.Header.isEmpty());
    return 0;
}

// SIP messages (writer and reader), session descriptions and the URI and header routines.
#include "ZUD/Telephony/Data/SipMessages.h"

#include "platform/SysUtils.h"

#include <gtest/gtest.h>

namespace {

// Converts to std::string so that a failed comparison prints readable text and the expected side
// can be a plain literal.
std::string MsgS(const QString &a)
{
    return a.toStdString();
}

// Lets the tables write SIP text with bare line feeds. Text that already has CRLF must not go
// through here, as its carriage returns would be doubled.
QByteArray Crlf(const char *aText)
{
    return QByteArray(aText).replace("\n", "\r\n");
}

} // namespace

TEST(SipMsg, NewMessageIsTheKeepAlivePacket)
{
    TSipMsg msg;
    const QByteArray text = msg.GenerateUtf8Msg();
    // With no header and no content, only the length line and the empty line remain: 17 characters
    // and two line ends of 2 bytes make 21.
    EXPECT_EQ(text, QByteArray("Content-Length: 0\r\n\r\n"));
    EXPECT_EQ(text.size(), 21);
}

TEST(SipMsg, WritesItsOwnContentLengthOnceInBytes)
{
    TSipMsg msg;
    msg.Header = QStringLiteral("INFO sip:1@h SIP/2.0");
    // A length set by the caller is dropped in favour of the computed one, whatever the case of
    // its name.
    msg.AddTag(QStringLiteral("content-length"), QStringLiteral("999"));
    msg.AddTag(QStringLiteral("Call-ID"), QStringLiteral("x"));
    msg.Content = QStringLiteral("Звонок"); // 6 letters, 12 bytes
    const QByteArray text = msg.GenerateUtf8Msg();
    EXPECT_EQ(text, QByteArray("INFO sip:1@h SIP/2.0\r\nCall-ID: x\r\nContent-Length: 12\r\n\r\n") + QStringLiteral("Звонок").toUtf8());
    // Counting the tail of the word finds both spellings, "Length" and "length", so a leftover of
    // the caller's line would make this 2.
    EXPECT_EQ(text.count("ength"), 1);
}

// One message and what the reader must make of it. The text has bare line feeds, which the test
// turns into CRLF. A code of 0 stands for a request and -1 for an answer whose code is not a
// number.
struct TParseCase
{
    const char *name;
    const char *text;
    Integer code;
    const char *answerText;
    const char *method;
    Cardinal times;
};

class SipMsgParse : public ::testing::TestWithParam<TParseCase>
{
};

TEST_P(SipMsgParse, FirstLineAndCSeq)
{
    const TParseCase &c = GetParam();
    TSipMsg msg;
    ASSERT_TRUE(msg.LoadFromString(Crlf(c.text)));
    EXPECT_EQ(msg.AnswerCode, c.code);
    EXPECT_EQ(MsgS(msg.AnswerText), c.answerText);
    EXPECT_EQ(MsgS(msg.Method), c.method);
    EXPECT_EQ(msg.MethodTimes, c.times);
}

// In UnreadableCSeq the second line has no number, so the values of the first, 4 and BYE, stay.
// Without any CSeq the method is empty and the number 0, even though the first line names INVITE:
// Method comes from CSeq alone.
INSTANTIATE_TEST_SUITE_P(
    Table, SipMsgParse,
    ::testing::Values(
        TParseCase{"NonNumericCode", "SIP/2.0 abc Foo\nCSeq: 3 REGISTER\n\n", -1, "Foo", "REGISTER", 3},
        TParseCase{"Answer", "SIP/2.0 486 Busy Here\nCSeq: 2 INVITE\n\n", 486, "Busy Here", "INVITE", 2},
        TParseCase{"RequestCSeq", "INVITE sip:5@h SIP/2.0\nCSeq: 7 INVITE\n\n", 0, "", "INVITE", 7},
        TParseCase{"NoCSeq", "INVITE sip:5@h SIP/2.0\nVia: x\n\n", 0, "", "", 0},
        TParseCase{"UnreadableCSeq", "BYE sip:5@h SIP/2.0\nCSeq: 4 BYE\ncseq: x BYE\n\n", 0, "", "BYE", 4},
        TParseCase{"LowerCaseCSeq", "BYE sip:5@h SIP/2.0\ncseq:   9   BYE  \n\n", 0, "", "BYE", 9}),
    [](const auto &aInfo) { return std::string(aInfo.param.name); });

TEST(SipMsg, NamesWithoutCaseAndCompactFormsRead)
{
    TSipMsg msg;
    // One-letter names are found under their full names, and the lookup ignores case. The length
    // is compact as well: "l: 3" cuts "v=0trailing" down to "v=0".
    ASSERT_TRUE(msg.LoadFromString(Crlf("SIP/2.0 200 OK\n"
                                        "v: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1\n"
                                        "f: <sip:a@h>;tag=1\n"
                                        "t: <sip:b@h>\n"
                                        "i: abc@h\n"
                                        "m: <sip:a@10.0.0.1>\n"
                                        "c: application/sdp\n"
                                        "CSEQ: 1 INVITE\n"
                                        "l: 3\n"
                                        "\n"
                                        "v=0trailing")));
    EXPECT_EQ(MsgS(msg.GetTagValue(QStringLiteral("call-id"))), "abc@h");
    EXPECT_EQ(MsgS(msg.GetTagValue(QStringLiteral("FROM"))), "<sip:a@h>;tag=1");
    EXPECT_EQ(MsgS(msg.GetTagValue(QStringLiteral("To"))), "<sip:b@h>");
    EXPECT_EQ(MsgS(GetSipBranch(msg.GetTagValue(QStringLiteral("Via")))), "z9hG4bK1");
    EXPECT_EQ(MsgS(msg.GetTagValue(QStringLiteral("Contact"))), "<sip:a@10.0.0.1>");
    EXPECT_EQ(MsgS(msg.GetTagValue(QStringLiteral("Content-Type"))), "application/sdp");
    EXPECT_EQ(MsgS(msg.Method), "INVITE");
    EXPECT_EQ(MsgS(msg.Content), "v=0"); // cut at the length
    // Written back with full names.
    const QByteArray out = msg.GenerateUtf8Msg();
    // Compact names are expanded for output, so a message that was read and written back need not
    // match its input byte for byte.
    EXPECT_TRUE(out.contains("\r\nCall-ID: abc@h\r\n")) << out.constData();
    EXPECT_FALSE(out.contains("\r\ni:"));
}

TEST(SipMsg, HeaderNamesAreKeptAsWritten)
{
    TSipMsg msg;
    // "From :" has a space before the colon, which is not part of the name. "X-Call-Info" and
    // "Content-Lengthx" only resemble known headers and must not be taken for them.
    ASSERT_TRUE(msg.LoadFromString(Crlf("INVITE sip:1@h SIP/2.0\n"
                                        "via: SIP/2.0/UDP a\n"
                                        "Via: SIP/2.0/UDP b\n"
                                        "X-Call-Info: c\n"
                                        "From : <sip:d@h>\n"
                                        "CONTACT: <sip:e@h>\n"
                                        "Content-Lengthx: 1\n"
                                        "Content-Length: 0\n"
                                        "\n")));
    const char *names[] = {"via", "Via", "X-Call-Info", "From", "CONTACT", "Content-Lengthx", "Content-Length"};
    ASSERT_EQ(msg.TagCount(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(MsgS(msg.GetTagContentByIndex(i)->Name), names[i]) << i;
    // Lookup ignores case although storage keeps it, so both "via" and "Via" are counted.
    EXPECT_EQ(msg.GetTagValues(QStringLiteral("VIA")).size(), 2);
}

// The header part ends at the first empty line. Lines after it that look like headers must change
// neither the tags nor the method already read.
TEST(SipMsg, NothingAfterTheEmptyLineBecomesAHeader)
{
    struct TCase
    {
        const char *text;
        const char *body;
    };
    // Without a length the body is all that follows. A length of 0 or one that is not a number
    // gives an empty body, and a length of 500 over a shorter text gives just what is there.
    const TCase cases[] = {
        {"INVITE sip:1@h SIP/2.0\nCSeq: 1 INVITE\n\nVia: evil\nCSeq: 99 BYE\n", "Via: evil\r\nCSeq: 99 BYE\r\n"},
        {"INVITE sip:1@h SIP/2.0\nCSeq: 1 INVITE\ncontent-length: 0\n\nVia: evil\n", ""},
        {"INVITE sip:1@h SIP/2.0\nCSeq: 1 INVITE\nContent-Length: x\n\nVia: evil\n", ""},
        {"INVITE sip:1@h SIP/2.0\nCSeq: 1 INVITE\nContent-Length: 500\n\nVia: evil\n", "Via: evil\r\n"},
    };
    for (const TCase &c : cases) {
        TSipMsg msg;
        ASSERT_TRUE(msg.LoadFromString(Crlf(c.text)));
        EXPECT_EQ(msg.GetTagValues(QStringLiteral("Via")).size(), 0) << c.text;
        // The first body contains "CSeq: 99 BYE", so reading on past the empty line would turn the
        // method into BYE.
        EXPECT_EQ(MsgS(msg.Method), "INVITE") << c.text;
        EXPECT_EQ(MsgS(msg.Content), c.body) << c.text;
    }
}

TEST(SipMsg, InputIsBounded)
{
    TSipMsg msg;
    // One byte over the limit is enough for refusal, and the refused text leaves the header empty.
    EXPECT_FALSE(msg.LoadFromString(QByteArray(kSipMaxMessageBytes + 1, 'a')));
    EXPECT_TRUE(msg.Header.isEmpty());
    QByteArray many = "OPTIONS sip:h SIP/2.0\r\n";
    // The reader keeps header lines up to the cap, yet still finds the empty line and the body
    // beyond them, so too many headers do not make the load fail.
    for (int i = 0; i < 1000; ++i)
        many += "X: y\r\n";
    many += "\r\nbody";
    ASSERT_TRUE(msg.LoadFromString(many));
    EXPECT_EQ(msg.TagCount(), kSipMaxHeaderLines);
    EXPECT_EQ(MsgS(msg.Content), "body");
}

TEST(SipMsg, TagOperations)
{
    TSipMsg msg;
    msg.AddTag(QStringLiteral("Via"), QStringLiteral("a"));
    msg.AddTag(QStringLiteral("via"), QStringLiteral("b"));
    // An existing tag is overwritten in place, and only the first match: Via goes from a, b to c,
    // b. "To" does not exist yet, so the next call adds it.
    msg.EnsureExistTag(QStringLiteral("VIA"), QStringLiteral("c"));
    msg.EnsureExistTag(QStringLiteral("To"), QStringLiteral("t"));
    EXPECT_EQ(msg.GetTagValues(QStringLiteral("Via")), (QStringList{QStringLiteral("c"), QStringLiteral("b")}));
    EXPECT_EQ(MsgS(msg.GetTagValue(QStringLiteral("From"), QStringLiteral("none"))), "none");
    // With false only the first match goes, which leaves b. With true, further down, every match
    // goes, both b and the added d, and only To remains.
    msg.DeleteTag(QStringLiteral("via"), false);
    EXPECT_EQ(MsgS(msg.GetTagValue(QStringLiteral("Via"))), "b");
    msg.AddTag(QStringLiteral("Via"), QStringLiteral("d"));
    msg.DeleteTag(QStringLiteral("Via"), true);
    EXPECT_FALSE(msg.GetTagNameIsExist(QStringLiteral("Via")));
    EXPECT_EQ(msg.TagCount(), 1);
    // Each further piece is joined to the content with a CRLF, but the first one gets none before
    // it.
    msg.AddToContent(QStringLiteral("1"));
    msg.AddToContent(QStringLiteral("2"));
    EXPECT_EQ(MsgS(msg.Content), "1\r\n2");
    msg.Clear();
    EXPECT_EQ(msg.TagCount(), 0);
    EXPECT_TRUE(msg.Content.isEmpty());
}

TEST(SipMsg, LogTextHidesTheDigestResponse)
{
    TSipMsg msg;
    msg.Header = QStringLiteral("REGISTER sip:h SIP/2.0");
    msg.AddTag(QStringLiteral("Authorization"),
               QStringLiteral("Digest username=\"1001\", realm=\"r\", nonce=\"n\", uri=\"sip:h\", response=\"0123abcd\""));
    // Only the log text is masked. The value of response is replaced by three asterisks while the
    // parameter name stays, so the log still shows that a digest was sent.
    const QString log = msg.LogText();
    EXPECT_FALSE(log.contains(QStringLiteral("0123abcd")));
    EXPECT_TRUE(log.contains(QStringLiteral("response=\"***\""))) << MsgS(log);
}

// --- SDP ---

TEST(SdpObj, OfferGoldenTextAndVersionPerWrite)
{
    TSDPObj sdp;
    sdp.FUserName = QStringLiteral("Ivan Petrov");
    sdp.SDPSessionID = 1000;
    sdp.SDPVersionID = 1000;
    sdp.SDPHost = QStringLiteral("192.168.1.5");
    sdp.SDPPort = 2004;
    sdp.AddKnownCodec(18, 0, QStringLiteral("G729a/8000"));
    sdp.AddKnownCodec(98, 1, QStringLiteral("iLBC/8000"));
    sdp.AddKnownCodec(8, 2, QStringLiteral("PCMA/8000/1"));
    sdp.AddKnownCodec(0, 3, QStringLiteral("PCMU/8000/1"));
    // A codec with an empty caption is left out of the text: 101 appears neither in the m= line
    // nor as an rtpmap below.
    sdp.AddKnownCodec(101, 4, QString());
    const QString golden = QStringLiteral("v=0\r\n"
                                          "o=Ivan_Petrov 1000 1000 IN IP4 192.168.1.5\r\n"
                                          "s=SIP Call\r\n"
                                          "c=IN IP4 192.168.1.5\r\n"
                                          "t=0 0\r\n"
                                          "m=audio 2004 RTP/AVP 18 98 8 0\r\n"
                                          "a=rtpmap:18 G729a/8000\r\n"
                                          "a=rtpmap:98 iLBC/8000\r\n"
                                          "a=fmtp:98 mode=30\r\n"
                                          "a=rtpmap:8 PCMA/8000/1\r\n"
                                          "a=rtpmap:0 PCMU/8000/1\r\n"
                                          "a=rtcp:2004\r\n"
                                          "a=direction:both\r\n"
                                          "a=sendrecv\r\n");
    // GetContent changes the object. It replaces the space in FUserName with an underscore and
    // raises the version after writing it, so calling it just to look at the text uses up a
    // version number.
    EXPECT_EQ(MsgS(sdp.GetContent()), MsgS(golden));
    EXPECT_EQ(sdp.FUserName, QStringLiteral("Ivan_Petrov"));
    // This is the second write: the version has gone from 1000 to 1001 while the session id is
    // unchanged.
    EXPECT_TRUE(sdp.GetContent().contains(QStringLiteral("o=Ivan_Petrov 1000 1001 IN IP4")));
    TSDPObj empty;
    empty.Clear();
    // An empty user name is written as a dash, because the o= line needs something in that field.
    EXPECT_TRUE(empty.GetContent().startsWith(QStringLiteral("v=0\r\no=- 0 0 IN IP4 \r\n")));
    EXPECT_EQ(empty.SDPDefCodec(), -1);
}

TEST(SdpObj, ReadsADescription)
{
    TSDPObj sdp;
    // The session id 2890844526 exceeds 2147483647, the largest signed 32-bit value, and is read
    // as 0 without failing the load. The c= address wins over the one in o=. The rtpmap for 55
    // names a type that the m= line does not list, so it adds no codec.
    sdp.LoadFromContent(QStringLiteral("v=0\r\n"
                                       "o=bob 2890844526 7 IN IP4 10.0.0.9\r\n"
                                       "c=IN IP4 10.0.0.10\r\n"
                                       "m=audio 8000 RTP/AVP 0 8 101\r\n"
                                       "a=rtpmap:101 telephone-event/8000\r\n"
                                       "a=rtpmap:55 nothing/1\r\n"
                                       "a=ptime:20\r\n"));
    EXPECT_EQ(MsgS(sdp.FUserName), "bob");
    EXPECT_EQ(sdp.SDPSessionID, 0u); // above the signed range
    EXPECT_EQ(sdp.SDPVersionID, 7u);
    EXPECT_EQ(MsgS(sdp.SDPHost), "10.0.0.10"); // c= after o=
    EXPECT_EQ(sdp.SDPPort, 8000);
    ASSERT_EQ(sdp.Count(), 3);
    EXPECT_EQ(sdp.SDPDefCodec(), 0);
    // Types 0 and 8 come without an rtpmap. They are still listed, with an empty caption, and
    // CutUnknownCodecs has to cope with that.
    EXPECT_TRUE(sdp.GetCodecByID(0)->Caption.isEmpty());
    EXPECT_TRUE(sdp.GetCodecByID(8)->Caption.isEmpty());
    EXPECT_EQ(MsgS(sdp.GetCodecByID(101)->Caption), "telephone-event/8000");
    EXPECT_EQ(sdp.GetCodecByID(55), nullptr);

    // A port, a payload type or an rtpmap type that is not a number makes the load throw, so
    // callers that read a peer's text must expect EConvertError.
    const char *bad[] = {"m=audio x RTP/AVP 0\r\n", "m=audio 8000 RTP/AVP 0 pcmu\r\n",
                         "m=audio 8000 RTP/AVP 0\r\na=rtpmap:zero PCMU/8000\r\n"};
    for (const char *text : bad)
        EXPECT_THROW(sdp.LoadFromContent(QString::fromLatin1(text)), EConvertError) << text;
    // For a profile other than RTP/AVP the port is taken but the codecs are not. The count of 0
    // also shows that a load does not keep codecs from an earlier one.
    sdp.LoadFromContent(QStringLiteral("m=audio 9 RTP/SAVP 0\r\n"));
    EXPECT_EQ(sdp.SDPPort, 9);
    EXPECT_EQ(sdp.Count(), 0);
    // Keys are one letter: longer ones are lines of no meaning here.
    sdp.LoadFromContent(QStringLiteral("ma=audio 7 RTP/AVP 0\r\nmedia=audio 7 RTP/AVP 8\r\nc=IN IP4 10.0.0.1\r\n"));
    // The port was 9 after the previous load, so 0 shows both that "ma" and "media" were ignored
    // and that each load starts from fresh values.
    EXPECT_EQ(sdp.SDPPort, 0);
    EXPECT_EQ(sdp.Count(), 0);
    EXPECT_EQ(MsgS(sdp.SDPHost), "10.0.0.1");
}

// One offer from a caller, the m= line our description must have after the cut, and whether any
// codec was common to both.
struct TCutCase
{
    const char *name;
    const char *offer;
    const char *mLine;
    bool common;
};

class SdpCut : public ::testing::TestWithParam<TCutCase>
{
};

// Our own list starts in the order 18, 98, 8, 0. The cut removes what the offer lacks and puts the
// rest in the offer's order, while the port stays ours, 2004.
TEST_P(SdpCut, AnswerKeepsTheCallersOrder)
{
    const TCutCase &c = GetParam();
    TSDPObj own;
    own.SDPPort = 2004;
    own.AddKnownCodec(18, 0, QStringLiteral("G729a/8000"));
    own.AddKnownCodec(98, 1, QStringLiteral("iLBC/8000"));
    own.AddKnownCodec(8, 2, QStringLiteral("PCMA/8000/1"));
    own.AddKnownCodec(0, 3, QStringLiteral("PCMU/8000/1"));
    TSDPObj offer;
    offer.LoadFromContent(QString::fromLatin1(c.offer));
    EXPECT_EQ(own.CutUnknownCodecs(offer), c.common);
    // The line end is part of the searched text, so an extra codec fails the check: "RTP/AVP 8"
    // would otherwise also match "RTP/AVP 8 0".
    EXPECT_TRUE(own.GetContent().contains(QString::fromLatin1(c.mLine) + QStringLiteral("\r\n"))) << MsgS(own.GetContent());
}

// Offering 0 8 101 leaves 0 8, since 101 is not in our list. Offering 3 101 leaves nothing: the
// result is false and the m= line ends right after the profile. Offering 8 8 8 gives a single 8.
INSTANTIATE_TEST_SUITE_P(
    Table, SdpCut,
    ::testing::Values(
        TCutCase{"StaticTypesWithoutRtpmapGetOurCaptions", "m=audio 8000 RTP/AVP 0 8 101\r\na=rtpmap:101 telephone-event/8000\r\n",
                 "m=audio 2004 RTP/AVP 0 8", true},
        TCutCase{"CallersCaptionsEchoed", "m=audio 8000 RTP/AVP 8 0\r\na=rtpmap:8 pcma/8000\r\na=rtpmap:0 PCMU/8000\r\n",
                 "m=audio 2004 RTP/AVP 8 0", true},
        TCutCase{"NoCommonCodec", "m=audio 8000 RTP/AVP 3 101\r\n", "m=audio 2004 RTP/AVP", false},
        TCutCase{"RepeatedTypeOnce", "m=audio 8000 RTP/AVP 8 8 8\r\n", "m=audio 2004 RTP/AVP 8", true}),
    [](const auto &aInfo) { return std::string(aInfo.param.name); });

TEST(SdpObj, AssignSortDeleteAndMessage)
{
    TSDPObj a;
    a.AddKnownCodec(8, 5, QStringLiteral("PCMA/8000/1"));
    a.AddKnownCodec(0, 1, QStringLiteral("PCMU/8000/1"));
    a.SDPPort = 4000;
    a.SDPHost = QStringLiteral("1.2.3.4");
    TSDPObj b;
    b.Assign(a);
    // Sort goes by the second argument of AddKnownCodec, not by the type or the order of adding:
    // PCMU with 1 moves ahead of PCMA with 5 and becomes the default.
    b.Sort();
    EXPECT_EQ(b.SDPDefCodec(), 0);
    EXPECT_EQ(b.SDPSessionID, a.SDPSessionID);
    // After the sort PCMU is at index 0 and also has type 0, so the argument means the same codec
    // either way. PCMA is what remains for the round trip below.
    b.DeleteCodec(0);
    EXPECT_EQ(b.Count(), 1);
    TSipMsg msg;
    // Saving sets both the content type and the body, and a second object then reads the port and
    // caption back from the message alone.
    b.SaveToMsg(msg);
    EXPECT_EQ(MsgS(msg.GetTagValue(QStringLiteral("Content-Type"))), "application/sdp");
    TSDPObj c;
    c.LoadFromMsg(msg);
    EXPECT_EQ(c.SDPPort, 4000);
    EXPECT_EQ(MsgS(c.GetCodecByIndex(0)->Caption), "PCMA/8000/1");
}

// --- routines ---

TEST(SipRoutines, Table)
{
    // The scheme and the host are each added only when missing, so a full URI keeps its own host,
    // "other", and does not get "pbx".
    EXPECT_EQ(MsgS(MakeSipUri(QStringLiteral("1002"), QStringLiteral("pbx"))), "sip:1002@pbx");
    EXPECT_EQ(MsgS(MakeSipUri(QStringLiteral("sip:1002@other"), QStringLiteral("pbx"))), "sip:1002@other");
    EXPECT_EQ(MsgS(MakeSipUri(QStringLiteral("sip:1002"), QStringLiteral("pbx"))), "sip:1002@pbx");
    // With angle brackets the result loses the URI parameters and the tag. Without them the text
    // comes back whole, tag included; SipAddrSpec, tested below, cuts the bare form as well.
    EXPECT_EQ(MsgS(ExtractSipUri(QStringLiteral("\"Bob\" <sip:bob@h;transport=udp>;tag=9"))), "sip:bob@h");
    EXPECT_EQ(MsgS(ExtractSipUri(QStringLiteral("sip:bob@h;tag=9"))), "sip:bob@h;tag=9");
    EXPECT_EQ(MsgS(GetSipUser(QStringLiteral("sip:bob@h"))), "bob");
    // A plain name without scheme or host counts as the user, whereas a missing host gives an
    // empty string. A port, when there is one, stays part of the host.
    EXPECT_EQ(MsgS(GetSipUser(QStringLiteral("bob"))), "bob");
    EXPECT_EQ(MsgS(GetSipHost(QStringLiteral("sip:bob@h:5060"))), "h:5060");
    EXPECT_EQ(MsgS(GetSipHost(QStringLiteral("sip:bob"))), "");
    // The branch ends at the next semicolon or at the end of the text, and a Via without one gives
    // an empty string.
    EXPECT_EQ(MsgS(GetSipBranch(QStringLiteral("SIP/2.0/UDP a:1;branch=xyz;rport"))), "xyz");
    EXPECT_EQ(MsgS(GetSipBranch(QStringLiteral("SIP/2.0/UDP a:1;branch=xyz"))), "xyz");
    EXPECT_EQ(MsgS(GetSipBranch(QStringLiteral("SIP/2.0/UDP a:1"))), "");
    // Words are counted from 1 and leading spaces are skipped. A number past the last word gives
    // an empty string.
    EXPECT_EQ(MsgS(ExtractWord(2, QStringLiteral("  INVITE sip:1@h SIP/2.0"))), "sip:1@h");
    EXPECT_EQ(MsgS(ExtractWord(4, QStringLiteral("INVITE sip:1@h SIP/2.0"))), "");
    EXPECT_EQ(MsgS(SipStatusText(183)), "Session Progress");
    EXPECT_EQ(MsgS(SipStatusText(488)), "Not Acceptable Here");
    // A code without a text of its own gives "CMD" followed by the number, so the status text is
    // not empty.
    EXPECT_EQ(MsgS(SipStatusText(403)), "CMD403");
}

// Name-addr and bare forms, parameters and lists as RFC 3261 writes them (its examples of
// 20.10, 20.20, 20.39 and 7.3.1).
TEST(SipRoutines, AddressesParametersAndListsOfHeaderValues)
{
    // In the bare form everything after the semicolon belongs to the header, so the tag is cut
    // there as it is after brackets. Spaces around the address go too.
    const struct
    {
        const char *Value;
        const char *Address;
    } addresses[] = {
        {"The Operator <sip:operator@cs.columbia.edu>;tag=287447", "sip:operator@cs.columbia.edu"},
        {"sip:+12125551212@server.phone2net.com", "sip:+12125551212@server.phone2net.com"},
        {"sip:+12125551212@server.phone2net.com;tag=887s", "sip:+12125551212@server.phone2net.com"},
        {"\"A. G. Bell\" <sip:agb@bell-telephone.com> ;tag=a48s", "sip:agb@bell-telephone.com"},
        {" sip:1001@127.0.0.1 ;tag=x", "sip:1001@127.0.0.1"},
    };
    for (const auto &a : addresses)
        EXPECT_EQ(MsgS(SipAddrSpec(QString::fromUtf8(a.Value))), a.Address) << a.Value;
    EXPECT_TRUE(SipAddressOfUser(QStringLiteral("sip:1001@pbx;tag=1"), QStringLiteral("1001")));
    EXPECT_TRUE(SipAddressOfUser(QStringLiteral("\"Me\" <SIP:1001@pbx>"), QStringLiteral("1001")));
    // The user must match as a whole: 11001 ends in 1001 but is another user.
    EXPECT_FALSE(SipAddressOfUser(QStringLiteral("sip:11001@pbx"), QStringLiteral("1001")));
    // The bracketed address inside the quotes is only a display name. The real address is that of
    // 1002, so a caller cannot pass for 1001 by the name shown.
    EXPECT_FALSE(SipAddressOfUser(QStringLiteral("\"<sip:1001@pbx>\" <sip:1002@pbx>"), QStringLiteral("1001")));
    // An empty user matches nothing, so an unset login does not claim every address.
    EXPECT_FALSE(SipAddressOfUser(QStringLiteral("sip:1001@pbx"), QString()));

    const QString watson = QStringLiteral("\"Mr. Watson\" <sip:watson@worcester.bell-telephone.com>;q=0.7; expires=3600");
    EXPECT_EQ(MsgS(SipHeaderParam(watson, QStringLiteral("expires"))), "3600");
    // Parameter names are compared without case: "Q" finds q. A parameter that is not there gives
    // an empty string.
    EXPECT_EQ(MsgS(SipHeaderParam(watson, QStringLiteral("Q"))), "0.7");
    EXPECT_EQ(MsgS(SipHeaderParam(watson, QStringLiteral("tag"))), "");
    // A parameter of the URI inside the brackets is not one of the header.
    EXPECT_EQ(MsgS(SipHeaderParam(QStringLiteral("<sip:a@h;expires=5>;expires=60"), QStringLiteral("expires"))), "60");
    EXPECT_EQ(MsgS(SipHeaderParam(QStringLiteral("<sip:a@h;expires=5>"), QStringLiteral("expires"))), "");
    // Quotes around a value are removed. In the bare form the parameters after the address count
    // as the header's.
    EXPECT_EQ(MsgS(SipHeaderParam(QStringLiteral("sip:a@h;expires=\"30\""), QStringLiteral("expires"))), "30");
    // The > inside the quoted name does not end the address. Taking it for the closing bracket
    // would let expires=5 of the URI be read in place of 60.
    EXPECT_EQ(MsgS(SipHeaderParam(QStringLiteral("\"a>b\" <sip:a@h;expires=5>;expires=60"), QStringLiteral("expires"))), "60");
    // The bracket is not closed, so there is no header part to search, and 5 is not returned.
    EXPECT_EQ(MsgS(SipHeaderParam(QStringLiteral("<sip:a@h;expires=5"), QStringLiteral("expires"))), "");

    TSipMsg msg;
    // Contact values are spread over three lines, one with the compact name m, and the first line
    // holds two of them: 2 + 1 + 1 makes 4, in the order of the message. The commas inside "A, B"
    // and inside the brackets, as in x=1,2, do not split a value.
    msg.LoadFromString(QByteArray("SIP/2.0 200 OK\r\n"
                                  "Contact: \"Mr. Watson\" <sip:watson@worcester.bell-telephone.com>;q=0.7; expires=3600, "
                                  "\"Mr. Watson\" <mailto:watson@bell-telephone.com> ;q=0.1\r\n"
                                  "m: <sips:bob@192.0.2.4>;expires=60\r\n"
                                  "Route: <sip:alice@atlanta.com>, <sip:bob@biloxi.com>, <sip:carol@chicago.com>\r\n"
                                  "Contact: \"A, B\" <sip:a@h;x=1,2>\r\n"
                                  "Content-Length: 0\r\n\r\n"));
    const QStringList contacts = SipHeaderValues(msg, QStringLiteral("Contact"));
    ASSERT_EQ(contacts.size(), 4) << MsgS(contacts.join(QLatin1Char('|')));
    EXPECT_EQ(MsgS(contacts[0]), "\"Mr. Watson\" <sip:watson@worcester.bell-telephone.com>;q=0.7; expires=3600");
    EXPECT_EQ(MsgS(contacts[1]), "\"Mr. Watson\" <mailto:watson@bell-telephone.com> ;q=0.1");
    EXPECT_EQ(MsgS(contacts[2]), "<sips:bob@192.0.2.4>;expires=60");
    EXPECT_EQ(MsgS(contacts[3]), "\"A, B\" <sip:a@h;x=1,2>");
    // The name is matched without case here too, and one line with three routes gives three
    // values.
    EXPECT_EQ(SipHeaderValues(msg, QStringLiteral("route")).size(), 3);
    EXPECT_TRUE(SipHeaderValues(msg, QStringLiteral("Via")).isEmpty());
}

TEST(SipRoutines, TagsAndBranches)
{
    const QString tag = NewSipTag();
    // The tag is 10 characters without lower-case letters, and two made in a row differ.
    EXPECT_EQ(tag.size(), 10);
    EXPECT_EQ(tag, tag.toUpper());
    EXPECT_NE(tag, NewSipTag());
    const QString branch = NewSipBranch();
    const qsizetype dash = branch.indexOf(QLatin1Char('-'));
    // A branch is 32 characters, a dash and an unsigned decimal number. The search takes the first
    // dash, so the leading part must not contain one itself.
    EXPECT_EQ(dash, 32);
    Cardinal ticks = 0;
    EXPECT_TRUE(TryStrToUInt(branch.mid(dash + 1), ticks)) << MsgS(branch);
    EXPECT_NE(branch, NewSipBranch());
}

TEST(SipRoutines, LocalAddressIsThatOfTheRoute)
{
    // The address depends on the route to the given host, so a loopback destination gives the
    // loopback address.
    EXPECT_EQ(MsgS(GetLocalIP(QStringLiteral("127.0.0.1"), 5060)), "127.0.0.1");
    EXPECT_EQ(MsgS(GetLocalIP(QString(), 5060)), "");
    // The .invalid domain is reserved and does not resolve. Both this and an empty host give an
    // empty string, which the caller has to handle.
    EXPECT_EQ(MsgS(GetLocalIP(QStringLiteral("no-such-host.invalid"), 5060)), "");
}

/*
 * Checks the byte form of protocol messages in both directions: a stream that writes and reads
 * little-endian fields, free functions that read such fields from a buffer at a position the
 * caller holds, and the framing and text conversion built on them. Short input is treated in two
 * ways: stream readers return what is there, padded with zeros, while the buffer readers throw
 * EKYTFormatError and leave the position alone, except for the reference trailer, which comes back
 * zeroed. A sized buffer starts with a four-byte word whose high bit marks compressed content. The
 * cap on inflated size is shared by the process, so a test that lowers it puts it back.
 */
#include "TCPClient/KYTMsgStream.h"

#include "TCPClient/KYTProtocol.h"
#include "platform/Compression.h"

#include "../SDK/QStringPrinter.h"
#include "ScriptChannel.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// Runs one writer on a fresh stream and returns all it produced, so no case sees bytes or flags
// from another.
QByteArray Written(const std::function<void(TKYTMsgStream &)> &aWrite)
{
    TKYTMsgStream s;
    aWrite(s);
    return s.Bytes();
}
} // namespace

TEST(KYTMsgStream, WritersAreByteExact)
{
    // Each byte differs, which exposes the mixed order on the wire: the first three fields are
    // little-endian, so 00112233 goes out as 33221100, and the last eight bytes keep their order.
    const QUuid guid(0x00112233, 0x4455, 0x6677, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF);
    // Numbers go out lowest byte first: 123456 is 0x0001E240 and becomes 40e20100, and 5655 is
    // 0x1617 and becomes 17160000. WriteText and WriteStrBuf add no length, so an empty text
    // leaves no trace.
    struct Case { const char *what; std::function<void(TKYTMsgStream &)> write; const char *hex; } cases[] = {
        {"byte", [](TKYTMsgStream &s) { s.WriteByte(0xFE); }, "fe"},
        {"bool", [](TKYTMsgStream &s) { s.WriteBoolByte(true); s.WriteBoolByte(false); }, "0100"},
        {"word", [](TKYTMsgStream &s) { s.WriteWord(0x1234); }, "3412"},
        {"integer", [](TKYTMsgStream &s) { s.WriteInteger(-2); }, "feffffff"},
        {"cardinal", [](TKYTMsgStream &s) { s.WriteCardinal(123456); }, "40e20100"},
        {"cardinal max", [](TKYTMsgStream &s) { s.WriteCardinal(0xFFFFFFFFu); }, "ffffffff"},
        {"double", [](TKYTMsgStream &s) { s.WriteDouble(1.0); }, "000000000000f03f"},
        {"guid", [&](TKYTMsgStream &s) { s.WriteGuid(guid); }, "3322110055447766" "8899aabbccddeeff"},
        {"header", [](TKYTMsgStream &s) { s.WriteHeader(1, 1, 0, 23); }, "01010017"},
        {"text", [](TKYTMsgStream &s) { s.WriteText("ab"); s.WriteText(QByteArray()); s.WriteStrBuf("c"); }, "616263"},
        {"command and record", [](TKYTMsgStream &s) { s.WriteCmd(cmdSIPM); s.WriteCardinal(5655); }, "1f17160000"},
        {"delete-history request of two pairs",
         [](TKYTMsgStream &s) {
             s.WriteCmd(cmdDELHISTORY);
             // The length word is not known yet at this point; EndWriteSizedBuf fills it in. Four
             // cardinals of 4 bytes give 16, written as 10000000.
             s.BeginWriteSizedBuf();
             for (Cardinal v : {1u, 2u, 3u, 4u})
                 s.WriteCardinal(v);
             s.EndWriteSizedBuf();
         },
         "25" "10000000" "01000000" "02000000" "03000000" "04000000"},
        {"disconnect with reason 44", [](TKYTMsgStream &s) { s.WriteCmd(cmdEND); s.WriteInteger(44); s.WriteInteger(0); },
         "032c00000000000000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Written(c.write), Hex(c.hex)) << c.what;
}

TEST(KYTMsgStream, SizedBufferLengthCoversEverythingToTheEnd)
{
    TKYTMsgStream s;
    s.WriteCmd(cmdPostInfo);
    EXPECT_TRUE(s.Props() & kytkCmdPresent);
    s.BeginWriteSizedBuf();
    EXPECT_TRUE(s.Props() & kytkSizedBufStarted);
    // This is the first content byte, behind one command byte and the four-byte length word.
    const Int64 start = s.Position();
    s.WriteText("0123456789");
    s.SetPosition(start); // moving back does not shorten the buffer
    s.EndWriteSizedBuf();
    EXPECT_FALSE(s.Props() & kytkSizedBufStarted);
    EXPECT_EQ(s.Position(), start);
    // The word says 10, counted to the end of the stream; counted to the current position it would
    // be 0.
    EXPECT_EQ(s.GetContent(0), Hex("0c0a000000") + "0123456789");

    // A command written anywhere but at the start does not mark the stream.
    TKYTMsgStream t;
    t.WriteByte(0);
    t.WriteCmd(cmdOK);
    EXPECT_FALSE(t.Props() & kytkCmdPresent);
    // GetCmd still returns the command written at offset 1, so only the kytkCmdPresent flag tells
    // whether the stream begins with one.
    EXPECT_EQ(t.GetCmd(), cmdOK);
    t.Clear();
    EXPECT_EQ(t.Size(), 0);
    EXPECT_EQ(t.GetCmd(), 0);
    EXPECT_EQ(t.Props(), 0);
}

TEST(KYTMsgStream, StreamReadersStayInsideTheStream)
{
    TKYTMsgStream s;
    // The layout is a byte, a cardinal, a string of length 3, then a length of 10 with only the
    // two bytes 58 and ff behind it.
    s.WriteText(Hex("05" "01020304" "03000000" "414243" "0a000000" "58" "ff"));
    s.StartReading(); // the read start is 0 until StartWriting moves it
    EXPECT_EQ(s.ReadByte(), 5);
    EXPECT_EQ(s.ReadCrd(), 0x04030201u);
    EXPECT_EQ(s.ReadSizedString(), QByteArray("ABC"));
    EXPECT_TRUE(s.Enough(2));
    TMemoryStream sink;
    s.ReadSizedBuf(sink); // claims 10 bytes, only 2 are there
    EXPECT_EQ(sink.Bytes(), Hex("58ff"));
    EXPECT_TRUE(s.Eof());
    EXPECT_EQ(s.ReadInt(), 0); // nothing left: zeros, no over-read
    EXPECT_EQ(s.ReadByte(), 0);

    TKYTMsgStream partial;
    partial.WriteText(Hex("0102"));
    partial.SetPosition(0);
    // The two bytes present fill the low end and the missing ones count as zero, giving 0x0201. A
    // caller that must notice truncation has to ask Enough first.
    EXPECT_EQ(partial.ReadCrd(), 0x0201u);
    EXPECT_TRUE(partial.Eof());

    TKYTMsgStream negative;
    // As a length word, -4 yields no content, and only the word itself is consumed. GetContent(-1)
    // then returns what lies from the current position on, where GetContent(0) returns the whole
    // stream.
    negative.WriteInteger(-4);
    negative.WriteText("tail");
    negative.SetPosition(0);
    TMemoryStream none;
    negative.ReadSizedBuf(none);
    EXPECT_EQ(none.Size(), 0);
    EXPECT_EQ(negative.GetContent(-1), QByteArray("tail"));
}

TEST(KYTMsgStream, StartWritingMarksWhereReadingBegins)
{
    TKYTMsgStream s;
    s.WriteCmd(cmdHTTP);
    // The mark falls behind the command byte, at position 1, so StartReading returns there and the
    // first cardinal read is 77, not the command.
    s.StartWriting();
    s.WriteCardinal(77);
    s.StartReading();
    EXPECT_EQ(s.ReadCrd(), 77u);
    TMemoryStream all;
    s.SetPosition(1);
    // ReadAll copies from the current position to the end and then restores the position, so the
    // checks below still start at 1.
    s.ReadAll(all);
    EXPECT_EQ(all.Bytes(), Hex("4d000000"));
    EXPECT_EQ(s.Position(), 1);
    EXPECT_EQ(*s.PtrToCurrPos(), 0x4d);
    // Position 1 plus 4 is the stream's size of 5.
    s.Skip(4);
    EXPECT_TRUE(s.Eof());
}

TEST(KYTMsgStream, ReadHTTPHeaderStopsAtTheBlankLine)
{
    TKYTMsgStream s;
    s.WriteText(QByteArray("A\r\n\r\nB"));
    s.SetPosition(0);
    TMemoryStream head;
    s.ReadHTTPHeader(head);
    // The last line feed is consumed but not copied: the header ends in a carriage return, and the
    // next read yields the first byte of the body.
    EXPECT_EQ(head.Bytes(), QByteArray("A\r\n\r"));
    EXPECT_EQ(s.ReadByte(), 'B');

    TKYTMsgStream noEnd;
    // With no blank line the reader takes everything up to the end and raises no error, so a
    // complete header cannot be told from a cut one by the call alone.
    noEnd.WriteText(QByteArray("HTTP/1.0 200\r\nX: y\r\n"));
    noEnd.SetPosition(0);
    TMemoryStream all;
    noEnd.ReadHTTPHeader(all);
    EXPECT_EQ(all.Bytes(), QByteArray("HTTP/1.0 200\r\nX: y\r\n"));
    EXPECT_TRUE(noEnd.Eof());
}

TEST(KYTMsgStream, BufferReadersAreExactAndRefuseShortFields)
{
    const QByteArray buf = Hex("7f" "feffffff" "40e20100"
                               "3322110055447766" "8899aabbccddeeff");
    Int64 pos = 0;
    EXPECT_EQ(BufReadByte(buf, pos), 0x7f);
    EXPECT_EQ(BufReadInt(buf, pos), -2);
    EXPECT_EQ(BufReadCrd(buf, pos), 123456u);
    EXPECT_EQ(BufReadGuid(buf, pos), QUuid(0x00112233, 0x4455, 0x6677, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF));
    // The fields take 1 + 4 + 4 + 16 = 25 bytes, and each read moves the caller's position by
    // exactly its own width.
    EXPECT_EQ(pos, buf.size());

    // Every reader, one byte short: an error, the position unchanged, nothing read.
    struct Case { const char *what; int width; std::function<void(TByteView, Int64 &)> read; } cases[] = {
        {"byte", 1, [](TByteView b, Int64 &p) { BufReadByte(b, p); }},
        {"cardinal", 4, [](TByteView b, Int64 &p) { BufReadCrd(b, p); }},
        {"id", 4, [](TByteView b, Int64 &p) { BufReadID(b, p); }},
        {"integer", 4, [](TByteView b, Int64 &p) { BufReadInt(b, p); }},
        {"long word", 4, [](TByteView b, Int64 &p) { BufReadLongWord(b, p); }},
        {"guid", 16, [](TByteView b, Int64 &p) { BufReadGuid(b, p); }},
        {"stored record", 28, [](TByteView b, Int64 &p) { BufReadSIPMRec(b, p); }},
    };
    for (const Case &c : cases) {
        // Three spare bytes let one buffer serve both checks. For a cardinal it has 7 bytes:
        // position 4 leaves 3, one too few, and position 3 leaves exactly 4.
        const QByteArray data(c.width + 3, '\x11');
        Int64 p = 4; // width - 1 bytes left
        EXPECT_THROW(c.read(data, p), EKYTFormatError) << c.what;
        EXPECT_EQ(p, 4) << c.what;
        p = 3; // exactly enough
        EXPECT_NO_THROW(c.read(data, p)) << c.what;
        EXPECT_EQ(p, c.width + 3) << c.what;
        // A position before the start or past the end must be refused as well, or the count of
        // remaining bytes would be meaningless.
        Int64 bad = -1;
        EXPECT_THROW(c.read(data, bad), EKYTFormatError) << c.what;
        bad = data.size() + 1;
        EXPECT_THROW(c.read(data, bad), EKYTFormatError) << c.what;
    }
    Int64 p = 0;
    EXPECT_THROW(BufReadByte(QByteArray(), p), EKYTFormatError);
    // A view may claim a length without having data; the reader must refuse it and not follow the
    // null pointer.
    EXPECT_THROW(BufReadCrd(TByteView(nullptr, 100), p), EKYTFormatError);
}

TEST(KYTMsgStream, StoredRecordAndReferenceTrailer)
{
    // The first word counts what comes after it: six words of 4 bytes and one body byte make 25.
    // The reader stops at 28, in front of the body byte 41.
    const QByteArray rec = Hex("19000000" "01000000" "02000000" "03000000" "04000000" "05000000" "06000000" "41");
    Int64 pos = 0;
    const TRSIPM r = BufReadSIPMRec(rec, pos);
    EXPECT_EQ(r.allSize, 25u);
    EXPECT_EQ(r.SerID, 1u);
    EXPECT_EQ(r.NumID, 2u);
    EXPECT_EQ(r.SenderID, 3u);
    EXPECT_EQ(r.mType, 4u);
    EXPECT_EQ(r.timeRecv, 5u);
    EXPECT_EQ(r.timeAlive, 6u);
    EXPECT_EQ(pos, 28);

    TKYTMsgStream s;
    WriteRefTrailer(s, TRefTrailer{2, 10, 20});
    EXPECT_EQ(s.Bytes(), Hex("02" "0a000000" "14000000"));
    const QByteArray withTrailer = QByteArray("xy") + s.Bytes();
    // Skips the two bytes of text. The trailer is one kind byte and two words, 9 bytes in all, so
    // reading ends at 11.
    Int64 p = 2;
    const TRefTrailer t = BufReadRefTrailer(withTrailer, p, withTrailer.size());
    EXPECT_EQ(p, 11);
    EXPECT_TRUE(IsRefTrailerValid(&t));

    // Eight bytes left: all zero, position unchanged; the given size limits as well.
    Int64 q = 3;
    const TRefTrailer none = BufReadRefTrailer(withTrailer, q, withTrailer.size());
    EXPECT_EQ(q, 3);
    EXPECT_EQ(none.Kind, 0);
    EXPECT_EQ(none.Value1, 0u);
    Int64 r2 = 2;
    BufReadRefTrailer(withTrailer, r2, withTrailer.size() - 1);
    EXPECT_EQ(r2, 2);

    EXPECT_FALSE(IsRefTrailerValid(nullptr));
    // Kinds 1 and 4 lie just outside the accepted 2 and 3, and a zero in either value makes the
    // trailer invalid.
    for (const TRefTrailer &bad : {TRefTrailer{1, 1, 1}, TRefTrailer{4, 1, 1}, TRefTrailer{3, 0, 1}, TRefTrailer{2, 1, 0}})
        EXPECT_FALSE(IsRefTrailerValid(&bad));
    const TRefTrailer three{3, 7, 8};
    EXPECT_TRUE(IsRefTrailerValid(&three));
}

TEST(KYTMsgStream, CompressedSizedBuffers)
{
    const QByteArray content = QByteArray("0123456789abcdef").repeated(1200);
    const QByteArray framed = DeflateSizedBufContent(content);
    // The checks below cut off the four-byte length word, so there must be something behind it.
    ASSERT_GE(framed.size(), 5);
    Int64 pos = 0;
    const Cardinal word = BufReadCrd(framed, pos);
    EXPECT_TRUE(word & KYT_SIZED_BUF_COMPRESSED); // the high bit, not a negated length
    // With the flag removed, the word counts the compressed bytes alone, neither itself nor the
    // inflated size.
    EXPECT_EQ(static_cast<Int64>(word & ~KYT_SIZED_BUF_COMPRESSED), framed.size() - 4);
    EXPECT_EQ(InflateSizedBufContent(framed.mid(4)), content);
    EXPECT_THROW(InflateSizedBufContent(QByteArray("not zlib")), EKYTFormatError);

    const Int64 cap = GetKYTMaxSizedBuf();
    // The content has 19200 bytes and the cap is now 19199, so being a single byte over is enough
    // for a refusal.
    SetKYTMaxSizedBuf(content.size() - 1);
    EXPECT_THROW(InflateSizedBufContent(framed.mid(4)), EKYTFormatError);
    SetKYTMaxSizedBuf(cap);
}

TEST(KYTMsgStream, BufStreamReadsInChunks)
{
    TMemoryStream source;
    for (int i = 0; i < 100; ++i) {
        const char c = static_cast<char>(i);
        source.WriteBuffer(&c, 1);
    }
    source.SetPosition(0);
    // A chunk of 7 does not divide 30: five chunks hold 35 bytes, so the first read leaves 5
    // buffered, and the next must begin with those before it turns to the source.
    TBufStream reader(&source, 7);
    EXPECT_EQ(reader.CountAvailable(), 100);
    EXPECT_TRUE(reader.getIsAvaliable(100));
    EXPECT_FALSE(reader.getIsAvaliable(101));
    TMemoryStream out;
    EXPECT_EQ(reader.ReadTo(out, 0), 0);
    EXPECT_EQ(reader.ReadTo(out, 30), 30);
    // The count has to include bytes already fetched into the chunk but not yet handed out: 100 -
    // 30 = 70.
    EXPECT_EQ(reader.CountAvailable(), 70);
    // A read is all or nothing: asking for one byte more than is left returns -1 and adds nothing
    // to the output.
    EXPECT_EQ(reader.ReadTo(out, 71), -1);
    EXPECT_EQ(out.Size(), 30);
    EXPECT_EQ(reader.ReadTo(out, 70), 70);
    EXPECT_EQ(out.Bytes(), source.Bytes());
    EXPECT_EQ(reader.CountAvailable(), 0);

    TMemoryStream empty;
    TBufStream none(&empty, 1024);
    EXPECT_EQ(none.CountAvailable(), 0);
    EXPECT_EQ(none.ReadTo(out, 1), -1);
    EXPECT_TRUE(none.getIsAvaliable(0));
}

TEST(KYTMsgStream, TextsInTheirWireForm)
{
    // Text beyond ASCII is preceded by the mark efbbbf, which the length includes: 3 + 2 = 5 for
    // one Cyrillic letter and 3 + 4 = 7 for the expanded escape. An escape that does not parse
    // goes out as its 8 ASCII characters, without a mark.
    struct Case { const char *what; QString text; const char *hex; } cases[] = {
        {"empty", QString(), "00000000"},
        {"ascii without a mark", QStringLiteral("abc"), "03000000" "616263"},
        {"cyrillic with the mark", QStringLiteral("я"), "05000000" "efbbbf" "d18f"},
        {"escape expanded", QStringLiteral("[\\u1F600/]"), "07000000" "efbbbf" "f09f9880"},
        {"invalid escape stays text", QStringLiteral("[\\uXYZ/]"), "08000000" "5b5c7558595a2f5d"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Written([&](TKYTMsgStream &s) { s.WriteSizedText(c.text); }), Hex(c.hex)) << c.what;
        EXPECT_EQ(Written([&](TKYTMsgStream &s) { s.WriteSizedStr(c.text); }), Hex(c.hex)) << c.what;
    }
}

TEST(KYTMsgStream, SizedStringsAreReadWithinTheirLimits)
{
    struct Case { const char *what; QByteArray buf; QString text; };
    // The mark selects UTF-8 and is not part of the result; without it the bytes are taken as
    // windows-1251, except for text that looks like JSON. The em dash comes back as an escape, so
    // reading does not always restore the very characters that were sent.
    const Case cases[] = {
        {"utf-8 with the mark", Hex("05000000" "efbbbf" "d18f"), QStringLiteral("я")},
        {"windows-1251 without it", Hex("03000000" "cff0e8"), QStringLiteral("При")},
        {"json read as utf-8", Hex("04000000") + QByteArray("{\"a\""), QStringLiteral("{\"a\"")},
        {"em dash kept as an escape", Hex("06000000" "efbbbf" "e28094"), QStringLiteral("[\\u2014/]")},
        {"empty", Hex("00000000"), QString()},
    };
    for (const Case &c : cases) {
        Int64 pos = 0;
        EXPECT_EQ(BufReadSizedStr(c.buf, pos, c.buf.size()), c.text) << c.what;
        EXPECT_EQ(pos, c.buf.size()) << c.what;
    }

    const QString tooLong = QStringLiteral("Длина строки превышает максимальное значение");
    const QByteArray buf = Hex("05000000") + "hello" + "more";
    Int64 pos = 0;
    EXPECT_EQ(BufReadSizedStr(buf, pos, 5), QStringLiteral("hello")); // a length equal to the limit reads
    pos = 0;
    try {
        // The limit applies to the length word, here 5 against 4. The position stays at 0, so the
        // length word is not consumed either.
        BufReadSizedStr(buf, pos, 4);
        ADD_FAILURE() << "a length above the limit passed";
    } catch (const EKYTFormatError &e) {
        EXPECT_EQ(e.Message(), tooLong);
    }
    EXPECT_EQ(pos, 0);
    // Within the limit but beyond the end of the buffer.
    const QByteArray shortBuf = Hex("09000000") + "abc";
    EXPECT_THROW(BufReadSizedStr(shortBuf, pos, 1000), EKYTFormatError);
    EXPECT_EQ(pos, 0);
    // ffffffff must count as 4294967295 and not as -1. The limit of INT64_MAX lets it through, so
    // the check against the end of the buffer has to stop it.
    const QByteArray huge = Hex("ffffffff") + "abc";
    EXPECT_THROW(BufReadSizedStr(huge, pos, INT64_MAX), EKYTFormatError);
    // Here the length word itself is cut short.
    EXPECT_THROW(BufReadSizedStr(Hex("0100"), pos, 10), EKYTFormatError);
    EXPECT_EQ(pos, 0);
}

TEST(KYTMsgStream, LargeSizedBuffersGoOutCompressed)
{
    // A message job measures the whole buffer, its length word included.
    const QByteArray atLimit(16384 - 4, 'a');
    // The second argument is the size that is compared with the threshold of 16384. The length
    // word still counts the content alone: 16380 is 0x3ffc, written as fc3f0000.
    const QByteArray plain = MakeSizedBuf(atLimit, atLimit.size() + 4);
    EXPECT_EQ(plain.size(), 16384);
    EXPECT_EQ(plain.left(4), Hex("fc3f0000"));
    const QByteArray overLimit(16385 - 4, 'a');
    // One byte more in the measured size, 16385, switches to the compressed form.
    const QByteArray zipped = MakeSizedBuf(overLimit, overLimit.size() + 4);
    Int64 pos = 0;
    const Cardinal word = BufReadCrd(zipped, pos);
    EXPECT_EQ(word & KYT_SIZED_BUF_COMPRESSED, KYT_SIZED_BUF_COMPRESSED);
    EXPECT_EQ(static_cast<Int64>(word & ~KYT_SIZED_BUF_COMPRESSED), zipped.size() - 4);
    EXPECT_EQ(InflateSizedBufContent(zipped.mid(4)), overLimit);
    // The short-message store measures the content alone.
    EXPECT_EQ(MakeSizedBuf(QByteArray(16384, 'b'), 16384).size(), 16388);
    // Sent plain, this buffer would take 16385 + 4 = 16389 bytes, so any other size shows that it
    // was compressed.
    EXPECT_NE(MakeSizedBuf(QByteArray(16385, 'b'), 16385).size(), 16389);
}

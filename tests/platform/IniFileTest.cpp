/*
 * Checks TIniFile, TMemIniFile and the strict number parsers. The file tests write exact bytes
 * into a temporary folder, change them through the class and compare the whole file afterwards, so
 * layout, line ends and encoding count as much as the values. TIniFile saves with each write and
 * sees outside changes at the next read, while TMemIniFile keeps its changes in memory until
 * UpdateFile. Text that would alter the file's structure is refused before anything is written.
 */
#include "tests/support/TestUtil.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using kyttest::ReadAll;
using kyttest::WriteAll;

// The framework builds a new fixture for each test, so every test gets an empty folder of its own,
// removed when it ends.
class IniFileTest : public ::testing::Test
{
protected:
    QTemporaryDir FDir;
    QString Path(const char *aName) const { return FDir.filePath(QString::fromUtf8(aName)); }
};

} // namespace

TEST_F(IniFileTest, KeepsWhatItDoesNotChange)
{
    const QString file = Path("a.ini");
    WriteAll(file, "\xEF\xBB\xBF; settings\r\n[Main]\r\nName = Иван \r\nCount=3\r\n\r\n[Other]\r\nx=1\r\n");
    TIniFile ini(file);
    // Section and key are found whatever their case, and the spaces around the value are trimmed
    // in the result but stay in the file.
    EXPECT_EQ(ini.ReadString(QStringLiteral("main"), QStringLiteral("NAME"), QString()), QStringLiteral("Иван"));
    ini.WriteString(QStringLiteral("MAIN"), QStringLiteral("count"), QStringLiteral("4"));
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("Новый"), QStringLiteral("да"));
    ini.WriteString(QStringLiteral("Third"), QStringLiteral("k"), QStringLiteral("v"));
    // Byte-order mark, comment, spacing, key case and CRLF stay; the new key follows the
    // last key of its section; a new section goes to the end.
    EXPECT_EQ(ReadAll(file), QByteArray("\xEF\xBB\xBF; settings\r\n[Main]\r\nName = Иван \r\nCount=4\r\nНовый=да\r\n\r\n"
                                        "[Other]\r\nx=1\r\n[Third]\r\nk=v\r\n"));
}

TEST_F(IniFileTest, SingleByteFilesKeepTheirTexts)
{
    const QString file = Path("cp1251.ini");
    // The digit 5 is written as \x35 because a plain 5 after \xB9 would be taken as another digit
    // of that escape.
    WriteAll(file, "[S]\nname=\xC8\xE2\xE0\xED \xB9\x35\nk=1\n");
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("name"), QString()), QStringLiteral("Иван №5"));
    ini.WriteInteger(QStringLiteral("S"), QStringLiteral("k"), 2);
    // The write turns the whole file into UTF-8: the name has other bytes now but reads as the
    // same text.
    EXPECT_EQ(ReadAll(file), QByteArray("[S]\nname=Иван №5\nk=2\n"));
}

TEST_F(IniFileTest, StrayCarriageReturnsDoNotChangeLineEnds)
{
    const QString file = Path("cr.ini");
    // Mixed line ends: LF, CR CR LF, CR LF and LF. The write makes them all CR LF, and the extra
    // CR must neither survive nor become an empty line.
    WriteAll(file, "[S]\na=1\r\r\n\r\nb=2\n");
    TIniFile ini(file);
    ini.WriteString(QStringLiteral("S"), QStringLiteral("c"), QStringLiteral("3"));
    EXPECT_EQ(ReadAll(file), QByteArray("[S]\r\na=1\r\n\r\nb=2\r\nc=3\r\n"));
    TMemIniFile mem{QString()};
    mem.SetText(QStringLiteral("x\n\r\r"));
    // The two stray CRs make up a last line of their own; they are dropped, and the line stays as
    // an empty one.
    EXPECT_EQ(mem.Text(), QStringLiteral("x\n\n"));
}

TEST_F(IniFileTest, ReadsTypedValues)
{
    const QString file = Path("b.ini");
    WriteAll(file, "[S]\nn=42\nneg=-7\nword=abc\nbig=2147483648\nspace= 5 \nb2=2\nb0=0\nempty=\n");
    TIniFile ini(file);
    struct Case { const char *key; Integer integer; bool boolean; };
    // The defaults passed below are -1 and true. Text that is no 32-bit integer gives the default,
    // as with 2147483648, one above the maximum. For booleans any other number than 0 is true, so
    // -7 and 2 are true and only b0 reads false.
    const Case cases[] = {
        {"n", 42, true}, {"neg", -7, true}, {"word", -1, true}, {"big", -1, true},
        {"space", 5, true}, {"b2", 2, true}, {"b0", 0, false}, {"empty", -1, true}, {"missing", -1, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QString::fromUtf8(c.key), -1), c.integer) << c.key;
        EXPECT_EQ(ini.ReadBool(QStringLiteral("S"), QString::fromUtf8(c.key), true), c.boolean) << c.key;
    }
    ini.WriteBool(QStringLiteral("S"), QStringLiteral("flag"), true);
    ini.WriteInteger(QStringLiteral("S"), QStringLiteral("num"), -12);
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("flag"), QString()), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("num"), QString()), QStringLiteral("-12"));
}

TEST_F(IniFileTest, SectionsAndKeys)
{
    const QString file = Path("c.ini");
    // Has a key ahead of any section, a commented key, and a second [a] that differs from [A] only
    // in case.
    WriteAll(file, "top=ignored\n[A]\nk1=1\n;k2=commented\nk3=3\n[B]\n[a]\nk9=9\n");
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadSections(), QStringList({QStringLiteral("A"), QStringLiteral("B")}));
    // Only the first of the two matching sections is listed, so k9 is absent.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("a")), QStringList({QStringLiteral("k1"), QStringLiteral("k3")}));
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("A")), QStringList({QStringLiteral("k1=1"), QStringLiteral("k3=3")}));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("b")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("C")));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("A"), QStringLiteral("K3")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("A"), QStringLiteral("k2")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("A"), QStringLiteral("top")));

    ini.DeleteKey(QStringLiteral("A"), QStringLiteral("k1"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("A"), QStringLiteral("k1")));
    // Erasing takes out both [A] and [a] with everything in them, the commented line included. The
    // key ahead of the sections stays.
    ini.EraseSection(QStringLiteral("A"));
    EXPECT_EQ(ini.ReadSections(), QStringList({QStringLiteral("B")}));
    EXPECT_EQ(ReadAll(file), QByteArray("top=ignored\n[B]\n"));
}

TEST_F(IniFileTest, RefusesTextThatWouldChangeTheFileLayout)
{
    const QString file = Path("d.ini");
    WriteAll(file, "[S]\nk=v\n");
    TIniFile ini(file);
    struct Case { const char *section, *key, *value; };
    // Each text would read back as something else: a line break in a value could open a new
    // section, "=" would split the key early, a leading "[" or ";" would make the line a header or
    // a comment, and "]" would end the section name too soon.
    const Case cases[] = {
        {"S", "k", "v\n[Evil]\nx=1"}, {"S", "k", "v\rw"}, {"S", "a=b", "v"}, {"S", "", "v"}, {"S", "[x", "v"},
        {"S", ";x", "v"}, {"S]", "k", "v"}, {"S\nT", "k", "v"},
    };
    for (const Case &c : cases)
        EXPECT_THROW(ini.WriteString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QString::fromUtf8(c.value)), EConvertError)
            << c.section << "/" << c.key;
    // Half of a surrogate pair would be written as "?" and the key lost: refused as well,
    // while a whole pair (an emoji) is an ordinary name.
    const QString lone = QStringLiteral("k") + QChar(0xD83D);
    // Both halves are present but in the wrong order, so they form no pair.
    const QString lowFirst = QString(QChar(0xDE00)) + QChar(0xD83D);
    EXPECT_THROW(ini.WriteString(QStringLiteral("S"), lone, QStringLiteral("v")), EConvertError);
    EXPECT_THROW(ini.WriteString(lone, QStringLiteral("k"), QStringLiteral("v")), EConvertError);
    EXPECT_THROW(ini.WriteString(lowFirst, QStringLiteral("k"), QStringLiteral("v")), EConvertError);
    // All the refusals above left the file byte for byte as it was.
    EXPECT_EQ(ReadAll(file), QByteArray("[S]\nk=v\n"));
    // This character takes the UTF-16 units D83D and DE00, the same two halves as above in their
    // proper order.
    const QString emoji = QString::fromUcs4(U"k\U0001F600");
    ini.WriteString(emoji, emoji, QStringLiteral("v"));
    EXPECT_EQ(ini.ReadString(emoji, emoji, QString()), QStringLiteral("v"));
}

TEST_F(IniFileTest, TwoObjectsOnOneFileKeepEachOthersWrites)
{
    const QString file = Path("e.ini");
    TIniFile a(file);
    TIniFile b(file);
    // Here a looks while there is no file yet. Its write below must take in the y that b has saved
    // meanwhile, not put its own earlier view over it.
    EXPECT_EQ(a.ReadString(QStringLiteral("S"), QStringLiteral("x"), QStringLiteral("none")), QStringLiteral("none"));
    b.WriteString(QStringLiteral("S"), QStringLiteral("y"), QStringLiteral("2"));
    a.WriteString(QStringLiteral("S"), QStringLiteral("x"), QStringLiteral("1"));
    EXPECT_EQ(b.ReadString(QStringLiteral("S"), QStringLiteral("x"), QString()), QStringLiteral("1"));
    EXPECT_EQ(a.ReadString(QStringLiteral("S"), QStringLiteral("y"), QString()), QStringLiteral("2"));
    // A change made by someone else (an editor) is seen at the next read.
    WriteAll(file, "[S]\nx=edited\n");
    EXPECT_EQ(a.ReadString(QStringLiteral("S"), QStringLiteral("x"), QString()), QStringLiteral("edited"));
}

TEST_F(IniFileTest, UnwritableFileRaisesAndKeepsNothingHalfDone)
{
    // The folder does not exist, so reads fall back to the default and a write cannot create the
    // file.
    TIniFile ini(Path("missing-folder/f.ini"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_THROW(ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")), EInOutError);
    // The value whose save failed must not linger in memory and be read back as if it had been
    // stored.
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")), QStringLiteral("d"));
    // Without a file name reads still give the default, but a write has nowhere to go and raises.
    TIniFile unnamed{QString()};
    EXPECT_EQ(unnamed.ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_THROW(unnamed.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")), EInOutError);
}

TEST_F(IniFileTest, DeletingNothingLeavesNoFile)
{
    const QString file = Path("f.ini");
    TIniFile ini(file);
    // Neither call finds anything to remove, so there is no change to save and no file is created.
    ini.EraseSection(QStringLiteral("S"));
    ini.DeleteKey(QStringLiteral("S"), QStringLiteral("k"));
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(IniFileTest, MemIniFileSavesOnlyOnUpdate)
{
    const QString file = Path("g.ini");
    TMemIniFile mem(file);
    mem.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_FALSE(QFile::exists(file));
    mem.UpdateFile();
    EXPECT_EQ(ReadAll(file), QByteArray("[S]\nk=v\n"));
    mem.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("w"));
    // Drops the unsaved "w" and takes the contents from the file again, where UpdateFile had
    // stored "v".
    mem.Reload();
    EXPECT_EQ(mem.ReadString(QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("v"));
}

TEST(StrToIntTest, StrictDecimalNumbers)
{
    struct Case { const char *text; bool ok; std::int32_t value; };
    // One sign and surrounding spaces are accepted; inner spaces, hex and trailing letters are
    // not. Numbers just outside the range fail instead of wrapping round. The minimum is spelled
    // as a subtraction because 2147483648 does not fit a 32-bit int.
    const Case ints[] = {
        {"0", true, 0}, {"-2147483648", true, -2147483647 - 1}, {"2147483647", true, 2147483647}, {"+5", true, 5},
        {" 12 ", true, 12}, {"2147483648", false, 0}, {"-2147483649", false, 0}, {"", false, 0}, {"-", false, 0},
        {"1x", false, 0}, {"0x10", false, 0}, {"1 2", false, 0},
    };
    for (const Case &c : ints) {
        std::int32_t v = 0;
        EXPECT_EQ(TryStrToInt(QString::fromUtf8(c.text), v), c.ok) << c.text;
        // On failure only the result flag is checked, so the value listed for a failing case has
        // no meaning.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    struct UCase { const char *text; bool ok; std::uint32_t value; };
    // Unsigned numbers take no sign at all: "+1" fails here although "+5" passes above. 4294967296
    // is one more than 32 bits can hold.
    const UCase uints[] = {
        {"0", true, 0}, {"4294967295", true, 4294967295u}, {"4000000000", true, 4000000000u}, {"4294967296", false, 0},
        {"-1", false, 0}, {"+1", false, 0}, {"abc", false, 0},
    };
    for (const UCase &c : uints) {
        std::uint32_t v = 0;
        EXPECT_EQ(TryStrToUInt(QString::fromUtf8(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

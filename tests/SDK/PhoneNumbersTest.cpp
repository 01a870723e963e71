/*
 * Fixes the rules for phone numbers as text: normalising, splitting off an extension, scoring a
 * match, and keeping typed numbers in a list. Such a list is written to and read from a small
 * tagged contact text, and rendered as an HTML card. The normal form is digits with an optional
 * leading plus, and "#" before an extension; splitting, scoring and reading build on it. Most
 * rules are tables of input and expected result run through a loop that names the failing row.
 */
#include "SDK/PhoneNumbers.h"

#include "platform/Classes.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

struct TNormalizeCase
{
    QString text;
    // allowPlus keeps a leading plus. noHashSubst drops an extension mark instead of turning it
    // into "#", so "1234567[12" becomes "123456712".
    bool allowPlus, noHashSubst;
    QString result;
};

TEST(PhoneNumbersTest, NormalizeKeepsDigitsAndMarksOnly)
{
    // In "123-45-67 доб. 89" the digits stay, "д" becomes "#" and the other letters, the dot and
    // the blanks go, which gives "1234567#89". The same letter in front of a number starts no
    // extension. In the second SIP row the plus is kept although it is not the first character of
    // the text.
    const TNormalizeCase cases[] = {
        // national and international forms
        {"8 (495) 123-45-67", false, false, "84951234567"},
        {"+7 (495) 123-45-67", false, false, "74951234567"},
        {"+7 (495) 123-45-67", true, false, "+74951234567"},
        {"+44 20 7946 0958", true, false, "+442079460958"},
        // extensions: "#", and "д" / "Д" / "[" after the first character
        {"123-45-67 доб. 89", false, false, "1234567#89"},
        {"123-45-67 Д89", false, false, "1234567#89"},
        {"1234567[12", false, false, "1234567#12"},
        {"1234567[12", false, true, "123456712"},
        {"1234567 #12", false, false, "1234567#12"},
        {"д123", false, false, "123"},
        {"[123", false, false, "123"},
        {"*100#", false, false, "*100#"},
        // SIP addresses lose everything but their digits
        {"sip:1001@pbx.example.ru", true, false, "1001"},
        {"sip:+79161234567@sip.example", true, false, "+79161234567"},
        // garbage
        {"", true, false, ""},
        {"нет телефона", true, false, ""},
        {"abc\x01\t--", true, false, ""},
        {"١٢٣", true, false, ""}, // digits of other scripts are not phone digits
        {"+", false, false, ""},
    };
    for (const auto &c : cases) {
        // Adds the input to the failure message. As EXPECT does not stop the loop, one run reports
        // each failing row.
        SCOPED_TRACE(Str(c.text));
        EXPECT_EQ(NormalizePhoneNumber(c.text, c.allowPlus, c.noHashSubst), c.result);
    }
}

struct TCompareCase
{
    // The searched number comes with its extension apart, while the stored one carries it after
    // "#".
    QString number, ext, stored;
    // 0 is an exact match and -1 is none. Otherwise the parts add up: 1 for a different prefix
    // before the same last seven digits, 10 if only the searched number has an extension, 11 if
    // only the stored one has.
    int distance;
};

TEST(PhoneNumbersTest, CompareGivesTheDistanceOfAStoredNumber)
{
    const TCompareCase cases[] = {
        {"84951234567", "", "84951234567", 0},
        {"84951234567", "", "74951234567", 1},      // same last seven, other prefix
        {"1234567", "", "84951234567", -1},         // a short number needs the exact match
        {"84951234567", "", "1234567", -1},
        {"1234567", "", "1234567", 0},
        {"84951234567", "", "84951234567#12", 11},  // only the stored one has an extension
        {"84951234567", "12", "84951234567", 10},   // only the searched one has one
        {"84951234567", "12", "84951234567#12", 0},
        {"84951234567", "12", "74951234567#12", 1},
        {"84951234567", "12", "84951234567#13", -1}, // two different extensions
        {"84951234567", "", "84957654321", -1},
        {"", "", "", 0},
        {"", "", "#5", 11},
        {"84951234567", "", "84951234567#", 0}, // an empty extension is no extension
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Str(c.number + "|" + c.ext + "|" + c.stored));
        EXPECT_EQ(ComparePhoneNumbers(c.number, c.ext, c.stored), c.distance);
    }
}

TEST(PhoneNumbersTest, SplitTailShortFormAndPhoneText)
{
    struct TCase
    {
        QString text, number, ext, tail7, shortForm;
    };
    // The split is at the first "#", so "12#3#4" gives "12" and "3#4". The tail is the last seven
    // characters of the whole text, "#" included: "84951234567#12" gives "4567#12". The short form
    // drops the extension first and gives "1234567".
    const TCase cases[] = {
        {"84951234567#12", "84951234567", "12", "4567#12", "1234567"},
        {"84951234567", "84951234567", "", "1234567", "1234567"},
        {"1234567", "1234567", "", "1234567", "1234567"},
        {"12#3#4", "12", "3#4", "12#3#4", "12"},
        {"#", "", "", "#", ""},
        {"", "", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Str(c.text));
        // Filled beforehand so that a result left unset would show, also in the rows that expect
        // empty text. Note that the extension is passed before the number.
        QString ext = "junk", number = "junk";
        SplitPhoneExtension(c.text, ext, number);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(ext, c.ext);
        EXPECT_EQ(GetPhoneTail7(c.text), c.tail7);
        EXPECT_EQ(PhoneShortForm(c.text), c.shortForm);
    }

    // Blanks alone are not a number, and one letter, colon or tab is enough to refuse the text. An
    // extension mark and the usual punctuation are accepted.
    const std::pair<QString, bool> texts[] = {
        {"+7 (495) 123-45-67", true}, {"123#45", true}, {"   ", false}, {"", false},
        {"123 доб 4", false},         {"sip:1001@pbx", false}, {"1001\t", false},
    };
    for (const auto &[text, isPhone] : texts)
        EXPECT_EQ(IsPhoneNumberText(text), isPhone) << Str(text);
}

TEST(PhoneNumbersTest, TypesByKeyAndByValue)
{
    // ptFax is the fallback because none of these keys stands for it, so a result other than ptFax
    // proves that the key was recognised.
    EXPECT_EQ(PhoneTypeByContentKey("short_sonvero", ptFax), ptSonvero);
    EXPECT_EQ(PhoneTypeByContentKey("long_sonvero", ptFax), ptSonvero);
    EXPECT_EQ(PhoneTypeByContentKey("internal_number", ptFax), ptInner);
    EXPECT_EQ(PhoneTypeByContentKey("cellular", ptFax), ptMobile);
    EXPECT_EQ(PhoneTypeByContentKey("user_phone", ptFax), ptWork);
    EXPECT_EQ(PhoneTypeByContentKey("home_phone", ptFax), ptHome);
    EXPECT_EQ(PhoneTypeByContentKey("subnumber", ptFax), ptOther);
    EXPECT_EQ(PhoneTypeByContentKey("Cellular", ptFax), ptFax); // exact comparison
    // With another fallback the result changes too: an unknown key returns whatever the caller
    // passed.
    EXPECT_EQ(PhoneTypeByContentKey("", ptHome), ptHome);

    // Valid values are 0 to 6. A value outside becomes ptOther and not the nearest type, so 7 does
    // not turn into ptFax.
    EXPECT_EQ(ClampPhoneType(-1), ptOther);
    EXPECT_EQ(ClampPhoneType(0), ptOther);
    EXPECT_EQ(ClampPhoneType(6), ptFax);
    EXPECT_EQ(ClampPhoneType(7), ptOther);

    TPhoneNumbers list;
    EXPECT_EQ(list.GetCount(), 0);
    list.AddPhoneNumb("1", ptWork);
    EXPECT_EQ(list.GetPhoneNumbByIndex(0).Number, "1");
    // With one entry only index 0 is valid; both the index just past the end and a negative one
    // must throw.
    EXPECT_THROW(list.GetPhoneNumbByIndex(1), EListError);
    EXPECT_THROW(list.GetPhoneNumbByIndex(-1), EListError);
}

TEST(PhoneNumbersTest, ContactTextRoundTripsWithTheDefaultTypeFirst)
{
    TPhoneNumbers phones;
    phones.AddPhoneNumb("+74951234567", ptWork);
    phones.AddPhoneNumb("1001", ptInner);
    phones.AddPhoneNumb("+79161234567", ptMobile);
    // A second work number, added apart from the first, shows that the writer groups by type and
    // keeps the order of adding within a type.
    phones.AddPhoneNumb("84951112233#12", ptWork);
    const QString text = MakePhoneContactXML("Иванов", "", "http://x", phones, ptMobile);
    // The groups follow the order of the types, not of adding. The empty e-mail and the types
    // without numbers get no tag.
    EXPECT_EQ(text, "<name>Иванов</name>\r\n<user_url>http://x</user_url>\r\n<defpt>ptMobile</defpt>\r\n<ptInner>1001</ptInner>\r\n"
                    "<ptMobile>+79161234567</ptMobile>\r\n<ptWork>+74951234567,84951112233#12</ptWork>\r\n");

    // The text has no e-mail tag, so the reader itself has to clear the old value.
    QString name, email = "junk", url;
    TPhoneNumbers read;
    ParsePhoneContactXML(text, name, email, url, read);
    EXPECT_EQ(name, "Иванов");
    EXPECT_EQ(email, "");
    EXPECT_EQ(url, "http://x");
    ASSERT_EQ(read.GetCount(), 4);
    // The default type, mobile, moves to the front; the inner number and the two work numbers
    // follow in type order. The positions thus differ from the order in which the numbers were
    // added.
    EXPECT_EQ(read.GetPhoneNumbByIndex(0).Number, "+79161234567");
    EXPECT_EQ(read.GetPhoneNumbByIndex(0).pType, ptMobile);
    EXPECT_EQ(read.GetPhoneNumbByIndex(1).Number, "1001");
    EXPECT_EQ(read.GetPhoneNumbByIndex(2).Number, "+74951234567");
    EXPECT_EQ(read.GetPhoneNumbByIndex(3).Number, "84951112233#12");

    // No default type: no "defpt" tag.
    EXPECT_EQ(MakePhoneContactXML("A", "a@b", "", TPhoneNumbers(), ptOther), "<name>A</name>\r\n<user_email>a@b</user_email>\r\n");
}

TEST(PhoneNumbersTest, ContactTextReadingIsForgiving)
{
    QString name, email, url;
    TPhoneNumbers read;
    // Type names in any case, blanks and repeats, an unknown default type, garbage items.
    ParsePhoneContactXML("<name>B</name><defpt>PTHOME</defpt><ptWork> 8 (495) 123-45-67 , 84951234567,, x </ptWork>"
                         "<ptHome>+7 916 000-00-00</ptHome><ptFax>84951234567</ptFax><ptMobile>",
                         name, email, url, read);
    EXPECT_EQ(name, "B");
    // The first work item normalises to 84951234567, so the second is a repeat, the empty one and
    // "x" yield nothing, and the fax entry repeats the number again. The unclosed ptMobile adds
    // nothing. With the home number that makes two.
    ASSERT_EQ(read.GetCount(), 2);
    EXPECT_EQ(read.GetPhoneNumbByIndex(0).Number, "+79160000000");
    EXPECT_EQ(read.GetPhoneNumbByIndex(0).pType, ptHome);
    EXPECT_EQ(read.GetPhoneNumbByIndex(1).Number, "84951234567");
    EXPECT_EQ(read.GetPhoneNumbByIndex(1).pType, ptWork);

    TPhoneNumbers none;
    ParsePhoneContactXML("<defpt>nonsense</defpt><name>", name, email, url, none);
    // The name still held "B" from the call before; a tag that is not closed must leave it empty,
    // not unchanged.
    EXPECT_EQ(name, "");
    EXPECT_EQ(none.GetCount(), 0);
}

// The edge cases of the number rules in one table: normalising, splitting, tails, scores
// and the phone-text test.
TEST(PhoneNumbersTest, TheNumberRulesAtTheirEdges)
{
    const TNormalizeCase normalize[] = {
        {"+7 (495) 123-45-67 доб. 12", true, false, "+74951234567#12"},
        {"+7 (495) 123-45-67 доб. 12", false, false, "74951234567#12"},
        {"д123", false, false, "123"},
        {"8-800-A", false, false, "8800"},
    };
    for (const auto &c : normalize)
        EXPECT_EQ(NormalizePhoneNumber(c.text, c.allowPlus, c.noHashSubst), c.result) << Str(c.text);

    QString ext, number;
    SplitPhoneExtension("123#45#6", ext, number);
    EXPECT_EQ(number, "123");
    EXPECT_EQ(ext, "45#6");
    // Exactly seven characters stay whole; with eight the first is cut off.
    EXPECT_EQ(GetPhoneTail7("1234567"), "1234567");
    EXPECT_EQ(GetPhoneTail7("12345678"), "2345678");

    // Row one adds both parts: the tails 2345678 agree but the prefixes differ, which is 1, and
    // only the stored number has an extension, which is 11, so 12. Two different extensions are no
    // match, even with equal numbers.
    const TCompareCase scores[] = {
        {"12345678", "", "92345678#12", 12},
        {"12345678", "", "92345678", 1},
        {"12345678", "", "12345678#3", 11},
        {"12345678", "3", "12345678#4", -1},
    };
    for (const auto &c : scores)
        EXPECT_EQ(ComparePhoneNumbers(c.number, c.ext, c.stored), c.distance) << Str(c.number + "|" + c.ext + "|" + c.stored);

    EXPECT_FALSE(IsPhoneNumberText("   "));
    EXPECT_TRUE(IsPhoneNumberText("+7 (495) 123-45-67"));
    EXPECT_FALSE(IsPhoneNumberText("123a"));
}

TEST(PhoneNumbersTest, ListLookupsUniqueAddingAndTypeTexts)
{
    TPhoneNumbers list;
    EXPECT_EQ(list.GetPhoneByNumb("1"), nullptr);
    EXPECT_EQ(list.GetPhoneByType(ptWork), nullptr);
    // Returns the new entry, or null when nothing was added, so null is an ordinary answer here
    // and not an error.
    const TPhoneNumber *first = list.AddPhoneNumbUniq("84951234567", ptWork);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pType, ptWork);
    // A known number with another type, and an empty one, add nothing.
    EXPECT_EQ(list.AddPhoneNumbUniq("84951234567", ptMobile), nullptr);
    EXPECT_EQ(list.AddPhoneNumbUniq("", ptMobile), nullptr);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetPhoneNumbByIndex(0).pType, ptWork);
    list.AddPhoneNumb("1001", ptInner);
    list.AddPhoneNumb("1002", ptInner);
    ASSERT_NE(list.GetPhoneByType(ptInner), nullptr);
    // When several numbers share a type, the one added first is returned.
    EXPECT_EQ(list.GetPhoneByType(ptInner)->Number, "1001");
    ASSERT_NE(list.GetPhoneByNumb("1002"), nullptr);
    EXPECT_EQ(list.GetPhoneByNumb("1002")->pType, ptInner);
    EXPECT_EQ(JoinPhonesOfType(list, ptInner, "; "), "1001; 1002");
    EXPECT_EQ(JoinPhonesOfType(list, ptFax, ","), "");

    AddPhoneNumbersFromText(" 8 (916) 000-00-00 ,, 1001, x ,+7 916 1", ptMobile, list);
    // The list held three numbers. Of the five items "8 (916) 000-00-00" and "+7 916 1" are new,
    // 1001 is already there, and the empty one and "x" have no digits, so 3 + 2 = 5.
    ASSERT_EQ(list.GetCount(), 5);
    EXPECT_EQ(list.GetPhoneNumbByIndex(3).Number, "89160000000");
    EXPECT_EQ(list.GetPhoneNumbByIndex(4).Number, "+79161");
    EXPECT_EQ(list.GetPhoneNumbByIndex(4).pType, ptMobile);

    // A long list from the server: every distinct number once, repeats left out.
    QStringList many;
    // i % 15000 gives 1000000 to 1014999, and the last 5000 of the 20000 items repeat the first
    // ones, which leaves 15000.
    for (int i = 0; i < 20000; ++i)
        many << QString::number(1000000 + i % 15000);
    TPhoneNumbers big;
    AddPhoneNumbersFromText(many.join(','), ptWork, big);
    EXPECT_EQ(big.GetCount(), 15000);

    // Items are trimmed, empty ones skipped, both places in the pattern filled, and the results
    // joined with a comma and a blank. If no item is left, the result is empty and not a bare
    // pattern.
    EXPECT_EQ(FormatDataList("<[DATA]|[DATA]>", " a ,, b,"), "<a|a>, <b|b>");
    EXPECT_EQ(FormatDataList("[DATA]", " , "), "");

    // Indexed by the numeric value of the type, so the order must match the enum and there must be
    // PHONE_TYPE_COUNT captions; with fewer, the loop would read past the end.
    const char *captions[] = {"Другой", "Sonvero", "Внутренний", "Сотовый", "Рабочий", "Домашний", "Факс"};
    for (int t = 0; t < PHONE_TYPE_COUNT; ++t)
        EXPECT_EQ(GetPhoneTypeCaption(static_cast<TPhoneType>(t)), QString::fromUtf8(captions[t]));
    // A value outside the enum gets the caption of type 0.
    EXPECT_EQ(GetPhoneTypeCaption(static_cast<TPhoneType>(9)), "Другой");
}

TEST(PhoneNumbersTest, DefaultTypeLeadsWhateverTheElementOrder)
{
    // The same data in three layouts: default tag in the middle, at the end in lower case, and at
    // the start behind a byte order mark, which must not hide the tag after it.
    const QString texts[] = {
        "<ptFax>3</ptFax><ptWork>2</ptWork><defpt>ptHome</defpt><ptHome>1,4</ptHome><name>N</name>",
        "<name>N</name><ptHome>1,4</ptHome><ptWork>2</ptWork><ptFax>3</ptFax><defpt>pthome</defpt>",
        QString(QChar(0xFEFF)) + "<defpt>ptHome</defpt>\r\n<ptWork>2</ptWork>\r\n<ptFax>3</ptFax>\r\n<ptHome>1,4</ptHome>\r\n<name>N</name>",
    };
    for (const QString &text : texts) {
        QString name, email, url;
        TPhoneNumbers read;
        ParsePhoneContactXML(text, name, email, url, read);
        EXPECT_EQ(name, "N");
        ASSERT_EQ(read.GetCount(), 4) << Str(text);
        // Home leads with its own order kept, 1 then 4. Work comes before fax even in the first
        // text, where the fax element stands first, so the type decides and not the place in the
        // text.
        EXPECT_EQ(read.GetPhoneNumbByIndex(0).Number, "1");
        EXPECT_EQ(read.GetPhoneNumbByIndex(1).Number, "4");
        EXPECT_EQ(read.GetPhoneNumbByIndex(2).Number, "2");
        EXPECT_EQ(read.GetPhoneNumbByIndex(3).Number, "3");
    }
}

TEST(PhoneNumbersTest, ContactValuesAreEscapedWrittenAndUnescapedRead)
{
    TPhoneNumbers phones;
    phones.AddPhoneNumb("1001", ptInner);
    // The value contains the closing tag of its own element. Written raw, it would end the name
    // early and the round trip would lose text.
    const QString name = "Рога & Копыта <ООО> \"Юг\"</name>";
    const QString text = MakePhoneContactXML(name, "a&b@x.ru", "http://x/?a=1&b=<2>", phones, ptInner);
    EXPECT_FALSE(text.contains("Копыта <ООО>"));
    EXPECT_TRUE(text.contains("<name>Рога &amp; Копыта &lt;ООО&gt; &quot;Юг&quot;&lt;/name&gt;</name>"));
    QString rName, rEmail, rUrl;
    TPhoneNumbers read;
    ParsePhoneContactXML(text, rName, rEmail, rUrl, read);
    EXPECT_EQ(rName, name);
    EXPECT_EQ(rEmail, "a&b@x.ru");
    EXPECT_EQ(rUrl, "http://x/?a=1&b=<2>");
    ASSERT_EQ(read.GetCount(), 1);

    // Values an older writer put in raw read as they were written.
    ParsePhoneContactXML("<name>A & B <c></name><user_url>http://x/?a=1&b=2</user_url>", rName, rEmail, rUrl, read);
    // An ampersand that begins no entity stays as it is, and the unknown tag neither disappears
    // nor ends the value.
    EXPECT_EQ(rName, "A & B <c>");
    EXPECT_EQ(rUrl, "http://x/?a=1&b=2");
}

TEST(PhoneNumbersTest, TheCardEscapesEverythingAndLinksOnlySafeSchemes)
{
    TPhoneNumbers phones;
    phones.AddPhoneNumb("+74951234567", ptWork);
    phones.AddPhoneNumb("1001", ptWork);
    phones.AddPhoneNumb("84950000000", ptFax);
    // AddPhoneNumb keeps the text as given, so markup can reach the card through a number and has
    // to be escaped there, both in the link target and in the visible text.
    phones.AddPhoneNumb("<b>5</b>", ptHome);
    const QString html = MakePhoneContactHTML("<script>x</script>", "a@b.ru, c\"@d", "https://e.ru, javascript:alert(1), www.f.ru, file:///etc",
                                              "<i>1</i> & 2", phones, true, true, true);
    // Compared whole, line ends included, so any change of layout shows. The fax number stays
    // plain text although call links are on, and both work numbers share one row.
    EXPECT_EQ(html, QStringLiteral(
                        "<HTML><BODY>\r\n<TABLE>\r\n<TR><TD>Имя: </TD><TD>&lt;script&gt;x&lt;/script&gt;</TD></TR>\r\n"
                        "<TR><TD><i>E-Mail: </i></TD><TD>\r\n<a href=\"mailto:a@b.ru\">a@b.ru</a>, <a href=\"mailto:c&quot;@d\">c&quot;@d</a>\r\n</TD></TR>\r\n"
                        "<TR><TD><i>Ссылка: </i></TD><TD>\r\n<a href=\"https://e.ru\">https://e.ru</a>, javascript:alert(1), "
                        "<a href=\"http://www.f.ru\">www.f.ru</a>, file:///etc\r\n</TD></TR>\r\n"
                        "<TR><TD colspan=1>Номера телефонов: </TD></TR>\r\n"
                        "<TR><TD><i>Рабочий: </i></TD><TD><a href=\"callto:+74951234567\">+74951234567</a>, <a href=\"callto:1001\">1001</a></TD></TR>\r\n"
                        "<TR><TD><i>Домашний: </i></TD><TD><a href=\"callto:&lt;b&gt;5&lt;/b&gt;\">&lt;b&gt;5&lt;/b&gt;</a></TD></TR>\r\n"
                        "<TR><TD><i>Факс: </i></TD><TD>84950000000</TD></TR>\r\n"
                        "<TR><TD>Комментарий: </TD><TD>&lt;i&gt;1&lt;/i&gt; &amp; 2</TD></TR>\r\n"
                        "</TABLE>\r\n</BODY></HTML>"));

    // Without call links, name and comment; no numbers at all.
    const QString plain = MakePhoneContactHTML("N", "", "", "c", phones, false, false, false);
    // The numbers are still passed in, so this checks the switch and not an empty list.
    EXPECT_FALSE(plain.contains("callto:"));
    EXPECT_FALSE(plain.contains("Имя: "));
    EXPECT_FALSE(plain.contains("Комментарий"));
    // With no numbers at all, one row says so in place of the heading above the numbers.
    EXPECT_TRUE(MakePhoneContactHTML("N", "", "", "", TPhoneNumbers(), true, true, true)
                    .contains("<TR><TD colspan=1>Номера телефонов отсутствуют</TD></TR>"));
}

} // namespace

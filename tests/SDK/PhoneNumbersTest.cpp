#include "SDK/PhoneNumbers.h"

#include "platform/Classes.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

struct TNormalizeCase
{
    QString text;
    bool allowPlus, noHashSubst;
    QString result;
};

TEST(PhoneNumbersTest, NormalizeKeepsDigitsAndMarksOnly)
{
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
        SCOPED_TRACE(Str(c.text));
        EXPECT_EQ(NormalizePhoneNumber(c.text, c.allowPlus, c.noHashSubst), c.result);
    }
}

struct TCompareCase
{
    QString number, ext, stored;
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
        QString ext = "junk", number = "junk";
        SplitPhoneExtension(c.text, ext, number);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(ext, c.ext);
        EXPECT_EQ(GetPhoneTail7(c.text), c.tail7);
        EXPECT_EQ(PhoneShortForm(c.text), c.shortForm);
    }

    const std::pair<QString, bool> texts[] = {
        {"+7 (495) 123-45-67", true}, {"123#45", true}, {"   ", false}, {"", false},
        {"123 доб 4", false},         {"sip:1001@pbx", false}, {"1001\t", false},
    };
    for (const auto &[text, isPhone] : texts)
        EXPECT_EQ(IsPhoneNumberText(text), isPhone) << Str(text);
}

TEST(PhoneNumbersTest, TypesByKeyAndByValue)
{
    EXPECT_EQ(PhoneTypeByContentKey("short_sonvero", ptFax), ptSonvero);
    EXPECT_EQ(PhoneTypeByContentKey("long_sonvero", ptFax), ptSonvero);
    EXPECT_EQ(PhoneTypeByContentKey("internal_number", ptFax), ptInner);
    EXPECT_EQ(PhoneTypeByContentKey("cellular", ptFax), ptMobile);
    EXPECT_EQ(PhoneTypeByContentKey("user_phone", ptFax), ptWork);
    EXPECT_EQ(PhoneTypeByContentKey("home_phone", ptFax), ptHome);
    EXPECT_EQ(PhoneTypeByContentKey("subnumber", ptFax), ptOther);
    EXPECT_EQ(PhoneTypeByContentKey("Cellular", ptFax), ptFax); // exact comparison
    EXPECT_EQ(PhoneTypeByContentKey("", ptHome), ptHome);

    EXPECT_EQ(ClampPhoneType(-1), ptOther);
    EXPECT_EQ(ClampPhoneType(0), ptOther);
    EXPECT_EQ(ClampPhoneType(6), ptFax);
    EXPECT_EQ(ClampPhoneType(7), ptOther);

    TPhoneNumbers list;
    EXPECT_EQ(list.GetCount(), 0);
    list.AddPhoneNumb("1", ptWork);
    EXPECT_EQ(list.GetPhoneNumbByIndex(0).Number, "1");
    EXPECT_THROW(list.GetPhoneNumbByIndex(1), EListError);
    EXPECT_THROW(list.GetPhoneNumbByIndex(-1), EListError);
}

TEST(PhoneNumbersTest, ContactTextRoundTripsWithTheDefaultTypeFirst)
{
    TPhoneNumbers phones;
    phones.AddPhoneNumb("+74951234567", ptWork);
    phones.AddPhoneNumb("1001", ptInner);
    phones.AddPhoneNumb("+79161234567", ptMobile);
    phones.AddPhoneNumb("84951112233#12", ptWork);
    const QString text = MakePhoneContactXML("Иванов", "", "http://x", phones, ptMobile);
    EXPECT_EQ(text, "<name>Иванов</name><user_url>http://x</user_url><defpt>ptMobile</defpt><ptInner>1001</ptInner>"
                    "<ptMobile>+79161234567</ptMobile><ptWork>+74951234567,84951112233#12</ptWork>");

    QString name, email = "junk", url;
    TPhoneNumbers read;
    ParsePhoneContactXML(text, name, email, url, read);
    EXPECT_EQ(name, "Иванов");
    EXPECT_EQ(email, "");
    EXPECT_EQ(url, "http://x");
    ASSERT_EQ(read.GetCount(), 4);
    EXPECT_EQ(read.GetPhoneNumbByIndex(0).Number, "+79161234567");
    EXPECT_EQ(read.GetPhoneNumbByIndex(0).pType, ptMobile);
    EXPECT_EQ(read.GetPhoneNumbByIndex(1).Number, "1001");
    EXPECT_EQ(read.GetPhoneNumbByIndex(2).Number, "+74951234567");
    EXPECT_EQ(read.GetPhoneNumbByIndex(3).Number, "84951112233#12");

    // No default type: no "defpt" tag.
    EXPECT_EQ(MakePhoneContactXML("A", "a@b", "", TPhoneNumbers(), ptOther), "<name>A</name><user_email>a@b</user_email>");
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
    ASSERT_EQ(read.GetCount(), 2);
    EXPECT_EQ(read.GetPhoneNumbByIndex(0).Number, "+79160000000");
    EXPECT_EQ(read.GetPhoneNumbByIndex(0).pType, ptHome);
    EXPECT_EQ(read.GetPhoneNumbByIndex(1).Number, "84951234567");
    EXPECT_EQ(read.GetPhoneNumbByIndex(1).pType, ptWork);

    TPhoneNumbers none;
    ParsePhoneContactXML("<defpt>nonsense</defpt><name>", name, email, url, none);
    EXPECT_EQ(name, "");
    EXPECT_EQ(none.GetCount(), 0);
}

} // namespace

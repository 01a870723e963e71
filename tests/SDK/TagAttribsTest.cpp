/*
 * Checks an ordered bag of name and value pairs: lookup and change by name, reading as integers,
 * the checked state, and the XML form. Names need not be unique, so several tests watch the entry
 * count as well as the values. The XML tests write one bag out and read the text into another that
 * already holds entries.
 */
#include "SDK/TagAttribs.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

TEST(TagAttribsTest, ValuesByExactNameFirstEntryWins)
{
    TTagAttribs bag;
    bag.AddAttr(QStringLiteral("skin"), QStringLiteral("A"));
    bag.AddAttr(QStringLiteral("skin"), QStringLiteral("B"));
    bag.AddAttr(QStringLiteral("Skin"), QStringLiteral("C"));
    // Adding never replaces: the repeated "skin" is an entry of its own, and "Skin" differs by
    // case.
    EXPECT_EQ(bag.Count(), 3);
    EXPECT_EQ(bag.GetValue(QStringLiteral("skin")), QStringLiteral("A"));
    EXPECT_EQ(bag.GetValue(QStringLiteral("Skin")), QStringLiteral("C"));
    EXPECT_EQ(bag.IndexOf(QString()), -1);
    EXPECT_EQ(bag.AttrValue(QStringLiteral("none"), QStringLiteral("d")), QStringLiteral("d"));

    bag.SetValue(QStringLiteral("skin"), QStringLiteral("Z"));
    // A change by name reaches the first match, the same entry that a lookup finds, and leaves the
    // later duplicate as it was.
    EXPECT_EQ(bag.GetAttrRecByIndex(0).Value, QStringLiteral("Z"));
    EXPECT_EQ(bag.GetAttrRecByIndex(1).Value, QStringLiteral("B"));
    // An index past the end gives an empty record instead of failing.
    EXPECT_TRUE(bag.GetAttrRecByIndex(7).Name.isEmpty());

    // Cleared storage is reused, and a copy takes only the live entries.
    bag.Clear();
    EXPECT_EQ(bag.Count(), 0);
    EXPECT_FALSE(bag.GetIsAttrPresent(QStringLiteral("skin")));
    bag.AddAttr(QStringLiteral("x"), QStringLiteral("1"));
    TTagAttribs copy;
    copy.Assign(bag);
    EXPECT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy.GetValue(QStringLiteral("x")), QStringLiteral("1"));
}

TEST(TagAttribsTest, IntValues)
{
    // 99 is the default, so it marks text that was refused. Hex after "$" fills 32 bits and is
    // read as signed, so "$FFFFFFFF" is -1, while decimal 2147483648 is one over the top and falls
    // back to 99.
    struct Case { const char *text; Int64 expected; } cases[] = {
        {"42", 42}, {"-7", -7}, {"+5", 5}, {" 12", 12}, {"$FF", 255}, {"$ff", 255},
        {"$FFFFFFFF", -1}, {"$80000000", -2147483648LL}, {"2147483647", 2147483647},
        {"-2147483648", -2147483648LL}, {"2147483648", 99}, {"12a", 99}, {"", 99}, {"$", 99},
        {"0x10", 99}, {"1.5", 99},
    };
    for (const Case &c : cases) {
        TTagAttribs bag;
        bag.AddAttr(QStringLiteral("n"), QString::fromUtf8(c.text));
        EXPECT_EQ(bag.AttrIntValue(QStringLiteral("n"), 99), c.expected) << c.text;
    }
    EXPECT_EQ(TTagAttribs().AttrIntValue(QStringLiteral("n"), -3), -3);
}

TEST(TagAttribsTest, CheckedLeavesANamelessEntry)
{
    TTagAttribs bag;
    bag.AddAttr(QStringLiteral("type"), QStringLiteral("checkbox"));
    bag.SetChecked(true);
    EXPECT_TRUE(bag.GetChecked());
    EXPECT_EQ(bag.GetValue(QStringLiteral("checked")), QStringLiteral("1"));
    bag.SetChecked(true);
    // Checking twice adds one entry, not two.
    EXPECT_EQ(bag.Count(), 2);
    bag.SetChecked(false);
    EXPECT_FALSE(bag.GetChecked());
    // Unchecking blanks the entry's name and keeps its slot, so the count stays 2 and the XML
    // below has to skip it.
    EXPECT_EQ(bag.Count(), 2);
    EXPECT_EQ(bag.GetContentAsXML(), QStringLiteral("<type>checkbox</type>"));
}

TEST(TagAttribsTest, ContentAsXmlRoundTripsAndMerges)
{
    TTagAttribs bag;
    bag.AddAttr(QStringLiteral("answer"), QStringLiteral("Да & <нет> \"x\""));
    bag.AddAttr(QStringLiteral("comment"), QString());
    const QString xml = bag.GetContentAsXML();
    EXPECT_EQ(xml, QStringLiteral("<answer>Да &amp; &lt;нет&gt; &quot;x&quot;</answer>\r\n<comment></comment>"));

    TTagAttribs back;
    back.AddAttr(QStringLiteral("keep"), QStringLiteral("k"));
    back.AddAttr(QStringLiteral("comment"), QStringLiteral("old"));
    // Reading merges by name: "answer" is added, "comment" is overwritten with the empty value and
    // "keep" is untouched, which makes three entries.
    back.SetContentAsXML(xml);
    EXPECT_EQ(back.GetValue(QStringLiteral("answer")), QStringLiteral("Да & <нет> \"x\""));
    EXPECT_EQ(back.GetValue(QStringLiteral("comment")), QString());
    EXPECT_EQ(back.GetValue(QStringLiteral("keep")), QStringLiteral("k"));
    EXPECT_EQ(back.Count(), 3);

    // Broken text sets what it can and ends.
    TTagAttribs broken;
    broken.SetContentAsXML(QStringLiteral("junk <a>1</a> <b>2 <<c>3</c"));
    EXPECT_EQ(broken.GetValue(QStringLiteral("a")), QStringLiteral("1"));
}

} // namespace

// The task message text: written and read back, the legacy forms, the par lines, and the
// reader's bounds on hostile text.
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include <gtest/gtest.h>

namespace {

// Pins the text format of task messages by writing it with TXMLTaskMsg, reading it back and
// comparing exact strings. The version decides how texts are treated: with a 1.0 header they are
// escaped when written and unescaped when read, while without a version they travel raw. The tests
// go from single tags through par lines to a message holding nearly the whole tag set, then to the
// escaping functions and very large input. Since the strings are compared literally, tag order and
// line breaks are part of what is fixed here.
const QString kCRLF = QStringLiteral("\r\n");

TEST(XMLTaskMsg, NewMessageWritesHeaderStatusAndEscapedText)
{
    TXMLTaskMsg msg;
    EXPECT_EQ(msg.Version(), xtv10);
    EXPECT_TRUE(msg.Empty());
    // -1 is the answer for a number whose tag is absent, so it cannot be confused with a written
    // 0.
    EXPECT_EQ(msg.Status(), -1);
    EXPECT_EQ(msg.State(), -1);
    EXPECT_EQ(msg.OldExRight(), -1);
    msg.SetStatus(100);
    msg.SetMsg(QStringLiteral("a<b"));
    const QString text = msg.GetXMLContent();
    // Header and elements are joined by CRLF, with none after the last. Only the text is escaped.
    EXPECT_EQ(text, QStringLiteral("<?task version=\"1.0\"?>") + kCRLF + QStringLiteral("<newstatus>100</newstatus>") +
                        kCRLF + QStringLiteral("<message_text>a&lt;b</message_text>"));

    TXMLTaskMsg back;
    back.LoadFromStr(text);
    EXPECT_EQ(back.Version(), xtv10);
    EXPECT_EQ(back.Status(), 100);
    EXPECT_EQ(back.Msg(), QStringLiteral("a<b"));
    EXPECT_EQ(back.TagTypes(), msg.TagTypes());
    // The argument is used only when the tag is missing: status was read, so 100 wins over 5,
    // while state was not, so 7 comes back.
    EXPECT_EQ(back.GetStatusDef(5), 100);
    EXPECT_EQ(back.GetStateDef(7), 7);
}

// One text to parse with the results expected from it. Status -1 stands for no status in the text,
// and an empty Msg for no message text that was recognised.
struct TReadCase
{
    const char *Name;
    QString Text;
    TXMLTaskVersion Version;
    Integer Status;
    QString Msg;
    QString WrittenBack; // empty: not checked
};

TEST(XMLTaskMsg, ReadsLegacyAndVersionedForms)
{
    // Rules worth knowing before changing the reader: a legacy text runs to its last closing tag;
    // old status 2 becomes 150 and is written back as newstatus; newstatus beats status; a number
    // that does not parse reads as 0; tag names are case-sensitive, so Message_Text is ignored,
    // while the VERSION attribute is accepted in capitals. A header without a version counts as
    // legacy, so its entities stay as they are.
    const TReadCase cases[] = {
        {"no header keeps entities", QStringLiteral("<newstatus>100</newstatus>\r\n<message_text>x&lt;y</message_text>"),
         xtv00, 100, QStringLiteral("x&lt;y"), {}},
        {"legacy text holding its closing tag",
         QStringLiteral("<message_text>a</message_text>b</message_text><priority>3</priority>"), xtv00, -1,
         QStringLiteral("a</message_text>b"), {}},
        {"legacy status 2", QStringLiteral("<?task version=\"1.0\"?><status>2</status>"), xtv10, 150, {},
         QStringLiteral("<?task version=\"1.0\"?>\r\n<newstatus>150</newstatus>")},
        {"newstatus wins over status", QStringLiteral("<newstatus>90</newstatus><status>3</status>"), xtv00, 90, {}, {}},
        {"another version", QStringLiteral("<?task VERSION=\"2.5\"?><message_text>&amp;lt;</message_text>"), xtvXX, -1,
         QStringLiteral("&lt;"), {}},
        {"header without version", QStringLiteral("<?task?><message_text>&amp;</message_text>"), xtv00, -1,
         QStringLiteral("&amp;"), {}},
        {"unknown elements and bad numbers",
         QStringLiteral("junk<zzz>1</zzz><newstatus>abc</newstatus><Message_Text>x</Message_Text>"), xtv00, 0, {}, {}},
    };
    for (const TReadCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TXMLTaskMsg msg;
        msg.LoadFromStr(c.Text);
        EXPECT_EQ(msg.Version(), c.Version);
        EXPECT_EQ(msg.Status(), c.Status);
        EXPECT_EQ(msg.Msg(), c.Msg);
        // Holds for the cases with a status element too: the reader turns it into the new status
        // or drops it, and never keeps the old tag.
        EXPECT_FALSE(msg.Has(xtt_oldstatus));
        EXPECT_FALSE(msg.Loading());
        if (!c.WrittenBack.isEmpty()) {
            EXPECT_EQ(msg.GetXMLContent(), c.WrittenBack);
        }
    }
}

TEST(XMLTaskMsg, ExRightKeepsTheOldValue)
{
    TXMLTaskMsg msg;
    msg.LoadFromStr(QStringLiteral("<ex_right old=\"5\">1</ex_right>"));
    EXPECT_EQ(msg.ExRight(), 1);
    EXPECT_EQ(msg.OldExRight(), 5);
    // Switching to the legacy version drops the header line, which leaves just the element to
    // compare.
    msg.SetVersion(xtv00);
    EXPECT_EQ(msg.GetXMLContent(), QStringLiteral("<ex_right old=\"5\">1</ex_right>"));
    TXMLTaskMsg bare;
    bare.LoadFromStr(QStringLiteral("<ex_right>3</ex_right>"));
    // Without the attribute the old value is -1, and writing must then leave the attribute out
    // instead of putting old="-1".
    EXPECT_EQ(bare.OldExRight(), -1);
    bare.SetVersion(xtv00);
    EXPECT_EQ(bare.GetXMLContent(), QStringLiteral("<ex_right>3</ex_right>"));
}

TEST(XMLTaskMsg, ParLinesAndEditedMessage)
{
    TXMLTaskMsg msg;
    // Ids 0:0 produce a line with no id attribute; the next call, with 7 and 9, produces id="7:9".
    // The name is escaped at this point, as it becomes part of raw XML.
    msg.AddParNameTag(0, 0, QStringLiteral("A&B"));
    msg.AddParStatusTag(7, 9, 100);
    EXPECT_TRUE(msg.Has(xtt_pars));
    EXPECT_EQ(msg.ParsXML(), QStringLiteral("<parname>A&amp;B</parname>\r\n\r\n<parstatus id=\"7:9\">100</parstatus>\r\n"));
    EXPECT_EQ(msg.ParName(), QStringLiteral("A&B"));
    msg.AddParExecutor(0, 0, 42);
    msg.AddParCurExecId(1, 2, 43);
    EXPECT_EQ(msg.ParExecutorID(), 42);
    EXPECT_TRUE(msg.ParsXML().endsWith(QStringLiteral("<parcurrexctr id=\"1:2\">43</parcurrexctr>\r\n")));
    EXPECT_EQ(GetXMLAttrID(QStringLiteral("id=\"7:9\"")), QStringLiteral("7:9"));
    EXPECT_EQ(GetXMLAttrID(QStringLiteral("x=\"1\"")), QString());

    // The pars travel raw: read back, the lines are the same.
    TXMLTaskMsg back;
    back.LoadFromStr(msg.GetXMLContent());
    EXPECT_EQ(back.ParsXML(), msg.ParsXML());

    TXMLTaskMsg edit;
    edit.AddEditMsgTag(11, 12, QStringLiteral("new <text>"));
    // Only the ids show up in this part; the new text is kept apart and comes back through NewMsg.
    EXPECT_EQ(edit.EditMsgXML(), QStringLiteral("\r\n<serid>11</serid>\r\n<numid>12</numid>\r\n"));
    TXMLTaskMsg editBack;
    editBack.LoadFromStr(edit.GetXMLContent());
    // Both start at -1 so that the 11 and 12 expected below must have been written by the call.
    Integer ser = -1, num = -1;
    editBack.ExtractEditedMsgID(ser, num);
    EXPECT_EQ(ser, 11);
    EXPECT_EQ(num, 12);
    EXPECT_EQ(editBack.NewMsg(), QStringLiteral("new <text>"));
}

TEST(XMLTaskMsg, EveryTagWrittenAndReadOnce)
{
    TXMLTaskMsg msg;
    msg.SetPriority(7);
    msg.SetCustomerID(101);
    msg.SetTesterID(102);
    msg.SetExecutorID(103);
    msg.SetCategoryiesAsStr(QStringLiteral("4,5"));
    msg.SetExRight(3);
    msg.SetOldExRight(1);
    msg.SetStatus(96);
    msg.SetState(1);
    msg.SetParLog(QStringLiteral("<p>log</p>"));
    // The dates lie above 4294967296, the reach of 32 bits, so a getter, setter or parser that
    // narrowed them would fail the comparison after reading.
    msg.SetDateStart(Int64(5000000000));
    msg.SetDateEnd(Int64(5000086400));
    msg.SetDateBegin(Int64(4999999999));
    msg.SetFlag(xtt_subscribe);
    msg.SetFlag(xtt_unsubscribe);
    msg.SetSpectators(QStringLiteral("1,2,3"));
    msg.SetFlag(xtt_watch_on);
    msg.SetFlag(xtt_watch_off);
    msg.AddParNameTag(0, 0, QStringLiteral("par"));
    msg.AddEditMsgTag(8, 9, QStringLiteral("edited & new"));
    msg.SetMsg(QStringLiteral("text \"q\" 'a' <b> &c"));
    msg.SetSkinSubj(QStringLiteral("subject>"));
    msg.SetKeywords(QStringLiteral("k1 k2"));
    msg.SetSkinAutoCreatePars(true);
    msg.SetSkinAllowPeriodCreate(true);
    msg.SetSkinPeriodParams(QStringLiteral("active_type=1;NP=1;"));
    msg.SetSecForBegin(3600);
    msg.SetSecForEnd(7200);
    msg.SetInteger(xtt_oldstatus, 2); // ignored: newstatus is present
    msg.Setixtt_flag_remind(2);
    msg.Setixtt_date_remind(Int64(6000000000));
    // Goes over the whole tag range, so a tag added to the enumeration must also be set above or
    // this loop fails for its index.
    for (int i = 0; i < XML_TASK_TAG_COUNT; ++i)
        EXPECT_EQ(msg.Has(static_cast<TXMLTaskTag>(i)), i != xtt_oldstatus) << i;

    const QString text = msg.GetXMLContent();
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n<watch_off/>\r\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("<status>")));
    for (int i = 0; i < XML_TASK_TAG_COUNT; ++i) {
        const QString name = XMLTaskTagName(static_cast<TXMLTaskTag>(i));
        // An opening tag can take three forms: plain, empty as in <watch_off/>, or with an old
        // value as ex_right has here. The sum must be 1, which catches both a lost tag and one
        // written twice. Matching the bracket after the name keeps <pars> from counting <parname>.
        const qsizetype opened = text.count(QLatin1Char('<') + name + QLatin1Char('>')) +
                                 text.count(QLatin1Char('<') + name + QLatin1String("/>")) +
                                 text.count(QLatin1Char('<') + name + QLatin1String(" old="));
        EXPECT_EQ(opened, i == xtt_oldstatus ? 0 : 1) << name.toStdString();
    }
    TXMLTaskMsg back;
    back.LoadFromStr(text);
    EXPECT_EQ(back.TagTypes(), msg.TagTypes());
    // Reading and writing again must give the identical text, which covers order and escaping for
    // the whole set at once.
    EXPECT_EQ(back.GetXMLContent(), text);
    EXPECT_EQ(back.Priority(), 7);
    EXPECT_EQ(back.CustomerID(), 101);
    EXPECT_EQ(back.TesterID(), 102);
    EXPECT_EQ(back.ExecutorID(), 103);
    EXPECT_EQ(back.CategoryiesAsStr(), QStringLiteral("4,5"));
    EXPECT_EQ(back.ExRight(), 3);
    EXPECT_EQ(back.OldExRight(), 1);
    EXPECT_EQ(back.Status(), 96);
    EXPECT_EQ(back.State(), 1);
    EXPECT_EQ(back.ParLog(), QStringLiteral("<p>log</p>"));
    EXPECT_EQ(back.DateStart(), Int64(5000000000));
    EXPECT_EQ(back.DateEnd(), Int64(5000086400));
    EXPECT_EQ(back.DateBegin(), Int64(4999999999));
    EXPECT_EQ(back.Spectators(), QStringLiteral("1,2,3"));
    EXPECT_EQ(back.ParName(), QStringLiteral("par"));
    EXPECT_EQ(back.NewMsg(), QStringLiteral("edited & new"));
    EXPECT_EQ(back.Msg(), QStringLiteral("text \"q\" 'a' <b> &c"));
    EXPECT_EQ(back.SkinSubj(), QStringLiteral("subject>"));
    EXPECT_EQ(back.Keywords(), QStringLiteral("k1 k2"));
    EXPECT_TRUE(back.SkinAutoCreatePars());
    EXPECT_TRUE(back.SkinAllowPeriodCreate());
    EXPECT_EQ(back.SkinPeriodParams(), QStringLiteral("active_type=1;NP=1;"));
    EXPECT_EQ(back.SecForBegin(), 3600);
    EXPECT_EQ(back.SecForEnd(), 7200);
    EXPECT_EQ(back.ixtt_flag_remind(), 2);
    EXPECT_EQ(back.ixtt_date_remind(), Int64(6000000000));

    // A legacy object writes its texts raw and no header.
    back.SetVersion(xtv00);
    const QString legacy = back.GetXMLContent();
    EXPECT_TRUE(legacy.startsWith(QStringLiteral("<priority>7</priority>")));
    EXPECT_TRUE(legacy.contains(QStringLiteral("<message_text>text \"q\" 'a' <b> &c</message_text>")));
    back.Clear();
    EXPECT_TRUE(back.Empty());
    // Clear empties the tags but leaves the version as set, so a reused object goes on writing in
    // the same form.
    EXPECT_EQ(back.Version(), xtv00);
}

TEST(XMLTaskMsg, EscapingTable)
{
    // Quotes are left alone by default and escaped only when the second argument is true.
    EXPECT_EQ(EscapeTaskXML(QStringLiteral("a&b<c>\"'")), QStringLiteral("a&amp;b&lt;c&gt;\"'"));
    EXPECT_EQ(EscapeTaskXML(QStringLiteral("\"'"), true), QStringLiteral("&quot;&apos;"));
    // Four entities are decoded. &apos; is not among them and stays as text, as do an unknown &x;
    // and a lone ampersand at the end.
    EXPECT_EQ(UnescapeTaskXML(QStringLiteral("&lt;&gt;&quot;&amp;&apos;&x;&")), QStringLiteral("<>\"&&apos;&x;&"));
    // Decoding is a single pass: the ampersand it produces is not combined with the following
    // "lt;" into another entity.
    EXPECT_EQ(UnescapeTaskXML(QStringLiteral("&amp;lt;")), QStringLiteral("&lt;"));
    EXPECT_EQ(UnescapeTaskXML(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(GetTaskXMLMessageText(QStringLiteral("<?task version=\"1.0\"?><message_text>&gt;</message_text>")),
              QStringLiteral(">"));
}

// Hostile texts: 100,000 nested or unclosed elements, a flood of "<", an entity flood in a
// 16 MB text. A quadratic reader would not finish within the suite's time limit.
TEST(XMLTaskMsg, HostileTextsAreReadWithoutBlowUp)
{
    const int n = 100000;
    QString nested, unclosed, unclosedNames, brackets, entities;
    for (int i = 0; i < n; ++i) {
        nested += QStringLiteral("<pars>");
        unclosed += QStringLiteral("<message_text>");
        // Each name is different, so a result remembered for one name is of no help with the next.
        unclosedNames += QStringLiteral("<t%1>").arg(i);
        brackets += QLatin1Char('<');
        entities += QStringLiteral("&amp;");
    }
    nested += QStringLiteral("x</pars>");
    brackets += QLatin1Char('>');
    const QString big = QStringLiteral("<?task version=\"1.0\"?><message_text>") + entities +
                        QString(16 * 1024 * 1024 - entities.size(), QLatin1Char('x')) + QStringLiteral("</message_text>");

    TXMLTaskMsg msg;
    msg.LoadFromStr(nested);
    EXPECT_TRUE(msg.ParsXML().startsWith(QStringLiteral("<pars><pars>")));
    // The outermost element takes everything up to the only closing tag: 99,999 inner openings of
    // 6 characters and the "x", 599,995 in all.
    EXPECT_EQ(msg.ParsXML().size(), (n - 1) * 6 + 1);
    msg.LoadFromStr(unclosed);
    // The object is reused without Clear, so this also shows that loading discards the pars read
    // from the text before.
    EXPECT_TRUE(msg.Empty());
    msg.LoadFromStr(unclosedNames);
    EXPECT_TRUE(msg.Empty());
    msg.LoadFromStr(brackets);
    EXPECT_TRUE(msg.Empty());
    msg.LoadFromStr(big);
    // The 100,000 entities take 500,000 characters, so the padding is 16,277,216. Each entity
    // decodes to one character, which gives 16,377,216.
    EXPECT_EQ(msg.Msg().size(), 16 * 1024 * 1024 - entities.size() + n);
    EXPECT_TRUE(msg.Msg().startsWith(QStringLiteral("&&&")));
}

} // namespace

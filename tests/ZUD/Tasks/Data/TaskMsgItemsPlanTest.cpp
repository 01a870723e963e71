// What a task message group shows, decided without widgets: the runs of a text with task
// tags, the line in front of a message, a par label's drawn text and the action row by the
// par's state.
#include "ZUD/Tasks/Data/TaskMsgItemsPlan.h"

#include "ZUD/Tasks/Data/TaskOneMsg.h"

#include <gtest/gtest.h>

namespace {

using K = TTaskTextRunKind;

// Builds an expected run from literals. The defaults describe plain text: no target, no user, not
// bold.
TTaskTextRun TextRun(K aKind, const char16_t *aText, const char16_t *aTarget = u"", Integer aUser = 0, bool aBold = false)
{
    return {aKind, QString::fromUtf16(aText), QString::fromUtf16(aTarget), aUser, aBold};
}

// Turns runs into text for failure messages. Text and Target go through one two-argument call, so
// a percent marker inside Text is not filled with Target.
std::string Dump(const std::vector<TTaskTextRun> &aRuns)
{
    QString out;
    for (const auto &r : aRuns)
        out += QStringLiteral("{%1 '%2' '%3' %4 %5}").arg(int(r.Kind)).arg(r.Text, r.Target).arg(r.UserID).arg(r.Bold);
    return out.toStdString();
}

TEST(TaskMsgItemsPlan, TextTagsBecomeRuns)
{
    // Each row pairs a source text with the complete run list, so an extra, split or missing run
    // fails. Bold is a state of the runs and leaves no run of its own: "жирный [" and " без конца"
    // are both bold and merge into one run although a second [b] stood between them. An unclosed
    // [b] lasts to the end of the text, while an unclosed [url=...] stays as typed. The user id
    // 99999999999 exceeds 32 bits and is left as text too.
    const struct
    {
        const char16_t *Text;
        std::vector<TTaskTextRun> Runs;
    } cases[] = {
        {u"[b]Итог[/b] [userID=12] принял [parnameID=5:77]",
         {TextRun(K::Text, u"Итог", u"", 0, true), TextRun(K::Text, u" "), TextRun(K::UserRef, u"", u"", 12),
          TextRun(K::Text, u" принял "), TextRun(K::ParRef, u"", u"5:77")}},
        {u"[i]x[/i]", {TextRun(K::Text, u"[i]x[/i]")}},
        {u"изменено [url=#A17]сообщение..>[/url] ", {TextRun(K::Text, u"изменено "), TextRun(K::Link, u"сообщение..>", u"#A17"),
                                                       TextRun(K::Text, u" ")}},
        // Only ids are references; anything else stays text.
        {u"[userID=12 OR 1]", {TextRun(K::Text, u"[userID=12 OR 1]")}},
        {u"[parnameID=5:77:1][parnameID=javascript:1][userID=]",
         {TextRun(K::Text, u"[parnameID=5:77:1][parnameID=javascript:1][userID=]")}},
        {u"[userID=99999999999]", {TextRun(K::Text, u"[userID=99999999999]")}},
        {u"[url=x]без конца", {TextRun(K::Text, u"[url=x]без конца")}},
        {u"[b]жирный [[b] без конца", {TextRun(K::Text, u"жирный [ без конца", u"", 0, true)}},
        {u"a [b", {TextRun(K::Text, u"a [b")}},
        {u"", {}},
    };
    for (const auto &c : cases) {
        const auto runs = ReadTaskTextTags(QString::fromUtf16(c.Text));
        EXPECT_EQ(runs, c.Runs) << QString::fromUtf16(c.Text).toStdString() << " gave " << Dump(runs);
    }
}

// An opening quote before a name and a closing one after it go with the name; quotes that
// do not stand right at a name, or an opening one inside a word, stay with their text.
TEST(TaskMsgItemsPlan, QuotesAroundANameGoWithTheName)
{
    struct TCase
    {
        const char16_t *Text;
        // One pair is expected for each user reference, even when it took no quotes; then both
        // strings are empty.
        std::vector<std::pair<QString, QString>> Quotes; // Before and After of each name
        QStringList Texts;                                // the text runs left
    };
    const TCase cases[] = {
        {u"исполнитель \"[userID=12]\", важность", {{QStringLiteral("\""), QStringLiteral("\"")}},
         {QStringLiteral("исполнитель "), QStringLiteral(", важность")}},
        {u"\"[userID=12]\"", {{QStringLiteral("\""), QStringLiteral("\"")}}, {}},
        {u"для «[userID=12]»!", {{QStringLiteral("«"), QStringLiteral("»")}}, {QStringLiteral("для "), QStringLiteral("!")}},
        {u"x\"[userID=12] y", {{QString(), QString()}}, {QStringLiteral("x\""), QStringLiteral(" y")}},
        {u"\"[parnameID=5:77]\"", {}, {QStringLiteral("\""), QStringLiteral("\"")}},
    };
    for (const TCase &c : cases) {
        std::vector<TTaskTextRun> runs = ReadTaskTextTags(QString::fromUtf16(c.Text));
        // Works in place on runs already read, moving a quote from the neighbouring text run into
        // Before or After of the name. A text run that held only the quote disappears, which is
        // why the second case expects no texts at all.
        GlueQuotesToNames(runs);
        std::vector<std::pair<QString, QString>> quotes;
        QStringList texts;
        for (const TTaskTextRun &r : runs) {
            // Par references go into neither list. In the last case the quotes around one must
            // therefore turn up among the texts, since only user names take them.
            if (r.Kind == K::UserRef)
                quotes.emplace_back(r.Before, r.After);
            else if (r.Kind == K::Text)
                texts << r.Text;
        }
        EXPECT_EQ(quotes, c.Quotes) << QString::fromUtf16(c.Text).toStdString();
        EXPECT_EQ(texts, c.Texts) << QString::fromUtf16(c.Text).toStdString();
    }
}

// Texts of tens of thousands of tags that each look ahead for their end (unclosed links,
// brackets that share one "]") are read in one pass and still give what the rules say.
TEST(TaskMsgItemsPlan, ThousandsOfUnclosedTagsAreReadInOnePass)
{
    // The second size is three times the first, so a reader that searched to the end again for
    // each tag would do about nine times the work on it.
    for (const int count : {10000, 30000}) {
        const QString links = QStringLiteral("[url=http://x]a").repeated(count);
        // No link is closed, so the whole input must come back as a single text run. The pointer
        // from utf16() is valid here because links outlives the call.
        EXPECT_EQ(ReadTaskTextTags(links), std::vector<TTaskTextRun>{TextRun(K::Text, reinterpret_cast<const char16_t *>(links.utf16()))})
            << count;
        // Closed at the very end: the first link takes everything up to it.
        const auto closed = ReadTaskTextTags(links + QStringLiteral("[/url]"));
        // An assertion that stops the test, since the lines after it index the first run.
        ASSERT_EQ(closed.size(), 1u) << count;
        EXPECT_EQ(closed[0].Kind, K::Link);
        EXPECT_EQ(closed[0].Target, QStringLiteral("http://x"));
        EXPECT_EQ(closed[0].Text.size(), links.size() - 14);
        // Only the last bracket touches "b]", so it forms the tag and the other count - 1 brackets
        // are plain text in front of it.
        const QString brackets = QString(count, QLatin1Char('[')) + QStringLiteral("b]x");
        const auto bold = ReadTaskTextTags(brackets);
        ASSERT_EQ(bold.size(), 2u) << count;
        EXPECT_EQ(bold[0], TextRun(K::Text, reinterpret_cast<const char16_t *>(QString(count - 1, QLatin1Char('[')).utf16())));
        EXPECT_EQ(bold[1], TextRun(K::Text, u"x", u"", 0, true));
    }
}

TEST(TaskMsgItemsPlan, LineTextAndLabelText)
{
    TTaskOneMsg plain;
    plain.FSerID = 1;
    plain.FNumID = 20;
    // Without par data the change text is returned as it is, including its quotes and percent
    // sign.
    EXPECT_EQ(MakeTaskMsgLineText(plain, QStringLiteral("стадия \"50%\"")), QStringLiteral("стадия \"50%\""));
    plain.FParInfo = std::make_unique<TTaskOneParInfo>();
    plain.FParInfo->FParName = QStringLiteral("3.");
    plain.FParInfo->FStatus = 0; // cancelled
    // A cancelled par is named in bold with its state in brackets; a change text, when there is
    // one, follows after a comma.
    EXPECT_EQ(MakeTaskMsgLineText(plain, QString()), QStringLiteral("[b] 3.[/b] (пункт отменен)"));
    EXPECT_EQ(MakeTaskMsgLineText(plain, QStringLiteral("x")), QStringLiteral("[b] 3.[/b] (пункт отменен), x"));
    // The first message gets no line when the change text is empty, even though its par data is
    // still set.
    plain.FFirstMsg = true;
    EXPECT_EQ(MakeTaskMsgLineText(plain, QString()), QString());
    plain.FFirstMsg = false;
    // An automatic par without a name is shown by its number, series 1 and number 20 giving "A20".
    // The rest of the bracket is not fixed by the test, so only the start and the end are
    // compared.
    plain.FParInfo->FStatus = PAR_STATUS_AUTO;
    plain.FParInfo->FParName.clear();
    const QString line = MakeTaskMsgLineText(plain, QString());
    EXPECT_TRUE(line.startsWith(QStringLiteral("[b] A20 [/b](автозапуск "))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QLatin1Char(')')));

    // Only a dot at the end is dropped for drawing; "3.1" keeps its inner one.
    EXPECT_EQ(ParLabelDrawText(QStringLiteral("3.")), QStringLiteral("3"));
    EXPECT_EQ(ParLabelDrawText(QStringLiteral("3.1")), QStringLiteral("3.1"));
    EXPECT_EQ(ParLabelDrawText(QString()), QString());
}

// The row of a message with no par actions: the menu, and the history link when edited.
TTaskMsgActions MenuOnly(bool aEdited)
{
    TTaskMsgActions actions;
    actions.DropMenu = true;
    actions.HistoryLink = aEdited;
    return actions;
}

TEST(TaskMsgItemsPlan, ActionRowByParState)
{
    const struct
    {
        const char *Label;
        const char16_t *Name;
        // A status of -1 stands for a message without par data. Zero can't serve for that, because
        // it is the state of a cancelled par.
        Integer Status, Current;
        bool First, HasText;
        // A nonzero modification date is what brings the history link; the row "edited" has
        // neither text nor par and still gets a menu.
        Cardinal DateMod, UserMod;
        // A par at 100 or 150 offers work, and at 150 the current executor 12 is passed on. From
        // 200 the work caption is empty and its image -1, even if an executor is still recorded.
        // At 200 the done image changes from 4 to 5, and at 210 the tested image follows. The
        // first message offers work without a done button.
        TTaskMsgActions Expected;
    } cases[] = {
        {"plain message", u"", -1, 0, false, false, 0, 0, TTaskMsgActions()},
        {"plain with text", u"", -1, 0, false, true, 0, 0, MenuOnly(false)},
        {"edited", u"", -1, 0, false, false, 100, 7, MenuOnly(true)},
        {"par not done", u"2.", 100, 0, false, false, 0, 0, {true, false, QStringLiteral("Взять в работу"), 6, 0, true, 4, 4, false}},
        {"par in work", u"2.", 150, 12, false, false, 0, 0, {true, false, QStringLiteral("В работе:"), 7, 12, true, 4, 4, false}},
        {"par done", u"2.", 200, 12, false, false, 0, 0, {true, false, QString(), -1, 0, true, 5, 4, true}},
        {"par verified", u"2.", 210, 0, false, false, 0, 0, {true, false, QString(), -1, 0, true, 5, 5, true}},
        {"first message", u"", -1, 0, true, true, 0, 0, {true, false, QStringLiteral("Взять в работу"), 6, 0, false, -1, -1, false}},
        {"cancelled par", u"2.", 0, 0, false, false, 0, 0, MenuOnly(false)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        TTaskOneMsg msg;
        msg.FFirstMsg = c.First;
        msg.FDateMod = c.DateMod;
        msg.FUserMod = c.UserMod;
        // Par data is created only for rows that have a state, so the others test the branch with
        // a null FParInfo.
        if (c.Status >= 0) {
            msg.FParInfo = std::make_unique<TTaskOneParInfo>();
            msg.FParInfo->FParName = QString::fromUtf16(c.Name);
            msg.FParInfo->FStatus = c.Status;
            msg.FParInfo->FParCurrExecID = c.Current;
        }
        const TTaskMsgActions a = GetTaskMsgActions(msg, c.HasText);
        // The fields are compared one by one so that a failure names the field that differs.
        EXPECT_EQ(a.DropMenu, c.Expected.DropMenu);
        EXPECT_EQ(a.HistoryLink, c.Expected.HistoryLink);
        EXPECT_EQ(a.WorkCaption.toStdString(), c.Expected.WorkCaption.toStdString());
        EXPECT_EQ(a.WorkImage, c.Expected.WorkImage);
        EXPECT_EQ(a.CurrentExecutor, c.Expected.CurrentExecutor);
        EXPECT_EQ(a.DoneButton, c.Expected.DoneButton);
        EXPECT_EQ(a.DoneImage, c.Expected.DoneImage);
        EXPECT_EQ(a.TestedImage, c.Expected.TestedImage);
        EXPECT_EQ(a.TestedEnabled, c.Expected.TestedEnabled);
    }
}

} // namespace

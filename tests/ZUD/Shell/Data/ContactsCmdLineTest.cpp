// The command line's switches as the contacts window runs them: each switch a whole
// parameter, run in a fixed order, each thing done counted once.
#include "ZUD/Shell/Data/ContactsCmdLine.h"

#include <gtest/gtest.h>

namespace {

// Feeds command lines to AppProcessCmdLine and compares what it asks of its target. The recorder
// turns each callback into a short text in Done, so one list shows both which actions ran and in
// what order. FullScreen is the only answer it gives back, and it can start an action without a
// switch. The action counter belongs to the caller and is checked beside the list.
struct TCmdLineRecorder : TContactsCmdLineTarget
{
    QStringList Done;
    bool FullScreen = false;
    void ClickTerminalEntry(const QString &aSwitch) override { Done << QStringLiteral("terminal ") + aSwitch; }
    void ShowPhone() override { Done << QStringLiteral("phone"); }
    void StartUpSwitches(const QString &aCmdLine) override { Done << QStringLiteral("pages ") + aCmdLine; }
    void GoOnTop() override { Done << QStringLiteral("contacts"); }
    bool NotesFullScreen() override { return FullScreen; }
    void ShowNoteDesktop() override { Done << QStringLiteral("notes"); }
    void EditNote(Integer aNoteID) override { Done << QStringLiteral("note %1").arg(aNoteID); }
};

} // namespace

TEST(ContactsCmdLineTest, SwitchesAreWholeParametersRunInOrderAndCounted)
{
    // The order of switches in Text does not matter: "-EDITNOTE=12 -CONTACTS" still does the
    // contacts first. A note number that is missing or not a number does nothing and is not
    // counted.
    const struct
    {
        const char *Text;
        bool FullScreen;
        QStringList Done; // after the page switches, which always run
        Integer Actions;
    } cases[] = {
        {"-EDITNOTE=12 -CONTACTS ", false, {"contacts", "note 12"}, 2},
        {"-EDITNOTE=abc ", false, {}, 0},
        {"-EDITNOTE= ", false, {}, 0},
        {"-EDITNOTE=\"7\" ", false, {"note 7"}, 1},
        {"-MESSAGES ", false, {}, 0},
        {"-NOTE ", false, {"notes"}, 1},
        // A path holding a switch is no switch.
        {"/home/u/-NOTE/file.txt -CONTACTSX \"/a b/-CONTACTS\" ", false, {}, 0},
        {"", true, {"notes"}, 1},
        {"-PHONE -KYTTERMINAL_RCV -FXTERMINAL ", false, {"terminal -KYTTERMINAL_RCV", "terminal -FXTERMINAL", "phone"}, 3},
        {"-contacts -Note ", false, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        TCmdLineRecorder target;
        target.FullScreen = c.FullScreen;
        Integer actions = 0;
        AppProcessCmdLine(QString::fromUtf8(c.Text), target, actions);
        const QString pages = QStringLiteral("pages ") + QString::fromUtf8(c.Text);
        // The page switches come after the terminals and the phone, before the rest.
        QStringList expected = c.Done;
        // Finds where the page entry belongs by counting the terminal and phone entries, which
        // stand first in Done. The row with two terminals and the phone gives position 3; the
        // first row gives 0, so the pages come before "contacts".
        const qsizetype at = std::count_if(c.Done.begin(), c.Done.end(), [](const QString &aDone) {
            return aDone.startsWith(QLatin1String("terminal")) || aDone == QLatin1String("phone");
        });
        expected.insert(at, pages);
        EXPECT_EQ(target.Done, expected);
        // The page switches run in each case but do not count: the empty line without full screen
        // rules would still log them with no action.
        EXPECT_EQ(actions, c.Actions);
    }
}

TEST(ContactsCmdLineTest, EveryTerminalSwitchIsTakenAndCounted)
{
    QString text;
    for (const char *name : kContactsTerminalSwitches)
        text += QLatin1String(name) + QLatin1Char(' ');
    TCmdLineRecorder target;
    // Starts above zero to show that the function adds to the caller's count and does not reset
    // it.
    Integer actions = 5;
    AppProcessCmdLine(text, target, actions);
    EXPECT_EQ(actions, 5 + static_cast<Integer>(std::size(kContactsTerminalSwitches)));
    EXPECT_EQ(target.Done.filter(QStringLiteral("terminal")).size(), static_cast<qsizetype>(std::size(kContactsTerminalSwitches)));
}

TEST(ContactsCmdLineTest, ValuesAndTokens)
{
    // Repeated spaces make no empty tokens, and a quoted part stays one token with its quotes
    // kept.
    EXPECT_EQ(CmdLineTokens(QStringLiteral("  -A \"b c\"  d")), (QStringList{"-A", "\"b c\"", "d"}));
    // When a switch is given twice the first value wins.
    EXPECT_EQ(GetCmdLineSwitchValue(QStringLiteral("x -EDITNOTE=5 -EDITNOTE=6"), QStringLiteral("-EDITNOTE=")), QStringLiteral("5"));
    EXPECT_EQ(GetCmdLineSwitchValue(QStringLiteral("x"), QStringLiteral("-EDITNOTE=")), QString());
    EXPECT_TRUE(CmdLineHasSwitch(QStringLiteral("a -NOTE b"), QStringLiteral("-NOTE")));
    // The switch has to be the whole token, so one at the end of a path does not match, and in the
    // next line an empty switch matches nothing.
    EXPECT_FALSE(CmdLineHasSwitch(QStringLiteral("a/-NOTE b"), QStringLiteral("-NOTE")));
    EXPECT_FALSE(CmdLineHasSwitch(QStringLiteral("a"), QString()));
}

// The send hot key of the message editors: which key sends for each kind, the double Enter
// within the double-click time, Shift+Enter's own line break, and a disabled send button.
#include "ZUD/Messages/MsgSendKey.h"

#include "platform/ui/Memo.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class MsgSendKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FSaved = SendKeyEnv();
        SendKeyEnv().Kind = [this] { return Kind; };
        SendKeyEnv().TickCount = [this] { return Now; };
        SendKeyEnv().DoubleClickTime = [] { return 500u; };
        SendKeyEnv().Beep = [this] { ++Beeps; };
        Edit = std::make_unique<TCustomMemo>();
    }
    void TearDown() override { SendKeyEnv() = FSaved; }
    // One key; the edit then gets it unless Key became 0 (Enter types "\n" there).
    bool Press(Word aKey, TShiftState aShift)
    {
        Word key = aKey;
        const bool used = ProccesKey(Edit.get(), SendEnabled, [this] { ++Sent; }, key, aShift, Rec);
        LastKeyReachedEdit = key != 0;
        if (key == 13)
            Edit->SetSelText(QStringLiteral("\n"));
        return used;
    }
    void Type(const QString &aText)
    {
        Edit->SetText(aText);
        Edit->SetSelStart(aText.size());
    }

    TSendKeyEnv FSaved;
    TSendHotKeyKind Kind = tshkkCtrlE;
    Cardinal Now = 10000;
    bool SendEnabled = true;
    int Sent = 0;
    int Beeps = 0;
    bool LastKeyReachedEdit = false;
    TEditControlRec Rec;
    std::unique_ptr<TCustomMemo> Edit;
};

} // namespace

TEST_F(MsgSendKeyTest, EachKindSendsWithItsOwnKey)
{
    struct TCase
    {
        TSendHotKeyKind Kind;
        Word Key;
        TShiftState Shift;
        bool Sends;
        bool Used;
        const char *Text; // after the key
    };
    const TCase cases[] = {
        {tshkkCtrlE, 13, ssCtrl, true, true, "hi"},
        {tshkkCtrlE, 13, ssCtrl | ssAlt, true, true, "hi"},
        {tshkkCtrlE, 13, 0, false, false, "hi\n"},       // a plain Enter goes to the edit
        {tshkkCtrlE, 10, 0, true, true, "hi"},           // Ctrl+Enter as a line feed
        {tshkkCtrlE, 13, ssShift, false, true, "hi\n"},  // Shift+Enter: the line break is ours
        {tshkkE, 13, 0, true, true, "hi"},
        {tshkkE, 13, ssAlt, true, true, "hi"},
        {tshkkE, 13, ssCtrl, false, false, "hi\n"},      // Ctrl+Enter goes to the edit unchanged
        {tshkkE, 13, ssShift, false, true, "hi\n"},
        {tshkkE, 10, 0, false, false, "hi"},
        {tshkkEE, 13, ssShift, false, true, "hi\n"},
        {tshkkEE, 65, 0, false, false, "hi"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Kind << " key " << c.Key << " shift " << c.Shift);
        Kind = c.Kind;
        Sent = 0;
        Type(QStringLiteral("hi"));
        EXPECT_EQ(Press(c.Key, c.Shift), c.Used);
        EXPECT_EQ(Sent, c.Sends ? 1 : 0);
        EXPECT_EQ(Edit->Text(), QString::fromLatin1(c.Text));
    }
}

TEST_F(MsgSendKeyTest, ADoubleEnterSendsOnlyWithinTheDoubleClickTime)
{
    Kind = tshkkEE;
    Type(QStringLiteral("hi"));
    // Farther apart than the double-click time: two line breaks, nothing sent.
    EXPECT_TRUE(Press(13, 0));
    Now += 600;
    EXPECT_TRUE(Press(13, 0));
    EXPECT_EQ(Sent, 0);
    EXPECT_EQ(Edit->Text(), QStringLiteral("hi\n\n"));
    // Within it: sent, and the first Enter's line break goes again.
    Type(QStringLiteral("hi"));
    Rec.LastTimePressed = 0;
    EXPECT_TRUE(Press(13, 0));
    EXPECT_EQ(Edit->Text(), QStringLiteral("hi\n"));
    Now += 300;
    EXPECT_TRUE(Press(13, 0));
    EXPECT_EQ(Sent, 1);
    EXPECT_EQ(Edit->Text(), QStringLiteral("hi"));
    EXPECT_EQ(Rec.LastTimePressed, 0u);
    // Ctrl+Enter cancels a pending first Enter and reaches the edit.
    EXPECT_TRUE(Press(13, 0));
    EXPECT_NE(Rec.LastTimePressed, 0u);
    EXPECT_FALSE(Press(13, ssCtrl));
    EXPECT_EQ(Rec.LastTimePressed, 0u);
    EXPECT_TRUE(LastKeyReachedEdit);
    EXPECT_EQ(Sent, 1);
}

TEST_F(MsgSendKeyTest, ADisabledSendButtonBeepsAndTheKeyReachesTheEdit)
{
    SendEnabled = false;
    for (TSendHotKeyKind kind : {tshkkCtrlE, tshkkE}) {
        Kind = kind;
        Type(QStringLiteral("hi"));
        Beeps = 0;
        Press(13, kind == tshkkCtrlE ? ssCtrl : 0);
        EXPECT_EQ(Beeps, 1) << kind;
        EXPECT_EQ(Sent, 0) << kind;
        EXPECT_TRUE(LastKeyReachedEdit) << kind;
    }
}

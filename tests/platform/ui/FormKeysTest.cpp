// Keys as a form sees them: its shortcut handler gets the keys of its controls after the
// program's shortcuts and may take them; a Cyrillic layout's letter keys carry the code of
// the key they sit on (Ctrl+А is Ctrl+F).
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/UiHarness.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct TFormKeysCase {
    int QtKey;
    Word KeyCode; // 0: no key message
};

TEST(FormKeysTest, FormShortCutSeesControlKeysAndCyrillicLettersKeepTheirKey)
{
    const TFormKeysCase rows[] = {
        {Qt::Key_F, 'F'}, {0x0410, 'F'} /* А */, {0x0430, 'F'} /* а */, {0x041C, 'V'} /* М */,
        {0x0419, 'Q'} /* Й */, {0x042F, 'Z'} /* Я */, {0x0416, 0} /* Ж: no letter key */,
    };
    auto form = std::make_unique<TForm>();
    form->SetBounds(0, 0, 300, 200);
    auto *edit = new TEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(10, 10, 120, 24);
    std::vector<Word> seen;
    bool take = true;
    form->OnShortCut = [&](TMessage &aMsg, bool &aHandled) {
        if (aMsg.WParam != VK_CONTROL) // the modifier's own key goes by too
            seen.push_back(static_cast<Word>(aMsg.WParam));
        aHandled = take;
    };
    form->Show();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->Widget()->windowHandle() && form->Widget()->windowHandle()->isExposed(); }));
    edit->SetFocus();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return edit->Focused(); }));
    for (const TFormKeysCase &r : rows) {
        SCOPED_TRACE(r.QtKey);
        seen.clear();
        QTest::sendKeyEvent(QTest::Click, form->Widget()->windowHandle(), static_cast<Qt::Key>(r.QtKey), QString(),
                            Qt::ControlModifier);
        if (r.KeyCode)
            EXPECT_EQ(seen, std::vector<Word>({r.KeyCode}));
        else
            EXPECT_TRUE(seen.empty());
    }
    // A key the form leaves reaches the edit.
    take = false;
    QTest::sendKeyEvent(QTest::Click, form->Widget()->windowHandle(), Qt::Key_B, QStringLiteral("b"), Qt::NoModifier);
    EXPECT_EQ(edit->Text(), QStringLiteral("b"));
    take = true;
    QTest::sendKeyEvent(QTest::Press, form->Widget()->windowHandle(), Qt::Key_C, QStringLiteral("c"), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, form->Widget()->windowHandle(), Qt::Key_C, QString(), Qt::NoModifier);
    EXPECT_EQ(edit->Text(), QStringLiteral("b")); // a key the form took types nothing
}

} // namespace

// The main window's conversation writes with the messages feature's composer once the
// window services carry its maker: typed keys, Ctrl+Enter, one message to the person shown,
// the composer emptied after it; the person's draft comes back on the next opening.
#include "ZUD/MainWindows/MonsterViews.h"
#include "tools/darvostubs/DarvoStubNaviData.h"

#include "SDK/KYTHandler.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "SDK/Controls/WTRichEdit.h"
#include "platform/ui/Memo.h"
#include "ZUD/Messages/Data/DraftController.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/NewMessageEditor.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Forms.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A person without a catalogue: the null passed to the base means no client is needed, and get2ID
// supplies the pair (2, id) itself.
class TComposerPeer : public TBaseElement
{
public:
    explicit TComposerPeer(Integer aID) : TBaseElement(nullptr, aID) {}
    void get2ID(Integer &id1, Integer &id2) const override
    {
        id1 = 2;
        id2 = ElID();
    }
};

// Accepts each message and keeps it, so a test can check both the receiver and the number of
// sends.
struct TComposerNaviData : public kytstub::TQuietNaviData
{
    bool IsUser(TBaseElement *) const override { return true; }
    bool SendPrivateMessage(HWND, Integer aUserID, const QString &aText, QString &aError) const override
    {
        Sent.push_back({aUserID, aText});
        // An empty error together with true reports success, the case in which the composer is
        // emptied.
        aError.clear();
        return true;
    }
    // Mutable because the interface's send method is const.
    mutable std::vector<std::pair<Integer, QString>> Sent;
};

} // namespace

TEST(MonsterComposerTest, TheConversationSendsWhatTheComposerHoldsOnCtrlEnter)
{
    kyttest::TScopedServices<TSessionServices, TCatalogServices, TMessagesDataServices, TUIServicesSet> sets;
    // Set before the view opens its editor, which takes its control from this maker; the cast to
    // TDarvoNewMessageEditor further down depends on it.
    TUIServicesSet::Current()->MakeInlineComposer = &MakeMessageComposer;
    QTemporaryDir dir;
    THistoryDatabase db;
    ASSERT_TRUE(db.OnUserChanged(dir.path(), 1001, false));
    // The bridge belongs to the local db, so the controller must let go of it before db is
    // destroyed; the last line of the test does that.
    GetDraftController()->SetHistoryBridge(db.Bridge());
    // Declared before the form and the navigation, which keep pointers to the selected element.
    TComposerPeer peer(1002), other(1003);
    TComposerNaviData data;
    auto form = std::make_unique<TForm>();
    form->SetBounds(0, 0, 700, 500);
    auto nav = std::make_unique<TDarvoNavigation>(form.get(), TDarvoNavigation::dnvMainWindow, false, nullptr, data.Held());
    TMonsterMsgView *view = nullptr;
    const auto open = [&](TBaseElement *aElement) {
        TDarvoSubState *sub = nav->DarvoSubStateView();
        sub->BeginMonsterUpdate();
        nav->SetSelectedElement(aElement);
        sub->SetSubStateKind(bsskMessages);
        sub->EndMonsterUpdate();
        view = dynamic_cast<TMonsterMsgView *>(sub->CreatedView(bsskMessages));
        ASSERT_NE(view, nullptr);
        // The history bridge is in place before ADOSelectAll asks for messages, and the editor is
        // shown last, for the element already selected.
        view->Bridge = db.Bridge();
        form->Show();
        view->ADOSelectAll();
        view->showEditor();
    };
    open(&peer);
    auto *composer = dynamic_cast<TDarvoNewMessageEditor *>(view->Editor()->Control());
    ASSERT_NE(composer, nullptr);
    EXPECT_TRUE(composer->Visible());
    composer->RichEdit()->SetFocus();
    // The keys go to the inner widget, so they take the same path as a user's typing, and
    // Ctrl+Enter is handled by the composer itself.
    QTest::keyClicks(composer->RichEdit()->Widget(), QStringLiteral("see you"));
    QTest::keyClick(composer->RichEdit()->Widget(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(data.Sent.size(), 1u);
    EXPECT_EQ(data.Sent[0], std::make_pair(Integer(1002), QStringLiteral("see you")));
    EXPECT_TRUE(view->Editor()->IsEmpty());
    // Sending removes the draft as well; otherwise the sent text would return at the next opening.
    EXPECT_FALSE(GetDraftController()->getDraft(kEditorTypeMsg, &peer));

    // A half-written text stays with its person across a switch.
    QTest::keyClicks(composer->RichEdit()->Widget(), QStringLiteral("later"));
    // Nothing saves the text explicitly: the switch to the other person has to store "later" under
    // the person being left.
    open(&other);
    EXPECT_EQ(GetDraftController()->getDraftText(kEditorTypeMsg, &peer), QStringLiteral("later"));
    open(&peer);
    // The pointer from the first opening is still used: one composer serves both people and only
    // its text is exchanged.
    EXPECT_EQ(composer->RichEdit()->Text(), QStringLiteral("later"));
    // Closed by the view, the composer keeps what was added since.
    QTest::keyClicks(composer->RichEdit()->Widget(), QStringLiteral(" today"));
    view->closeEditor();
    EXPECT_FALSE(composer->Visible());
    // The restored "later" and the typed " today" are stored as one text, so closing saves the
    // current content and not the draft as it was loaded.
    EXPECT_EQ(GetDraftController()->getDraftText(kEditorTypeMsg, &peer), QStringLiteral("later today"));
    // Neither the switches nor the closing count as sending.
    EXPECT_EQ(data.Sent.size(), 1u);
    nav.reset();
    form.reset();
    GetDraftController()->SetHistoryBridge(nullptr);
}

// In the program the manager lives: the composer's editor takes text dragged onto it.
TEST(MonsterComposerTest, TheComposersEditorTakesTextDraggedOntoIt)
{
    kyttest::TScopedServices<TSessionServices, TCatalogServices, TMessagesDataServices, TUIServicesSet, TMainWindowsServices> sets;
    TUIServicesSet::Current()->MakeInlineComposer = &MakeMessageComposer;
    // Makes the manager live, which is the condition this test adds to the one above; it needs
    // TMainWindowsServices in the set.
    TMainWindowsServices::Current()->EnsureManager(TDarvoManagerLinks());
    QTemporaryDir dir;
    THistoryDatabase db;
    ASSERT_TRUE(db.OnUserChanged(dir.path(), 1001, false));
    GetDraftController()->SetHistoryBridge(db.Bridge());
    // Lets go of the bridge even when an ASSERT leaves the test early. Declared after db and
    // before the form, it runs once the form and the navigation are gone and while db still
    // exists.
    struct TEnd {
        ~TEnd() { GetDraftController()->SetHistoryBridge(nullptr); }
    } end;
    TComposerPeer peer(1002);
    TComposerNaviData data;
    auto form = std::make_unique<TForm>();
    form->SetBounds(0, 0, 700, 500);
    auto nav = std::make_unique<TDarvoNavigation>(form.get(), TDarvoNavigation::dnvMainWindow, false, nullptr, data.Held());
    TDarvoSubState *sub = nav->DarvoSubStateView();
    sub->BeginMonsterUpdate();
    nav->SetSelectedElement(&peer);
    sub->SetSubStateKind(bsskMessages);
    sub->EndMonsterUpdate();
    auto *view = dynamic_cast<TMonsterMsgView *>(sub->CreatedView(bsskMessages));
    ASSERT_NE(view, nullptr);
    view->Bridge = db.Bridge();
    form->Show();
    view->showEditor();
    auto *composer = dynamic_cast<TDarvoNewMessageEditor *>(view->Editor()->Control());
    ASSERT_NE(composer, nullptr);
    TWTRichEdit *edit = composer->RichEdit();
    // Both handlers are called directly below, so they must be set; an ASSERT stops here instead
    // of calling an empty one.
    ASSERT_TRUE(edit->OnDragOver);
    ASSERT_TRUE(edit->OnDragDrop);
    auto *source = new TMemo(form.get());
    source->SetParent(form.get());
    source->SetText(QStringLiteral("договор"));
    // The selection covers the whole memo, because the selected text is what a drag carries.
    source->SetSelStart(0);
    source->SetSelLength(source->Text().size());
    // Starts as false, so a true afterwards can only come from the handler.
    bool accept = false;
    edit->OnDragOver(edit, source, 5, 5, dsDragMove, accept);
    EXPECT_TRUE(accept);
    edit->OnDragDrop(edit, source, 5, 5);
    EXPECT_EQ(edit->Text(), QStringLiteral("договор"));
    nav.reset();
    form.reset();
}

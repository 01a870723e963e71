// The message manager's named actions: what each shows for a set (caption, key, whether it
// shows and is enabled), F4 on a control whose menu holds "actSendMessage", the e-mail
// address the mail program may be given, and the text a drop brings into a message editor.
#include "ZUD/Messages/MsgActions.h"

#include "SDK/ui/LinkOpener.h"
#include "SDK/ui/SDKUIServices.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "tests/ZUD/Catalog/DirectoryFixture.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QTest>
#include <QWindow>

#include <utility>
#include <vector>

namespace {

// The id that the CurrentUserID hook reports, so Person(kActionsMe) builds the user himself. Other
// persons in these tests must take other ids, or the actions would treat them as the user.
constexpr Integer kActionsMe = 700;

// Each test builds Actions itself, after SetUp has filled Hooks. Calls that would reach a
// conversation or the black list end up as pairs in Opened and BlackListed, which the tests
// compare.
class MsgActionsTest : public kyttest::DirectoryFixture
{
protected:
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        // Reads the flag at the time of the call, so a test can flip ContactsReady after
        // TMsgActions has been built from the hooks.
        Hooks.ContactsReady = [this] { return ContactsReady; };
        Hooks.CurrentUserID = [] { return kActionsMe; };
        Hooks.ToBlackList = [this](Integer aUser, bool aAdd) { BlackListed.emplace_back(aUser, aAdd); };
        // MsgViews() is reached from outside the fixture while the lambda captures this, hence the
        // reset in TearDown.
        MsgViews().OpenConversation = [this](Integer aUser, bool aBackground) { Opened.emplace_back(aUser, aBackground); };
    }
    void TearDown() override
    {
        // The callback is cleared while the fixture still exists, and the actions go before the
        // base fixture takes down what it set up.
        MsgViews().OpenConversation = nullptr;
        Actions.reset();
        DirectoryFixture::TearDown();
    }
    // Stores a person in catalog 2 under the name "u" plus the id, such as "u701". The result is
    // null if the stored element is not a TUserElement, so tests assert it before use. State 1
    // gives a deleted person.
    TUserElement *Person(Integer aID, const QString &aContent = QString(), int aState = 0)
    {
        return dynamic_cast<TUserElement *>(Stored(2, aID, QStringLiteral("u%1").arg(aID), aContent, aState));
    }

    // Declared before the other members, so it is destroyed after them and the services outlast
    // the hooks and the actions.
    kyttest::TScopedServices<TSDKUIServices, TUIServicesSet> FServices;
    TMsgActionHooks Hooks;
    bool ContactsReady = true;
    std::unique_ptr<TMsgActions> Actions;
    // Pairs of user id and background flag, one for each conversation opened.
    std::vector<std::pair<Integer, bool>> Opened;
    // Pairs of user id and direction: true adds the person to the black list, false removes him.
    std::vector<std::pair<Integer, bool>> BlackListed;
};

} // namespace

TEST_F(MsgActionsTest, EachActionShowsWhatTheSetHolds)
{
    // Two addresses in one field: the e-mail captions are expected to show the whole field, not
    // just the first address.
    TUserElement *ivan = Person(701, QStringLiteral("<lastname>Иванов</lastname><firstname>Пётр</firstname>"
                                                   "<user_email>ivan@firm.ru, old@firm.ru</user_email>"));
    TUserElement *me = Person(kActionsMe);
    TUserElement *gone = Person(702, QString(), 1);
    TUserElement *renamed = Person(703, QStringLiteral("<lastname>Сидоров</lastname>"));
    // The same person has both an own name and a black list mark, so he serves the rename row, the
    // removal row and the runs at the end.
    renamed->SetRenameStr(QStringLiteral("Сид"));
    renamed->SetIsInBlackList(true);
    TBaseElement *section = Stored(10, 45, QStringLiteral("Отдел"), QStringLiteral("<department>1</department>"));
    ASSERT_TRUE(ivan && me && gone && renamed && section);
    ASSERT_TRUE(gone->IsDeleted());
    // Taken from the function itself, so the table checks that the caption uses this name but does
    // not fix how the name is quoted.
    const QString ivanName = GetElementQuotedViewName(ivan);

    struct TCase
    {
        const char *Action;
        std::vector<TBaseElement *> Set; // the first is the active element
        QString DefaultText;
        bool Ready;
        QString Caption;
        bool Visible;
        bool Enabled;
        QString ShortCut;
    };
    // A section alone gives no one to write to and hides the action, yet section plus ivan finds
    // ivan though he is second. Note the difference between hidden and disabled: the default text
    // action is hidden without a text, but with a text and the user himself it is shown and
    // disabled.
    const TCase cases[] = {
        {"actSendMessage", {ivan}, {}, true, QStringLiteral("Послать сообщение ") + ivanName, true, true, "F4"},
        {"actSendMessage", {me}, {}, true, QStringLiteral("Послать себе сообщение "), true, true, "F4"},
        {"actSendMessage", {section, ivan}, {}, true, QStringLiteral("Послать сообщение ") + ivanName, true, true, "F4"},
        {"actSendMessage", {gone}, {}, true, {}, false, false, "F4"},
        {"actSendMessage", {section}, {}, true, {}, false, false, "F4"},
        {"actSendMessage", {ivan}, {}, false, {}, false, false, "F4"},
        {"actSendMessageDefText", {ivan}, {}, true, {}, false, false, "Ctrl+F4"},
        {"actSendMessageDefText", {ivan}, "заявка", true, QStringLiteral("Послать сообщение по заявке"), true, true, "Ctrl+F4"},
        {"actSendMessageDefText", {me}, "заявка", true, QStringLiteral("Послать сообщение по заявке"), true, false, "Ctrl+F4"},
        {"actSendEmail", {ivan}, {}, true, QStringLiteral("Послать E-mail <ivan@firm.ru, old@firm.ru>"), true, true, {}},
        {"actSendEmail", {me}, {}, true, QStringLiteral("Послать E-mail"), true, false, {}},
        {"actSendEmail", {section}, {}, true, {}, false, false, {}},
        {"actCopyEmail", {ivan}, {}, true, QStringLiteral("Копировать E-mail <ivan@firm.ru, old@firm.ru>"), true, true, {}},
        {"actSetLiveMessage", {me}, {}, true, QStringLiteral("Моя публичная заметка"), true, true, {}},
        {"actSetLiveMessage", {ivan}, {}, true, QStringLiteral("Моя публичная заметка"), false, true, {}},
        {"actSetLiveMessageElement", {ivan}, {}, true, QStringLiteral("Публичная заметка"), true, true, {}},
        {"actCancelUserRename", {renamed}, {}, true, QStringLiteral("Переименовать в \"") + renamed->GetDisplayName(true) + QStringLiteral("\""), true, true, {}},
        {"actCancelUserRename", {ivan}, {}, true, {}, false, false, {}},
        {"actUserToBlackList", {ivan}, {}, true, QStringLiteral("Добавить в \"черный список\""), true, true, {}},
        {"actUserToBlackList", {renamed}, {}, true, QStringLiteral("Убрать из \"черного списка\""), true, true, {}},
        {"actUserToBlackList", {me}, {}, true, {}, false, false, {}},
    };
    Actions = std::make_unique<TMsgActions>(Hooks);
    TExActionList *list = ExActionList();
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Action) + " " + std::to_string(c.Set.front()->ElID()));
        ContactsReady = c.Ready;
        TDragBaseObj set;
        // Only a person is made active here. In the row with section and ivan no active element is
        // set explicitly, so the action has to find the person among the added elements.
        if (c.Set.front()->CatID() == 2)
            set.SetActiveElement(c.Set.front());
        for (TBaseElement *el : c.Set)
            set.AddElement(el, true);
        set.DefaultText = c.DefaultText;
        TAction *action = list->GetActionByName(QString::fromLatin1(c.Action));
        ASSERT_NE(action, nullptr);
        // Starts false, so a true afterwards can only come from the handler having recognised the
        // name.
        bool handled = false;
        Actions->OnDetectActionHandler(action, nullptr, &set, false, handled);
        EXPECT_TRUE(handled);
        // A hidden action's caption is not compared, so the text given in the hidden
        // actSetLiveMessage row has no effect on the result.
        if (c.Visible)
            EXPECT_EQ(action->Caption(), c.Caption);
        EXPECT_EQ(action->Visible(), c.Visible);
        EXPECT_EQ(action->Enabled(), c.Enabled);
        // Compared for hidden rows too: actSendMessage is expected to keep F4 even when it cannot
        // be used.
        EXPECT_EQ(action->ShortCut(), TextToShortCut(c.ShortCut));
    }
    // A name of another part is left to it.
    TAction *other = list->RegisterAction(QStringLiteral("actSomethingElse"), nullptr, nullptr, false);
    bool handled = false;
    // Passes no set at all, so the name has to be turned down without looking at one.
    Actions->OnDetectActionHandler(other, nullptr, nullptr, false, handled);
    EXPECT_FALSE(handled);

    // Running: the black list is told which way; the own name goes when the contact list
    // does not know the person.
    ContactsReady = true;
    // The person is already on the black list, so running the action asks for removal and the hook
    // gets {703, false}.
    EXPECT_TRUE(list->RunAction(QStringLiteral("actUserToBlackList"), renamed, 0, 0));
    EXPECT_EQ(BlackListed, (std::vector<std::pair<Integer, bool>>{{703, false}}));
    EXPECT_TRUE(list->RunAction(QStringLiteral("actCancelUserRename"), renamed, 0, 0));
    EXPECT_TRUE(renamed->RenameStr().isEmpty());
    EXPECT_TRUE(list->RunAction(QStringLiteral("actSendMessage"), ivan, 0, 0));
    // The false says that a conversation started by the action opens in the foreground.
    EXPECT_EQ(Opened, (std::vector<std::pair<Integer, bool>>{{701, false}}));
}

TEST_F(MsgActionsTest, F4OnAControlWhoseMenuHoldsTheActionOpensTheConversation)
{
    TUserElement *ivan = Person(701, QStringLiteral("<lastname>Иванов</lastname>"));
    Actions = std::make_unique<TMsgActions>(Hooks);
    kyttest::TScopedScreen screen{{kyttest::MakeMonitor(0, Rect(0, 0, 800, 600), 96, true)}};
    // Declared before the form, so the menu outlives the edit that refers to it, also when an
    // ASSERT leaves the test early.
    auto menu = std::make_unique<TPopupMenu>();
    auto form = std::make_unique<TForm>();
    form->SetBounds(40, 40, 300, 200);
    auto *edit = new TEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(10, 10, 120, 24);
    auto *item = new TMenuItem();
    menu->Items()->Add(item);
    ASSERT_TRUE(LinkExActionToMenuItem(QStringLiteral("actSendMessage"), item));
    // The menu readies itself for the person the control shows, as a contacts tree does.
    int popups = 0;
    // Counts the calls as well as choosing ivan, so the test can tell whether a key made the menu
    // ready itself.
    menu->OnPopup = [&](TComponent *) {
        ++popups;
        SetExActionElement(ivan);
    };
    edit->SetPopupMenu(menu.get());
    form->Show();
    form->Widget()->activateWindow();
    // Showing and activating a window takes effect through the event loop. The key clicks go to
    // the window handle, which has to exist and be exposed, and the edit must hold the focus
    // before they are sent.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->Widget()->windowHandle() && form->Widget()->windowHandle()->isExposed(); }));
    edit->SetFocus();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return edit->Focused(); }));

    QTest::keyClick(form->Widget()->windowHandle(), Qt::Key_F4);
    // F4 has to run OnPopup before the action: it is OnPopup that sets ivan as the element, and
    // without it there would be no 701 to open.
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(Opened, (std::vector<std::pair<Integer, bool>>{{701, false}}));
    // Keys that are not the menu's reach the edit as before.
    QTest::keyClick(form->Widget()->windowHandle(), Qt::Key_K);
    QTest::keyClick(form->Widget()->windowHandle(), Qt::Key_F5);
    EXPECT_EQ(edit->Text(), QStringLiteral("k"));
    // Still one: neither K nor F5 is a shortcut of the menu, so neither of them may make it ready
    // for a person.
    EXPECT_EQ(popups, 1);
    // Without the contacts window nothing opens.
    ContactsReady = false;
    Actions->Hooks.ContactsReady = [] { return false; };
    QTest::keyClick(form->Widget()->windowHandle(), Qt::Key_F4);
    // The one entry is from the first F4, so the second one added nothing.
    EXPECT_EQ(Opened.size(), 1u);
    form.reset();
}

// First checks the address filter alone, then the whole action with a recording opener in place of
// the real one.
TEST_F(MsgActionsTest, OnlyAPlainAddressGoesToTheMailProgramThroughTheLinkOpener)
{
    // Text on the left, accepted address on the right; an empty result means refusal. Of a comma
    // separated list the first entry is taken and trimmed. A "?" or "&" is refused because in a
    // mailto link they introduce further fields such as cc. Also refused are a second "@", an
    // inner space, nothing before the "@" and a domain without a dot.
    const std::pair<const char *, const char *> cases[] = {
        {"ivan@firm.ru", "ivan@firm.ru"},
        {" ivan@firm.ru , old@firm.ru", "ivan@firm.ru"},
        {"ivan@firm.ru?attach=/etc/passwd", ""},
        {"ivan@firm.ru&cc=x@y.ru", ""},
        {"a@b@firm.ru", ""},
        {"ivan firm@ru.ru", ""},
        {"@firm.ru", ""},
        {"ivan@firm", ""},
        {"", ""},
        {"file:///etc/passwd", ""},
    };
    for (const auto &[text, address] : cases)
        EXPECT_EQ(SafeMailAddress(QString::fromUtf8(text)), QString::fromUtf8(address)) << text;

    // Keeps each link instead of opening it and reports success.
    struct TRecordingOpener : TLinkOpener
    {
        // Points to a list outside the opener, because the test gives the opener away and can no
        // longer ask it afterwards.
        std::vector<QString> *Seen;
        bool OpenLink(const QString &aUrl) override
        {
            Seen->push_back(aUrl);
            return true;
        }
    };
    std::vector<QString> seen;
    auto opener = std::make_unique<TRecordingOpener>();
    opener->Seen = &seen;
    SetLinkOpener(std::move(opener));
    Actions = std::make_unique<TMsgActions>(Hooks);
    Integer id = 710;
    for (const char *email : {"ivan@firm.ru, old@firm.ru", "ivan@firm.ru?attach=/etc/passwd"}) {
        // The id is raised before use, so the two persons are 711 and 712 and do not replace each
        // other.
        TUserElement *p = Person(++id, QStringLiteral("<user_email>%1</user_email>").arg(QString::fromUtf8(email)));
        // The run counts as done for the refused address too; the difference shows only in what
        // reached the opener.
        EXPECT_TRUE(ExActionList()->RunAction(QStringLiteral("actSendEmail"), p, 0, 0)) << email;
    }
    // Two runs but one link: the first person gives only the first of his two addresses, the
    // second person gives none.
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("mailto:ivan@firm.ru")}));
    // The opener holds a pointer to the local list, so it must be removed before that list goes.
    // Only EXPECT checks stand between, so a failed one still gets here.
    SetLinkOpener(nullptr);
}

TEST_F(MsgActionsTest, ADropBringsAboutLinksOrLinksSetOffBySpaceInsideAText)
{
    TUserElement *person = Person(123, QStringLiteral("<lastname>Петров</lastname><firstname>Иван</firstname>"));
    TBaseElement *section = Stored(10, 45, QStringLiteral("Отдел продаж"), QStringLiteral("<department>1</department>"));
    TBaseElement *org = Stored(1, 57, QStringLiteral("Ромашка"), QString());
    ASSERT_TRUE(person && section && org);
    // The letter follows the catalog number: catalog 1 gives A57 and catalog 10 gives J45, A and J
    // being the 1st and 10th letters. A person from catalog 2 has the bare id, as in about:123
    // below.
    EXPECT_EQ(ElementAboutLink(org), QStringLiteral("[url=about:A57]Ромашка[/url]"));

    TDragBaseObj set;
    set.AddElement(person, true);
    set.AddElement(section, true);
    const QString text = MsgDropTextOfSet(&set);
    // Links keep the order in which the elements were added and are joined by a comma and a space.
    // The first name comes first, although it is stored after the last name.
    EXPECT_EQ(text, QStringLiteral("[url=about:123]Иван Петров[/url], [url=about:J45]Отдел продаж[/url]"));
    EXPECT_TRUE(MsgDropAccepts(&set));
    // At position 0 nothing stands before the drop, so the text goes in unchanged; at 7 a space
    // sets it off from what precedes it.
    const std::pair<Integer, QString> positions[] = {{0, text}, {7, QLatin1Char(' ') + text}};
    for (const auto &[pos, expected] : positions)
        EXPECT_EQ(MsgDropInsertText(text, pos), expected) << pos;
    // An empty drop stays empty, without a lone space.
    EXPECT_TRUE(MsgDropInsertText(QString(), 7).isEmpty());

    // A set with links brings its links.
    TDragBaseObj links;
    // The person is there to show that links take precedence: his own about link does not appear
    // in the text.
    links.AddElement(person, true);
    links.Links() << QStringLiteral("http://a.ru") << QStringLiteral("http://b.ru");
    EXPECT_EQ(MsgDropTextOfSet(&links), QStringLiteral("http://a.ru, http://b.ru"));
    // Nothing to drop from a set of other elements.
    TDragBaseObj none;
    // An empty set and a null one are both turned down, so a caller need not test for null first.
    EXPECT_FALSE(MsgDropAccepts(&none));
    EXPECT_FALSE(MsgDropAccepts(nullptr));
}

TEST_F(MsgActionsTest, AnEditorTakesDroppedElementsAndSelectedTextsAtTheDropPoint)
{
    TUserElement *person = Person(123, QStringLiteral("<lastname>Петров</lastname><firstname>Иван</firstname>"));
    TBaseElement *section = Stored(10, 45, QStringLiteral("Отдел продаж"), QStringLiteral("<department>1</department>"));
    ASSERT_TRUE(person && section);
    kyttest::TScopedScreen screen{{kyttest::MakeMonitor(0, Rect(0, 0, 800, 600), 96, true)}};
    auto form = std::make_unique<TForm>();
    form->SetBounds(40, 40, 500, 300);
    auto *memo = new TCustomMemo(form.get());
    memo->SetParent(form.get());
    memo->SetBounds(10, 10, 400, 100);
    // A list the elements are dragged from; the action list's answerer describes it.
    auto *list = new TPanel(form.get());
    list->SetParent(form.get());
    list->SetBounds(10, 150, 100, 100);
    auto *edit = new TEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(120, 150, 100, 24);
    TExActionList *actions = AcquireExActionList(this);
    // The guard balances the acquire even when an ASSERT returns early. It is declared after the
    // form, so it runs before the form and its controls are destroyed.
    const auto release = qScopeGuard([this] { ReleaseExActionList(this); });
    actions->DetectEvents().SubscribeEvent(
        this,
        [&](TComponent *, TComponent *aSource, std::unique_ptr<TDragBaseObj> &aSet, bool &aDone) {
            // Leaves aDone untouched for any other source, so the edit, the memo and the form are
            // judged without a set from here.
            if (aSource != list)
                return;
            aDone = true;
            aSet = std::make_unique<TDragBaseObj>();
            aSet->AddElement(person, true);
            aSet->AddElement(section, true);
        },
        nullptr);
    form->Show();

    const QString links = QStringLiteral("[url=about:123]Иван Петров[/url], [url=about:J45]Отдел продаж[/url]");
    struct TCase
    {
        TComponent *Source;
        bool Accept;
        bool AtEnd; // dropped past the end of the text, else before it
        QString Result;
    };
    edit->SetText(QStringLiteral("выделено"));
    edit->SetSelStart(0);
    // Selects the first three letters, "выд", which is what a drag from the edit has to bring
    // instead of its whole text.
    edit->SetSelLength(3);
    // "Смотри " has 7 characters with its own trailing space, and a drop at 7 still adds one,
    // hence two spaces in a row. A drop at 0 adds none. The memo as its own source and the form
    // are refused, and the text stays as it was.
    const TCase cases[] = {
        {list, true, true, QStringLiteral("Смотри ") + QLatin1Char(' ') + links},
        {list, true, false, links + QStringLiteral("Смотри ")},
        {edit, true, true, QStringLiteral("Смотри  выд")},
        {memo, false, true, QStringLiteral("Смотри ")},
        {form.get(), false, true, QStringLiteral("Смотри ")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(&c - cases);
        memo->SetText(QStringLiteral("Смотри "));
        const Integer x = c.AtEnd ? memo->Width() - 8 : 2;
        const Integer y = 6;
        // Makes sure the chosen points really mean the end (7) and the start (0) of the text;
        // otherwise a wrong result could come from the layout and not from the drop.
        ASSERT_EQ(memo->CharFromPos(x, y), c.AtEnd ? 7 : 0);
        // Starts as the opposite of what is expected, so a handler that leaves it alone fails the
        // row.
        bool accept = !c.Accept;
        OnREDefDragOver(memo, c.Source, x, y, dsDragMove, accept);
        EXPECT_EQ(accept, c.Accept);
        // A drop follows only an accepted drag, as with a real mouse.
        if (accept)
            OnREDefDragDrop(memo, c.Source, x, y);
        EXPECT_EQ(memo->Text(), c.Result);
    }
    // One step of undo takes a drop back.
    memo->SetText(QStringLiteral("Смотри "));
    OnREDefDragDrop(memo, list, memo->Width() - 8, 6);
    ASSERT_EQ(memo->Text(), QStringLiteral("Смотри  ") + links);
    // The drop put in a space and two links, and a single Undo has to remove all of it while
    // keeping the text set before.
    memo->Undo();
    EXPECT_EQ(memo->Text(), QStringLiteral("Смотри "));
}

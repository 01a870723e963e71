// The back stack's recording rule, step by step over one table, and its length limit.
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/MainWindows/Data/BackList.h"
#include "ZUD/MainWindows/Data/DarvoStates.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Replays page visits against a fresh back stack, then checks the fixed tables behind the main
// window's states. Each record case is a list of calls to initCurrentPage; after a call the test
// compares the stack's length, the returned page's fields, and whether the stack reused the entry
// it gave before. A second test fills the stack past its limit and empties it again. The last two
// need no stack: one compares the description of each main state row by row, the other feeds plain
// facts to the rule that decides whether a selection chooses a new sub-state.
struct TRecordStep {
    TDarvoSubStateKind Kind;
    int Element; // 0 none, 1 A, 2 B
    bool Force;
    const char *Url;
    const char *Params;
    // After the step: pages, the top page's kind, element and parameters, and whether the
    // top entry is the one of the step before (updated in place).
    int Count;
    // Must be false in a case's first step, because the pointer it is compared with starts as
    // nullptr.
    bool SameEntry;
};

// One case is one test with its own stack, so steps build on each other but never on another case.
// Name becomes part of the gtest name and therefore has to be unique and made of letters, digits
// or underscores.
struct TRecordCase {
    const char *Name;
    std::vector<TRecordStep> Steps;
};

class BackListRecordTest : public ::testing::TestWithParam<TRecordCase>
{
};

TEST_P(BackListRecordTest, Sequence)
{
    // Declared before the list, so both elements outlive the pages that refer to them.
    TBaseElement a(nullptr, 1), b(nullptr, 2);
    TBaseElement *elements[] = {nullptr, &a, &b};
    TBackList list;
    TOnePageInfo *previous = nullptr;
    int step = 0;
    for (const TRecordStep &s : GetParam().Steps) {
        // The step number in a failure message counts from 0.
        SCOPED_TRACE(step++);
        TOnePageInfo *page = list.initCurrentPage(s.Kind, elements[s.Element], s.Force, QString::fromLatin1(s.Url),
                                                  QString::fromLatin1(s.Params));
        // Stops the case here, since the checks below dereference the page.
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page, list.Top());
        EXPECT_EQ(list.Count(), s.Count);
        // Identity of the entry is checked by address: a page updated in place must come back as
        // the same object, even when its kind has changed.
        EXPECT_EQ(page == previous, s.SameEntry);
        EXPECT_EQ(page->SubState(), s.Kind);
        EXPECT_EQ(page->SubSelected(), elements[s.Element]);
        EXPECT_EQ(page->ExParams(), QString::fromLatin1(s.Params));
        // Never filled by recording.
        EXPECT_EQ(page->TabIndex(), 0);
        EXPECT_TRUE(page->SearchText().isEmpty());
        EXPECT_TRUE(page->CustomUrl().isEmpty());
        previous = page;
    }
}

// The cases differ in what makes a visit a new page. Messages, info, marks and lines of one
// element share an entry, so four visits leave a count of 1. Another element, a forced visit of
// another kind, or a visit carrying a URL appends; a forced visit of the same kind without a URL
// does not. A browser app page followed by messages of the same element also appends, so sharing
// does not extend to every kind.
INSTANTIATE_TEST_SUITE_P(
    Steps, BackListRecordTest,
    ::testing::Values(
        TRecordCase{"TabsOfOneElementReplace",
                    {{bsskMessages, 1, false, "", "", 1, false},
                     {bsskInfo, 1, false, "", "", 1, true},
                     {bsskMarks, 1, false, "", "remind=2;", 1, true},
                     {bsskLines, 1, false, "", "", 1, true}}},
        TRecordCase{"OtherElementAppends",
                    {{bsskMessages, 1, false, "", "defPage=1;", 1, false},
                     {bsskMessages, 2, false, "", "", 2, false},
                     {bsskMessages, 2, false, "", "x=1;", 2, true}}},
        TRecordCase{"ForcedOtherKindAppendsThenReloadFindsIt",
                    {{bsskMessages, 1, false, "", "", 1, false},
                     {bsskInfo, 1, true, "", "", 2, false},
                     {bsskInfo, 1, false, "", "remind=2;", 2, true}}},
        TRecordCase{"ForcedSameKindUpdates",
                    {{bsskMessages, 1, false, "", "", 1, false}, {bsskMessages, 1, true, "", "a=1;", 1, true}}},
        TRecordCase{"SameUrlTwiceTwoPages",
                    {{bsskBrowserCustomUrl, 1, true, "https://x/", "", 1, false},
                     {bsskBrowserCustomUrl, 1, true, "https://x/", "", 2, false},
                     // The reload after it records without an address and finds its page.
                     {bsskBrowserCustomUrl, 1, false, "", "", 2, true}}},
        TRecordCase{"OtherKindsOfOneElementAppend",
                    {{bsskBrowserApp, 1, false, "", "", 1, false},
                     {bsskMessages, 1, false, "", "", 2, false},
                     {bsskGlobalCat, 0, false, "", "", 3, false}}},
        TRecordCase{"HomeTilesWithoutElement",
                    {{bsskNone, 0, false, "", "", 1, false}, {bsskNone, 0, false, "", "", 1, true}}}),
    [](const ::testing::TestParamInfo<TRecordCase> &aInfo) { return std::string(aInfo.param.Name); });

TEST(BackListTest, KeepsTheNewestThirtyPages)
{
    // Owns the elements and is declared before the list, so it is destroyed after it.
    std::vector<std::unique_ptr<TBaseElement>> elements;
    TBackList list;
    ASSERT_EQ(list.MaxLength(), 30);
    for (int i = 0; i < 45; ++i) {
        // A new element for every visit makes each one append; repeating one element with the same
        // kind would update the top page and the limit would not be reached.
        elements.push_back(std::make_unique<TBaseElement>(nullptr, i + 1));
        // The loop index travels as the parameters and later identifies which pages survived.
        list.initCurrentPage(bsskMessages, elements.back().get(), false, QString(), QString::number(i));
        // Grows by one up to i = 29, then stays at 30: from i = 30 on, each append pushes one page
        // out. After 45 visits 15 are gone, so the first page left is number 15.
        EXPECT_EQ(list.Count(), std::min(i + 1, 30));
    }
    // The oldest went first: the stack holds pages 15..44 in order.
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(list.Page(i)->ExParams(), QString::number(i + 15));
    // An index equal to the count gives nullptr.
    EXPECT_EQ(list.Page(30), nullptr);
    list.Pop();
    // Pop removed the newest page, 44, and uncovered the one before it.
    EXPECT_EQ(list.Top()->ExParams(), QStringLiteral("43"));
    list.Clear();
    EXPECT_EQ(list.Top(), nullptr);
    list.Pop(); // nothing to drop
    EXPECT_EQ(list.Count(), 0);
}

TEST(DarvoStatesTest, MainStateTable)
{
    // First is the sub-state a main state opens with; bsskNone there means it has none of its own.
    struct TRow {
        TDarvoMainStateKind Kind;
        const char16_t *Caption;
        const char *Image;
        bool Button;
        TDarvoElementsListKind List;
        TDarvoSubStateKind First;
    };
    // A caption and an image do not imply a bottom button: the bmskTasks row has both and Button
    // is false.
    const TRow rows[] = {
        {bmskNone, u"", "", false, delkUnchanged, bsskNone},
        {bmskHome, u"Начало", "SVG_MAIN_BTN_HOME", true, delkContacts, bsskMessages},
        {bmskContacts, u"Контакты", "SVG_MAIN_BTN_CONTACT", true, delkContacts, bsskMessages},
        {bmskLastMsgs, u"Переписки", "SVG_MAIN_BTN_MESSAGES", true, delkLastDialogs, bsskMessages},
        {bmskLines, u"Каналы", "SVG_MAIN_BTN_FORUMS", true, delkLastChannels, bsskLines},
        {bmskTasks, u"Задачи", "SVG_MAIN_BTN_TASKS", false, delkUnchanged, bsskNone},
        {bmskApps, u"Сервисы", "SVG_MAIN_BTN_APPS", true, delkLastApps, bsskBrowserApp},
        {bmskLastMarks, u"Пометки", "SVG_TAB_MARKS", true, delkLastMarks, bsskMarks},
    };
    for (const TRow &r : rows) {
        SCOPED_TRACE(int(r.Kind));
        const TDarvoMainStateInfo &info = DarvoMainStateInfo(r.Kind);
        EXPECT_EQ(DarvoMainStateCaption(r.Kind), QString::fromUtf16(r.Caption));
        EXPECT_STREQ(info.Image, r.Image);
        EXPECT_EQ(info.BottomButton, r.Button);
        EXPECT_EQ(info.ElementsList, r.List);
        // A state without a first sub-state leaves the current one.
        EXPECT_EQ(DarvoDefaultSubState(r.Kind, bsskWebDav), r.First == bsskNone ? bsskWebDav : r.First);
    }
    // A value outside the table falls back to the bmskNone entry. Comparing addresses proves it is
    // the very same entry, not an equal copy.
    EXPECT_EQ(&DarvoMainStateInfo(static_cast<TDarvoMainStateKind>(8)), &DarvoMainStateInfo(bmskNone));
}

TEST(DarvoStatesTest, SelectionPicksSubState)
{
    struct TRow {
        int Count;
        TDarvoSubStateKind Sub;
        TDarvoMainStateKind Main;
        bool Unread;
        bool Picks;
    };
    // With one selection already made and nothing unread, the rule depends on the sub-state: info,
    // marks, lines and the browser app page stay, while bsskBrowserEditInfo or bsskWebDav is left.
    // Unread messages override this in contacts and last messages, unless messages are already
    // shown.
    const TRow rows[] = {
        {0, bsskInfo, bmskContacts, false, true},         // first selection after a change
        {1, bsskNone, bmskContacts, false, true},         // no sub-state yet
        {1, bsskInfo, bmskContacts, false, false},        // the profile stays
        {1, bsskMarks, bmskLines, false, false},
        {1, bsskBrowserApp, bmskApps, false, false},      // 6 is not among the pages left
        {1, bsskBrowserEditInfo, bmskApps, false, true},  // 7 .. 14 are left
        {1, bsskWebDav, bmskContacts, false, true},
        {1, bsskGlobalAddApps, bmskLines, false, true},
        {1, bsskGlobalSettings, bmskContacts, false, false},
        {1, bsskInfo, bmskContacts, true, true},          // unread messages in contacts
        {1, bsskLines, bmskLastMsgs, true, true},         // ... or last messages
        {1, bsskInfo, bmskLines, true, false},            // not in other states
        {1, bsskMessages, bmskContacts, true, false},     // messages already shown
    };
    for (const TRow &r : rows) {
        SCOPED_TRACE(testing::Message() << r.Count << " " << int(r.Sub) << " " << int(r.Main) << " " << r.Unread);
        // Built anew for each row so that no fact carries over from the row before.
        TDarvoSelectionFacts f;
        f.SelectionsSinceMainStateChange = r.Count;
        f.SubState = r.Sub;
        f.MainState = r.Main;
        // Held true throughout, so the outcome varies with the four columns alone.
        f.HasElement = true;
        f.ElementHasUnreadMessages = r.Unread;
        EXPECT_EQ(DarvoSelectionPicksSubState(f), r.Picks);
    }
    // Walks the kinds by number, so inserting or reordering enumerators shifts the 11 to 14 range
    // expected here.
    for (int k = bsskNone; k <= bsskUCBNotifications; ++k)
        EXPECT_EQ(DarvoSameSubStateReloads(static_cast<TDarvoSubStateKind>(k)), k >= 11 && k <= 14) << k;
    EXPECT_EQ(DarvoSubStateName(bsskUCBNotifications), QStringLiteral("bsskUCBNotifications"));
}

} // namespace

// The marks where the program joins them to the windows: the named mark actions, the menu of
// the marks opened last under the main window's marks button, and the classic hot bar's menu
// of marked contacts.
#include "program/ProgramMarks.h"
#include "SDK/Controls/WTButton.h"
#include "program/ProgramNaviData.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/IniFileEx.h"
#include "ZUD/UIServices/WTTabs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/ControlMarks.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "ZUD/UIServices/HotBar.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/RichView/RichViewServices.h"
#include "ZUD/Marks/FormOneMarkEdit.h"
#include "ZUD/UIServices/ReminderPicker.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

constexpr Integer kMarksMe = 1001;

struct ProgramMarksTest : ::testing::Test
{
    kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TUIServicesSet,
                             TSessionServices, TCatalogServices, TMarksDataServices>
        Services;
    TBaseCatalogClient Catalogs;
    TBaseElement *Me = nullptr;
    TBaseElement *Peer = nullptr;
    TBaseElement *Section = nullptr;

    void SetUp() override
    {
        TBaseCatalog *users = Catalogs.EnsureExsistCatalog(2);
        Me = users->AddElement(kMarksMe, QStringLiteral("Иванов"), QString(), 0);
        Peer = users->AddElement(1002, QStringLiteral("Петров"), QString(), 0);
        Section = Catalogs.EnsureExsistCatalog(3)->AddElement(45, QStringLiteral("Отдел продаж"), QString(), 0);
        ASSERT_TRUE(Me && Peer && Section);
    }
    void TearDown() override
    {
        DoneKYTHandler();
        FreeResourceImages();
    }
};

} // namespace

TEST_F(ProgramMarksTest, EachMarkActionShowsItsCaptionForTheSet)
{
    struct TCase
    {
        const char *Action;
        TBaseElement *Active;
        bool Handled;
        QString Caption;
        bool Enabled;
    } cases[] = {
        {"actOpenMarks", nullptr, true, QStringLiteral("Список пометок"), true},
        {"actOpenMarks", Peer, true, QStringLiteral("Список пометок"), true},
        {"actShowMarksByElement", nullptr, true, QString(), false},
        {"actShowMarksByElement", Me, true, QStringLiteral("Показать пометки к себе"), true},
        {"actShowMarksByElement", Peer, true, QStringLiteral("Пометки к \"Петров\""), true},
        {"actShowMarksByElement", Section, true, QStringLiteral("Пометки к \"Отдел продаж\""), true},
        {"actAddNewMarkByElement", Peer, true, QString(), false},
        {"actOpenMarkById", Peer, true, QString(), false},
        {"actSendMessage", Peer, false, QString(), false},
    };
    // The signed-in user is the marks store's.
    TControlMarks *store = AcquireControlMarks();
    const kyttest::TScopeExit release([] { ReleaseControlMarks(); });
    store->SetCurrentUserID(kMarksMe);
    TProgramMarks marks;
    TExActionList *list = ExActionList();
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Action) + (c.Active ? " " + std::to_string(c.Active->ElID()) : " none"));
        TDragBaseObj set;
        if (c.Active) {
            set.AddElement(c.Active, true);
            set.SetActiveElement(c.Active);
        }
        const TMarkActionState s = MarkActionState(QString::fromLatin1(c.Action), &set, kMarksMe);
        EXPECT_EQ(s.Handled, c.Handled);
        EXPECT_EQ(s.Caption, c.Caption);
        EXPECT_EQ(s.Enabled, c.Enabled);
        if (!c.Handled)
            continue;
        // The action in the shared list follows the same state: shown only when it can run.
        TAction *action = list->GetActionByName(QString::fromLatin1(c.Action));
        ASSERT_NE(action, nullptr);
        bool handled = false;
        marks.OnDetectActionHandler(action, nullptr, &set, false, handled);
        EXPECT_TRUE(handled);
        EXPECT_EQ(action->Caption(), c.Caption);
        EXPECT_EQ(action->Enabled(), c.Enabled);
        EXPECT_EQ(action->Visible(), c.Enabled && !c.Caption.isEmpty());
    }
}

// The marks button's menu lists at most the 11 marks opened last, newest first, each with the
// first line of its text; a menu that already holds items is emptied first.
TEST_F(ProgramMarksTest, TheMarksButtonsMenuListsTheElevenMarksOpenedLast)
{
    QTemporaryDir dir;
    THistoryDatabase db;
    db.OnUserChanged(dir.path(), kMarksMe, false);
    TControlMarks *marks = AcquireControlMarks();
    const kyttest::TScopeExit release([] { ReleaseControlMarks(); });
    marks->SetCurrentUserID(kMarksMe);
    marks->SetCatalogClient(&Catalogs);
    marks->RequestSendPass = [](Cardinal) {};
    marks->SetBridge(db.Bridge());
    Int64 now = 1700000000;
    marks->Clock = [&now] { return now; };
    std::vector<Integer> made;
    for (int i = 1; i <= 12; ++i) {
        const Integer inc = marks->CreateMark(2, 1002, 0, QStringLiteral("Пометка %1\nвторая строка").arg(i), Byte(i % 5), 0);
        ASSERT_GT(inc, 0);
        made.push_back(inc);
        marks->LogMarkViewed(0, 0, inc, 0);
        ++now;
    }
    TProgramMarks programMarks;
    TPopupMenu menu(nullptr);
    auto *stale = new TMenuItem(&menu);
    stale->Name = QStringLiteral("stale");
    menu.Items()->Add(stale);
    SendKYTMessage(6035, 18, reinterpret_cast<LPARAM>(&menu));
    // Nobody answered before the marks: the old item stays and the marks follow it.
    ASSERT_EQ(menu.Items()->Count(), 12);
    EXPECT_EQ(menu.Items()->Items(0)->Name, QStringLiteral("stale"));
    EXPECT_EQ(menu.Items()->Items(1)->Name, QStringLiteral("miSgowMark_%1_0").arg(made.back()));
    EXPECT_EQ(menu.Items()->Items(1)->Caption(), QStringLiteral("Пометка 12"));
    EXPECT_EQ(menu.Items()->Items(1)->Tag, made.back());
    EXPECT_EQ(menu.Items()->Items(11)->Name, QStringLiteral("miSgowMark_%1_0").arg(made[1]));
    FillRecentMarksMenu(&menu, true, TNotifyEvent());
    ASSERT_EQ(menu.Items()->Count(), 11);
    EXPECT_EQ(menu.Items()->Items(0)->Tag, made.back());
    // Another button's menu is not the marks'.
    TPopupMenu other(nullptr);
    SendKYTMessage(6035, 17, reinterpret_cast<LPARAM>(&other));
    EXPECT_EQ(other.Items()->Count(), 0);

    // A click hands the mark to the mark editor (the set's hook).
    std::vector<std::pair<Integer, Integer>> opened;
    TMarksDataServices::Required().OpenMarkEditor = [&](Integer aInc, Integer aArch) { opened.emplace_back(aInc, aArch); };
    menu.Items()->Clear();
    SendKYTMessage(6035, 18, reinterpret_cast<LPARAM>(&menu));
    ASSERT_EQ(menu.Items()->Count(), 11);
    menu.Items()->Items(0)->Click();
    EXPECT_EQ(opened, (std::vector<std::pair<Integer, Integer>>{{made.back(), 0}}));
    marks->SetBridge(nullptr);
}

// The classic hot bar's menu of marked contacts: level 1 at the top, 2 under "Важные", 3
// under "Пометки", a separator after each level; a folder with no contact is hidden.
TEST_F(ProgramMarksTest, MarkedContactsFillTheHotBarsMenuByTheirLevel)
{
    std::unique_ptr<THotBar> bar = CreateHotBar(nullptr, nullptr, nullptr, THotButtonEvent());
    PrepareAttentionHotMenu();
    TMenuItem *root = bar->DefHBPopupMenu()->Items();
    ASSERT_EQ(root->Count(), 2);
    EXPECT_FALSE(root->Items(0)->Visible()); // "Пометки", made first and empty
    EXPECT_FALSE(root->Items(1)->Visible());

    const std::vector<TMarkedContactItem> items = {
        {1, QStringLiteral("miOpenZUD_1002"), QStringLiteral("Петров"), 1002},
        {1, QStringLiteral("-"), QStringLiteral("-"), 0},
        {3, QStringLiteral("miOpenZUD_1003"), QStringLiteral("Сидоров"), 1003},
        {1, QStringLiteral("-"), QStringLiteral("-"), 0},
    };
    FillMarkedContactsHotMenu(*bar, items, TNotifyEvent());
    QStringList top;
    for (Integer i = 0; i < root->Count(); ++i)
        top << root->Items(i)->Name + QLatin1Char('=') + root->Items(i)->Caption();
    EXPECT_EQ(top, (QStringList{QStringLiteral("miAOFolder3=Пометки"), QStringLiteral("miAOFolder2=Важные"),
                                QStringLiteral("miOpenZUD_1002=Петров"), QStringLiteral("=-"), QStringLiteral("=-")}));
    TMenuItem *folder3 = GetMarksFolderMenuItem(3);
    ASSERT_NE(folder3, nullptr);
    ASSERT_EQ(folder3->Count(), 1);
    EXPECT_EQ(folder3->Items(0)->Name, QStringLiteral("miOpenZUD_1003"));
    EXPECT_EQ(folder3->Items(0)->Tag, 1003);
    EXPECT_EQ(folder3->Items(0)->GroupIndex(), 1);
    EXPECT_EQ(GetMarksFolderMenuItem(2)->Count(), 0);
}

// ---------------------------------------------------------------- the mark editor

namespace {

struct TStoredMark
{
    Integer Flag = -1;
    Cardinal Remind = 0;
    Integer SendState = 0;
    QString Text;
};

TStoredMark ReadStoredMark(TADOSimpleBridge *aBridge, Integer aIncrementID)
{
    TStoredMark m;
    aBridge->ForEachRow(QStringLiteral("SELECT MRK_FLAG_COLOR, MRK_DATEREMIND, MRK_SEND_STATUS, MRK_TEXT FROM MARKS "
                                       "WHERE MRK_INCREMENT_ID=?"),
                        {aIncrementID}, [&m](const TBridgeRow &aRow) {
                            m = {aRow.GetIntField(0), aRow.GetCardinalField(1), aRow.GetIntField(2), aRow.GetStrField(3)};
                            return false;
                        });
    return m;
}

void TypeText(QWidget *aWidget, const QString &aText)
{
    for (const QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

void ClickMiddle(TControl *aControl)
{
    TWinControl *parent = aControl->Parent();
    QTest::mouseClick(parent->Widget(), Qt::LeftButton, {},
                      QPoint(aControl->Left() + aControl->Width() / 2, aControl->Top() + aControl->Height() / 2));
}

// A click on a row of a shown popup menu, where the user would click it.
void ClickMenuRow(TPopupMenu &aMenu, Integer aRow)
{
    TPopupMenuWindow *w = aMenu.Window();
    ASSERT_TRUE(w && aMenu.Tracking());
    const TRect r = w->RowRect(aRow);
    QWindow *qw = w->Widget()->windowHandle();
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    QTest::mouseMove(qw, at);
    QTest::mouseClick(qw, Qt::LeftButton, {}, at);
}

struct ProgramMarkEditorTest : ProgramMarksTest
{
    kyttest::TScopedScreen FixedScreen{{kyttest::MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    kyttest::TScopedServices<TRichViewServices> RichView;
};

} // namespace

// The user opens a mark from the marks button's menu of recent marks, picks the red flag and
// a reminder in the editor's pickers, types and saves: the store has each change.
TEST_F(ProgramMarkEditorTest, ARecentMarkOpensInTheEditorWhoseFlagReminderAndTextReachTheStore)
{
    QTemporaryDir dir;
    THistoryDatabase db;
    db.OnUserChanged(dir.path(), kMarksMe, false);
    TControlMarks *marks = AcquireControlMarks();
    const kyttest::TScopeExit release([marks] {
        marks->SetBridge(nullptr);
        ReleaseControlMarks();
    });
    marks->SetCurrentUserID(kMarksMe);
    marks->SetCatalogClient(&Catalogs);
    marks->RequestSendPass = [](Cardinal) {};
    marks->SetBridge(db.Bridge());
    const Integer inc = marks->CreateMark(2, 1002, 0, QStringLiteral("Позвонить Петрову"), 0, 0);
    ASSERT_GT(inc, 0);
    marks->LogMarkViewed(0, 0, inc, 0);
    // Stored as sent, so that a flag or reminder alone is a change of its own (state 4).
    bool duplicate = false;
    ASSERT_EQ(db.Bridge()->ExecuteSQLC(QStringLiteral("UPDATE MARKS SET MRK_SEND_STATUS=0, MRK_SERID=7, MRK_NUMID=8"),
                                       duplicate),
              1);

    auto programMarks = std::make_unique<TProgramMarks>();
    kyttest::TScopeExit closeAll([&programMarks] { programMarks.reset(); });
    TForm host;
    host.SetBounds(50, 50, 300, 200);
    host.Show();
    TPopupMenu menu(nullptr);
    SendKYTMessage(6035, 18, reinterpret_cast<LPARAM>(&menu));
    ASSERT_EQ(menu.Items()->Count(), 1);
    menu.Popup(100, 100);
    ClickMenuRow(menu, 0);
    ASSERT_TRUE(kyttest::WaitUntil([] { return MarkEditorWindows().size() == 1; }));
    TFormOneMarkEdit *form = MarkEditorWindows().front();
    ASSERT_TRUE(kyttest::WaitUntil([form] { return form->Visible(); }));
    TRFEditMark *editor = form->RFControl();
    EXPECT_EQ(editor->MarkID(), inc);
    EXPECT_EQ(editor->RichEdit()->Text(), QStringLiteral("Позвонить Петрову"));
    EXPECT_EQ(form->Caption(), QStringLiteral("Позвонить Петрову"));
    EXPECT_FALSE(editor->BtnSave()->Enabled());

    // The flag picker: its button drops the five colours; the red one goes to the store.
    ClickMiddle(editor->BtnFlag());
    ASSERT_TRUE(kyttest::WaitUntil([editor] { return editor->FlagMenu()->Tracking(); }));
    ASSERT_EQ(editor->FlagMenu()->Window()->RowCount(), 5);
    ClickMenuRow(*editor->FlagMenu(), 4);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ReadStoredMark(db.Bridge(), inc).Flag == 4; }));
    EXPECT_EQ(ReadStoredMark(db.Bridge(), inc).SendState, 4);
    EXPECT_EQ(editor->BtnFlag()->Caption(), QStringLiteral("Красный"));

    // The reminder picker: a preset goes to the store as the picker's UTC time.
    ClickMiddle(editor->BtnRemind());
    TReminderCmp *picker = editor->ReminderCmp();
    ASSERT_TRUE(kyttest::WaitUntil([picker] { return picker->DropDownForm() && picker->DropDownForm()->Visible(); }));
    TPanelRemindDropDown *panel = nullptr;
    for (Integer i = 0; i < picker->DropDownForm()->ControlCount() && !panel; ++i)
        panel = dynamic_cast<TPanelRemindDropDown *>(picker->DropDownForm()->Controls(i));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->PresetButton(3), nullptr);
    QPointer<QWidget> dropDown(picker->DropDownForm()->Widget());
    TWinControl *preset = panel->PresetButton(3);
    QTest::mouseClick(preset->Widget(), Qt::LeftButton, {}, QPoint(preset->Width() / 2, preset->Height() / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return dropDown.isNull(); }));
    ASSERT_GT(picker->DateRemindGMT(), 0);
    const TStoredMark afterRemind = ReadStoredMark(db.Bridge(), inc);
    EXPECT_EQ(afterRemind.Remind, static_cast<Cardinal>(picker->DateRemindGMT()));
    EXPECT_EQ(afterRemind.Flag, 4);

    // Typed text enables "Сохранить"; its click stores the text with the colour and reminder.
    editor->RichEdit()->DoSafeFocus();
    QTest::keyClick(editor->RichEdit()->Widget(), Qt::Key_End, Qt::ControlModifier);
    TypeText(editor->RichEdit()->Widget(), QStringLiteral(" завтра"));
    ASSERT_TRUE(kyttest::WaitUntil([editor] { return editor->BtnSave()->Enabled(); }));
    ClickMiddle(editor->BtnSave());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ReadStoredMark(db.Bridge(), inc).Text == QStringLiteral("Позвонить Петрову завтра"); }));
    const TStoredMark saved = ReadStoredMark(db.Bridge(), inc);
    EXPECT_EQ(saved.Flag, 4);
    EXPECT_EQ(saved.Remind, afterRemind.Remind);
    EXPECT_EQ(saved.SendState, 3);
    EXPECT_FALSE(editor->BtnSave()->Enabled());

    // Closed, it opens again by the marks button clicked twice (the mark opened last) and by
    // the marks view (the mark's server ids).
    QPointer<QWidget> window(form->Widget());
    form->Close();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window.isNull(); }));
    EXPECT_EQ(SendKYTMessage(6070, 27, 0), inc);
    ASSERT_EQ(MarkEditorWindows().size(), 1u);
    form = MarkEditorWindows().front();
    EXPECT_EQ(form->RFControl()->RichEdit()->Text(), QStringLiteral("Позвонить Петрову завтра"));
    window = form->Widget();
    form->Close();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window.isNull(); }));
    TProgramNavigationData navi;
    EXPECT_FALSE(navi.OpenMarkEditor(70, 80));
    EXPECT_TRUE(MarkEditorWindows().empty());
    EXPECT_TRUE(navi.OpenMarkEditor(7, 8));
    ASSERT_EQ(MarkEditorWindows().size(), 1u);
    EXPECT_EQ(MarkEditorWindows().front()->RFControl()->MarkID(), inc);
    // Deleted elsewhere: the window goes.
    window = MarkEditorWindows().front()->Widget();
    marks->DeleteMark(inc);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window.isNull(); }));
    EXPECT_TRUE(MarkEditorWindows().empty());
}

// The recent marks menu opens each mark as a tab of one window while the profile's
// "gMarkEditAllInTabs" is on (its default), and in windows of their own once it is off at
// the user's next sign-in.
TEST_F(ProgramMarkEditorTest, TheRecentMarksOpenAsTabsOrWindowsAsTheProfileSays)
{
    QTemporaryDir dir;
    SetProfileIniFileName(dir.filePath(QStringLiteral("profile.ini")));
    const kyttest::TScopeExit noIni([] { SetProfileIniFileName(QString()); });
    THistoryDatabase db;
    db.OnUserChanged(dir.path(), kMarksMe, false);
    TControlMarks *marks = AcquireControlMarks();
    const kyttest::TScopeExit release([marks] {
        marks->SetBridge(nullptr);
        ReleaseControlMarks();
    });
    marks->SetCurrentUserID(kMarksMe);
    marks->SetCatalogClient(&Catalogs);
    marks->RequestSendPass = [](Cardinal) {};
    Int64 now = 1700000000;
    marks->Clock = [&now] { return now++; };
    // The history hand-over of a sign-in.
    marks->SetHistoryBridge(db.Bridge());
    const Integer first = marks->CreateMark(2, 1002, 0, QStringLiteral("Первая"), 0, 0);
    const Integer second = marks->CreateMark(2, 1002, 0, QStringLiteral("Вторая"), 0, 0);
    marks->LogMarkViewed(0, 0, first, 0);
    marks->LogMarkViewed(0, 0, second, 0);

    auto programMarks = std::make_unique<TProgramMarks>();
    kyttest::TScopeExit closeAll([&programMarks] {
        for (TFormOneMarkEdit *w : MarkEditorWindows())
            std::unique_ptr<TFormOneMarkEdit> gone(w);
        programMarks.reset();
    });
    TForm host;
    host.SetBounds(50, 50, 300, 200);
    host.Show();
    const auto openRecent = [](Integer aRow) {
        TPopupMenu menu(nullptr);
        SendKYTMessage(6035, 18, reinterpret_cast<LPARAM>(&menu));
        ASSERT_EQ(menu.Items()->Count(), 2);
        menu.Popup(100, 100);
        ClickMenuRow(menu, aRow);
    };
    openRecent(0);
    ASSERT_TRUE(kyttest::WaitUntil([] { return MarkEditorWindows().size() == 1; }));
    openRecent(1);
    TFormOneMarkEdit *form = MarkEditorWindows().front();
    ASSERT_TRUE(kyttest::WaitUntil([form] { return form->MarkTabs()->Count() == 2; }));
    EXPECT_EQ(MarkEditorWindows().size(), 1u);
    EXPECT_TRUE(form->MarkTabs()->Visible());
    QPointer<QWidget> window(form->Widget());
    form->Close();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window.isNull(); }));

    // Off in the profile: at the next sign-in each mark has a window of its own.
    IniWriteBool(QStringLiteral("gMarkEditAllInTabs"), false, QStringLiteral("Marks"));
    marks->SetHistoryBridge(db.Bridge());
    openRecent(0);
    openRecent(1);
    ASSERT_TRUE(kyttest::WaitUntil([] { return MarkEditorWindows().size() == 2; }));
    for (TFormOneMarkEdit *w : MarkEditorWindows()) {
        EXPECT_EQ(w->MarkTabs()->Count(), 1);
        EXPECT_FALSE(w->MarkTabs()->Visible());
    }
}

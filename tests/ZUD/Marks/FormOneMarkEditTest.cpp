// The mark editor over a real marks store: one window a mark, an archived version read only,
// a missing row editable but stored nowhere, changes made elsewhere shown, a deleted mark's
// window gone, and unsaved text asked about on closing.
#include "ZUD/Marks/FormOneMarkEdit.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Windows/KytFindDialog.h"
#include "SDK/AppPaths.h"
#include "SDK/AppTime.h"
#include "SDK/IniFileEx.h"
#include "ZUD/UIServices/WTTabs.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/IdleWatcher.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/ControlMarks.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Timer.h"
#include "platform/ui/WindowServices.h"
#include "tests/SDK/QStringPrinter.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/OnlineJob.h"
#include "tests/support/ChildMode.h"
#include "tests/support/FeatureActionsWatch.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <csignal>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

constexpr Integer kEditMe = 1001;

struct FormOneMarkEditTest : ::testing::Test
{
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TRichViewServices, TSDKUIServices, TUIServicesSet,
                    TSessionServices, TCatalogServices, TMarksDataServices>
        Services;
    TScopedScreen FixedScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    TBaseCatalogClient Catalogs;
    QTemporaryDir Dir;
    THistoryDatabase Db;
    TControlMarks *Marks = nullptr;

    void SetUp() override
    {
        Catalogs.EnsureExsistCatalog(2)->AddElement(1002, QStringLiteral("Петров"), QString(), 0);
        Db.OnUserChanged(Dir.path(), kEditMe, false);
        Marks = AcquireControlMarks();
        Marks->SetCurrentUserID(kEditMe);
        Marks->SetCatalogClient(&Catalogs);
        Marks->RequestSendPass = [](Cardinal) {};
        Marks->SetBridge(Db.Bridge());
        // A window per mark unless a case says otherwise.
        TMarksDataServices::Required().MarkEditAllInTabs = false;
    }
    void TearDown() override
    {
        for (TFormOneMarkEdit *w : MarkEditorWindows())
            std::unique_ptr<TFormOneMarkEdit> gone(w);
        Marks->SetBridge(nullptr);
        ReleaseControlMarks();
        DoneKYTHandler();
        FreeResourceImages();
    }
    QString StoredText(Integer aInc)
    {
        QString text;
        Db.Bridge()->ForEachRow(QStringLiteral("SELECT MRK_TEXT FROM MARKS WHERE MRK_INCREMENT_ID=?"), {aInc},
                                [&text](const TBridgeRow &aRow) {
                                    text = aRow.GetStrField(0);
                                    return false;
                                });
        return text;
    }
};


void TypeMarkText(QWidget *aWidget, const QString &aText)
{
    for (const QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}


// The next message dialog is answered with aButton, as a click on it; its text goes to aAsked.
void AnswerNextDialog(TModalResult aButton, QString &aAsked)
{
    WhenModal([aButton, &aAsked](QWidget *aDialog) {
        for (TCustomForm *f : Screen().Forms())
            if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog) {
                aAsked = m->Message()->Caption();
                QWidget *button = m->FindButton(aButton)->Widget();
                QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            }
    });
}


// A click on the row of aItem in a shown popup window, where the user would click it.
void ClickMarkMenuRow(TPopupMenuWindow *aWindow, TMenuItem *aItem)
{
    ASSERT_NE(aWindow, nullptr);
    const TRect r = aWindow->RowRect(aWindow->RowOf(aItem));
    QWindow *qw = aWindow->Widget()->windowHandle();
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    QTest::mouseMove(qw, at);
    QTest::mouseClick(qw, Qt::LeftButton, {}, at);
}

void ClickHeaderButton(TControl *aButton)
{
    QTest::mouseClick(aButton->Parent()->Widget(), Qt::LeftButton, {},
                      QPoint(aButton->Left() + aButton->Width() / 2, aButton->Top() + aButton->Height() / 2));
}

} // namespace

// Opening a shown mark again brings its window back; another mark gets a window of its own.
TEST_F(FormOneMarkEditTest, EachMarkHasOneWindow)
{
    Int64 now = 1700000000;
    Marks->Clock = [&now] { return now++; };
    const Integer a = Marks->CreateMark(2, 1002, 0, QStringLiteral("Первая"), 1, 0);
    const Integer b = Marks->CreateMark(2, 1002, 0, QStringLiteral("Вторая"), 3, 0);
    TFormOneMarkEdit *first = OpenMarkEditor(a, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(OpenMarkEditor(a, 0), first);
    TFormOneMarkEdit *second = OpenMarkEditor(b, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(MarkEditorWindows().size(), 2u);
    EXPECT_EQ(first->Caption(), QStringLiteral("Первая"));
    EXPECT_EQ(second->RFControl()->BtnFlag()->Caption(), QStringLiteral("Желтый"));
    // The window's icon is the mark's flag.
    EXPECT_FALSE(second->Icon().Empty());
    // Both openings are recorded: the one opened last heads the recent marks.
    ASSERT_FALSE(Marks->RecentMarks().empty());
    EXPECT_EQ(Marks->RecentMarks().front().IncrementID, b);
    // By server ids: a row that has none is logged and opens nothing.
    EXPECT_EQ(OpenFormEditMarkWith(77, 78), nullptr);
}

// An archived version is read only, without the header, and "Архив " heads its caption; a
// missing row is an empty editor whose saving stores nothing.
TEST_F(FormOneMarkEditTest, AnArchivedVersionIsReadOnlyAndAMissingRowStoresNothing)
{
    const Integer inc = Marks->CreateMark(2, 1002, 0, QStringLiteral("Старый текст"), 0, 0);
    bool dup = false;
    ASSERT_EQ(Db.Bridge()->ExecuteSQLC(QStringLiteral("UPDATE MARKS SET MRK_SERID=5, MRK_NUMID=6, MRK_SEND_STATUS=0"), dup), 1);
    Marks->Clock = [] { return Int64(1700000000); };
    Marks->UpdateMarkContent(inc, 5, 6, QStringLiteral("Новый текст"), -1, -1, -1);
    Integer archDate = 0;
    Db.Bridge()->ForEachRow(QStringLiteral("SELECT MRKCL_DATEMOD FROM MARKS_CHANGELOG WHERE MRKCL_INCREMENT_ID=?"), {inc},
                            [&archDate](const TBridgeRow &aRow) {
                                archDate = aRow.GetIntField(0);
                                return false;
                            });
    ASSERT_GT(archDate, 0);
    TFormOneMarkEdit *archived = OpenMarkEditor(inc, archDate);
    ASSERT_NE(archived, nullptr);
    TRFEditMark *editor = archived->RFControl();
    EXPECT_TRUE(editor->getIsPreview());
    EXPECT_EQ(editor->RichEdit()->Text(), QStringLiteral("Старый текст"));
    EXPECT_TRUE(editor->RichEdit()->ReadOnly);
    EXPECT_FALSE(editor->BtnFlag()->Parent()->Visible());
    EXPECT_TRUE(archived->Caption().startsWith(QStringLiteral("Архив ")));
    EXPECT_TRUE(archived->Caption().endsWith(QStringLiteral(" (только чтение) Старый текст")));
    // The current version is a window of its own; its menu's "Архив" lists the earlier version
    // and opens it.
    std::unique_ptr<TFormOneMarkEdit> closeArchived(archived);
    TFormOneMarkEdit *current = OpenMarkEditor(inc, 0);
    EXPECT_NE(current, archived);
    EXPECT_EQ(current->RFControl()->RichEdit()->Text(), QStringLiteral("Новый текст"));
    closeArchived.reset();
    TPopupMenu *menu = current->RFControl()->WindowMenu();
    ClickHeaderButton(current->RFControl()->BtnMenu());
    ASSERT_TRUE(WaitUntil([menu] { return menu->Tracking(); }));
    TMenuItem *archive = menu->Items()->Find(QStringLiteral("Архив"));
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(archive->Count(), 1);
    EXPECT_TRUE(archive->Items(0)->Caption().startsWith(QStringLiteral("Копия от ")));
    EXPECT_FALSE(menu->Items()->Find(QStringLiteral("Сохранить"))->Enabled());
    ClickMarkMenuRow(menu->Window(), archive);
    ASSERT_TRUE(WaitUntil([menu] { return menu->Window()->SubMenuWindow() != nullptr; }));
    ClickMarkMenuRow(menu->Window()->SubMenuWindow(), archive->Items(0));
    ASSERT_TRUE(WaitUntil([] { return MarkEditorWindows().size() == 2; }));
    bool archiveShown = false;
    for (TFormOneMarkEdit *w : MarkEditorWindows())
        archiveShown |= w->RFControl()->MarkDateArhib() == archDate;
    EXPECT_TRUE(archiveShown);

    TFormOneMarkEdit *missing = OpenMarkEditor(inc + 100, 0);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->RFControl()->MarkState(), kMarkStateLoaded);
    TypeMarkText(missing->RFControl()->RichEdit()->Widget(), QStringLiteral("ничей"));
    ASSERT_TRUE(WaitUntil([&] { return missing->RFControl()->BtnSave()->Enabled(); }));
    // Saving it stores nothing: the user is told, and the typed text stays to be saved.
    QString told;
    AnswerNextDialog(mrOk, told);
    missing->RFControl()->Save();
    EXPECT_EQ(told, QStringLiteral("Пометка не сохранена: ее больше нет в списке пометок."));
    EXPECT_TRUE(missing->RFControl()->NeedSave());
    EXPECT_TRUE(missing->RFControl()->BtnSave()->Enabled());
    int rows = 0;
    Db.Bridge()->ForEachRow(QStringLiteral("SELECT COUNT(*) FROM MARKS"), {}, [&rows](const TBridgeRow &aRow) {
        rows = aRow.GetIntField(0);
        return false;
    });
    EXPECT_EQ(rows, 1);
}

// A colour changed elsewhere shows on the flag button; a reload keeps text being typed and
// asks before loading another stored text; "Удалить" in the window menu deletes the mark.
TEST_F(FormOneMarkEditTest, ChangesMadeElsewhereShowAndDeletingFromTheMenuClosesTheWindow)
{
    const Integer inc = Marks->CreateMark(2, 1002, 0, QStringLiteral("Текст"), 0, 0);
    TFormOneMarkEdit *form = OpenMarkEditor(inc, 0);
    ASSERT_NE(form, nullptr);
    TRFEditMark *editor = form->RFControl();
    Marks->SetMarkFlagColor(inc, 2);
    ASSERT_TRUE(WaitUntil([&] { return editor->BtnFlag()->Caption() == QStringLiteral("Черный"); }));
    EXPECT_EQ(editor->MarkFlag(), 2);
    TypeMarkText(editor->RichEdit()->Widget(), QStringLiteral("набор "));
    ASSERT_TRUE(WaitUntil([&] { return editor->NeedSave(); }));
    Marks->SetMarkFlagColor(inc, 4);
    ASSERT_TRUE(WaitUntil([&] { return editor->MarkFlag() == 4; }));
    EXPECT_TRUE(editor->RichEdit()->Text().contains(QStringLiteral("набор")));
    // Another text stored meanwhile is loaded over the typed one only after the question.
    QString asked;
    AnswerNextDialog(mrYes, asked);
    Marks->UpdateMarkContent(inc, 0, 0, QStringLiteral("С другой машины"), -1, -1, -1);
    ASSERT_TRUE(WaitUntil([&] { return editor->RichEdit()->Text() == QStringLiteral("С другой машины"); }));
    EXPECT_EQ(asked, QStringLiteral("Получена другая версия пометки. Загрузить ее?\r\nВнимание - после загрузки текущие "
                                    "изменения будут утеряны!"));
    EXPECT_FALSE(editor->NeedSave());
    // "Удалить" in the window menu asks, then the mark is deleted and its window goes.
    QPointer<QWidget> window(form->Widget());
    ClickHeaderButton(editor->BtnMenu());
    TPopupMenu *menu = editor->WindowMenu();
    ASSERT_TRUE(WaitUntil([menu] { return menu->Tracking(); }));
    AnswerNextDialog(mrYes, asked);
    ClickMarkMenuRow(menu->Window(), menu->Items()->Find(QStringLiteral("Удалить")));
    ASSERT_TRUE(WaitUntil([&] { return window.isNull(); }));
    EXPECT_EQ(asked, QStringLiteral("Удалить пометку?"));
    Integer state = 0;
    Db.Bridge()->ForEachRow(QStringLiteral("SELECT MRK_SEND_STATUS FROM MARKS WHERE MRK_INCREMENT_ID=?"), {inc},
                            [&state](const TBridgeRow &aRow) {
                                state = aRow.GetIntField(0);
                                return false;
                            });
    EXPECT_EQ(state, -2);
}

// Closing with unsaved text asks "Сохранить пометки?"; Yes stores the text.
TEST_F(FormOneMarkEditTest, ClosingWithUnsavedTextAsksAndYesStoresIt)
{
    const Integer inc = Marks->CreateMark(2, 1002, 0, QStringLiteral("Было"), 0, 0);
    TFormOneMarkEdit *form = OpenMarkEditor(inc, 0);
    ASSERT_NE(form, nullptr);
    TWTRichEdit *edit = form->RFControl()->RichEdit();
    QTest::keyClick(edit->Widget(), Qt::Key_End, Qt::ControlModifier);
    TypeMarkText(edit->Widget(), QStringLiteral(" стало"));
    ASSERT_TRUE(WaitUntil([&] { return form->RFControl()->NeedSave(); }));
    QString asked;
    AnswerNextDialog(mrYes, asked);
    QPointer<QWidget> window(form->Widget());
    form->Close();
    ASSERT_TRUE(WaitUntil([&] { return window.isNull(); }));
    EXPECT_EQ(asked, QStringLiteral("Сохранить пометки?"));
    EXPECT_EQ(StoredText(inc), QStringLiteral("Было стало"));
}

// The header ends in the mark's place: the folder path from its element, root first, each a
// button that asks the main window for that element's marks; a mark in no folder names its
// element alone.
TEST_F(FormOneMarkEditTest, TheFolderPathButtonsShowTheMarksPlace)
{
    TBaseCatalog *folders = Catalogs.EnsureExsistCatalog(MARK_FOLDER_CATALOG);
    folders->AddElement(31, QStringLiteral("Проекты"), QStringLiteral("<parent>2:1002</parent>"), 0);
    folders->AddElement(32, QStringLiteral("Срочное"), QStringLiteral("<parent>13:31</parent>"), 0);
    const Integer inFolder = Marks->CreateMark(2, 1002, 32, QStringLiteral("В папке"), 0, 0);
    const Integer loose = Marks->CreateMark(2, 1002, 0, QStringLiteral("Без папки"), 0, 0);
    const auto captions = [](TFormOneMarkEdit *aForm) {
        QStringList out;
        for (TWTSpeedButton *b : aForm->RFControl()->PathButtons())
            out << b->Caption();
        return out;
    };
    TFormOneMarkEdit *a = OpenMarkEditor(inFolder, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(captions(a), (QStringList{QStringLiteral("Петров"), QStringLiteral("Проекты"), QStringLiteral("Срочное")}));
    TFormOneMarkEdit *b = OpenMarkEditor(loose, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(captions(b), QStringList{QStringLiteral("Петров")});

    std::vector<std::pair<TBaseElement *, LPARAM>> asked;
    kyttest::TFeatureActionsWatch listener([&asked](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_RUN_ACTION_WITH_ELEMENT)
            asked.emplace_back(reinterpret_cast<TBaseElement *>(aMsg.WParam), aMsg.LParam);
    });
    a->GoOnTop();
    ClickHeaderButton(a->RFControl()->PathButtons()[1]);
    ASSERT_TRUE(WaitUntil([&] { return !asked.empty(); }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, folders->GetElementByID(31));
    EXPECT_EQ(asked[0].second, 7);
}

namespace {

// An idle watcher that says how long the user has been away.
class TMarkTestIdle : public TIdleWatcher
{
public:
    int ActivePosition() const override { return 0; }
    Cardinal GetDateIdleStarted() const override { return 0; }
    bool IsMachineLocked() const override { return false; }
    Int64 GetIdleTime(Int64) override { return IdleMs; }
    Int64 IdleMs = 0;
};

} // namespace

// Typed text starts the auto-save timer (60 s); a tick saves only after 5 minutes idle.
TEST_F(FormOneMarkEditTest, TypedTextIsSavedByItselfOnceTheUserIsIdle)
{
    TMarkTestIdle idle;
    TCatalogServices::Required().ControlAutoAway = &idle;
    const kyttest::TScopeExit forget([] { TCatalogServices::Required().ControlAutoAway = nullptr; });
    const Integer inc = Marks->CreateMark(2, 1002, 0, QStringLiteral("Было"), 0, 0);
    TFormOneMarkEdit *form = OpenMarkEditor(inc, 0);
    ASSERT_NE(form, nullptr);
    TRFEditMark *editor = form->RFControl();
    EXPECT_FALSE(editor->TimerAutoSave()->Enabled());
    QTest::keyClick(editor->RichEdit()->Widget(), Qt::Key_End, Qt::ControlModifier);
    TypeMarkText(editor->RichEdit()->Widget(), QStringLiteral(" и стало"));
    ASSERT_TRUE(WaitUntil([&] { return editor->TimerAutoSave()->Enabled(); }));
    EXPECT_EQ(editor->TimerAutoSave()->Interval(), 60000u);
    idle.IdleMs = 299999;
    editor->AutoSaveTick();
    EXPECT_EQ(StoredText(inc), QStringLiteral("Было"));
    EXPECT_TRUE(editor->TimerAutoSave()->Enabled());
    idle.IdleMs = 300000;
    editor->AutoSaveTick();
    EXPECT_EQ(StoredText(inc), QStringLiteral("Было и стало"));
    EXPECT_FALSE(editor->TimerAutoSave()->Enabled());
    EXPECT_FALSE(editor->NeedSave());
}

// The header's search button opens the find dialog over the mark's text: what is typed there
// is found and selected in the text box.
TEST_F(FormOneMarkEditTest, TheSearchButtonFindsTextInTheMark)
{
    ResetSearchState();
    const Integer inc = Marks->CreateMark(2, 1002, 0, QStringLiteral("первый шаг, второй шаг"), 0, 0);
    TFormOneMarkEdit *form = OpenMarkEditor(inc, 0);
    ASSERT_NE(form, nullptr);
    TRFEditMark *editor = form->RFControl();
    TWTRichEdit *edit = editor->RichEdit();
    ASSERT_NE(editor->BtnSearch(), nullptr);
    EXPECT_TRUE(editor->BtnSearch()->Visible());
    edit->SetSelStart(0);
    bool shown = false;
    WhenModal([&shown](QWidget *aWidget) {
        auto *dialog = dynamic_cast<TKytFindDialog *>(FindControlOfWidget(aWidget));
        ASSERT_NE(dialog, nullptr);
        shown = true;
        TypeMarkText(dialog->eSearch->Widget(), QStringLiteral("второй"));
        QTest::keyClick(dialog->eSearch->Widget(), Qt::Key_Return);
    });
    ClickHeaderButton(editor->BtnSearch());
    ASSERT_TRUE(WaitUntil([&] { return shown && edit->SelLength() > 0; }));
    EXPECT_EQ(edit->SelText(), QStringLiteral("второй"));
    EXPECT_EQ(edit->SelStart(), 12);
    EXPECT_EQ(SearchState().LastSearchText, QStringLiteral("второй"));
    ResetSearchState();
}

namespace {

// A real click on a tab of the strip: on its caption, or on its close cross.
void ClickMarkTab(TWTCustomTabs *aTabs, Integer aIndex, bool aCloseButton)
{
    aTabs->EnsureLayout();
    const TRect r = aTabs->TabRect(aIndex);
    for (Integer x = r.Left; x < r.Right; ++x) {
        const Integer y = (r.Top + r.Bottom) / 2;
        Integer index = -1;
        TTabDispKind kind = tdkNone;
        if (aTabs->HitTestXY(x, y, index, kind) && index == aIndex && (kind == tdkCloseBtn) == aCloseButton) {
            QTest::mouseClick(aTabs->Widget(), Qt::LeftButton, {}, QPoint(x, y));
            return;
        }
    }
    ADD_FAILURE() << "no place to click on tab " << aIndex;
}

Integer ViewedLast(THistoryDatabase &aDb)
{
    return aDb.Bridge()->ExecuteGetOneInt(
        QStringLiteral("SELECT MRKAL_INCREMENT_ID FROM MARKS_ACTIVELOG ORDER BY MRKAL_VIEWDATE DESC LIMIT 1"), 0);
}

} // namespace

// In tab mode every mark is a tab of one window: a tab clicked shows its mark, a shown mark
// opened again is focused, a tab closed with unsaved text asks first, a deleted mark's tab
// goes, and the marks left open come back with the next window.
TEST_F(FormOneMarkEditTest, InTabModeMarksAreTabsOfOneWindow)
{
    SetProfileIniFileName(Dir.filePath(QStringLiteral("profile.ini")));
    const kyttest::TScopeExit noIni([] { SetProfileIniFileName(QString()); });
    TMarksDataServices &set = TMarksDataServices::Required();
    set.MarkEditAllInTabs = true;
    Int64 now = 1700000000;
    Marks->Clock = [&now] { return now++; };
    const Integer a = Marks->CreateMark(2, 1002, 0, QStringLiteral("Первая"), 1, 0);
    const Integer b = Marks->CreateMark(2, 1002, 0, QStringLiteral("Вторая"), 4, 0);
    const Integer c = Marks->CreateMark(2, 1002, 0, QStringLiteral("Третья"), 0, 0);
    TFormOneMarkEdit *form = OpenMarkEditor(a, 0);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(OpenMarkEditor(b, 0), form);
    EXPECT_EQ(OpenMarkEditor(c, 0), form);
    EXPECT_EQ(MarkEditorWindows().size(), 1u);
    TWTCustomTabs *tabs = form->MarkTabs();
    ASSERT_EQ(tabs->Count(), 3);
    EXPECT_TRUE(tabs->Visible());
    EXPECT_EQ(tabs->GetTabByIndex(1)->Caption(), QStringLiteral("Вторая"));
    EXPECT_EQ(form->RFControl()->MarkID(), c);
    EXPECT_EQ(form->Caption(), QStringLiteral("Третья"));

    // A click on the first tab shows its mark and records the opening.
    ClickMarkTab(tabs, 0, false);
    ASSERT_TRUE(WaitUntil([&] { return form->RFControl()->MarkID() == a; }));
    EXPECT_TRUE(form->RFControl()->Visible());
    EXPECT_FALSE(form->getRFControlByIndex(2)->Visible());
    EXPECT_EQ(form->Caption(), QStringLiteral("Первая"));
    EXPECT_EQ(ViewedLast(Db), a);
    // Opening a shown mark focuses its tab.
    EXPECT_EQ(OpenMarkEditor(b, 0), form);
    EXPECT_EQ(tabs->FocusedItemIndex(), 1);
    EXPECT_EQ(tabs->Count(), 3);

    // Text typed in a tab that then goes to the back: another stored version of its mark
    // is asked about only when the tab is turned to; the tab blinks meanwhile.
    ClickMarkTab(tabs, 2, false);
    ASSERT_TRUE(WaitUntil([&] { return form->RFControl()->MarkID() == c; }));
    TRFEditMark *third = form->RFControl();
    TypeMarkText(third->RichEdit()->Widget(), QStringLiteral("черновик "));
    ASSERT_TRUE(WaitUntil([&] { return third->NeedSave(); }));
    ClickMarkTab(tabs, 1, false);
    ASSERT_TRUE(WaitUntil([&] { return form->RFControl()->MarkID() == b; }));
    QString asked;
    AnswerNextDialog(mrYes, asked);
    Marks->UpdateMarkContent(c, 0, 0, QStringLiteral("С другой машины"), -1, -1, -1);
    ASSERT_TRUE(WaitUntil([&] { return third->ReloadWhenActivate(); }));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_NE(tabs->GetTabByIndex(2)->BlinkTypes(), 0u);
    EXPECT_TRUE(third->RichEdit()->Text().contains(QStringLiteral("черновик")));
    ClickMarkTab(tabs, 2, false);
    ASSERT_TRUE(WaitUntil([&] { return third->RichEdit()->Text() == QStringLiteral("С другой машины"); }));
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Получена другая версия пометки.")));
    EXPECT_EQ(tabs->GetTabByIndex(2)->BlinkTypes(), 0u);
    ClickMarkTab(tabs, 1, false);
    ASSERT_TRUE(WaitUntil([&] { return form->RFControl()->MarkID() == b; }));

    // Closing a tab with typed text asks; Cancel keeps it, No drops the text with the tab.
    TRFEditMark *second = form->RFControl();
    TypeMarkText(second->RichEdit()->Widget(), QStringLiteral("правка "));
    ASSERT_TRUE(WaitUntil([&] { return second->NeedSave(); }));
    AnswerNextDialog(mrCancel, asked);
    ClickMarkTab(tabs, 1, true);
    EXPECT_EQ(asked, QStringLiteral("Сохранить пометку?"));
    EXPECT_EQ(tabs->Count(), 3);
    AnswerNextDialog(mrNo, asked);
    ClickMarkTab(tabs, 1, true);
    ASSERT_TRUE(WaitUntil([&] { return tabs->Count() == 2; }));
    EXPECT_EQ(StoredText(b), QStringLiteral("Вторая"));
    EXPECT_EQ(form->getIndexOfMarkTab(b, 0), -1);

    // The mark of a tab deleted elsewhere: its tab goes, the window stays.
    Marks->DeleteMark(c);
    ASSERT_TRUE(WaitUntil([&] { return tabs->Count() == 1; }));
    EXPECT_EQ(form->RFControl()->MarkID(), a);
    EXPECT_EQ(MarkEditorWindows().size(), 1u);

    // Closed, the window leaves its marks for the next one.
    QPointer<QWidget> window(form->Widget());
    OpenMarkEditor(b, 0);
    form->Close();
    ASSERT_TRUE(WaitUntil([&] { return window.isNull(); }));
    EXPECT_EQ(set.MarkLastOpenedTabs, (std::vector<Integer>{a, b}));
    ReadMarkEditorSettings();
    EXPECT_EQ(set.MarkLastOpenedTabs, (std::vector<Integer>{a, b}));
    TFormOneMarkEdit *next = OpenMarkEditor(c, 0);
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(next->MarkTabs()->Count(), 3);
    EXPECT_EQ(next->getRFControlByIndex(0)->MarkID(), a);
    EXPECT_EQ(next->getRFControlByIndex(1)->MarkID(), b);
    EXPECT_EQ(next->RFControl()->MarkID(), c);
}

// The window menu switches the mode: every open mark goes to a window of its own and back,
// and the choice is kept; "Закрыть все вкладки" closes the window without keeping its tabs.
TEST_F(FormOneMarkEditTest, TheWindowMenuSwitchesBetweenTabsAndWindows)
{
    SetProfileIniFileName(Dir.filePath(QStringLiteral("profile.ini")));
    const kyttest::TScopeExit noIni([] { SetProfileIniFileName(QString()); });
    TMarksDataServices &set = TMarksDataServices::Required();
    set.MarkEditAllInTabs = true;
    Int64 now = 1700000000;
    Marks->Clock = [&now] { return now++; };
    const Integer a = Marks->CreateMark(2, 1002, 0, QStringLiteral("Первая"), 1, 0);
    const Integer b = Marks->CreateMark(2, 1002, 0, QStringLiteral("Вторая"), 4, 0);
    OpenMarkEditor(a, 0);
    TFormOneMarkEdit *form = OpenMarkEditor(b, 0);
    ASSERT_NE(form, nullptr);
    const auto chooseFromMenu = [](TFormOneMarkEdit *aForm, const QString &aCaption) {
        TRFEditMark *editor = aForm->RFControl();
        TPopupMenu *menu = editor->WindowMenu();
        ClickHeaderButton(editor->BtnMenu());
        ASSERT_TRUE(WaitUntil([menu] { return menu->Tracking(); }));
        TMenuItem *item = menu->Items()->Find(aCaption);
        ASSERT_NE(item, nullptr) << aCaption.toStdString();
        ClickMarkMenuRow(menu->Window(), item);
    };
    QPointer<QWidget> window(form->Widget());
    chooseFromMenu(form, QStringLiteral("Пометки в отдельных формах"));
    ASSERT_TRUE(WaitUntil([&] { return window.isNull() && MarkEditorWindows().size() == 2; }));
    EXPECT_FALSE(set.MarkEditAllInTabs);
    EXPECT_FALSE(IniReadBool(QStringLiteral("gMarkEditAllInTabs"), true, QStringLiteral("Marks")));
    TFormOneMarkEdit *front = OpenMarkEditor(b, 0);
    ASSERT_NE(front, nullptr);
    EXPECT_FALSE(front->MarkTabs()->Visible());
    EXPECT_EQ(front->MarkTabs()->Count(), 1);

    // Back to tabs: one window with both, the mark that was in front focused.
    window = front->Widget();
    chooseFromMenu(front, QStringLiteral("Все пометки во вкладках"));
    ASSERT_TRUE(WaitUntil([&] { return window.isNull() && MarkEditorWindows().size() == 1; }));
    EXPECT_TRUE(IniReadBool(QStringLiteral("gMarkEditAllInTabs"), false, QStringLiteral("Marks")));
    TFormOneMarkEdit *one = MarkEditorWindows().front();
    ASSERT_EQ(one->MarkTabs()->Count(), 2);
    EXPECT_EQ(one->RFControl()->MarkID(), b);

    // Closed by "Закрыть все вкладки": the next window starts with its own mark alone, the
    // stored list keeps what it held.
    StoreMarkLastOpenedTabs({a});
    window = one->Widget();
    chooseFromMenu(one, QStringLiteral("Закрыть все вкладки"));
    ASSERT_TRUE(WaitUntil([&] { return window.isNull(); }));
    EXPECT_TRUE(set.MarkLastOpenedTabs.empty());
    TFormOneMarkEdit *fresh = OpenMarkEditor(b, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->MarkTabs()->Count(), 1);
    ReadMarkEditorSettings();
    EXPECT_EQ(set.MarkLastOpenedTabs, std::vector<Integer>{a});
}

// A text saved in the editor, then the program killed: the text is stored and waits to be
// sent at the next start.
KYT_TEST_CHILD_MODE(mark_editor_killed_after_save)
{
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TRichViewServices, TSDKUIServices, TUIServicesSet,
                    TSessionServices, TCatalogServices, TMarksDataServices>
        services;
    TBaseCatalogClient catalogs;
    catalogs.EnsureExsistCatalog(2)->AddElement(1002, QStringLiteral("Петров"), QString(), 0);
    THistoryDatabase db;
    db.OnUserChanged(qEnvironmentVariable("KYT_MARK_EDITOR_DIR"), kEditMe, false);
    TControlMarks *marks = AcquireControlMarks();
    marks->SetCurrentUserID(kEditMe);
    marks->SetCatalogClient(&catalogs);
    marks->RequestSendPass = [](Cardinal) {};
    marks->SetBridge(db.Bridge());
    TMarksDataServices::Required().MarkEditAllInTabs = false;
    const Integer inc = marks->CreateMark(2, 1002, 0, QStringLiteral("Было"), 0, 0);
    bool dup = false;
    db.Bridge()->ExecuteSQLC(QStringLiteral("UPDATE MARKS SET MRK_SERID=5, MRK_NUMID=6, MRK_SEND_STATUS=0"), dup);
    TFormOneMarkEdit *form = OpenMarkEditor(inc, 0);
    if (!form)
        return 2;
    TRFEditMark *editor = form->RFControl();
    QTest::keyClick(editor->RichEdit()->Widget(), Qt::Key_End, Qt::ControlModifier);
    TypeMarkText(editor->RichEdit()->Widget(), QStringLiteral(" и стало"));
    if (!WaitUntil([editor] { return editor->BtnSave()->Enabled(); }))
        return 3;
    ClickHeaderButton(editor->BtnSave());
    if (!WaitUntil([editor] { return !editor->BtnSave()->Enabled(); }))
        return 4;
    std::raise(SIGKILL);
    return 0;
}

TEST(MarkEditorCrashTest, ASavedTextOutlivesAKillAndWaitsToBeSent)
{
    QTemporaryDir dir;
    std::string why;
    ASSERT_TRUE(kyttest::RunChildExpectingKill("mark_editor_killed_after_save", {{QStringLiteral("KYT_MARK_EDITOR_DIR"), dir.path()}}, why)) << why;

    TScopedServices<TSDKServices, TSessionServices, TCatalogServices, TMarksDataServices> services;
    THistoryDatabase db;
    db.OnUserChanged(dir.path(), kEditMe, false);
    TControlMarks marks;
    marks.SetCurrentUserID(kEditMe);
    marks.SetBridge(db.Bridge());
    EXPECT_EQ(db.Bridge()->ExecuteGetOneStr(QStringLiteral("SELECT MRK_TEXT||','||MRK_SEND_STATUS FROM MARKS"), QString()),
              QStringLiteral("Было и стало,3"));
    // The next sending pass takes it, as a change of the mark the server knows (5:6).
    auto group = marks.SendLink()->BuildSendGroup(TJobNotifyEvent(), nullptr);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->Count(), 1);
    auto job = std::dynamic_pointer_cast<TSIPMJob>(group->GetJobByIndex(0));
    ASSERT_TRUE(job);
    EXPECT_EQ(Byte(job->Content[3]), mkChanged);
    EXPECT_TRUE(job->Content.contains(QStringLiteral("Было и стало").toUtf8()));
    marks.SetBridge(nullptr);
}

// A picture block at the very start of a mark is kept out of the text box and stored again
// before the edited text; anywhere else it is ordinary text.
TEST_F(FormOneMarkEditTest, APictureBlockAtTheStartIsKeptAndTheTextAfterItEdited)
{
    const QString block = QStringLiteral("[attachments][img]https://files.example/a.jpg[/img][/attachments]");
    const Integer withBlock = Marks->CreateMark(2, 1002, 0, block + QStringLiteral("Смета"), 0, 0);
    const Integer inText = Marks->CreateMark(2, 1002, 0, QStringLiteral("См. ") + block, 0, 0);
    TFormOneMarkEdit *form = OpenMarkEditor(withBlock, 0);
    ASSERT_NE(form, nullptr);
    TRFEditMark *editor = form->RFControl();
    EXPECT_EQ(editor->RichEdit()->Text(), QStringLiteral("Смета"));
    QTest::keyClick(editor->RichEdit()->Widget(), Qt::Key_End, Qt::ControlModifier);
    TypeMarkText(editor->RichEdit()->Widget(), QStringLiteral(" на май"));
    ASSERT_TRUE(WaitUntil([&] { return editor->NeedSave(); }));
    ASSERT_TRUE(editor->Save());
    EXPECT_EQ(StoredText(withBlock), block + QStringLiteral("Смета на май"));
    TFormOneMarkEdit *other = OpenMarkEditor(inText, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->RFControl()->RichEdit()->Text(), QStringLiteral("См. ") + block);
}

namespace {

// The tab strip tells each tab its mark's reminder time; a tab whose reminder is due shows
// the alarm, one whose reminder is ahead or absent does not.
TEST_F(FormOneMarkEditTest, ATabOfAMarkWhoseReminderIsDueShowsTheAlarm)
{
    SetProfileIniFileName(Dir.filePath(QStringLiteral("profile.ini")));
    const kyttest::TScopeExit noIni([] { SetProfileIniFileName(QString()); });
    TMarksDataServices::Required().MarkEditAllInTabs = true;
    const Cardinal past = static_cast<Cardinal>(GetUTCUnixNow() - 3600);
    const Cardinal ahead = static_cast<Cardinal>(GetUTCUnixNow() + 86400);
    const Integer due = Marks->CreateMark(2, 1002, 0, QStringLiteral("Просрочена"), 1, past);
    const Integer later = Marks->CreateMark(2, 1002, 0, QStringLiteral("Завтра"), 1, ahead);
    const Integer none = Marks->CreateMark(2, 1002, 0, QStringLiteral("Без напоминания"), 1, 0);
    TFormOneMarkEdit *form = OpenMarkEditor(due, 0);
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(OpenMarkEditor(later, 0), form);
    ASSERT_EQ(OpenMarkEditor(none, 0), form);
    TWTCustomTabs *tabs = form->MarkTabs();
    ASSERT_EQ(tabs->Count(), 3);
    const Cardinal expected[] = {past, ahead, 0};
    for (Integer i = 0; i < 3; ++i) {
        TMessage m;
        m.Msg = WM_MARKTAB_REMIND_DATE;
        m.WParam = reinterpret_cast<WPARAM>(tabs->GetTabByIndex(i));
        tabs->WndProc(m);
        EXPECT_EQ(static_cast<Cardinal>(m.Result), expected[i]) << i;
        EXPECT_EQ((tabs->GetTabByIndex(i)->BlinkTypes() & tbtAlarm) != 0, i == 0) << i;
    }
    // A tab the strip does not hold has no reminder.
    TMessage stray;
    stray.Msg = WM_MARKTAB_REMIND_DATE;
    stray.WParam = 1;
    tabs->WndProc(stray);
    EXPECT_EQ(stray.Result, 0);
}

// Each flag colour has the tab's picture and the focused tab's white-edged one (a black flag's
// tab once asked for a picture the program did not have, and logged the miss at every paint).
TEST_F(FormOneMarkEditTest, EveryFlagHasItsTabPictureAndItsFocusedTabPicture)
{
    AcquireResourceImages(16);
    const kyttest::TScopeExit release([] { ReleaseResourceImages(16); });
    for (Integer color = 0; color <= 4; ++color)
        for (const QString &name : {MarkFlagPickerImage(color), MarkFlagPickerImage(color) + QStringLiteral("_IN_WHITE")}) {
            Integer index = -1;
            EXPECT_NO_THROW(index = GetResourceImageIndex(name, 0, 16)) << name.toStdString();
            EXPECT_GE(index, 0) << name.toStdString();
        }
}

} // namespace

namespace {

// A picture pasted into the text (Ctrl+V with a picture alone on the clipboard) is kept as a
// pending attachment of the marked element and joins the pictures under the text; the mark
// is stored with the pictures' block before its text. A stored block's pictures show there.
TEST_F(FormOneMarkEditTest, APastedPictureJoinsThePicturesUnderTheTextAndIsStoredWithTheMark)
{
    struct TKept
    {
        Integer CatID, ElID;
        qsizetype Bytes;
    };
    std::vector<TKept> kept;
    TMarksDataServices::Required().StoreMarkPicture = [&kept](const QByteArray &aJpeg, const QByteArray &aPreview, Integer aCatID,
                                                              Integer aElID, QString &) {
        EXPECT_FALSE(aPreview.isEmpty());
        kept.push_back({aCatID, aElID, aJpeg.size()});
        return QStringLiteral("localbuf://%1").arg(kept.size());
    };
    const Integer inc = Marks->CreateMark(2, 1002, 0, QStringLiteral("Схема проезда"), 0, 0);
    TFormOneMarkEdit *form = OpenMarkEditor(inc, 0);
    ASSERT_NE(form, nullptr);
    TRFEditMark *editor = form->RFControl();
    EXPECT_FALSE(editor->ImagesView()->Visible()) << "no pictures yet";
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(picture);
    editor->RichEdit()->SetFocus();
    QTest::keyClick(editor->RichEdit()->Widget(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].CatID, 2);
    EXPECT_EQ(kept[0].ElID, 1002);
    EXPECT_GT(kept[0].Bytes, 0);
    EXPECT_EQ(editor->ImagesPanel()->Count(), 1);
    EXPECT_TRUE(editor->ImagesView()->Visible());
    EXPECT_EQ(editor->RichEdit()->Text(), QStringLiteral("Схема проезда")) << "the picture is not pasted as text";
    ASSERT_TRUE(editor->NeedSave());
    ASSERT_TRUE(editor->Save());
    const QString stored = StoredText(inc);
    EXPECT_TRUE(stored.startsWith(QStringLiteral("[attachments]"))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("localbuf://1"))) << stored.toStdString();
    EXPECT_TRUE(stored.endsWith(QStringLiteral("[/attachments]Схема проезда"))) << stored.toStdString();
    EXPECT_FALSE(editor->NeedSave());
    // Opened again, the stored block's picture is under the text, the text alone in the edit.
    std::unique_ptr<TFormOneMarkEdit> gone(form);
    TFormOneMarkEdit *again = OpenMarkEditor(inc, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->RFControl()->ImagesPanel()->Count(), 1);
    EXPECT_EQ(again->RFControl()->RichEdit()->Text(), QStringLiteral("Схема проезда"));
    // Text on the clipboard is the edit's own.
    kept.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("!"));
    again->RFControl()->RichEdit()->SetFocus();
    QTest::keyClick(again->RFControl()->RichEdit()->Widget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(kept.empty());
    EXPECT_TRUE(again->RFControl()->RichEdit()->Text().contains(QLatin1Char('!')));
    TMarksDataServices::Required().StoreMarkPicture = nullptr;
}

} // namespace

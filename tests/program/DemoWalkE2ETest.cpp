// The demonstration as ./run.sh starts it, walked through by a user on a display of its own
// (Xvfb): the demo server program with run.sh's options, the settings file and the saved
// account as run.sh writes them, the program signed in as 1001 with the certificates and the
// update key the demo names. Every place is reached by the mouse and the keyboard alone (a
// click on the control, a key sent to the focused one), and each shows the server's content:
// on the home page the tile "Справочник" shows the organisation tree from the web interface,
// and a search typed into it the server's hits; the tile "Домашняя страница" the
// organisation's portal in the embedded browser; the tab "Каналы" the channel 1001 follows and
// the board "Новости компании", each with its notices, and its "Добавить" the organisation's
// channels he does not follow; the main menu names his organisation under "Мои организации",
// opens the pages that create an organisation and a community, the service "Заявки" and the
// shared folders (his own and the organisation's, with the demo's files); the settings
// window's version check shows the server's offer; and "Обновить приложение" fetches the
// update with its progress window and closes the program, whose installer then writes the
// package into the program's folder.
// Nothing of it writes an error to the program's log.
//
// The engine draws through a display: the program runs in a child process of this test on
// an X server of the test's own. Run as root, the engine needs its sandbox off: the test sets
// QTWEBENGINE_DISABLE_SANDBOX for the child; the program never does.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/FSAltComboBox.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/Presentity.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/Tree/VirtualTrees.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/WebAuthUrls.h"
#include "SDK/Windows/KytFindDialog.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Boards/UpdateProgressForm.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/CatalogViews/FormCatalogue.h"
#include "ZUD/CatalogViews/MonsterFilterCatalog.h"
#include "ZUD/CatalogWindows/FormHistory.h"
#include "ZUD/CatalogWindows/FormHistoryViews.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/DarvoMenus.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/ElementsView.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MarkReminderDropDown.h"
#include "ZUD/MainWindows/MonsterMarksView.h"
#include "ZUD/MainWindows/MonsterNoticeView.h"
#include "ZUD/MainWindows/MonsterWebView.h"
#include "ZUD/MainWindows/RFDefPage.h"
#include "ZUD/MainWindows/RFMonsterHeader.h"
#include "ZUD/Marks/DesktopControl.h"
#include "ZUD/Marks/FormNewMyNote.h"
#include "ZUD/Marks/FormNotepad.h"
#include "ZUD/Marks/NoteRichEdit.h"
#include "ZUD/Marks/WebDavControl.h"
#include "ZUD/Messages/NewMessageEditor.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/UIServices/FormDropDown.h"
#include "ZUD/UIServices/ReminderPicker.h"
#include "platform/Messages.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "tests/program/DemoRun.h"
#include "tests/support/ChildMode.h"
#include "tests/support/TestUtil.h"
#include "tests/support/XvfbDisplay.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>

// The engine's own leaks are suppressed for the whole program (WebContentE2ETest.cpp).

namespace {

constexpr int kWalkWaitMs = 60000;

TDarvoSubState *WalkSubState()
{
    TFormDarvoMain *main = DarvoMainForm();
    TDarvoNavigation *navi = main && main->Visible() ? main->DarvoNavi() : nullptr;
    return navi ? navi->DarvoSubStateView() : nullptr;
}

template <typename T>
T *WalkView(TDarvoSubStateKind aKind)
{
    TDarvoSubState *sub = WalkSubState();
    auto *view = sub && sub->SubStateKind() == aKind ? dynamic_cast<T *>(sub->CreatedView(aKind)) : nullptr;
    return view && view->Visible() ? view : nullptr;
}

QPoint WalkCentre(const TRect &aRect)
{
    return QPoint((aRect.Left + aRect.Right) / 2, (aRect.Top + aRect.Bottom) / 2);
}

void WalkClickAt(QWidget *aWidget, const QPoint &aAt)
{
    QTest::mouseMove(aWidget, aAt);
    QTest::mouseClick(aWidget, Qt::LeftButton, Qt::NoModifier, aAt);
}

// The home tiles page: shown for every page without an element, whatever the sub-state.
TRFDefPage *WalkHome()
{
    TDarvoSubState *sub = WalkSubState();
    auto *view = sub ? dynamic_cast<TRFDefPage *>(sub->CreatedView(bsskNone)) : nullptr;
    return view && view->Visible() ? view : nullptr;
}

TRFIButton *WalkTile(TRFDefPage *aHome, const QString &aCaption)
{
    for (Integer i = 0; aHome && i < aHome->ContentDiv()->Count(); ++i)
        if (auto *b = dynamic_cast<TRFIButton *>(aHome->ContentDiv()->GetItemByIndex(i)); b && b->Caption() == aCaption)
            return b;
    return nullptr;
}

// The left panel of the main window (its top bar, its list and its tabs).
TDarvoMainStatePanel *WalkPanel()
{
    TFormDarvoMain *main = DarvoMainForm();
    TDarvoNavigation *navi = main && main->Visible() ? main->DarvoNavi() : nullptr;
    auto *state = navi ? dynamic_cast<TDarvoMainState *>(navi->DarvoMainStateView()) : nullptr;
    return state ? state->Panel() : nullptr;
}

// The notices a feed view shows (the server's: they carry server ids).
int WalkNotices(TMonsterNoticeView *aView)
{
    int n = 0;
    for (Integer i = 0; aView && i < aView->Items()->Count(); ++i)
        if (auto *day = dynamic_cast<TRFItems *>(aView->Items()->GetItemByIndex(i)))
            for (Integer j = 0; j < day->Count(); ++j)
                if (auto *notice = dynamic_cast<TRFNotice *>(day->GetItemByIndex(j)); notice && notice->SerID() != 0)
                    ++n;
    return n;
}

// A walk through the demo. Each step prints "walk: STEP" when it saw the server's content, and
// says what it saw instead when it did not.
class TDemoWalk
{
public:
    TDemoWalk()
    {
        // A message box nobody expects would hold the walk: it is noted and closed.
        FWatch.setInterval(50);
        QObject::connect(&FWatch, &QTimer::timeout, [this] { AnswerModal(); });
        FWatch.start();
    }

    int Run()
    {
        if (!kyttest::WaitUntil([] { return IsOnline(); }, kWalkWaitMs))
            return Fail(QStringLiteral("sign-in"), QStringLiteral("never online"));
        for (const auto &[name, step] : Steps()) {
            const QString failure = step();
            if (!failure.isEmpty())
                return Fail(name, failure);
            std::printf("walk: %s\n", qPrintable(name));
            std::fflush(stdout);
        }
        return FUnexpected.isEmpty() ? 0 : Fail(QStringLiteral("dialogs"), FUnexpected.join(QStringLiteral(" | ")));
    }

private:
    std::vector<std::pair<QString, std::function<QString()>>> Steps()
    {
        return {{QStringLiteral("home"), [this] { return Home(); }},
                {QStringLiteral("web view"), [this] { return WebView(); }},
                {QStringLiteral("organisation tree"), [this] { return OrganisationTree(); }},
                {QStringLiteral("catalogue search"), [this] { return CatalogueSearch(); }},
                {QStringLiteral("followed channel"), [this] { return FollowedChannel(); }},
                {QStringLiteral("board"), [this] { return Board(); }},
                {QStringLiteral("channel search"), [this] { return ChannelSearch(); }},
                {QStringLiteral("organisation menu"), [this] { return OrganisationMenu(); }},
                {QStringLiteral("create organisation"), [this] { return CreateOrganisation(); }},
                {QStringLiteral("create community"), [this] { return CreateCommunity(); }},
                {QStringLiteral("service"), [this] { return Service(); }},
                {QStringLiteral("own files"), [this] { return SharedFolder(QStringLiteral("Мои файлы"), QStringLiteral("План на неделю.txt")); }},
                {QStringLiteral("organisation files"),
                 [this] { return SharedFolder(QStringLiteral("Файлы организации"), QStringLiteral("Прайс-лист.txt")); }},
                {QStringLiteral("version check"), [this] { return VersionCheck(); }},
                {QStringLiteral("update"), [this] { return Update(); }}};
    }

    int Fail(const QString &aStep, const QString &aWhy)
    {
        std::printf("walk failed at %s: %s\n", qPrintable(aStep), qPrintable(aWhy));
        std::fflush(stdout);
        return 2;
    }

    void AnswerModal()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        TMessageForm *box = nullptr;
        for (TCustomForm *f : Screen().Forms())
            if (f->Widget() == modal)
                box = dynamic_cast<TMessageForm *>(f);
        const QString text = box ? box->Message()->Caption() : modal->windowTitle();
        if (FExpectDialog && box && box->FindButton(mrNo)) {
            FExpectDialog = false;
            FDialogText = text;
            TWTButton *no = box->FindButton(mrNo);
            WalkClickAt(no->Widget(), QPoint(no->Width() / 2, no->Height() / 2));
            return;
        }
        FUnexpected << text;
        QTest::keyClick(modal, Qt::Key_Escape);
    }

    // The home page with the organisation's tile and its directory.
    QString Home()
    {
        if (!kyttest::WaitUntil([this] {
                FHome = WalkHome();
                return WalkTile(FHome, QStringLiteral("Справочник")) && WalkTile(FHome, QStringLiteral("Домашняя страница"));
            }, kWalkWaitMs))
        {
            QStringList tiles;
            for (Integer i = 0; FHome && i < FHome->ContentDiv()->Count(); ++i)
                if (auto *b = dynamic_cast<TRFIButton *>(FHome->ContentDiv()->GetItemByIndex(i)))
                    tiles << b->Caption();
            return QStringLiteral("no home page with the tiles \"Справочник\" and \"Домашняя страница\" (%1; sub-state %2)")
                .arg(FHome ? tiles.join(QLatin1Char('|')) : QStringLiteral("no home page"))
                .arg(WalkSubState() ? int(WalkSubState()->SubStateKind()) : -1);
        }
        return QString();
    }

    QString ClickTile(const QString &aCaption)
    {
        TRFDefPage *home = nullptr;
        if (!kyttest::WaitUntil([&] { return (home = WalkHome()) != nullptr; }, kWalkWaitMs))
            return QStringLiteral("the home page is not shown");
        TRFIButton *tile = WalkTile(home, aCaption);
        if (!tile)
            return QStringLiteral("no tile ") + aCaption;
        const TRect r = tile->ItemPaintRect(false);
        WalkClickAt(home->Widget(), QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - home->ScrollY()));
        return QString();
    }

    // Back to the page before, with the header's back button.
    QString ClickBack()
    {
        TDarvoSubState *sub = WalkSubState();
        TRFMonsterHeader *header = sub ? sub->Header() : nullptr;
        const TRect b = header ? header->BackButtonRect() : TRect();
        if (b.IsEmpty())
            return QStringLiteral("no back button");
        WalkClickAt(header->Widget(), WalkCentre(b));
        return kyttest::WaitUntil([] { return WalkHome() != nullptr; }, kWalkWaitMs)
                   ? QString()
                   : QStringLiteral("the back button did not lead home");
    }

    // "Домашняя страница": the organisation's portal, a page of the demo's web interface.
    QString WebView()
    {
        if (const QString e = ClickTile(QStringLiteral("Домашняя страница")); !e.isEmpty())
            return e;
        if (const QString e = WaitWebPage(bsskBrowserCustomUrl, QStringLiteral("portal")); !e.isEmpty())
            return e;
        return ClickBack();
    }

    // A page of the demo's web interface in the main window's browser, which says which it is.
    QString WaitWebPage(TDarvoSubStateKind aKind, const QString &aPage)
    {
        TMonsterWebView *view = nullptr;
        const QString marker = QStringLiteral("\"page\":\"%1\"").arg(aPage);
        const bool shown = kyttest::WaitUntil([&] {
            view = WalkView<TMonsterWebView>(aKind);
            return view && view->LastJSONRcv().contains(marker);
        }, 120000);
        return shown ? QString()
                     : QStringLiteral("the page \"%1\" did not come (sub-state %2, last line: %3)")
                           .arg(aPage)
                           .arg(WalkSubState() ? int(WalkSubState()->SubStateKind()) : -1)
                           .arg(view ? view->LastJSONRcv() : QStringLiteral("no view"));
    }

    // Text typed into a page's search box as a user types it: a click into the box, then each
    // key to the control that has the focus, and Enter.
    QString TypeAndSearch(TMonsterFilterCatalog *aPage, const QString &aText)
    {
        if (!aPage->Edit() || !aPage->Edit()->EditControl())
            return QStringLiteral("no search box");
        QWidget *edit = aPage->Edit()->EditControl()->Widget();
        WalkClickAt(edit, QPoint(edit->width() / 2, edit->height() / 2));
        QWidget *into = nullptr;
        if (!kyttest::WaitUntil([&] { return (into = QApplication::focusWidget()) != nullptr; }, kWalkWaitMs))
            return QStringLiteral("the click gave no control the focus");
        for (const QChar c : aText)
            QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        return QString();
    }

    static bool HasRow(TMonsterFilterCatalog *aPage, const QString &aText)
    {
        const QStringList rows = aPage->RowCaptions();
        return std::any_of(rows.begin(), rows.end(), [&](const QString &r) { return r.contains(aText); });
    }

    // "Справочник": the departments and their people, from the web interface's tree.
    QString OrganisationTree()
    {
        if (const QString e = ClickTile(QStringLiteral("Справочник")); !e.isEmpty())
            return e;
        const bool shown = kyttest::WaitUntil([this] {
            FCatalog = WalkView<TMonsterFilterCatalog>(bsskGlobalCat);
            return FCatalog && HasRow(FCatalog, QStringLiteral("Отдел продаж")) && HasRow(FCatalog, QStringLiteral("Отдел разработки")) &&
                   HasRow(FCatalog, QStringLiteral("Петрова Мария Сергеевна"));
        }, kWalkWaitMs);
        return shown ? QString() : QStringLiteral("rows: ") + (FCatalog ? FCatalog->RowCaptions().join(QLatin1Char('|')) : QString());
    }

    // A search typed into the directory: the server's hits, then the tree's.
    QString CatalogueSearch()
    {
        if (const QString e = TypeAndSearch(FCatalog, QStringLiteral("ов")); !e.isEmpty())
            return e;
        const bool found = kyttest::WaitUntil([this] {
            return !FCatalog->ProgressShown() && FCatalog->RowElements().size() == 3 && HasRow(FCatalog, QStringLiteral("Петрова"));
        }, kWalkWaitMs);
        if (!found)
            return QStringLiteral("rows: ") + FCatalog->RowCaptions().join(QLatin1Char('|'));
        return ClickBack();
    }

    // A tab of the panel's bottom bar.
    QString ClickTab(TDarvoMainStateKind aKind)
    {
        TDarvoMainStatePanel *panel = nullptr;
        if (!kyttest::WaitUntil([&] { return (panel = WalkPanel()) != nullptr; }, kWalkWaitMs))
            return QStringLiteral("no main window");
        WalkClickAt(panel->Widget(), WalkCentre(panel->BottomButtonRect(aKind)));
        return QString();
    }

    // A row of the panel's list, by its element's name.
    QString ClickListRow(const QString &aName, TBaseElement *&aElement)
    {
        TDarvoMainStatePanel *panel = nullptr;
        Integer row = -1;
        const bool listed = kyttest::WaitUntil([&] {
            panel = WalkPanel();
            const std::vector<TBaseElement *> rows = panel ? panel->Elements() : std::vector<TBaseElement *>();
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i] && rows[i]->GetViewName() == aName) {
                    row = static_cast<Integer>(i);
                    aElement = rows[i];
                }
            return row >= 0;
        }, kWalkWaitMs);
        if (!listed) {
            QStringList names;
            for (TBaseElement *e : panel ? panel->Elements() : std::vector<TBaseElement *>())
                names << (e ? e->GetViewName() : QStringLiteral("-"));
            return QStringLiteral("no row \"%1\" in the list (%2)").arg(aName, names.join(QLatin1Char('|')));
        }
        TRFElementsView *list = panel->List();
        const QPoint at = WalkCentre(panel->RowRect(row));
        WalkClickAt(list->Widget(), QPoint(at.x(), at.y() - list->ScrollY()));
        return QString();
    }

    // A feed of the list, opened by a click: its notices from the server, as the store holds
    // them.
    QString ClickFeed(const QString &aName, int aNotices, Integer aCatID, const QString &aSubject)
    {
        TBaseElement *feed = nullptr;
        if (const QString e = ClickListRow(aName, feed); !e.isEmpty())
            return e;
        TMonsterNoticeView *view = nullptr;
        const bool shown = kyttest::WaitUntil([&] {
            view = WalkView<TMonsterNoticeView>(bsskLines);
            return view && view->SelectedElement() == feed && WalkNotices(view) == aNotices;
        }, kWalkWaitMs);
        if (!shown)
            return QStringLiteral("%1 notices shown of \"%2\"").arg(WalkNotices(view)).arg(aName);
        const int stored = GetHistoryDBBridge()->ExecuteGetOneInt(
            QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE FORUM_ID=? AND FORUM_CAT_ID=? AND MSG_SEBJECT=?"), -1,
            {feed->ElID(), aCatID, aSubject});
        return stored == 1 ? QString() : QStringLiteral("the notice \"%1\" is not stored").arg(aSubject);
    }

    // "Каналы": the channel 1001 follows, with the notices of its news.
    QString FollowedChannel()
    {
        if (const QString e = ClickTab(bmskLines); !e.isEmpty())
            return e;
        return ClickFeed(QStringLiteral("Новости «Демо»"), 2, 4, QStringLiteral("Итоги квартала"));
    }

    // The board "Новости компании" in the same list: the notices of 1002 from the server.
    QString Board()
    {
        return ClickFeed(QStringLiteral("Новости компании"), 3, FORUM_CATALOG_ID, QStringLiteral("Собрание в пятницу"));
    }

    // "Добавить" of the channels' top bar: the organisation's channels he does not follow, found
    // by a word.
    QString ChannelSearch()
    {
        TDarvoMainStatePanel *panel = WalkPanel();
        const TRect add = panel ? panel->TopBarLinkRect(TDarvoMainState::tblAdd) : TRect();
        if (add.IsEmpty())
            return QStringLiteral("no link \"Добавить\" in the top bar");
        WalkClickAt(panel->Widget(), WalkCentre(add));
        TMonsterFilterCatalog *page = nullptr;
        if (!kyttest::WaitUntil([&] { return (page = WalkView<TMonsterFilterCatalog>(bsskGlobalAddLines)) != nullptr; }, kWalkWaitMs))
            return QStringLiteral("the channels page is not shown");
        if (const QString e = TypeAndSearch(page, QStringLiteral("Спорт")); !e.isEmpty())
            return e;
        const bool found = kyttest::WaitUntil([&] { return !page->ProgressShown() && HasRow(page, QStringLiteral("Спорт и отдых")); },
                                              kWalkWaitMs);
        return found ? QString() : QStringLiteral("rows: ") + page->RowCaptions().join(QLatin1Char('|'));
    }

    // The main menu, dropped down by its button in the top bar.
    QString OpenMainMenu(TPopupMenuWindow *&aWindow)
    {
        TDarvoManager *manager = DarvoManager();
        TDarvoMainStatePanel *panel = WalkPanel();
        const TRect button = panel ? panel->MainMenuButtonRect() : TRect();
        if (!manager || button.IsEmpty())
            return QStringLiteral("no main menu button");
        TExPopupMenu *menu = manager->MainMenu();
        WalkClickAt(panel->Widget(), WalkCentre(button));
        if (!kyttest::WaitUntil([menu] { return menu->Tracking() && menu->Window(); }, kWalkWaitMs))
            return QStringLiteral("the main menu did not drop down");
        aWindow = menu->Window();
        return QString();
    }

    static void CloseMainMenu()
    {
        TExPopupMenu *menu = DarvoManager() ? DarvoManager()->MainMenu() : nullptr;
        if (menu && menu->Tracking()) {
            menu->CloseMenu();
            kyttest::WaitUntil([menu] { return !menu->Tracking(); }, kWalkWaitMs);
        }
    }

    // The shown item of a menu window whose caption starts with aCaption.
    static TMenuItem *ShownItem(TPopupMenuWindow *aWindow, const QString &aCaption)
    {
        TMenuItem *items = aWindow ? aWindow->MenuItem() : nullptr;
        for (Integer i = 0; items && i < items->Count(); ++i)
            if (TMenuItem *item = items->Items(i); item->Visible() && item->Caption().startsWith(aCaption))
                return item;
        return nullptr;
    }

    static QStringList ShownCaptions(TPopupMenuWindow *aWindow)
    {
        QStringList captions;
        TMenuItem *items = aWindow ? aWindow->MenuItem() : nullptr;
        for (Integer i = 0; items && i < items->Count(); ++i)
            if (items->Items(i)->Visible())
                captions << items->Items(i)->Caption();
        return captions;
    }

    // A click on a menu's row; a row with items opens its submenu (returned).
    // A menu taller than the screen shows only some of its rows: the wheel over it brings the
    // row in, a notch at a time, as its user reaches it.
    static void ScrollRowIntoView(TPopupMenuWindow *aWindow, Integer aRow)
    {
        QWidget *w = aWindow->Widget();
        for (int notch = 0; notch < 200; ++notch) {
            const TRect row = aWindow->RowRect(aRow);
            const TRect up = aWindow->UpScrollerRect(), down = aWindow->DownScrollerRect();
            const Integer top = up.IsEmpty() ? 0 : up.Bottom, bottom = down.IsEmpty() ? w->height() : down.Top;
            if (row.Top >= top && row.Bottom <= bottom)
                return;
            const QPoint at(w->width() / 2, w->height() / 2);
            QWheelEvent wheel(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, row.Bottom > bottom ? -WHEEL_DELTA : WHEEL_DELTA),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(w, &wheel);
        }
    }

    static TPopupMenuWindow *ClickMenuRow(TPopupMenuWindow *aWindow, TMenuItem *aItem)
    {
        ScrollRowIntoView(aWindow, aWindow->RowOf(aItem));
        QTest::mouseMove(aWindow->Widget()->windowHandle(), WalkCentre(aWindow->RowRect(aWindow->RowOf(aItem))));
        QTest::mouseClick(aWindow->Widget()->windowHandle(), Qt::LeftButton, {}, WalkCentre(aWindow->RowRect(aWindow->RowOf(aItem))));
        if (aItem->Count() == 0)
            return nullptr;
        kyttest::WaitUntil([aWindow] { return aWindow->SubMenuWindow() != nullptr; }, kWalkWaitMs);
        return aWindow->SubMenuWindow();
    }

    // The main menu's item of that caption, clicked.
    QString RunMainMenuItem(const QString &aCaption)
    {
        TPopupMenuWindow *menu = nullptr;
        if (const QString e = OpenMainMenu(menu); !e.isEmpty())
            return e;
        TMenuItem *item = ShownItem(menu, aCaption);
        if (!item) {
            const QString shown = ShownCaptions(menu).join(QLatin1Char('|'));
            CloseMainMenu();
            return QStringLiteral("no item \"%1\" in the main menu (%2)").arg(aCaption, shown);
        }
        ClickMenuRow(menu, item);
        return QString();
    }

    // The main menu names the organisation under "Мои организации", and no "Нет организаций"
    // stands beside it; the organisation's files are named after it.
    QString OrganisationMenu()
    {
        TPopupMenuWindow *menu = nullptr;
        if (const QString e = OpenMainMenu(menu); !e.isEmpty())
            return e;
        const QStringList shown = ShownCaptions(menu);
        const auto fail = [&shown](const QString &aWhy) {
            CloseMainMenu();
            return aWhy + QStringLiteral(" (") + shown.join(QLatin1Char('|')) + QLatin1Char(')');
        };
        TMenuItem *orgs = ShownItem(menu, QStringLiteral("Мои организации"));
        if (!orgs || shown.contains(QStringLiteral("Нет организаций")))
            return fail(QStringLiteral("no heading \"Мои организации\""));
        const bool namedFiles = std::any_of(shown.begin(), shown.end(), [](const QString &c) {
            return c.startsWith(QStringLiteral("Файлы организации")) && c.contains(QStringLiteral("Демо")) &&
                   !c.contains(QStringLiteral("Отсутствует"));
        });
        if (!namedFiles)
            return fail(QStringLiteral("the organisation's files are not named after it"));
        TPopupMenuWindow *sub = ClickMenuRow(menu, orgs);
        const QStringList inside = ShownCaptions(sub);
        if (!inside.contains(QStringLiteral("ООО «Демо»")) || !inside.contains(QStringLiteral("Создать организацию")))
            return fail(QStringLiteral("under \"Мои организации\": ") + inside.join(QLatin1Char('|')));
        for (const QString &caption : shown)
            if (caption.startsWith(QStringLiteral("Мои сообщества"))) {
                TPopupMenuWindow *communities = ClickMenuRow(menu, ShownItem(menu, caption));
                if (ShownCaptions(communities).contains(QStringLiteral("ООО «Демо»")))
                    return fail(QStringLiteral("the organisation stands under \"Мои сообщества\" too"));
            }
        CloseMainMenu();
        return QString();
    }

    // "Мои организации" ▸ "Создать организацию": the web interface's page that creates one.
    QString CreateOrganisation()
    {
        TPopupMenuWindow *menu = nullptr;
        if (const QString e = OpenMainMenu(menu); !e.isEmpty())
            return e;
        TPopupMenuWindow *sub = ClickMenuRow(menu, ShownItem(menu, QStringLiteral("Мои организации")));
        TMenuItem *create = ShownItem(sub, QStringLiteral("Создать организацию"));
        if (!create) {
            CloseMainMenu();
            return QStringLiteral("no item \"Создать организацию\"");
        }
        ClickMenuRow(sub, create);
        return WaitWebPage(bsskBrowserCustomUrl, QStringLiteral("create-company"));
    }

    // "Мои сообщества" (or "Нет сообществ") ▸ "Создать сообщество": the web interface's page
    // that creates one.
    QString CreateCommunity()
    {
        TPopupMenuWindow *menu = nullptr;
        if (const QString e = OpenMainMenu(menu); !e.isEmpty())
            return e;
        TMenuItem *group = ShownItem(menu, QStringLiteral("Мои сообщества"));
        if (!group)
            group = ShownItem(menu, QStringLiteral("Нет сообществ"));
        if (!group) {
            const QString shown = ShownCaptions(menu).join(QLatin1Char('|'));
            CloseMainMenu();
            return QStringLiteral("no heading of the communities (%1)").arg(shown);
        }
        TPopupMenuWindow *sub = ClickMenuRow(menu, group);
        TMenuItem *create = ShownItem(sub, QStringLiteral("Создать сообщество"));
        if (!create) {
            const QString inside = ShownCaptions(sub).join(QLatin1Char('|'));
            CloseMainMenu();
            return QStringLiteral("no item \"Создать сообщество\" (%1)").arg(inside);
        }
        ClickMenuRow(sub, create);
        return WaitWebPage(bsskBrowserCustomUrl, QStringLiteral("create-community"));
    }

    // The service "Заявки" of the main menu: its page in the main window.
    QString Service()
    {
        if (const QString e = RunMainMenuItem(QStringLiteral("Заявки")); !e.isEmpty())
            return e;
        const QString e = WaitWebPage(bsskBrowserApp, QStringLiteral("requests"));
        if (e.isEmpty())
            return e;
        // What the program knew of the service.
        TBaseCatalogClient *catalogs = KYTForm() ? KYTForm()->CatalogClient() : nullptr;
        TBaseElement *service = catalogs ? catalogs->GetElementByID(703, 4) : nullptr;
        TPresentity *presentity = GetPresentity();
        return e + QStringLiteral("; the service %1, among the lines %2, among the applications %3")
                       .arg(service ? QStringLiteral("known") : QStringLiteral("unknown"))
                       .arg(presentity->Lines().Contains(service))
                       .arg(presentity->Apps().Contains(service));
    }

    // A shared folder of the main menu: the demo's files in it, listed from the WebDAV share.
    QString SharedFolder(const QString &aCaption, const QString &aFile)
    {
        if (const QString e = RunMainMenuItem(aCaption); !e.isEmpty())
            return e;
        TRFWebDavControl *view = nullptr;
        const bool listed = kyttest::WaitUntil([&] {
            view = WalkView<TRFWebDavControl>(bsskWebDav);
            return view && view->EntryButton(aFile) != nullptr;
        }, kWalkWaitMs);
        if (listed)
            return QString();
        QStringList entries;
        for (Integer i = 0; view && i < view->Items()->Count(); ++i)
            if (auto *b = dynamic_cast<TRFIButton *>(view->Items()->GetItemByIndex(i)))
                entries << b->Caption();
        return QStringLiteral("no \"%1\" in the folder (%2)").arg(aFile, view ? entries.join(QLatin1Char('|')) : QStringLiteral("no view"));
    }

    // "Настройки" of the main menu, then the page "О программе" clicked in the window's tree:
    // the server's offer, found by the check the program makes after the sign-in, or, when
    // that has not answered yet, by the window's own check, whose question is answered "Нет".
    QString VersionCheck()
    {
        if (const QString e = RunMainMenuItem(QStringLiteral("Настройки")); !e.isEmpty())
            return e;
        TFormKYTParams *form = nullptr;
        if (!kyttest::WaitUntil([&] { return (form = FindParamsForm()) != nullptr && form->Visible(); }, kWalkWaitMs))
            return QStringLiteral("no settings window");
        const QString about = QStringLiteral("О программе");
        const TRect node = form->PageNodeRect(about);
        if (node.IsEmpty())
            return QStringLiteral("no page \"О программе\" (%1)").arg(form->PageCaptions().join(QLatin1Char('|')));
        WalkClickAt(form->Tree()->Widget(), WalkCentre(node));
        if (!kyttest::WaitUntil([&] { return form->CurrentPageCaption() == about && form->UpdateButton(); }, kWalkWaitMs))
            return QStringLiteral("the click on \"О программе\" showed \"%1\"").arg(form->CurrentPageCaption());
        TWTButton *button = form->UpdateButton();
        if (button->Caption() == QStringLiteral("Проверить обновления")) {
            FExpectDialog = true;
            WalkClickAt(button->Widget(), QPoint(button->Width() / 2, button->Height() / 2));
            if (!kyttest::WaitUntil([&] { return !FExpectDialog && button->Enabled(); }, kWalkWaitMs))
                return QStringLiteral("no answer of the check");
            if (FDialogText != QStringLiteral("Появилась новая версия! Провести обновление?"))
                return QStringLiteral("the check said: ") + FDialogText;
        }
        const bool offered = kyttest::WaitUntil([&] {
            return form->UpdateLabel()->Caption() == QStringLiteral("Доступно обновление") &&
                   button->Caption() == QStringLiteral("Обновить приложение");
        }, kWalkWaitMs);
        const QString seen = form->UpdateLabel()->Caption();
        // Closed as a user closes it: a click on "Отмена".
        TWTButton *cancel = form->BtnCancel();
        if (!cancel || cancel->Caption() != QStringLiteral("Отмена"))
            return QStringLiteral("no \"Отмена\" in the settings window");
        WalkClickAt(cancel->Widget(), QPoint(cancel->Width() / 2, cancel->Height() / 2));
        if (!kyttest::WaitUntil([] { return FindParamsForm() == nullptr || !FindParamsForm()->Visible(); }, kWalkWaitMs))
            return QStringLiteral("\"Отмена\" left the settings window open");
        return offered ? QString() : QStringLiteral("the page says: ") + seen;
    }

    // "Обновить приложение" of the main menu: the package comes with the progress window, and
    // the program closes for its installer.
    QString Update()
    {
        if (const QString e = RunMainMenuItem(QStringLiteral("Обновить приложение")); !e.isEmpty())
            return e;
        bool progress = false;
        const bool closed = kyttest::WaitUntil([&] {
            for (TCustomForm *f : Screen().Forms())
                if (auto *p = dynamic_cast<TDWRFMessageForm *>(f); p && p->Visible())
                    progress = true;
            return Application().Terminated();
        }, 120000);
        if (!closed)
            return QStringLiteral("the program did not close for the update");
        return progress ? QString() : QStringLiteral("no progress window while it downloaded");
    }

    QTimer FWatch;
    TRFDefPage *FHome = nullptr;
    TMonsterFilterCatalog *FCatalog = nullptr;
    bool FExpectDialog = false;
    QString FDialogText;
    QStringList FUnexpected;
};

// The lines of the log that tell of an error, an exception or a failed request.
QStringList WalkErrorLines(const QString &aLog)
{
    static const QRegularExpression bad(QStringLiteral("error|exception|ошибк|failed"), QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (const QString &line : aLog.split(QLatin1Char('\n')))
        if (line.contains(bad))
            out << line.trimmed();
    return out;
}

} // namespace

// The program's side, on the display the test gives it.
KYT_TEST_CHILD_MODE(program_demo_walk)
{
    const QString data = qEnvironmentVariable("KYT_WALK_DATA");
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
    int code = 0;
    {
        auto program = std::make_unique<TKYTApplication>();
        // The update goes into a folder of the test's, by the program's installer.
        program->Links().UpdateTargetDir = qEnvironmentVariable("KYT_WALK_UPDATE_DIR");
        program->Links().UpdateInstallerPath = qEnvironmentVariable("KYT_WALK_INSTALLER");
        TKYTForm *form = program->CreateMainForm();
        if (!form)
            return 10;
        ShowLoginOrAutoLogin(form->Registration());
        TDemoWalk walk;
        code = walk.Run();
        // The end of the run as Ctrl+C asks for it, unless the update closed the program: the
        // main form closes the session.
        if (!Application().Terminated() && SendMessage(form->Handle(), WM_QUERYENDSESSION, 0, 0) == 0 && code == 0)
            code = 3;
        // As the program does after its event loop.
        program->Links().ApplyPendingUpdate();
    }
    SetCommandLineParams(QStringList());
    return code;
}

#if defined(KYT_TESTSERVER_PATH) && defined(KYT_CLI_PATH) && defined(KYT_CENTER_PATH)

TEST(DemoWalkE2E, EveryPlaceReachedByClicksShowsTheDemoServersContentAndTheLogHasNoError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + QLatin1Char('/');

    // The demo server with run.sh's options (ports chosen free).
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral(KYT_TESTSERVER_PATH),
                 {QStringLiteral("--demo"), QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--state"),
                  data + QStringLiteral("testserver.state"), QStringLiteral("--signin-port"), QStringLiteral("0"),
                  QStringLiteral("--signin-cert"), data + QStringLiteral("signin-cert.pem"), QStringLiteral("--update-key"),
                  data + QStringLiteral("update-key.pem"), QStringLiteral("--demo-files"), data + QStringLiteral("demo-files"),
                  QStringLiteral("--console-socket"), data + QStringLiteral("console.sock"), QStringLiteral("--sip"),
                  QStringLiteral("0"), QStringLiteral("--sip-user"), QStringLiteral("1002:demo1002")});
    ASSERT_TRUE(server.waitForStarted(10000));
    QByteArray serverOut;
    const auto portAfter = [&](const QByteArray &aPrefix) {
        const qsizetype at = serverOut.indexOf(aPrefix);
        return at < 0 ? 0 : serverOut.mid(at + aPrefix.size()).split('/').first().split('\n').first().trimmed().toInt();
    };
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        serverOut += server.readAll();
        return serverOut.contains("console at") || server.state() == QProcess::NotRunning;
    }, 60000)) << serverOut.toStdString();
    const int port = portAfter("listening on 127.0.0.1:");
    const int web = portAfter("sign-in on https://127.0.0.1:");
    const int sip = portAfter("SIP on udp 127.0.0.1:");
    ASSERT_TRUE(port > 0 && web > 0 && sip > 0) << serverOut.toStdString();

    // The settings file and the saved account as run.sh writes them.
    const QString host = QStringLiteral("127.0.0.1:%1").arg(web);
    kyttest::WriteAll(data + QStringLiteral("kyt-center.ini"),
                      QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n"
                                     "Server_1_Actual=1\r\n[Connecting]\r\nSignInHost=%2\r\nweb_host=%2\r\nmobile_host=%2\r\n"
                                     "update_host=%2\r\nsip_host=127.0.0.1:%3\r\n")
                          .arg(port)
                          .arg(host)
                          .arg(sip)
                          .toUtf8());
    QProcess save;
    save.start(QStringLiteral(KYT_CLI_PATH), {QStringLiteral("--save-account"), data + QStringLiteral("kyt-center.ini"),
                                               QStringLiteral("--user"), QStringLiteral("1001"), QStringLiteral("--password"),
                                               QStringLiteral("demo1001")});
    ASSERT_TRUE(save.waitForFinished(30000));
    ASSERT_EQ(save.exitCode(), 0);

    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is part of the project's packages";
    kyttest::TXvfbDisplay display;
    ASSERT_TRUE(display.Start(xvfb));

    QProcess client;
    QProcessEnvironment env = kyttest::WebEngineChildEnvironment(QStringLiteral("program_demo_walk"), web, display.Name());
    env.insert(QStringLiteral("KYT_WALK_DATA"), data);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("KYT_CA_FILE"), data + QStringLiteral("signin-cert.pem"));
    env.insert(QStringLiteral("KYT_UPDATE_KEY_FILE"), data + QStringLiteral("update-key.pem"));
    // The program's folder of the walk, where its installer puts the update.
    const QString app = data + QStringLiteral("app");
    ASSERT_TRUE(QDir().mkpath(app));
    env.insert(QStringLiteral("KYT_WALK_UPDATE_DIR"), app);
    env.insert(QStringLiteral("KYT_WALK_INSTALLER"), QStringLiteral(KYT_CENTER_PATH));
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(client.waitForStarted(10000));
    QByteArray output;
    const bool ended = kyttest::WaitUntil(
        [&] {
            output += client.readAll();
            serverOut += server.readAll();
            return client.state() == QProcess::NotRunning;
        },
        260000);
    output += client.readAll();
    const QString out = QString::fromLocal8Bit(output);
    ASSERT_TRUE(ended) << qPrintable(out.right(4000));
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << qPrintable(out.right(4000));
    EXPECT_EQ(client.exitCode(), 0) << qPrintable(out.right(6000));
    for (const char *step : {"home", "web view", "organisation tree", "catalogue search", "followed channel", "board",
                             "channel search", "organisation menu", "create organisation", "create community", "service", "own files",
                             "organisation files", "version check", "update"})
        EXPECT_TRUE(out.contains(QStringLiteral("walk: ") + QLatin1String(step))) << step;
    // The program has ended; its installer writes the demo's package into its folder.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return QFile::exists(app + QStringLiteral("/DEMO-UPDATE.txt")); }, 60000));
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    kyttest::ExpectNoLeakThroughOurCode(out, self);

    // The program's log: no error, and every web address on the demo's host.
    const QString log = kyttest::ReadUtf16(data + QStringLiteral("KYT-Center.log"));
    const QStringList errors = WalkErrorLines(log);
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join(QLatin1Char('\n')));
    EXPECT_FALSE(log.contains(QLatin1String(kDefaultWebInterfaceHost)));

    server.terminate();
    server.waitForFinished(10000);
    serverOut += server.readAll();
    EXPECT_FALSE(serverOut.contains("cannot")) << serverOut.toStdString();
}

#endif

// ---------------------------------------------------------------- keys, menus and notices
// The demo's keys, menus and notices walked by mouse and keys (each key sent to the control
// that has the focus, as the keyboard sends it), in steps the test case names.

namespace {

template <class T> T *PlacesShownForm()
{
    for (TCustomForm *f : Screen().Forms())
        if (auto *form = dynamic_cast<T *>(f); form && form->Visible())
            return form;
    return nullptr;
}

// A key as the keyboard sends it: to the widget that has the focus.
void PlacesKey(Qt::Key aKey, Qt::KeyboardModifiers aModifiers = Qt::NoModifier)
{
    QWidget *focused = QApplication::focusWidget();
    if (focused)
        QTest::keyClick(focused, aKey, aModifiers);
}

void PlacesActivate(TCustomForm *aForm)
{
    aForm->Show();
    aForm->Widget()->activateWindow();
    kyttest::WaitUntil([aForm] { return Screen().ActiveForm() == aForm && QApplication::focusWidget(); }, 5000);
}

class TPlacesWalk
{
public:
    TPlacesWalk()
    {
        FWatch.setInterval(50);
        QObject::connect(&FWatch, &QTimer::timeout, [this] { AnswerModal(); });
        FWatch.start();
    }

    int Run(const QStringList &aSteps)
    {
        if (!kyttest::WaitUntil([] { return IsOnline(); }, kWalkWaitMs))
            return Fail(QStringLiteral("sign-in"), QStringLiteral("never online"));
        const auto steps = Steps();
        for (const QString &name : aSteps) {
            const auto it = steps.find(name);
            if (it == steps.end())
                return Fail(name, QStringLiteral("no such step"));
            const QString failure = it->second();
            if (!failure.isEmpty())
                return Fail(name, failure);
            std::printf("walk: %s\n", qPrintable(name));
            std::fflush(stdout);
        }
        return FUnexpected.isEmpty() ? 0 : Fail(QStringLiteral("dialogs"), FUnexpected.join(QStringLiteral(" | ")));
    }

private:
    std::map<QString, std::function<QString()>> Steps()
    {
        return {{QStringLiteral("catalogue by Ctrl+F1"), [this] { return CatalogueByKey(); }},
                {QStringLiteral("find in a note"), [this] { return FindInNote(); }},
                {QStringLiteral("attach menu"), [this] { return AttachMenu(); }},
                {QStringLiteral("home button"), [this] { return HomeButton(); }},
                {QStringLiteral("change of user"), [this] { return ChangeOfUser(); }},
                {QStringLiteral("history from the contact menu"), [this] { return HistoryFromContactMenu(); }},
                {QStringLiteral("marks list from the main menu"), [this] { return MarksListFromMainMenu(); }},
                {QStringLiteral("mark reminder"), [this] { return MarkReminder(); }}};
    }

    static int Fail(const QString &aStep, const QString &aWhy)
    {
        std::printf("walk failed at %s: %s\n", qPrintable(aStep), qPrintable(aWhy));
        std::fflush(stdout);
        return 2;
    }

    void AnswerModal()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        TMessageForm *box = nullptr;
        for (TCustomForm *f : Screen().Forms())
            if (f->Widget() == modal)
                box = dynamic_cast<TMessageForm *>(f);
        const QString text = box ? box->Message()->Caption() : modal->windowTitle();
        TKytFindDialog *find = nullptr;
        for (TCustomForm *f : Screen().Forms())
            if (f->Widget() == modal)
                find = dynamic_cast<TKytFindDialog *>(f);
        if (FFileDialogs >= 0 && qobject_cast<QFileDialog *>(modal)) {
            // The file dialog an attach entry opens: seen, and cancelled.
            ++FFileDialogs;
            QTest::keyClick(modal, Qt::Key_Escape);
            return;
        }
        if (find && !FFindText.isEmpty()) {
            // The find dialog: the text typed, then "Найти".
            modal->activateWindow();
            QWidget *edit = find->eSearch->Widget();
            QWidget *into = edit->focusProxy() ? edit->focusProxy() : edit;
            QTest::mouseClick(into, Qt::LeftButton);
            QTest::keyClick(into, Qt::Key_End);
            for (qsizetype i = find->eSearch->Text().size(); i > 0; --i)
                QTest::keyClick(into, Qt::Key_Backspace);
            for (const QChar c : FFindText)
                QTest::sendKeyEvent(QTest::Click, into, Qt::Key_unknown, QString(c), Qt::NoModifier);
            FFindText.clear();
            QTest::mouseClick(find->bOk->Widget(), Qt::LeftButton);
            return;
        }
        if (FExpected && box) {
            FExpected = false;
            FSaid << text;
        } else {
            FUnexpected << text;
        }
        QTest::keyClick(modal, Qt::Key_Escape);
    }

    // The main window as the demo shows it after the sign-in.
    QString MainWindow(TFormDarvoMain *&aMain)
    {
        if (!kyttest::WaitUntil([&] { return (aMain = DarvoMainForm()) && aMain->Visible(); }, kWalkWaitMs))
            return QStringLiteral("no main window");
        PlacesActivate(aMain);
        return QString();
    }

    // The catalogue window, by Ctrl+F1 pressed on a page the user clicked (a page without an
    // element of its own); the window closed again.
    static QString CatalogueByKeyOn(TWinControl *aPage, const QString &aWhere)
    {
        WalkClickAt(aPage->Widget(), QPoint(aPage->Width() / 2, aPage->Height() - 10));
        if (!QApplication::focusWidget())
            return aWhere + QStringLiteral(": nothing has the focus");
        PlacesKey(Qt::Key_F1, Qt::ControlModifier);
        TFormCatalogue *form = nullptr;
        if (!kyttest::WaitUntil([&] { return (form = PlacesShownForm<TFormCatalogue>()) != nullptr; }, kWalkWaitMs)) {
            TDarvoSubState *sub = WalkSubState();
            return aWhere + QStringLiteral(": no catalogue window (the main window shows page %1)").arg(sub ? int(sub->SubStateKind()) : -1);
        }
        form->Close();
        return kyttest::WaitUntil([] { return !PlacesShownForm<TFormCatalogue>(); }) ? QString() : aWhere + QStringLiteral(": it stays");
    }

    // Ctrl+F1 on the home page and on the "Справочник" page.
    QString CatalogueByKey()
    {
        TFormDarvoMain *main = nullptr;
        if (const QString e = MainWindow(main); !e.isEmpty())
            return e;
        if (!kyttest::WaitUntil([] { return WalkHome() != nullptr; }, kWalkWaitMs))
            return QStringLiteral("no home page");
        if (const QString e = CatalogueByKeyOn(WalkHome(), QStringLiteral("home page")); !e.isEmpty())
            return e;
        PlacesActivate(main);
        TRFDefPage *home = WalkHome();
        TRFIButton *tile = home ? WalkTile(home, QStringLiteral("Справочник")) : nullptr;
        if (!tile)
            return QStringLiteral("no tile \"Справочник\"");
        const TRect r = tile->ItemPaintRect(false);
        WalkClickAt(home->Widget(), QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - home->ScrollY()));
        TMonsterFilterCatalog *page = nullptr;
        if (!kyttest::WaitUntil([&] { return (page = WalkView<TMonsterFilterCatalog>(bsskGlobalCat)) != nullptr; }, kWalkWaitMs))
            return QStringLiteral("the \"Справочник\" page is not shown");
        return CatalogueByKeyOn(page, QStringLiteral("\"Справочник\" page"));
    }

    static TDarvoMainStatePanel *MainPanel()
    {
        TFormDarvoMain *main = DarvoMainForm();
        auto *state = main && main->DarvoNavi() ? dynamic_cast<TDarvoMainState *>(main->DarvoNavi()->DarvoMainStateView()) : nullptr;
        return state ? state->Panel() : nullptr;
    }

    // The bottom bar's "Домой" (the demo organisation offers a home page): the portal.
    QString HomeButton()
    {
        TFormDarvoMain *main = nullptr;
        if (const QString e = MainWindow(main); !e.isEmpty())
            return e;
        TDarvoMainStatePanel *panel = nullptr;
        TRect button;
        if (!kyttest::WaitUntil([&] {
                panel = MainPanel();
                button = panel ? panel->BottomButtonRect(bmskHome) : TRect();
                return !button.IsEmpty();
            }, kWalkWaitMs))
            return QStringLiteral("the bottom bar has no button \"Домой\"");
        WalkClickAt(panel->Widget(), QPoint((button.Left + button.Right) / 2, (button.Top + button.Bottom) / 2));
        TMonsterWebView *view = nullptr;
        const bool shown = kyttest::WaitUntil([&] {
            view = WalkView<TMonsterWebView>(bsskBrowserCustomUrl);
            return view && view->LastJSONRcv().contains(QStringLiteral("\"page\":\"portal\""));
        }, 120000);
        return shown ? QString() : QStringLiteral("no portal (last line %1)").arg(view ? view->LastJSONRcv() : QStringLiteral("no view"));
    }

    // Types a text into a control with the focus given by a click, key by key, over what
    // it held (aHeld characters, taken away by Backspace from its end).
    static void TypeInto(QWidget *aWidget, const QString &aText, qsizetype aHeld = 0)
    {
        QTest::mouseClick(aWidget, Qt::LeftButton, {}, QPoint(aWidget->width() / 2, aWidget->height() / 2));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        for (qsizetype i = 0; i < aHeld; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        for (const QChar c : aText)
            QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    // The main window's menu dropped by its button, then the row of that name.
    static QString FromMainMenu(const QString &aName)
    {
        TDarvoMainStatePanel *panel = MainPanel();
        TPopupMenu *menu = DarvoManager() ? DarvoManager()->MainMenu() : nullptr;
        if (!panel || !menu)
            return QStringLiteral("no main menu");
        const TRect button = panel->MainMenuButtonRect();
        WalkClickAt(panel->Widget(), QPoint((button.Left + button.Right) / 2, (button.Top + button.Bottom) / 2));
        if (!kyttest::WaitUntil([menu] { return menu->Tracking() && menu->Window() && menu->Window()->IsOpen(); }))
            return QStringLiteral("the main menu did not open");
        TPopupMenuWindow *w = menu->Window();
        const Integer row = w->RowOf(FindNamedMenuItem(menu, aName));
        if (row < 0) {
            QStringList rows;
            for (Integer i = 0; i < w->RowCount(); ++i)
                rows << (w->RowItem(i) ? w->RowItem(i)->Name : QString());
            menu->CloseMenu();
            return QStringLiteral("no row %1 in the main menu (%2)").arg(aName, rows.join(QLatin1Char('|')));
        }
        const TRect r = w->RowRect(row);
        QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
        return kyttest::WaitUntil([menu] { return !menu->Tracking(); }) ? QString() : QStringLiteral("the main menu stays open");
    }

    // "Сменить пользователя" in the main menu, then 1001 signs in again in the sign-in window:
    // online, with his contacts and the main window.
    QString ChangeOfUser()
    {
        TFormDarvoMain *main = nullptr;
        if (const QString e = MainWindow(main); !e.isEmpty())
            return e;
        TContactList *list = ShellLinks().FormContactExists() ? ShellLinks().FormContactContactList() : nullptr;
        if (!list || !kyttest::WaitUntil([list] { return list->GetUserByID(1002) != nullptr; }, kWalkWaitMs))
            return QStringLiteral("1002 is not among the contacts before");
        if (const QString e = FromMainMenu(QStringLiteral("MAIN_MENU_TRAY_miDarvoChangeUser")); !e.isEmpty())
            return e;
        TFormLogin *login = nullptr;
        if (!kyttest::WaitUntil([&] { return (login = FormLogin()) != nullptr && login->Visible(); }, kWalkWaitMs))
            return QStringLiteral("no sign-in window");
        TypeInto(login->cbLogin->EditControl()->Widget(), QStringLiteral("1001"), login->cbLogin->Text().size());
        TypeInto(login->ePasswd->Widget(), QStringLiteral("demo1001"), login->ePasswd->Text().size());
        QTest::mouseClick(login->BOk->Widget(), Qt::LeftButton);
        const bool back = kyttest::WaitUntil([] {
            TFormDarvoMain *m = DarvoMainForm();
            TContactList *l = ShellLinks().FormContactExists() ? ShellLinks().FormContactContactList() : nullptr;
            return IsOnline() && !FormLogin() && m && m->Visible() && l && l->GetUserByID(1002) != nullptr;
        }, kWalkWaitMs);
        if (!back) {
            TFormDarvoMain *m = DarvoMainForm();
            TContactList *l = ShellLinks().FormContactExists() ? ShellLinks().FormContactContactList() : nullptr;
            TFormLogin *l2 = FormLogin();
            return QStringLiteral("after the sign-in: online %1, sign-in window %2, main window %3, 1002 among the contacts %4 [%5] [%6] [%7] [%8]")
                .arg(int(IsOnline()))
                .arg(int(l2 != nullptr))
                .arg(int(m && m->Visible()))
                .arg(int(l && l->GetUserByID(1002)))
                .arg(l2 ? l2->cbLogin->Text() : QString())
                .arg(l2 ? l2->ePasswd->Text() : QString())
                .arg(FUnexpected.join(QLatin1Char('|')))
                .arg(l2 && l2->MessageForm() ? l2->MessageForm()->Message()->Caption() : QString());
        }
        return QString();
    }

    // 1002's row of the contacts window's tree, scrolled into view; an empty rectangle when
    // the tree does not show him.
    static TRect ContactRow(TFormContact *aContacts, Integer aUserID)
    {
        TContactList *list = ShellLinks().FormContactExists() ? ShellLinks().FormContactContactList() : nullptr;
        TBaseUser *user = list ? list->GetUserByID(aUserID) : nullptr;
        TExVSTree *tree = aContacts->Tree();
        TRect row;
        kyttest::WaitUntil([&] {
            tree->FullExpand();
            for (PVirtualNode n = tree->GetFirst(); user && n; n = tree->GetNext(n))
                if (aContacts->View()->GetNodeObject(n) == user) {
                    tree->ScrollIntoView(n, false);
                    row = tree->GetDisplayRect(n, -1, false);
                    return true;
                }
            return false;
        }, kWalkWaitMs);
        return row;
    }

    // A right click on 1002 in the contacts window, then "История переписки": the history
    // window on the conversation with him.
    QString HistoryFromContactMenu()
    {
        auto *contacts = dynamic_cast<TFormContact *>(ShellLinks().FormContactForm());
        if (!contacts)
            return QStringLiteral("no contacts window");
        PlacesActivate(contacts);
        const TRect row = ContactRow(contacts, 1002);
        if (row.IsEmpty())
            return QStringLiteral("no row of 1002 in the contacts tree");
        QWidget *tree = contacts->Tree()->Widget();
        const QPoint at(row.Left + 40, (row.Top + row.Bottom) / 2);
        QTest::mouseClick(tree, Qt::LeftButton, {}, at);
        QTest::mouseClick(tree, Qt::RightButton, {}, at);
        TPopupMenu *menu = DarvoManager() ? DarvoManager()->ContactListPopup() : nullptr;
        if (!menu || !kyttest::WaitUntil([menu] { return menu->Tracking() && menu->Window() && menu->Window()->IsOpen(); }))
            return QStringLiteral("no menu on the contact");
        TMenuItem *item = FindNamedMenuItem(menu, QStringLiteral("miactViewHistoryFrom"));
        TPopupMenuWindow *w = menu->Window();
        const Integer at2 = item ? w->RowOf(item) : -1;
        if (at2 < 0) {
            menu->CloseMenu();
            return QStringLiteral("the contact's menu has no history row");
        }
        const QString caption = item->Caption();
        const TRect r = w->RowRect(at2);
        QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
        TFormHistory *history = nullptr;
        const bool shown = kyttest::WaitUntil([&] {
            history = PlacesShownForm<TFormHistory>();
            TBaseElement *element = history && history->MsgView() ? history->MsgView()->Element() : nullptr;
            return element && element->CatID() == 2 && element->ElID() == 1002;
        }, kWalkWaitMs);
        if (!shown)
            return QStringLiteral("no history window on 1002 (the row read \"%1\")").arg(caption);
        history->Close();
        return caption.startsWith(QStringLiteral("История переписки")) ? QString() : QStringLiteral("the row reads ") + caption;
    }

    // The main menu's "Список пометок": the main window's list of the elements with marks.
    QString MarksListFromMainMenu()
    {
        TFormDarvoMain *main = nullptr;
        if (const QString e = MainWindow(main); !e.isEmpty())
            return e;
        if (const QString e = FromMainMenu(QStringLiteral("MAIN_MENU_TRAY_miDarvoOpenMarks")); !e.isEmpty())
            return e;
        const bool shown = kyttest::WaitUntil([main] {
            TDarvoNavigation *navi = main->DarvoNavi();
            return navi && navi->DarvoMainStateView()->MainStateKind() == bmskLastMarks && WalkSubState() &&
                   WalkSubState()->SubStateKind() == bsskMarks;
        }, kWalkWaitMs);
        return shown ? QString() : QStringLiteral("the main window does not show the marks list");
    }

    // The notepad from the main menu, the note "Договор с Альфой" opened by a double click;
    // in its text Ctrl+F finds a word typed into the find dialog, and F3 finds it again
    // from the start of the text.
    QString FindInNote()
    {
        TFormDarvoMain *main = nullptr;
        if (const QString e = MainWindow(main); !e.isEmpty())
            return e;
        if (const QString e = FromMainMenu(QStringLiteral("MAIN_MENU_TRAY_miDarvoMyNotepad")); !e.isEmpty())
            return e;
        TFormNotepad *notepad = nullptr;
        TDesktopItem *item = nullptr;
        if (!kyttest::WaitUntil([&] {
                notepad = NotepadWindow();
                TDesktopControl *desk = notepad && notepad->Visible() ? notepad->DesktopControl() : nullptr;
                for (Integer i = 0; desk && i < desk->ItemsCount(); ++i)
                    if (reinterpret_cast<std::uintptr_t>(desk->GetItem(i)->Data()) == 9001)
                        item = desk->GetItem(i);
                return item != nullptr;
            }, kWalkWaitMs))
            return QStringLiteral("the notepad does not show the note 9001");
        TDesktopControl *desk = notepad->DesktopControl();
        const TRect r = desk->NormalizeRect(desk->ItemImageRect(item));
        const QPoint at(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
        QTest::mouseClick(desk->Widget(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(desk->Widget(), Qt::LeftButton, Qt::NoModifier, at);
        TFormNewMyNote *editor = nullptr;
        if (!kyttest::WaitUntil([&] {
                const auto editors = NoteEditorWindows();
                editor = editors.empty() ? nullptr : editors.front();
                return editor && editor->Visible() && editor->RichEdit()->PlainText().contains(QStringLiteral("Петровой"));
            }, kWalkWaitMs))
            return QStringLiteral("no editor of the note");
        QTextEdit *text = editor->RichEdit()->Editor();
        PlacesActivate(editor);
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        if (QApplication::focusWidget() != text)
            return QStringLiteral("the note's text has no focus (%1)")
                .arg(QApplication::focusWidget() ? QString::fromLatin1(QApplication::focusWidget()->metaObject()->className()) : QStringLiteral("none"));
        const auto selected = [text] { return text->textCursor().selectedText(); };
        FFindText = QStringLiteral("петров");
        PlacesKey(Qt::Key_F, Qt::ControlModifier);
        if (!kyttest::WaitUntil([&] { return FFindText.isEmpty() && selected() == QStringLiteral("Петров"); }))
            return QStringLiteral("Ctrl+F: the selection is \"%1\"%2 focus %3 dialogs %4 search %5")
                .arg(selected(), FFindText.isEmpty() ? QString() : QStringLiteral(" (no dialog)"))
                .arg(QApplication::focusWidget() ? QString::fromLatin1(QApplication::focusWidget()->metaObject()->className()) : QStringLiteral("none"))
                .arg(FUnexpected.join(QLatin1Char('|')), SearchState().LastSearchText);
        // The editor's window active again (a window manager gives it back after the dialog).
        PlacesActivate(editor);
        PlacesKey(Qt::Key_Home, Qt::ControlModifier);
        if (!selected().isEmpty())
            return QStringLiteral("Ctrl+Home kept the selection (focus %1)")
                .arg(QApplication::focusWidget() ? QString::fromLatin1(QApplication::focusWidget()->metaObject()->className()) : QStringLiteral("none"));
        PlacesKey(Qt::Key_F3);
        if (!kyttest::WaitUntil([&] { return selected() == QStringLiteral("Петров"); }))
            return QStringLiteral("F3: the selection is \"%1\"").arg(selected());
        editor->Close();
        notepad->Close();
        return QString();
    }

    // The program's log as written so far.
    static QString ProgramLog()
    {
        FlushLogs();
        return kyttest::ReadUtf16(qEnvironmentVariable("KYT_WALK_DATA") + QStringLiteral("KYT-Center.log"));
    }

    // 1002's conversation in the main window (the contacts' list, a click on him), with its
    // composer opened by a letter typed on the conversation.
    QString OpenComposerWith1002(TDarvoNewMessageEditor *&aComposer)
    {
        TFormDarvoMain *main = nullptr;
        if (const QString e = MainWindow(main); !e.isEmpty())
            return e;
        TDarvoMainStatePanel *panel = MainPanel();
        const TRect contacts = panel ? panel->BottomButtonRect(bmskContacts) : TRect();
        if (contacts.IsEmpty())
            return QStringLiteral("no button \"Контакты\"");
        WalkClickAt(panel->Widget(), QPoint((contacts.Left + contacts.Right) / 2, (contacts.Top + contacts.Bottom) / 2));
        TBaseElement *peer = nullptr;
        TRect row;
        if (!kyttest::WaitUntil([&] {
                const std::vector<TBaseElement *> shown = panel->Elements();
                for (size_t i = 0; i < shown.size(); ++i)
                    if (shown[i] && shown[i]->CatID() == 2 && shown[i]->ElID() == 1002) {
                        peer = shown[i];
                        row = panel->RowRect(static_cast<Integer>(i));
                    }
                return peer && !row.IsEmpty();
            }, kWalkWaitMs))
            return QStringLiteral("1002 is not in the main window's list");
        WalkClickAt(panel->List()->Widget(), QPoint(120, (row.Top + row.Bottom) / 2));
        TWinControl *view = nullptr;
        if (!kyttest::WaitUntil([&] {
                TDarvoSubState *sub = WalkSubState();
                view = sub && sub->SubStateKind() == bsskMessages ? sub->CreatedView(bsskMessages) : nullptr;
                return view && view->Visible() && main->DarvoNavi()->SelectedElement() == peer;
            }, kWalkWaitMs))
            return QStringLiteral("no conversation with 1002");
        WalkClickAt(view->Widget(), QPoint(view->Width() / 2, view->Height() / 3));
        if (QWidget *focused = QApplication::focusWidget())
            QTest::sendKeyEvent(QTest::Click, focused, Qt::Key_unknown, QStringLiteral("ж"), Qt::NoModifier);
        if (!kyttest::WaitUntil([&] {
                aComposer = nullptr;
                for (TDarvoNewMessageEditor *c : AllComposers())
                    if (c->Visible() && c->Widget()->isVisible() && c->AttachButton() && c->AttachButton()->getVisibility() > 0)
                        aComposer = c;
                return aComposer != nullptr;
            }, kWalkWaitMs))
            return QStringLiteral("no composer in the conversation");
        return QString();
    }

    // The composer's attach button, then "Добавить ссылку на файл": the file dialog only, no
    // link opened from the menu's text.
    QString AttachMenu()
    {
        TDarvoNewMessageEditor *composer = nullptr;
        if (const QString e = OpenComposerWith1002(composer); !e.isEmpty())
            return e;
        const qsizetype before = ProgramLog().count(QStringLiteral("OpenLink"));
        composer->Format(false);
        const TRect b = composer->AttachButton()->ItemPaintRect(false);
        WalkClickAt(composer->Widget(), QPoint((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2 - composer->ScrollY()));
        TRFControl *menu = nullptr;
        if (!kyttest::WaitUntil([&] {
                menu = composer->AttachMenu() && composer->AttachMenu()->Visible()
                           ? dynamic_cast<TRFControl *>(composer->AttachMenu()->Controls(0))
                           : nullptr;
                return menu != nullptr;
            }, kWalkWaitMs))
            return QStringLiteral("no attach menu");
        menu->Format(false);
        TRFItem *entry = menu->GetItemByStrTag(QStringLiteral("addLink"));
        if (!entry)
            return QStringLiteral("no entry \"Добавить ссылку на файл\"");
        const TRect r = entry->ItemPaintRect(false);
        FFileDialogs = 0;
        WalkClickAt(menu->Widget(), QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - menu->ScrollY()));
        const bool asked = kyttest::WaitUntil([this] { return FFileDialogs > 0; }, kWalkWaitMs);
        kyttest::Pump(500);
        const int dialogs = FFileDialogs;
        FFileDialogs = -1;
        if (!asked)
            return QStringLiteral("no file dialog");
        const qsizetype after = ProgramLog().count(QStringLiteral("OpenLink"));
        if (after != before || dialogs != 1)
            return QStringLiteral("%1 file dialogs, %2 links opened or refused").arg(dialogs).arg(after - before);
        return composer->AttachMenu()->Visible() ? QStringLiteral("the menu stays") : QString();
    }

    // The marks list's first card: a click on "Напомнить" and one on its alarm picture drop
    // the reminder picker down.
    QString MarkReminder()
    {
        if (const QString e = MarksListFromMainMenu(); !e.isEmpty())
            return e;
        TMonsterMarksView *view = nullptr;
        TRFIRemindButton *remind = nullptr;
        if (!kyttest::WaitUntil([&] {
                view = WalkView<TMonsterMarksView>(bsskMarks);
                remind = nullptr;
                for (Integer i = 0; view && !remind && i < view->Items()->Count(); ++i)
                    if (auto *mark = dynamic_cast<TRFIMark *>(view->Items()->GetItemByIndex(i)))
                        remind = dynamic_cast<TRFIRemindButton *>(mark->GetItemByStrTag(QStringLiteral("reminderItem")));
                return remind != nullptr;
            }, kWalkWaitMs))
            return QStringLiteral("no mark card with \"Напомнить\"");
        auto *picker = dynamic_cast<TMarkReminderDropDown *>(view->ReminderPicker);
        if (!picker)
            return QStringLiteral("the marks view has no reminder picker");
        const auto dropped = [picker] {
            TFormDropDown *form = picker->Picker()->DropDownForm();
            return form && form->Visible();
        };
        for (const bool onPicture : {false, true}) {
            view->Format(false);
            const TRect r = remind->ItemRect(false);
            const QPoint at(onPicture ? r.Left + 8 : r.Right - 12, (r.Top + r.Bottom) / 2 - view->ScrollY());
            WalkClickAt(view->Widget(), at);
            if (!kyttest::WaitUntil(dropped, 10000))
                return QStringLiteral("a click on the %1 drops nothing down (the button at %2,%3 %4x%5)")
                    .arg(onPicture ? QStringLiteral("alarm picture") : QStringLiteral("caption \"") + remind->Caption() + QLatin1Char('"'))
                    .arg(r.Left).arg(r.Top).arg(r.Width()).arg(r.Height());
            picker->Picker()->DropDownForm()->Close();
            if (!kyttest::WaitUntil([&] { return !dropped(); }))
                return QStringLiteral("the picker stays");
        }
        return QString();
    }

    QTimer FWatch;
    QString FFindText;
    // File dialogs seen while they are expected (-1: none is).
    int FFileDialogs = -1;
    bool FExpected = false;
    QStringList FSaid;
    QStringList FUnexpected;
};

} // namespace

KYT_TEST_CHILD_MODE(program_demo_walk_places)
{
    const QString data = qEnvironmentVariable("KYT_WALK_DATA");
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
    int code = 0;
    {
        auto program = std::make_unique<TKYTApplication>();
        TKYTForm *form = program->CreateMainForm();
        if (!form)
            return 10;
        ShowLoginOrAutoLogin(form->Registration());
        TPlacesWalk walk;
        code = walk.Run(qEnvironmentVariable("KYT_WALK_STEPS").split(QLatin1Char('|'), Qt::SkipEmptyParts));
        if (SendMessage(form->Handle(), WM_QUERYENDSESSION, 0, 0) == 0 && code == 0)
            code = 3;
    }
    SetCommandLineParams(QStringList());
    return code;
}

#if defined(KYT_TESTSERVER_PATH) && defined(KYT_CLI_PATH)

namespace {

// Runs the steps in the demo: each is reached, and the log has no error line.
void ExpectPlacesWalk(const QStringList &aSteps)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    programtest::TDemoRun demo;
    ASSERT_TRUE(demo.Start(dir.path() + QLatin1Char('/')));
    QString out;
    int code = -1;
    const bool ended = demo.RunChild(QStringLiteral("program_demo_walk_places"),
                                     {{QStringLiteral("KYT_WALK_STEPS"), aSteps.join(QLatin1Char('|'))}}, 260000, out, code);
    ASSERT_TRUE(ended) << qPrintable(out.right(4000));
    EXPECT_EQ(code, 0) << qPrintable(out.right(6000));
    if (code != 0)
        kyttest::WriteAll(QDir::temp().filePath(QStringLiteral("kyt-demo-walk-failed.log")), demo.Log().toUtf8());
    for (const QString &step : aSteps)
        EXPECT_TRUE(out.contains(QStringLiteral("walk: ") + step)) << qPrintable(step);
    kyttest::ExpectNoLeakThroughOurCode(out, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    const QStringList errors = WalkErrorLines(demo.Log());
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join(QLatin1Char('\n')));
}

} // namespace

TEST(DemoWalkE2E, KeysReachTheFocusedControl)
{
    ExpectPlacesWalk({QStringLiteral("catalogue by Ctrl+F1"), QStringLiteral("find in a note"), QStringLiteral("attach menu")});
}

TEST(DemoWalkE2E, TheMainWindowsBarsAndMenusLeadOn)
{
    ExpectPlacesWalk({QStringLiteral("home button"), QStringLiteral("history from the contact menu"),
                      QStringLiteral("marks list from the main menu"), QStringLiteral("mark reminder"),
                      QStringLiteral("change of user")});
}

#endif

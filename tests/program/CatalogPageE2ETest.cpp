// The catalogue page in the running program, signed in as 1001 to the test server whose web
// service answers the organisation tree and the full-text search: the tree arrives once the
// session has subscribed its objects, the main menu's "Справочник" opens the page with the
// departments and their members, a search lists the server's hits and then the tree's (a
// late reply of a search overtaken by a newer one is dropped), and
// a conversation search answers the ids of the stored messages, and the conversation window's
// search bar shows the server's hits beside the local ones.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "SDK/RichView/RFIButton.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/CatalogViews/Data/DarvoCatalogRcv.h"
#include "ZUD/CatalogViews/Data/FullTextSearch.h"
#include "ZUD/CatalogViews/MonsterFilterCatalog.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/ElementsView.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/FormDarvoTabs.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "ZUD/MainWindows/RFMonsterHeader.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFStatic.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "TestSignIn.h"
#include "TestWebCatalog.h"
#include "tests/program/ProgramServerData.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class CatalogPageE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u, 1003u}));
        kyttest::AddDemoCatalog(FServer);
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
        kyttest::AddDemoWebCatalog(FCatalog);
        FCatalog.SetMessageSource([this] { return kyttest::SolrMessagesOf(FServer.Store(), {1001u, 1002u}); });
        FWeb = std::make_unique<kyttest::TTestSignInService>(FServer.Users());
        ASSERT_TRUE(FWeb->Start(0));
        FWeb->SetWebCatalog(&FCatalog);
    }
    void TearDown() override
    {
        FProgram.reset();
        FWeb->Stop();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    void SignIn()
    {
        FProgram = std::make_unique<TKYTApplication>();
        // The deployment's web interface is the test service.
        programtest::ConfigureWebHostsForData(FData, QStringLiteral("127.0.0.1:%1").arg(FWeb->Port()));
        SetWinHTTPTrustedCertificates(FWeb->CertificatePem());
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
        // The tree is asked for once the session has subscribed its objects.
        ASSERT_TRUE(kyttest::WaitUntil([] { return GetDarvoCatalogRCV() && GetDarvoCatalogRCV()->WebCatalogTree(); }, 30000));
    }
    TMonsterFilterCatalog *OpenPage(WPARAM aAction, TDarvoSubStateKind aKind)
    {
        // As the main menu's item does.
        PostKYTMessage(RM_SHOW_GLOBAL_FORM_WITH_ACTION, aAction, 0);
        TMonsterFilterCatalog *page = nullptr;
        kyttest::WaitUntil(
            [&] {
                TFormDarvoMain *main = DarvoMainForm();
                TDarvoSubState *sub = main && main->DarvoNavi() ? main->DarvoNavi()->DarvoSubStateView() : nullptr;
                page = sub ? dynamic_cast<TMonsterFilterCatalog *>(sub->CreatedView(aKind)) : nullptr;
                return page && page->Visible();
            },
            30000);
        return page;
    }
    QTemporaryDir FDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    kyttest::TTestWebCatalog FCatalog;
    std::unique_ptr<kyttest::TTestSignInService> FWeb;
    std::unique_ptr<TKYTApplication> FProgram;
};

// Ctrl+F in aWindow opens the conversation's search bar (no dialog comes up); "привет" is typed
// into it, its one hit awaited, and the bar's global-search button clicked.
void SearchByCtrlFThenGoGlobal(QWindow *aWindow, TMonsterMsgView *v)
{
    // A dialog the key opened would hold the key's call until closed: Escape closes it, counted.
    int dialogs = 0;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&dialogs] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            ++dialogs;
            QTest::keyClick(modal, Qt::Key_Escape);
        }
    });
    closer.start();
    QTest::sendKeyEvent(QTest::Click, aWindow, Qt::Key_F, QString(), Qt::ControlModifier);
    closer.stop();
    EXPECT_EQ(dialogs, 0);
    ASSERT_TRUE(v->SearchVisible());
    ASSERT_TRUE(v->SearchControl() && v->SearchControl()->Edit()->EditControl());
    QWidget *edit = v->SearchControl()->Edit()->EditControl()->Widget();
    QWidget *typeInto = edit->focusProxy() ? edit->focusProxy() : edit;
    for (const QChar c : QStringLiteral("привет"))
        QTest::sendKeyEvent(QTest::Click, typeInto, Qt::Key_unknown, QString(c), Qt::NoModifier);
    ASSERT_EQ(v->SearchControl()->Edit()->getEditText(), QStringLiteral("привет"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return v->SearchControl()->TotalCountResult() == 1; }, 30000));

    TRFControl *bar = v->SearchPanel();
    kyttest::RenderWidget(bar->Widget());
    const TRect glob = v->SearchControl()->GoToGlobalButton()->ItemPaintRect(false);
    ASSERT_FALSE(glob.IsEmpty());
    const QPoint globAt((glob.Left + glob.Right) / 2, (glob.Top + glob.Bottom) / 2);
    QTest::mouseMove(bar->Widget(), globAt);
    QTest::mouseClick(bar->Widget(), Qt::LeftButton, {}, globAt);
}

TEST_F(CatalogPageE2E, TheCataloguePageShowsTheDepartmentsAndSearchesServerAndTree)
{
    SignIn();
    TMonsterFilterCatalog *page = OpenPage(2, bsskGlobalCat);
    ASSERT_NE(page, nullptr);
    const QStringList expected = {QStringLiteral("Отдел продаж"), QStringLiteral("Отдел разработки"),
                                  QStringLiteral("Петрова Мария Сергеевна")};
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            const QStringList rows = page->RowCaptions();
            return std::all_of(expected.begin(), expected.end(), [&](const QString &s) {
                return std::any_of(rows.begin(), rows.end(), [&](const QString &r) { return r.contains(s); });
            });
        },
        30000))
        << page->RowCaptions().join(QLatin1Char('|')).toStdString();
    // Root members that belong to a department are listed only there.
    const QStringList rows = page->RowCaptions();
    EXPECT_EQ(rows.filter(QStringLiteral("Иванов")).size(), 1) << rows.join(QLatin1Char('|')).toStdString();
    EXPECT_LT(rows.indexOf(QStringLiteral("Отдел продаж")), rows.indexOf(QStringLiteral("Отдел разработки")));

    // A search: the server knows 1001 and 1002, the tree also finds 1003 (after them).
    QStringList messages;
    page->OnShowMessage = TEvent<QString>([&](QString aText) { messages << aText; });
    ASSERT_NE(page->Edit()->EditControl(), nullptr);
    page->Edit()->setEditText(QStringLiteral("ов"));
    page->doSearch();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !page->ProgressShown() && page->RowElements().size() == 3; }, 30000))
        << page->RowCaptions().join(QLatin1Char('|')).toStdString() << messages.join(QLatin1Char('|')).toStdString();
    std::vector<Integer> ids;
    for (TBaseElement *e : page->RowElements())
        ids.push_back(e->ElID());
    EXPECT_EQ(ids, std::vector<Integer>({1001, 1002, 1003}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
    // The address names the tree's root (the user's group) and the word as UTF-8 bytes.
    const QString root = GetDarvoCatalogRCV()->WebCatalogTree()->zariraz;
    ASSERT_EQ(root.size(), 12);
    bool asked = false;
    for (const QString &q : FCatalog.Queries())
        asked = asked || (q.contains(QStringLiteral("module=solrsearchone_org")) && q.contains(QStringLiteral("word=%D0%BE%D0%B2")) &&
                          q.contains(QStringLiteral("mode=subjects&types=user&root_group=") + root + QStringLiteral("&auth_token=")));
    EXPECT_TRUE(asked) << FCatalog.Queries().join(QLatin1Char('\n')).toStdString();
    // The search's address is logged with the session masked.
    QString session;
    for (const QString &q : FCatalog.Queries())
        if (q.contains(QStringLiteral("module=solrsearchone_org")))
            session = QUrlQuery(q.mid(q.indexOf(QLatin1Char('?')) + 1)).queryItemValue(QStringLiteral("session_id"));
    ASSERT_FALSE(session.isEmpty());
    const QString logged = kyttest::ReadUtf16(FData + QStringLiteral("KYT-Center.log"));
    EXPECT_TRUE(logged.contains(QStringLiteral("solrRq: "))) << logged.right(2000).toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("session_id=***")));
    EXPECT_FALSE(logged.contains(QStringLiteral("session_id=") + session)) << session.toStdString();
}

// A search whose reply is late is overtaken: the user searches again while the server still
// holds the first search; the first reply, arriving after the second search started, is
// dropped, and the page shows the second search's hits once that one answers.
TEST_F(CatalogPageE2E, ALateReplyOfAnEarlierSearchIsDropped)
{
    SignIn();
    TMonsterFilterCatalog *page = OpenPage(2, bsskGlobalCat);
    ASSERT_NE(page, nullptr);
    QStringList messages;
    page->OnShowMessage = TEvent<QString>([&](QString aText) { messages << aText; });
    const kyttest::TScopeExit release([this] { FCatalog.ReleaseHeldSearch(); });
    const auto searches = [this] { return FCatalog.Queries().filter(QStringLiteral("module=solrsearchone_org")); };
    // "ов" would list 1001, 1002 (the server's) and 1003 (the tree's); the server holds it.
    FCatalog.HoldSearch(QStringLiteral("ов"));
    page->Edit()->setEditText(QStringLiteral("ов"));
    page->doSearch();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FCatalog.HeldSearches() == 1; }, 30000));
    // "Петр" lists 1002 only.
    page->Edit()->setEditText(QStringLiteral("Петр"));
    page->doSearch();
    EXPECT_TRUE(page->ProgressShown());
    FCatalog.ReleaseHeldSearch();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FCatalog.HeldSearches() == 0; }, 30000));
    // The second search is asked once the first has answered (one queue), and its reply ends
    // the progress; the first reply must neither fill the list nor end the second search.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return searches().size() == 2 && !page->ProgressShown(); }, 30000))
        << searches().join(QLatin1Char('\n')).toStdString() << "\nrows: " << page->RowCaptions().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(searches().at(1).contains(QStringLiteral("word=%D0%9F%D0%B5%D1%82%D1%80&"))) << searches().at(1).toStdString();
    std::vector<Integer> ids;
    for (TBaseElement *e : page->RowElements())
        ids.push_back(e->ElID());
    EXPECT_EQ(ids, std::vector<Integer>({1002})) << page->RowCaptions().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(page->SearchText(), QStringLiteral("Петр"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
}

TEST_F(CatalogPageE2E, TheSearchPageKeepsItsHistoryPerTab)
{
    SignIn();
    TMonsterFilterCatalog *page = OpenPage(3, bsskGlobalSearch);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->RowCaptions(), QStringList({QStringLiteral("   нет записей в истории поисков   ")}));
    page->OnShowMessage = TEvent<QString>([](QString) {});
    page->reloadCurrPageExParams(QStringLiteral("defPage=0;searchText=\"Петр\";"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !page->ProgressShown() && !page->RowElements().empty(); }, 30000));
    EXPECT_EQ(page->RowElements().front()->ElID(), 1002);
    page->reloadCurrPageExParams(QStringLiteral("defPage=0;"));
    EXPECT_EQ(page->RowCaptions(), QStringList({QStringLiteral("Петр")}));
    page->reloadCurrPageExParams(QStringLiteral("defPage=2;"));
    EXPECT_EQ(page->WhatSearchPage(), cpwLines);
    EXPECT_TRUE(page->TabButton(cpwLines)->Down());
    EXPECT_EQ(page->RowCaptions(), QStringList({QStringLiteral("   нет записей в истории поисков   ")}));
}

TEST_F(CatalogPageE2E, AConversationSearchAnswersTheStoredMessageIds)
{
    const kyttest::TStoredMessage hit =
        FServer.Store().AddMessage(1002, 1001, 4, 1700000100, 0, QStringLiteral("Привет, как дела?").toUtf8(), false);
    FServer.Store().AddMessage(1002, 1001, 4, 1700000200, 0, QStringLiteral("Пока").toUtf8(), false);
    SignIn();
    const TSolrSession session = CurrentSolrSession();
    EXPECT_EQ(session.UserID, 1001);
    std::vector<TSolrMsgHit> hits;
    int status = 0;
    EXPECT_EQ(ParseSolrMessageReply(SolrGet(SolrGetSearchUrl(session, 1002, 2, QStringLiteral("привет"), true), &status), hits), 1);
    EXPECT_EQ(status, 200);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].SerID, static_cast<Integer>(hit.SerID));
    EXPECT_EQ(hits[0].NumID, hit.NumID);
    EXPECT_EQ(hits[0].Date, 1700000100u);
    EXPECT_EQ(ParseSolrWordFormReply(SolrGet(SolrGetWordFormUrl(session, QStringLiteral("Привет")))), QStringLiteral("привет"));
}

// The conversation window of the running program: Ctrl+F opens the search bar, the typed word
// goes to the local history and to the server's message search, and the bar counts the
// server's hits too (one of them an old message this machine never received).
TEST_F(CatalogPageE2E, TheConversationSearchBarShowsTheServersHits)
{
    FServer.Store().AddMessage(1002, 1001, 4, 1700000100, 0, QStringLiteral("Привет, как дела?").toUtf8(), false);
    FCatalog.SetMessageSource([this] {
        std::vector<kyttest::TTestSolrMessage> all = kyttest::SolrMessagesOf(FServer.Store(), {1001u, 1002u});
        all.push_back({77u, 9001u, 1600000000u, 1002u, 1001u, QStringLiteral("Приветы из архива")});
        return all;
    });
    SignIn();
    OpenFormForUser(1002, false);
    const auto view = []() -> TMonsterMsgView * {
        TDarvoTabsForms *forms = DarvoTabsForms();
        TFormDarvoTabs *form = forms && !forms->Forms.empty() ? forms->Forms.front().get() : nullptr;
        if (!form || !form->Visible() || !form->DarvoNavi() || !form->DarvoNavi()->DarvoSubStateView())
            return nullptr;
        return dynamic_cast<TMonsterMsgView *>(form->DarvoNavi()->DarvoSubStateView()->CreatedView(bsskMessages));
    };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return view() && view()->Visible(); }, 30000));
    TMonsterMsgView *v = view();
    // The header's search button opens the bar.
    TRFMonsterHeader *header = DarvoTabsForms()->Forms.front()->DarvoNavi()->DarvoSubStateView()->Header();
    ASSERT_TRUE(header && header->BtnSearch);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return header->BtnSearch->getVisibility() == 1 && !header->BtnSearch->ItemPaintRect(false).IsEmpty(); }));
    const TRect search = header->BtnSearch->ItemPaintRect(false);
    const QPoint searchAt((search.Left + search.Right) / 2, (search.Top + search.Bottom) / 2 - header->ScrollY());
    QTest::mouseMove(header->Widget(), searchAt);
    QTest::mouseClick(header->Widget(), Qt::LeftButton, {}, searchAt);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return v->SearchVisible() && v->SearchControl() && v->SearchControl()->Edit()->EditControl(); }));
    QWidget *edit = v->SearchControl()->Edit()->EditControl()->Widget();
    QWidget *typeInto = edit->focusProxy() ? edit->focusProxy() : edit;
    for (const QChar c : QStringLiteral("привет"))
        QTest::sendKeyEvent(QTest::Click, typeInto, Qt::Key_unknown, QString(c), Qt::NoModifier);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return v->SearchResult() && v->SearchResult()->Count() == 2; }, 30000))
        << (v->SearchResult() ? v->SearchResult()->Count() : -1);
    EXPECT_TRUE(v->SearchResult()->Contains(77, 9001));
    EXPECT_EQ(v->SearchResult()->FSnowbollWord, QStringLiteral("привет"));
    // Newest first: the archived message is the second hit.
    EXPECT_EQ(v->SearchResult()->getItemMsgByPosition(2)->SerID, 77);
    EXPECT_EQ(v->SearchControl()->TotalCountResult(), 2);
    EXPECT_EQ(v->SearchControl()->CountCaption()->GetText(), QStringLiteral("1 из 2"));
    bool asked = false;
    for (const QString &q : FCatalog.Queries())
        asked = asked || (q.startsWith(QStringLiteral("//registry/?module=solrsearch&user_id=1001&")) &&
                          q.endsWith(QStringLiteral("&word=%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82&mode=messages&id=1002")));
    EXPECT_TRUE(asked) << FCatalog.Queries().join(QLatin1Char('\n')).toStdString();

    // The up button steps one hit, to the older one.
    TRFControl *panel = v->SearchPanel();
    kyttest::RenderWidget(panel->Widget());
    const TRect up = v->SearchControl()->BtnUp()->ItemPaintRect(false);
    ASSERT_TRUE(v->SearchControl()->BtnUp()->Enabled());
    QTest::mouseClick(panel->Widget(), Qt::LeftButton, {}, QPoint((up.Left + up.Right) / 2, (up.Top + up.Bottom) / 2));
    EXPECT_EQ(v->SearchControl()->CurrentResultPosition(), 2);
    EXPECT_EQ(v->SearchControl()->CountCaption()->GetText(), QStringLiteral("2 из 2"));
}

// Ctrl+F in the conversation window opens the conversation's own search bar, not the
// program's find dialog; the bar's global-search button opens the main window's search page
// on the tab a conversation searches from, with the bar's words searched there.
TEST_F(CatalogPageE2E, CtrlFOpensTheConversationSearchBarWhoseGlobalButtonOpensTheSearchPage)
{
    // A hit, so that the bar's own search ends without its "nothing found" box.
    FServer.Store().AddMessage(1002, 1001, 4, 1700000100, 0, QStringLiteral("Привет, как дела?").toUtf8(), false);
    SignIn();
    OpenFormForUser(1002, false);
    TFormDarvoTabs *form = nullptr;
    TMonsterMsgView *v = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            TDarvoTabsForms *forms = DarvoTabsForms();
            form = forms && !forms->Forms.empty() ? forms->Forms.front().get() : nullptr;
            if (!form || !form->Visible() || !form->DarvoNavi() || !form->DarvoNavi()->DarvoSubStateView())
                return false;
            v = dynamic_cast<TMonsterMsgView *>(form->DarvoNavi()->DarvoSubStateView()->CreatedView(bsskMessages));
            return v && v->Visible();
        },
        30000));
    form->Widget()->activateWindow();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return QApplication::activeWindow() == form->Widget()->window(); }));
    ASSERT_FALSE(v->SearchVisible());

    ASSERT_NO_FATAL_FAILURE(SearchByCtrlFThenGoGlobal(form->Widget()->windowHandle(), v));

    TMonsterFilterCatalog *page = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            TFormDarvoMain *main = DarvoMainForm();
            TDarvoSubState *sub = main && main->DarvoNavi() ? main->DarvoNavi()->DarvoSubStateView() : nullptr;
            page = sub && sub->SubStateKind() == bsskGlobalSearch ? dynamic_cast<TMonsterFilterCatalog *>(sub->CreatedView(bsskGlobalSearch)) : nullptr;
            return page && page->Visible();
        },
        30000));
    // From a conversation the page opens on the messages' tab.
    EXPECT_EQ(page->WhatSearchPage(), cpwOrgs);
    EXPECT_TRUE(page->TabButton(cpwOrgs)->Down());
    EXPECT_EQ(page->Edit()->getEditText(), QStringLiteral("привет"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !page->ProgressShown(); }, 30000));
    bool asked = false;
    for (const QString &q : FCatalog.Queries())
        asked = asked || (q.contains(QStringLiteral("module=solrsearchone_org")) &&
                          q.contains(QStringLiteral("word=%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82&mode=messages")));
    EXPECT_TRUE(asked) << FCatalog.Queries().join(QLatin1Char('\n')).toStdString();
}

// The main window serves Ctrl+F with the same navigation: with a conversation chosen in its
// list of the latest conversations the key opens that conversation's search bar (no find
// dialog), and the bar's global-search button replaces the conversation in the same window
// with the search page on the messages' tab, the bar's words searched there.
TEST_F(CatalogPageE2E, CtrlFInTheMainWindowOpensTheChosenConversationsSearchBar)
{
    FServer.Store().AddMessage(1002, 1001, 4, 1700000100, 0, QStringLiteral("Привет, как дела?").toUtf8(), false);
    SignIn();
    TFormDarvoMain *main = EnsureDarvoMainForm();
    ASSERT_NE(main, nullptr);
    main->Show();
    main->Widget()->activateWindow();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return QApplication::activeWindow() == main->Widget()->window(); }));
    TDarvoNavigation *nav = main->DarvoNavi();
    auto *state = dynamic_cast<TDarvoMainState *>(nav->DarvoMainStateView());
    ASSERT_NE(state, nullptr);
    TDarvoMainStatePanel *panel = state->Panel();
    // The panel's "Сообщения" button lists the latest conversations.
    const TRect messages = panel->BottomButtonRect(bmskLastMsgs);
    ASSERT_FALSE(messages.IsEmpty());
    QTest::mouseClick(panel->Widget(), Qt::LeftButton, {}, QPoint(messages.Left + 5, messages.Top + 5));
    ASSERT_EQ(state->MainStateKind(), bmskLastMsgs);
    Integer row = -1;
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            const std::vector<TBaseElement *> rows = panel->Elements();
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i] && rows[i]->ElID() == 1002)
                    row = static_cast<Integer>(i);
            return row >= 0;
        },
        30000));
    const TRect r = panel->RowRect(row);
    ASSERT_FALSE(r.IsEmpty());
    QTest::mouseClick(panel->List()->Widget(), Qt::LeftButton, {}, QPoint(panel->AvatarColumnWidth() + 30, r.Top + 10));
    TDarvoSubState *sub = nav->DarvoSubStateView();
    TMonsterMsgView *v = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        v = dynamic_cast<TMonsterMsgView *>(sub->activeMnControl());
        return sub->SubStateKind() == bsskMessages && v && v->Visible() && v->SelectedElement() && v->SelectedElement()->ElID() == 1002;
    }));
    ASSERT_FALSE(v->SearchVisible());

    ASSERT_NO_FATAL_FAILURE(SearchByCtrlFThenGoGlobal(main->Widget()->windowHandle(), v));

    TMonsterFilterCatalog *page = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            TDarvoSubState *s = nav->DarvoSubStateView();
            page = s && s->SubStateKind() == bsskGlobalSearch ? dynamic_cast<TMonsterFilterCatalog *>(s->CreatedView(bsskGlobalSearch)) : nullptr;
            return page && page->Visible();
        },
        30000));
    EXPECT_EQ(DarvoMainForm(), main);
    EXPECT_EQ(page->WhatSearchPage(), cpwOrgs);
    EXPECT_TRUE(page->TabButton(cpwOrgs)->Down());
    EXPECT_EQ(page->Edit()->getEditText(), QStringLiteral("привет"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !page->ProgressShown(); }, 30000));
    bool asked = false;
    for (const QString &q : FCatalog.Queries())
        asked = asked || (q.contains(QStringLiteral("module=solrsearchone_org")) &&
                          q.contains(QStringLiteral("word=%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82&mode=messages")));
    EXPECT_TRUE(asked) << FCatalog.Queries().join(QLatin1Char('\n')).toStdString();
}

} // namespace

// The catalogue window's buttons on a small screen at a high density: the program, signed in as
// 1001 to a server holding the demo's data with the web pages, the phone and the public folders
// on (so that a colleague gets every button a colleague can have), runs in a child process of
// this test on an offscreen screen of 1280 x 900 at 144 dpi. Ctrl+F1 in the contacts window
// opens the catalogue window, a click on a colleague's row selects him; every button shown
// lies wholly inside the window's visible client area and over no other, as opened and with the
// tree dragged as wide as its splitter goes (the widest button of all, the user's own, checked
// too), and a real click on the rightmost one does what that button does. The same on a screen
// of 800 x 600 at 96 dpi.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/SDKServices.h"
#include "SDK/Tree/VirtualTrees.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/CatalogViews/CatTree.h"
#include "ZUD/CatalogViews/CatalogViewer.h"
#include "ZUD/CatalogViews/FormCatalogue.h"
#include "ZUD/CatalogViews/TreeElementObject.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "tests/support/ChildMode.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestConsole.h"
#include "TestDemoData.h"
#include "TestServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The shown buttons of the window's row, left to right.
std::vector<TWTButton *> ShownButtons(TFormCatalogue *aWindow)
{
    std::vector<TWTButton *> shown;
    for (TWTButton *b : {aWindow->AddButton(), aWindow->StatusButton(), aWindow->EditMyInfoButton(), aWindow->DarvoInfoButton(),
                         aWindow->EmailButton(), aWindow->PhoneButton(), aWindow->CommonFolderButton(),
                         aWindow->EditContactButton(), aWindow->DeleteContactButton()})
        if (b->Widget()->isVisible())
            shown.push_back(b);
    return shown;
}

// Says what is wrong with the buttons' places: each one wholly inside the part of the window's
// client area that lies on the screen, none over another. Empty when all is well.
QString ButtonPlaceFaults(TFormCatalogue *aWindow, const std::vector<TWTButton *> &aShown)
{
    QWidget *window = aWindow->Widget();
    // The client area in the window's coordinates, less what lies off the screen's work area.
    const QRect area = window->screen()->availableGeometry();
    const QRect client = window->rect().intersected(QRect(window->mapFromGlobal(area.topLeft()), area.size()));
    QString faults;
    std::vector<QRect> placed;
    for (TWTButton *b : aShown) {
        QWidget *w = b->Widget();
        QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        // Every parent between the button and the window clips it.
        for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
            if (!QRect(p->mapTo(window, QPoint(0, 0)), p->size()).contains(r)) {
                faults += QStringLiteral("%1 is cut by its parent; ").arg(b->Caption().isEmpty() ? b->Hint : b->Caption());
                break;
            }
        if (!client.contains(r))
            faults += QStringLiteral("%1 at %2,%3 %4x%5 lies outside the client area %6x%7; ")
                          .arg(b->Caption().isEmpty() ? b->Hint : b->Caption())
                          .arg(r.x())
                          .arg(r.y())
                          .arg(r.width())
                          .arg(r.height())
                          .arg(client.width())
                          .arg(client.height());
        for (const QRect &other : placed)
            if (other.intersects(r))
                faults += QStringLiteral("%1 lies over another button; ").arg(b->Caption().isEmpty() ? b->Hint : b->Caption());
        placed.push_back(r);
    }
    return faults;
}

// Prints where the window and its buttons are, and what is wrong with the buttons' places;
// 1 when something is, else 0.
int CheckButtons(TFormCatalogue *aWindow, const char *aWhen)
{
    QWidget *w = aWindow->Widget();
    const QRect area = w->screen()->availableGeometry();
    std::fprintf(stderr, "%s: dpi %d, screen %dx%d, window at %d,%d %dx%d, tree %d wide\n", aWhen, w->logicalDpiX(), area.width(),
                 area.height(), w->geometry().x(), w->geometry().y(), w->width(), w->height(), aWindow->PanelLeft()->Width());
    const std::vector<TWTButton *> shown = ShownButtons(aWindow);
    for (TWTButton *b : shown) {
        const QRect r(b->Widget()->mapTo(w, QPoint(0, 0)), b->Widget()->size());
        std::fprintf(stderr, "  %s at %d,%d %dx%d\n", qPrintable(b->Caption().isEmpty() ? b->Hint : b->Caption()), r.x(), r.y(),
                     r.width(), r.height());
    }
    const QString faults = ButtonPlaceFaults(aWindow, shown);
    if (faults.isEmpty())
        return 0;
    std::fprintf(stderr, "%s: %s\n", aWhen, qPrintable(faults));
    return 1;
}

} // namespace

// The program's side, on the small screen the test gives it: exits 0 when the buttons lie
// well and the rightmost one's click opened its menu.
KYT_TEST_CHILD_MODE(catalogue_buttons_on_a_small_screen)
{
    SetCommandLineParams({QStringLiteral("-DBPATH=") + qEnvironmentVariable("KYT_SMALL_DATA")});
    int code = 0;
    {
        auto program = std::make_unique<TKYTApplication>();
        TKYTForm *form = program->CreateMainForm();
        if (!form)
            return 10;
        ShowLoginOrAutoLogin(form->Registration());
        if (!kyttest::WaitUntil([] { return GetIsClientOnline(); }, 60000))
            return 11;
        TBaseCatalogClient *client = form->CatalogClient();
        TBaseElement *person = nullptr;
        if (!kyttest::WaitUntil([&] {
                const TBaseCatalog *cat = client->GetCatalogByID(2);
                person = cat ? cat->GetElementByID(1002) : nullptr;
                return person && !person->IsUnknown();
            }, 60000))
            return 12;
        auto *contacts = dynamic_cast<TFormContact *>(program->Links().FormContactForm());
        if (!contacts || !kyttest::WaitUntil([&] { return contacts->Visible(); }, 30000))
            return 13;
        // Ctrl+F1 in the contacts window, as the user opens the catalogue.
        QWidget *contactTree = contacts->Tree()->Widget();
        contactTree->activateWindow();
        contactTree->setFocus();
        QTest::keyClick(contactTree, Qt::Key_F1, Qt::ControlModifier);
        TFormCatalogue *window = nullptr;
        if (!kyttest::WaitUntil([&] { return (window = program->Links().CatalogViewer()->Form()) && window->Visible(); }, 30000) ||
            !QTest::qWaitForWindowExposed(window->Widget()))
            return 14;
        // A click on a person's row.
        TBaseVirtualTree *tree = window->CatTree()->VirtualTree();
        const auto clickRow = [&](TBaseElement *aPerson) {
            PVirtualNode node = nullptr;
            if (!kyttest::WaitUntil([&] {
                    window->CatTree()->ExpandAll();
                    for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
                        if (TTreeElementObject *obj = GetTreeElementObject(tree, n); obj && obj->Element() == aPerson)
                            node = n;
                    return node != nullptr;
                }, 30000))
                return false;
            tree->ScrollIntoView(node, false, false);
            const TRect row = tree->GetDisplayRect(node, NoColumn, true);
            const QPoint at(row.Left + 3, row.Top + row.Height() / 2);
            QTest::mouseMove(tree->Widget(), at);
            QTest::mouseClick(tree->Widget(), Qt::LeftButton, Qt::NoModifier, at);
            return kyttest::WaitUntil([&] { return window->LastSelectedObj() == aPerson; });
        };
        if (!clickRow(person))
            return 16;
        // As opened, and with the tree made as wide as its splitter lets it be.
        code = CheckButtons(window, "as opened");
        QWidget *w = window->Widget();
        const int splitterX = window->PanelLeft()->Width() + 2;
        const int treeWas = window->PanelLeft()->Width();
        QTest::mouseMove(w, QPoint(splitterX, w->height() / 2));
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(splitterX, w->height() / 2));
        for (int x = splitterX + 50; x < w->width(); x += 50)
            QTest::mouseMove(w, QPoint(x, w->height() / 2));
        QTest::mouseMove(w, QPoint(w->width() - 1, w->height() / 2));
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() - 1, w->height() / 2));
        QCoreApplication::processEvents();
        if (window->PanelLeft()->Width() <= treeWas) {
            std::fprintf(stderr, "the splitter's drag left the tree %d wide\n", window->PanelLeft()->Width());
            return 17;
        }
        code = std::max(code, CheckButtons(window, "with the tree widened"));
        // Every button a colleague can have here is shown; the rightmost, the public folders,
        // drops down its menu under a real click.
        const std::vector<TWTButton *> shown = ShownButtons(window);
        if (shown.size() != 6 || shown.back() != window->CommonFolderButton()) {
            std::fprintf(stderr, "%d buttons shown, the public folders' one %s the last\n", static_cast<int>(shown.size()),
                         shown.empty() || shown.back() != window->CommonFolderButton() ? "is not" : "is");
            return 18;
        }
        // The click goes to the window where the button is drawn, and lands on what is there.
        QWidget *last = shown.back()->Widget();
        const QPoint centre = last->mapTo(w, last->rect().center());
        QTest::mouseMove(w->windowHandle(), centre);
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, Qt::NoModifier, centre);
        TExPopupMenu *menu = nullptr;
        for (int i = 0; i < window->ComponentCount(); ++i)
            if (auto *m = dynamic_cast<TExPopupMenu *>(window->Component(i)); m && m->Name == QStringLiteral("pMenuFolder"))
                menu = m;
        if (!menu || !kyttest::WaitUntil([&] { return menu->Tracking(); }, 10000)) {
            std::fprintf(stderr, "the click on the rightmost button opened no menu\n");
            code = code ? code : 3;
        } else {
            menu->CloseMenu();
        }
        // His own row: the widest button of all ("Изменить информацию") beside the widened tree.
        TBaseElement *himself = client->GetCatalogByID(2)->GetElementByID(1001);
        if (!himself || !clickRow(himself) || !window->EditMyInfoButton()->Visible())
            return 19;
        code = std::max(code, CheckButtons(window, "on himself"));
    }
    SetCommandLineParams(QStringList());
    return code;
}

namespace {

struct TSmallScreen
{
    int Width;
    int Height;
    const char *FontDpi; // QT_FONT_DPI: Qt scales the program by it over 96
};

TEST(CatalogWindowSmallScreenE2E, OnASmallScreenEveryButtonOfAColleagueIsWhollyShownAndTheRightmostAnswersAClick)
{
    const TSmallScreen screens[] = {{1280, 900, "144"}, {800, 600, "96"}};
    for (const TSmallScreen &screen : screens) {
        SCOPED_TRACE(std::to_string(screen.Width) + "x" + std::to_string(screen.Height) + " at " + screen.FontDpi);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString data = dir.path() + QLatin1Char('/');
        kyttest::TKytTestServer server;
        kyttest::AddDemoUsers(server.Users());
        kyttest::AddDemoCatalog(server);
        kyttest::AddDemoData(server);
        // The web pages, the phone and the public folders on, and the colleague with an e-mail
        // address: he gets every button a colleague can have.
        ASSERT_TRUE(kyttest::SetRealtyUrls(server, QStringLiteral("https://darvo.demo.local/?uid=__ID__&sid=__SESSION_ID__")));
        kyttest::SetDemoPublicFolders(server);
        QString error;
        ASSERT_TRUE(kyttest::LoadCatalogText(server,
                                             QStringLiteral("el 2 1002 Петрова Мария Сергеевна | <fname>Мария</fname><lname>Петрова</lname>"
                                                            "<mname>Сергеевна</mname><user_email>petrova@demo.local</user_email>\n"),
                                             error))
            << error.toStdString();
        ASSERT_TRUE(server.Start());
        const QString ini = data + QStringLiteral("kyt-center.ini");
        kyttest::WriteAll(ini, QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n"
                                              "Server_1_Actual=1\r\n")
                                   .arg(server.Port())
                                   .toUtf8());
        {
            kyttest::TScopedServices<TSDKServices> services;
            SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, ini);
        }
        const QString config = dir.filePath(QStringLiteral("screen.json"));
        QFile json(config);
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        // No frame drawn around windows, as on a display without a window manager.
        json.write(QStringLiteral("{\"windowFrameMargins\": false, \"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, "
                                  "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                       .arg(screen.Width)
                       .arg(screen.Height)
                       .toUtf8());
        json.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KYT_TEST_CHILD"), QStringLiteral("catalogue_buttons_on_a_small_screen"));
        env.insert(QStringLiteral("KYT_SMALL_DATA"), data);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        env.insert(QStringLiteral("QT_FONT_DPI"), QString::fromLatin1(screen.FontDpi));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(child.waitForStarted(30000));
        QByteArray output;
        const bool ended = kyttest::WaitForEnd(child, 240000, output);
        const std::string said = QString::fromLocal8Bit(output).right(6000).toStdString();
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << said;
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << said;
        EXPECT_EQ(child.exitCode(), 0) << said;
    }
}

} // namespace

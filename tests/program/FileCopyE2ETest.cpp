// Files dropped with Ctrl on a conversation of the program signed in to the test server: the
// copy window copies them into the incoming folder of the folder shared with the person (the
// bound folder of the profile) and the composer gets their canonical paths at its caret.
// Files that no longer exist open no window.
#include "tests/program/SignedInProgram.h"

#include <QWidget>
#include "program/ProgramMarks.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/FormFileCopy.h"
#include "ZUD/Marks/PublicFiles.h"
#include "ZUD/Messages/NewMessageEditor.h"
#include "platform/ui/WinControl.h"
#include "tools/testserver/TestCatalogStore.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

// The helpers find live windows by scanning Qt's widget lists and mapping each widget back to its
// control, so the test needs no pointer from the code that opens them. The test prepares the
// public folder on the server and its local binding before it opens the conversation, then plays a
// drag as Qt events. The outcome is read in the composer, on the clipboard and on disk, and a
// direct call covers the missing file.
class FileCopyE2E : public programtest::TSignedInProgramTest
{
protected:
    // Hidden views and views with nothing selected are passed over, so null means the conversation
    // is not on screen yet and callers can poll.
    static TMonsterMsgView *ShownConversation(Integer aUser)
    {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *view = dynamic_cast<TMonsterMsgView *>(FindControlOfWidget(w)))
                if (w->isVisible() && view->SelectedElement() && view->SelectedElement()->ElID() == aUser)
                    return view;
        return nullptr;
    }
    static TDarvoNewMessageEditor *ComposerOf(TMonsterMsgView *aView)
    {
        return aView && aView->Editor() ? dynamic_cast<TDarvoNewMessageEditor *>(aView->Editor()->Control()) : nullptr;
    }
    // Null is a meaningful answer here: it tells that the window has closed or never opened.
    static TFormFileCopy *CopyWindow()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *form = dynamic_cast<TFormFileCopy *>(FindControlOfWidget(w)))
                return form;
        return nullptr;
    }
};

TEST_F(FileCopyE2E, FilesDroppedWithCtrlAreCopiedAndLinked)
{
    QTemporaryDir bound;
    ASSERT_TRUE(bound.isValid());
    kyttest::AddDemoCatalog(FServer);
    ASSERT_TRUE(kyttest::SetPublicFolderSettings(FServer, QStringLiteral("\\\\demo-files\\public\\"),
                                                 QStringLiteral("\\\\demo-files\\public"), QString()));
    ASSERT_TRUE(kyttest::WaitUntil([] { return PublicFiles() && GetPublicFilesAllowed(); }, 30000));
    {
        TIniFileEx *ini = AcquireIniFileEx();
        ini->WriteBool(QStringLiteral("Options"), QStringLiteral("chPubFilesLocalBindPath"), true);
        ini->WriteString(QStringLiteral("Options"), QStringLiteral("ePubFilesLocalBindPath"), bound.path());
        ReleaseIniFileEx();
    }
    // The keys were written behind the running program's back; this message makes it load them.
    // Waiting for the new path matters, as the copy below has to land in the temporary folder.
    SendKYTMessage(RM_LOAD_SETTINGS, 1, 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FileSysInfo()->LocalBindPath() == bound.path(); }));
    // The element of 1002 is used below to work out the shared folder, so it has to have arrived
    // first.
    ASSERT_TRUE(kyttest::WaitUntil([] { return UsersCatalog() && UsersCatalog()->GetElementByID(1002); }, 30000));

    OpenFormForUser(1002, false);
    TMonsterMsgView *view = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (view = ShownConversation(1002)) != nullptr; }, 30000));
    const QString a = FDataDir + QStringLiteral("plan.txt");
    const QString b = FDataDir + QStringLiteral("notes");
    kyttest::WriteAll(a, "plan");
    kyttest::WriteAll(b, "notes");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    // All three events use this one point, halfway across the view and 20 pixels below its top.
    const QPoint at(view->Width() / 2, 20);
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // Enter, move and drop follow the order of a real drag, each with Ctrl held. sendEvent returns
    // after delivery, so the local events and data outlive their use.
    QDragEnterEvent enter(at, all, &data, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(view->Widget(), &enter);
    QDragMoveEvent move(at, all, &data, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(view->Widget(), &move);
    QDropEvent dropped(QPointF(at), all, &data, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(view->Widget(), &dropped);

    TDarvoNewMessageEditor *composer = ComposerOf(view);
    ASSERT_NE(composer, nullptr);
    const QString shared = PublicFiles()->getCommonDirectoryWith(UsersCatalog()->GetElementByID(1002));
    ASSERT_FALSE(shared.isEmpty());
    // Each path stands in angle brackets followed by a space, with a line break between the two.
    // The folder is joined without a separator, so it has to end with one.
    const QString links = QLatin1Char('<') + shared + QStringLiteral("incoming\\plan.txt> \r\n<") + shared +
                          QStringLiteral("incoming\\notes> ");
    // This is the tail of the second link, so its arrival means the whole text is in.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return composer->RichEdit()->Text().contains(QStringLiteral("notes> ")); }, 15000))
        << composer->RichEdit()->Text().toStdString();
    EXPECT_EQ(composer->RichEdit()->Text().trimmed(), links.trimmed());
    EXPECT_EQ(QApplication::clipboard()->text(), links);
    // The call rewrites its argument in place, so a copy is passed and the canonical path stays as
    // it was.
    QString local = shared;
    ASSERT_TRUE(CorrectUrlForThisMachine(local));
    EXPECT_EQ(kyttest::ReadAll(QDir(local).filePath(QStringLiteral("incoming/plan.txt"))), QByteArray("plan"));
    // The window has to be gone here, or the last check would find this one.
    ASSERT_TRUE(kyttest::WaitUntil([] { return CopyWindow() == nullptr; }));

    // Files gone before the copy: no window, nothing inserted.
    EXPECT_FALSE(CopyFilesToSharedFolderWith(UsersCatalog()->GetElementByID(1002), {FDataDir + QStringLiteral("gone.txt")},
                                             composer->RichEdit()));
    EXPECT_EQ(CopyWindow(), nullptr);
}

} // namespace

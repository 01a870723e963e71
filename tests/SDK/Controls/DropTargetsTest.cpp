/*
 * Drives drag-and-drop onto a memo with synthetic Qt drag events and checks what the drop
 * components accept, which action they choose and what text they insert. A test creates a
 * component, points it at the memo with SetTarget, then sends an enter, optional moves and a drop
 * or leave. The enter matters because the drag type, the file list and the ranges closed to the
 * caret are gathered then; a leave or a drop ends that state. The hover-to-open tests also replace
 * the tick counter, so delays pass without waiting. Two table tests check the file name helpers
 * without a form.
 */
#include "SDK/Controls/DropTargets.h"

#include "SDK/Controls/DelayEvent.h"
#include "platform/DateTime.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Memo.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace kyttest;

namespace {

// The simulated source offers all three actions, so the action seen after a move reflects the
// target's choice and not a limit of the source.
constexpr Qt::DropActions kAllActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// Counts the local-files warnings instead of showing a modal box.
class TCountingEditDrop : public TIPMRichEditCOMDrop
{
public:
    using TIPMRichEditCOMDrop::TIPMRichEditCOMDrop;
    // Adds up over all drops of one object and is not reset, so a test that expects no new warning
    // compares with the earlier total.
    int Warnings = 0;

protected:
    void ShowLocalFilesWarning(TWinControl *) override { ++Warnings; }
};

// Packs the paths as file URLs. The caller owns the result and must keep it alive while events
// carry it, because a Qt drag event holds only a pointer to its data.
std::unique_ptr<QMimeData> FilesMime(const QStringList &aFiles)
{
    auto m = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString &f : aFiles)
        urls << QUrl::fromLocalFile(f);
    m->setUrls(urls);
    return m;
}

// Offers one link in three forms: the browser format with address and title on two lines, a URL
// list and plain text. A test that expects a link therefore also shows that the text form does not
// win.
std::unique_ptr<QMimeData> LinkMime(const QString &aUrl, const QString &aTitle)
{
    auto m = std::make_unique<QMimeData>();
    const QString moz = aUrl + QLatin1Char('\n') + aTitle;
    // The format holds UTF-16, and size() counts 16-bit units, hence twice that many bytes.
    // QByteArray copies them, so the local string may go away afterwards.
    m->setData(QStringLiteral("text/x-moz-url"),
               QByteArray(reinterpret_cast<const char *>(moz.utf16()), moz.size() * 2));
    m->setUrls({QUrl(aUrl)});
    m->setText(aUrl);
    return m;
}

class DropTargetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FForm = std::make_unique<TForm>();
        FForm->SetBounds(0, 0, 400, 200);
        // The form is the memo's owner, so the fixture keeps a plain pointer and does not free the
        // memo itself.
        FMemo = new TMemo(FForm.get());
        FMemo->SetBounds(10, 10, 360, 120);
        FMemo->SetParent(FForm.get());
        FForm->Show();
    }

    // One synthetic drag step on the control's widget; answers whether it was taken.
    static bool Send(TWinControl *aControl, QEvent::Type aType, const QMimeData *aData, QPoint aPos,
                     Qt::KeyboardModifiers aMods = {}, Qt::DropAction *aAction = nullptr)
    {
        QWidget *w = aControl->Widget();
        // A leave carries neither data nor an answer, so it has its own event type and simply
        // reports true.
        if (aType == QEvent::DragLeave) {
            QDragLeaveEvent e;
            QApplication::sendEvent(w, &e);
            return true;
        }
        std::unique_ptr<QDropEvent> e;
        if (aType == QEvent::DragEnter)
            e = std::make_unique<QDragEnterEvent>(aPos, kAllActions, aData, Qt::LeftButton, aMods);
        else if (aType == QEvent::DragMove)
            e = std::make_unique<QDragMoveEvent>(aPos, kAllActions, aData, Qt::LeftButton, aMods);
        else
            e = std::make_unique<QDropEvent>(QPointF(aPos), kAllActions, aData, Qt::LeftButton, aMods);
        // Starting from a refusal means that a true result can only come from a handler that
        // accepted the event.
        e->setAccepted(false);
        QApplication::sendEvent(w, e.get());
        // Read after delivery, because the handler writes its chosen action into the event.
        if (aAction)
            *aAction = e->dropAction();
        return e->isAccepted();
    }

    std::unique_ptr<TForm> FForm;
    TMemo *FMemo = nullptr;
};

TEST_F(DropTargetsTest, TwoFilesBecomeBracketedNamesAndALineBreak)
{
    // The form is passed as owner, yet the object lives on the stack: it is destroyed at the end
    // of the test body, while the fixture's form and memo still exist.
    TCountingEditDrop drop(FForm.get());
    drop.SetTarget(FMemo);
    const auto mime = FilesMime({"/tmp/a.txt", "/tmp/b b.png"});
    ASSERT_TRUE(Send(FMemo, QEvent::DragEnter, mime.get(), {5, 5}));
    EXPECT_EQ(drop.IMyDropTarget()->DragType(), dtFiles);
    ASSERT_TRUE(Send(FMemo, QEvent::Drop, mime.get(), {5, 5}));
    // Each path is bracketed, paths are separated by a comma and a space, and one line break
    // closes the whole list. The memo was empty, so no space comes first.
    EXPECT_EQ(FMemo->Text(), QStringLiteral("</tmp/a.txt>, </tmp/b b.png>\n"));
    // Two local files give one warning: it is counted per drop, not per file.
    EXPECT_EQ(drop.Warnings, 1); // /tmp is on this computer
    drop.ShowWarningDropLocalFiles = false;
    FMemo->SetText(QString());
    Send(FMemo, QEvent::DragEnter, mime.get(), {5, 5});
    Send(FMemo, QEvent::Drop, mime.get(), {5, 5});
    EXPECT_EQ(drop.Warnings, 1);
}

TEST_F(DropTargetsTest, FilesAfterTheStartGetALeadingSpace)
{
    TCountingEditDrop drop(FForm.get());
    drop.ShowWarningDropLocalFiles = false;
    drop.SetTarget(FMemo);
    FMemo->SetText(QStringLiteral("0123456789abc"));
    // No move is sent in this test, since a move would carry the caret to the pointer. The drop at
    // (5, 5) thus inserts at position 10, which shows that the caret, not the drop point, decides
    // the place.
    FMemo->SetSelStart(10);
    const auto mime = FilesMime({"/tmp/x.doc"});
    Send(FMemo, QEvent::DragEnter, mime.get(), {5, 5});
    ASSERT_TRUE(Send(FMemo, QEvent::Drop, mime.get(), {5, 5}));
    // The space separates the reference from "9" before it, and the closing break pushes the old
    // tail "abc" to the next line.
    EXPECT_EQ(FMemo->Text(), QStringLiteral("0123456789 </tmp/x.doc>\nabc"));

    // Text and links go in as they are, without the space.
    FMemo->SetText(QStringLiteral("0123456789"));
    FMemo->SetSelStart(10);
    const auto link = LinkMime("https://example.org/a", "Example page");
    Send(FMemo, QEvent::DragEnter, link.get(), {5, 5});
    EXPECT_EQ(drop.IMyDropTarget()->DragType(), dtLink);
    // The caption is the second line of the browser format.
    EXPECT_EQ(drop.IMyDropTarget()->LinkCaption(), QStringLiteral("Example page"));
    Send(FMemo, QEvent::Drop, link.get(), {5, 5});
    EXPECT_EQ(FMemo->Text(), QStringLiteral("0123456789https://example.org/a"));
}

TEST_F(DropTargetsTest, APasteEditTakesTheDropAndTheFileListMayBeEmptiedFirst)
{
    auto *edit = new TEdit(FForm.get());
    edit->SetBounds(10, 140, 200, 24);
    edit->SetParent(FForm.get());
    edit->SetText(QStringLiteral("see"));
    edit->SetSelStart(3);
    TCountingEditDrop drop(FForm.get());
    drop.SetTarget(FMemo);
    // Drag events still go to the memo; only the resulting text is directed to the edit.
    drop.SetPasteControl(edit);
    bool emptyIt = true;
    int before = 0;
    // Runs before the files are inserted and may change the list in place. The flag is captured by
    // reference, so the same handler later leaves the list alone.
    drop.OnBeforeDropFilesEvent = [&](TComponent *) {
        ++before;
        if (emptyIt)
            drop.IMyDropTarget()->Files().clear();
    };
    const auto mime = FilesMime({"/tmp/a.txt"});
    Send(FMemo, QEvent::DragEnter, mime.get(), {5, 5});
    Send(FMemo, QEvent::Drop, mime.get(), {5, 5});
    EXPECT_EQ(before, 1);
    // With the list emptied, nothing is inserted and no warning appears, although the drop itself
    // took place.
    EXPECT_EQ(edit->Text(), QStringLiteral("see"));
    EXPECT_EQ(drop.Warnings, 0);
    emptyIt = false;
    // A new enter fills the file list again after the handler cleared it.
    Send(FMemo, QEvent::DragEnter, mime.get(), {5, 5});
    Send(FMemo, QEvent::Drop, mime.get(), {5, 5});
    // Only the beginning is compared, which leaves open how a one-line edit treats the closing
    // line break.
    EXPECT_TRUE(edit->Text().startsWith(QStringLiteral("see </tmp/a.txt>")));
    EXPECT_TRUE(FMemo->Text().isEmpty());
    EXPECT_EQ(drop.Warnings, 1);
}

// Shift alone moves an image, Control alone copies any file in the table, and the remaining
// combinations fall back to a link.
TEST_F(DropTargetsTest, ModifiersChooseMoveCopyOrLink)
{
    TCountingEditDrop drop(FForm.get());
    drop.SetTarget(FMemo);
    struct Case
    {
        const char *File;
        Qt::KeyboardModifiers Mods;
        Qt::DropAction Expected;
    };
    const Case cases[] = {
        {"/tmp/p.png", Qt::ShiftModifier, Qt::MoveAction},
        {"/tmp/p.JPEG", Qt::ShiftModifier, Qt::MoveAction},
        {"/tmp/p.txt", Qt::ShiftModifier, Qt::LinkAction}, // moving is for images only
        {"/tmp/p.png", Qt::ControlModifier, Qt::CopyAction},
        {"/tmp/p.txt", Qt::ControlModifier, Qt::CopyAction},
        {"/tmp/p.png", Qt::NoModifier, Qt::LinkAction},
        {"/tmp/p.png", Qt::ShiftModifier | Qt::ControlModifier, Qt::LinkAction},
        {"/tmp/p.png", Qt::AltModifier, Qt::LinkAction},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.File) + " mods " + std::to_string(int(c.Mods)));
        const auto mime = FilesMime({c.File});
        ASSERT_TRUE(Send(FMemo, QEvent::DragEnter, mime.get(), {5, 5}, c.Mods));
        Qt::DropAction action = Qt::IgnoreAction;
        // The action is checked on the move, with the same modifiers as the enter.
        ASSERT_TRUE(Send(FMemo, QEvent::DragMove, mime.get(), {5, 5}, c.Mods, &action));
        EXPECT_EQ(action, c.Expected);
        // Ends the drag without a drop, so that the next row starts with no type left over from
        // this one.
        Send(FMemo, QEvent::DragLeave, nullptr, {});
        EXPECT_EQ(drop.IMyDropTarget()->DragType(), dtUnknown);
    }
}

TEST_F(DropTargetsTest, DataOfNoKnownKindIsRefused)
{
    TCountingEditDrop drop(FForm.get());
    drop.SetTarget(FMemo);
    QMimeData mime;
    mime.setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
    // The data has neither URLs nor text. The move and the drop are sent despite the refused
    // enter, to show that each step refuses by itself.
    EXPECT_FALSE(Send(FMemo, QEvent::DragEnter, &mime, {5, 5}));
    EXPECT_FALSE(Send(FMemo, QEvent::DragMove, &mime, {5, 5}));
    EXPECT_FALSE(Send(FMemo, QEvent::Drop, &mime, {5, 5}));
    EXPECT_TRUE(FMemo->Text().isEmpty());
    // Without a drop target the memo takes nothing either.
    drop.SetTarget(nullptr);
    // Files were acceptable while a target was set, so this refusal is due to the missing target
    // and not to the data.
    const auto files = FilesMime({"/tmp/a"});
    EXPECT_FALSE(Send(FMemo, QEvent::DragEnter, files.get(), {5, 5}));
}

TEST_F(DropTargetsTest, TheCaretFollowsThePointerButNeverEntersAFileReference)
{
    TCountingEditDrop drop(FForm.get());
    drop.SetTarget(FMemo);
    const QString text = QStringLiteral("ab <reference.txt> cd <x> e");
    FMemo->SetText(text);
    const auto mime = FilesMime({"/tmp/q.txt"});
    ASSERT_TRUE(Send(FMemo, QEvent::DragEnter, mime.get(), {5, 5}));
    // Each entry is a range stored in a point: X is the index of the opening bracket, Y the index
    // just past the closing one. Here "<reference.txt>" is 15 characters long and starts at 3,
    // giving 3 and 18; "<x>" is the second range.
    ASSERT_EQ(drop.IgnorePoints().size(), 2u);
    EXPECT_EQ(drop.IgnorePoints()[0].X, 3);
    EXPECT_EQ(drop.IgnorePoints()[0].Y, 18);
    QSet<int> reached;
    for (int x = 0; x < FMemo->Width(); x += 2) {
        Send(FMemo, QEvent::DragMove, mime.get(), {x, 8});
        const Integer caret = FMemo->SelStart();
        reached.insert(caret);
        // Both comparisons are strict, so the caret may stand at 3 or 18 but not at 4 to 17.
        for (const TPoint &r : drop.IgnorePoints())
            EXPECT_FALSE(r.X < caret && caret < r.Y) << "caret " << caret << " at x " << x;
    }
    // Both ends of a reference are reached, and the plain text between them.
    EXPECT_TRUE(reached.contains(3));
    EXPECT_TRUE(reached.contains(18));
    // Position 20 lies between "c" and "d", outside both ranges.
    EXPECT_TRUE(reached.contains(20));
    // The drop lands where the caret was left.
    FMemo->SetText(text);
    Send(FMemo, QEvent::DragEnter, mime.get(), {5, 5});
    // The expected place is asked from the memo for the same point that the move uses, so the test
    // does not depend on font widths.
    const Integer at = FMemo->CharFromPos(FMemo->Width() - 20, 8);
    Send(FMemo, QEvent::DragMove, mime.get(), {FMemo->Width() - 20, 8});
    drop.ShowWarningDropLocalFiles = false;
    Send(FMemo, QEvent::Drop, mime.get(), {FMemo->Width() - 20, 8});
    EXPECT_EQ(FMemo->Text(), text.left(at) + QStringLiteral(" </tmp/q.txt>\n") + text.mid(at));
    EXPECT_TRUE(drop.IgnorePoints().empty()); // no leave follows a drop
    Send(FMemo, QEvent::DragEnter, mime.get(), {5, 5});
    // The text now holds the two original references and the dropped one, and the enter scans it
    // afresh.
    EXPECT_EQ(drop.IgnorePoints().size(), 3u);
    Send(FMemo, QEvent::DragLeave, nullptr, {});
    EXPECT_TRUE(drop.IgnorePoints().empty());
}

// This component hands the data to a handler with the position, a local-files flag and a caption.
// The captured variables keep their values between drops, so each later check also shows that
// nothing is carried over from the previous one.
TEST_F(DropTargetsTest, FilesLinksAndTextReachTheDropEvent)
{
    TIPMFilesAndUrlsCOMDrop drop(FForm.get());
    drop.SetTarget(FMemo);
    QStringList got;
    TPoint at;
    bool warn = false;
    QString caption;
    drop.OnDrop = [&](TComponent *, const QStringList &aList, TPoint aPos, bool aWarn, const QString &aCaption) {
        got = aList;
        at = aPos;
        warn = aWarn;
        caption = aCaption;
    };
    const auto files = FilesMime({"/tmp/one.txt", "/tmp/two.txt"});
    Send(FMemo, QEvent::DragEnter, files.get(), {30, 40});
    ASSERT_TRUE(Send(FMemo, QEvent::Drop, files.get(), {30, 40}));
    EXPECT_EQ(got, QStringList({"/tmp/one.txt", "/tmp/two.txt"}));
    // The position arrives in the control's own coordinates, exactly as sent.
    EXPECT_EQ(at.X, 30);
    EXPECT_EQ(at.Y, 40);
    EXPECT_TRUE(warn);
    EXPECT_TRUE(caption.isEmpty());

    const auto link = LinkMime("https://example.org/", "Пример");
    Send(FMemo, QEvent::DragEnter, link.get(), {1, 2});
    Send(FMemo, QEvent::Drop, link.get(), {1, 2});
    EXPECT_EQ(got, QStringList({"https://example.org/"}));
    EXPECT_EQ(caption, QStringLiteral("Пример"));
    EXPECT_FALSE(warn);

    QMimeData text;
    text.setText(QStringLiteral("привет"));
    Send(FMemo, QEvent::DragEnter, &text, {1, 2});
    Send(FMemo, QEvent::Drop, &text, {1, 2});
    // Plain text comes as a list with a single entry.
    EXPECT_EQ(got, QStringList({"привет"}));
    // The link before it had a caption, so an empty one here shows that the caption was replaced.
    EXPECT_TRUE(caption.isEmpty());
    EXPECT_TRUE(FMemo->Text().isEmpty()); // the event, not the memo, takes it
}

TEST_F(DropTargetsTest, AnOverDragHandlerDecidesInstead)
{
    TCountingEditDrop drop(FForm.get());
    drop.SetTarget(FMemo);
    bool allow = false;
    // The handler receives true for acceptable data and may change it. It reads the captured flag
    // on each move, so one handler covers both outcomes.
    drop.SetOnDragOverEvent([&](TMyDropTarget *, TPoint, bool &aCan) {
        EXPECT_TRUE(aCan);
        aCan = allow;
    });
    const auto mime = FilesMime({"/tmp/a.png"});
    Send(FMemo, QEvent::DragEnter, mime.get(), {5, 5});
    EXPECT_FALSE(Send(FMemo, QEvent::DragMove, mime.get(), {5, 5}, Qt::ControlModifier));
    allow = true;
    Qt::DropAction action = Qt::IgnoreAction;
    EXPECT_TRUE(Send(FMemo, QEvent::DragMove, mime.get(), {5, 5}, Qt::ControlModifier, &action));
    // Control on an image would give a copy without the handler; once the handler allows the drop,
    // the action is a move.
    EXPECT_EQ(action, Qt::MoveAction);
}

// The extension must match in full, in any letter case. Partial ones such as "jp", the shorter
// "tif" and a trailing semicolon fail, and a dot in a folder name does not count.
TEST(DropTargetsNames, ImagesAreMatchedByWholeExtension)
{
    struct Case
    {
        const char *Name;
        bool Image;
    };
    const Case cases[] = {
        {"a.jpg", true},   {"A.JPG", true},      {"a.jpeg", true}, {"a.png", true}, {"a.bmp", true},
        {"a.tiff", true},  {"a.j", false},       {"a.jp", false},  {"a.pn", false}, {"a.jpe", false},
        {"a.tif", false},  {"a", false},         {"a.", false},    {"a.txt", false}, {"png.dir/a", false},
        {"/x/y.PnG", true}, {"a.jpg;", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsImageFileName(QString::fromUtf8(c.Name)), c.Image) << c.Name;
}

// Two leading slashes or backslashes mark a network name. A relative name is not local either, so
// an absolute path is required.
TEST(DropTargetsNames, NetworkNamesAreNotLocal)
{
    EXPECT_TRUE(IsLocalFile(QStringLiteral("/tmp/a.txt")));
    EXPECT_FALSE(IsLocalFile(QStringLiteral("//server/share/a.txt")));
    EXPECT_FALSE(IsLocalFile(QStringLiteral("\\\\server\\share\\a.txt")));
    EXPECT_FALSE(IsLocalFile(QStringLiteral("relative.txt")));
}

// The hover-to-open helper on a tree-like control, with the tick counter under the test's hand.
class DropExpandTest : public DropTargetsTest
{
protected:
    void SetUp() override
    {
        DropTargetsTest::SetUp();
        // The callback captures the fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        SetTickCountOverride([this] { return FNow; });
    }
    void TearDown() override { SetTickCountOverride(nullptr); }
    // What the platform timer does when its interval has passed (a fixed moment).
    void RunTimersAt(UInt64 aNow)
    {
        // The clock is set before the pass, which compares due times with it. The controller may
        // be null when no delayed event has needed it yet.
        FNow = aNow;
        if (TDaleyEventController *c = DelayEventController())
            c->RunDueEvents(c->Timer());
    }
    UInt64 FNow = 500000;
};

TEST_F(DropExpandTest, AGroupOpensAfter700MsUnderThePointer)
{
    TCOMDropFilesExpandHelper helper(FForm.get());
    helper.SetTarget(FMemo);
    int groupA = 0, groupB = 0;
    // The upper half of the control holds group A, the lower half group B; nothing may be
    // dropped on B.
    helper.refFuncDragOverGetObject = [&](TCOMDropFilesExpandHelper *aHelper, TMyDropTarget *, TWinControl *aTarget, TPoint aPt, bool &aResult) {
        // The point comes in screen coordinates and must be converted before it is compared with
        // the control's height.
        const TPoint c = aTarget->ScreenToClient(aPt);
        // The helper treats the object as an opaque identity, so the addresses of two local
        // integers serve as groups; their values are not read.
        aHelper->SetOverObject(c.Y < 50 ? static_cast<void *>(&groupA) : static_cast<void *>(&groupB));
        // Whether a drop is allowed is separate from which group is under the pointer: B is
        // reported as the object and still refuses.
        aResult = c.Y < 50;
    };
    std::vector<void *> opened;
    helper.refFuncDragOverExpandObject = [&](TCOMDropFilesExpandHelper *aHelper, TMyDropTarget *, TWinControl *, TPoint, bool &) {
        opened.push_back(aHelper->OverObject());
    };
    const auto mime = FilesMime({"/tmp/a.txt"});
    Send(FMemo, QEvent::DragEnter, mime.get(), {5, 5});
    // The wait starts at 500000, so the group is due at 500700; the pass at 500699 is one tick
    // short.
    EXPECT_TRUE(Send(FMemo, QEvent::DragMove, mime.get(), {5, 10}));
    RunTimersAt(500699);
    EXPECT_TRUE(opened.empty());
    // Sent at 500699. Had it restarted the wait, the group would be due at 501399 and the next
    // pass would open nothing.
    EXPECT_TRUE(Send(FMemo, QEvent::DragMove, mime.get(), {8, 10})); // same group: the wait goes on
    RunTimersAt(500700);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], &groupA);

    // Moving to another group restarts the wait; that group refuses the drop.
    FNow = 600000;
    EXPECT_FALSE(Send(FMemo, QEvent::DragMove, mime.get(), {5, 80}));
    // Only 400 ms of the new wait have passed. It would end at 600700, so the later pass at 601000
    // would open the group if leaving had not dropped it.
    RunTimersAt(600400);
    EXPECT_EQ(opened.size(), 1u);
    // Leaving forgets the group: nothing opens later.
    Send(FMemo, QEvent::DragLeave, nullptr, {});
    EXPECT_EQ(helper.OverObject(), nullptr);
    RunTimersAt(601000);
    EXPECT_EQ(opened.size(), 1u);
    // So does a drop, which no leave follows.
    Send(FMemo, QEvent::DragEnter, mime.get(), {5, 5});
    // The wait begins at 601000 and would end at 601700, before the last pass at 602000.
    Send(FMemo, QEvent::DragMove, mime.get(), {5, 10});
    // The helper is used directly, without the counting override, so a local file would otherwise
    // bring up the modal warning.
    helper.ShowWarningDropLocalFiles = false;
    Send(FMemo, QEvent::Drop, mime.get(), {5, 10});
    EXPECT_EQ(helper.OverObject(), nullptr);
    RunTimersAt(602000);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(DropTargetsTest, TheTargetGoingAwayEndsTheRegistration)
{
    // Created without an owner, so the object is freed only by the reset at the end.
    auto drop = std::make_unique<TCountingEditDrop>(nullptr);
    drop->SetTarget(FMemo);
    // Deletes the target while it is still registered. The component must forget both the control
    // and its drop target, and its own destruction afterwards must cope with having neither.
    delete FMemo;
    FMemo = nullptr;
    EXPECT_EQ(drop->Target(), nullptr);
    EXPECT_EQ(drop->IMyDropTarget(), nullptr);
    drop.reset();
}

} // namespace

// The notice editor over a stand-in of the boards' link: the checks before sending, a window
// per new notice and one per reply or edited notice, what is sent (an edited notice's
// attachment block again after its text), the answers to the group's end, and the questions
// on closing. Then the shared comment window.
#include "ZUD/Marks/FormNewNotice.h"
#include "ZUD/Marks/FormComment.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// The boards' side as the editor sees it: one stored notice, and the drafts it was given.
struct TBoardLinkStandIn : TNoticeBoardLink
{
    // Handed back by ReadNotice along with the stored notice. It stays null until SetUp has
    // created the board in the catalog.
    TForumElement *Forum = nullptr;
    // The one notice this link knows. Tests change its fields before they open an editor, because
    // ReadNotice copies the record out at the moment of the call.
    TFVBRec Stored;
    QString Subject, Content;
    // The answer SendNotice gives. False plays a session that takes nothing, and then the error
    // text is filled in as well.
    bool Accept = true;
    // Holds refused drafts too, since SendNotice stores the draft before it looks at Accept; a
    // count taken here is therefore a count of attempts.
    std::vector<TNoticeDraft> Sent;
    // The callback of the latest send, kept instead of being called. A send thus stays under way
    // until the test itself calls Done with a group of jobs, and a second send replaces the
    // callback of the first.
    TNoticeSentEvent Done;

    // Both ids must match. For an unknown notice the result is null and aRec is left as it was,
    // which is what asking for number 6 instead of 5 runs into.
    TForumElement *ReadNotice(Cardinal aSerID, Cardinal aNumID, TFVBRec &aRec) override
    {
        if (aSerID != Stored.SerID || aNumID != Stored.NumID)
            return nullptr;
        aRec = Stored;
        return Forum;
    }
    // The texts are filled in even for a notice that is not the stored one; the result alone tells
    // whether they belong to the ids asked for.
    bool GetFullMsg(Cardinal aSerID, Cardinal aNumID, QString &aSubject, QString &aContent) override
    {
        aSubject = Subject;
        aContent = Content;
        return aSerID == Stored.SerID && aNumID == Stored.NumID;
    }
    bool SendNotice(const TNoticeDraft &aDraft, const TNoticeSentEvent &aOnDone, QString &aError) override
    {
        Sent.push_back(aDraft);
        Done = aOnDone;
        aError = Accept ? QString() : QStringLiteral("нет связи с сервером");
        return Accept;
    }
};

// Sends one press and one release per character. The character travels as the event's text under
// Qt::Key_unknown, so Cyrillic letters need no key code or keyboard layout.
void TypeIntoNoticeEditor(QWidget *aWidget, const QString &aText)
{
    for (const QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// The next message dialog is answered with aButton, as a click on it; its text goes to aAsked.
void AnswerNextNoticeDialog(TModalResult aButton, QString &aAsked)
{
    // Has to be armed before the step that opens the dialog, because that step does not return
    // until the dialog is answered. aAsked is captured by reference and must outlive the answer.
    WhenModal([aButton, &aAsked](QWidget *aDialog) {
        // The harness hands over a bare widget, so the form owning it is looked up among the open
        // forms to reach its message and its buttons.
        for (TCustomForm *f : Screen().Forms())
            if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog) {
                // The text is read before the click, since the click ends the dialog.
                aAsked = m->Message()->Caption();
                QWidget *button = m->FindButton(aButton)->Widget();
                QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            }
    });
}

// Clicks the middle of the button through its widget, so the button's own mouse handling runs and
// not just its handler.
void ClickNoticeButton(TButton *aButton)
{
    QTest::mouseClick(aButton->Widget(), Qt::LeftButton, {}, QPoint(aButton->Width() / 2, aButton->Height() / 2));
}

// Each test gets a catalog with one sender and one board, and a link that knows one notice sent by
// that user to that board. The windows are reached through the editor's global functions, so
// TearDown has to clear what a test leaves open.
struct FormNewNoticeTest : ::testing::Test
{
    // Declared first and therefore destroyed last: the catalogs and the link below are gone before
    // the services are.
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TRichViewServices, TSDKUIServices, TUIServicesSet,
                    TSessionServices, TCatalogServices>
        Services;
    // One monitor of 1600 by 1000 at 96 dpi, so sizes and positions do not depend on the machine
    // running the test.
    TScopedScreen FixedScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    TBaseCatalogClient Catalogs;
    TBoardLinkStandIn Link;
    TForumElement *Forum = nullptr;

    void SetUp() override
    {
        // The sender of the stored notice. The reply's label shows the first and last name from
        // this text, "Пётр Петров", and not the element's name "Петров".
        Catalogs.EnsureExsistCatalog(2, &NewCatalogOf<TCatalogUsers>)
            ->AddElement(1002, QStringLiteral("Петров"), QStringLiteral("<firstname>Пётр</firstname><lastname>Петров</lastname>"), 0);
        // The important flag in the board's text is what makes the priority box visible in the
        // editor. The cast gives null if the catalog makes another kind of element, hence the
        // check that follows.
        Forum = dynamic_cast<TForumElement *>(Catalogs.EnsureExsistCatalog(9, &NewCatalogOf<TCatalogForums>)
                                                  ->AddElement(12, QStringLiteral("Новости"), QStringLiteral("<important>1</important>"), 0));
        ASSERT_NE(Forum, nullptr);
        Link.Forum = Forum;
        Link.Stored.SerID = 70000;
        Link.Stored.NumID = 5;
        Link.Stored.ForumID = 12;
        Link.Stored.SenderID = 1002;
        Link.Stored.DateUts = 1700000000;
        // Registered once its notice is complete, and taken back in TearDown after the windows
        // that use it are gone.
        RegisterNoticeBoardLink(&Link);
        InstallNoticeEditor();
    }
    void TearDown() override
    {
        // Windows that a test leaves open are owned here and deleted while the link is still
        // registered.
        for (TFormNewNotice *w : NoticeEditorWindows())
            std::unique_ptr<TFormNewNotice> gone(w);
        // Without a comment window CommentForm gives null, and deleting null does nothing.
        delete CommentForm();
        UnregisterNoticeBoardLink(&Link);
        DoneKYTHandler();
        FreeResourceImages();
    }
};

// The checks before sending, in their order: the first failing one is told.
TEST_F(FormNewNoticeTest, TheChecksBeforeSendingTellTheFirstFailingRule)
{
    // Shared by two different refusals: a text that is nothing but tags and blanks, and a reply
    // that equals its source.
    const QString noText = QStringLiteral("Укажите текст сообщения.");
    // An empty Told means that the notice may go. The lengths are tried on both sides of their
    // limits: 255 characters of subject pass and 256 do not, 16000 of text pass and 16001 do not.
    // Tags alone count as no text, so " [b] [/b] " is refused. A reply is compared with its source
    // without the outer blanks: " Ответ " equals "Ответ", while "Ответ!" differs. An edited notice
    // with a subject may have an empty text.
    const struct
    {
        TNewNoticeType Type;
        bool SubjectUsed;
        QString Subject, Text, Source, Told;
        bool FocusSubject;
    } cases[] = {
        {nntNew, false, QString(), QStringLiteral("x"), QString(), QString(), false},
        {nntNew, false, QString(), QStringLiteral(" [b] [/b] "), QString(), noText, false},
        {nntNew, true, QStringLiteral(" \t\r\n"), QStringLiteral(" "), QString(), QStringLiteral("Необходимо заполнить тему или тело сообщения."), false},
        {nntNew, true, QString(255, QLatin1Char('s')), QStringLiteral("x"), QString(), QString(), false},
        {nntNew, true, QString(256, QLatin1Char('s')), QStringLiteral("x"), QString(),
         QStringLiteral("Тема сообщения не может превышать\r\n255 символов."), true},
        {nntNew, false, QString(), QString(16000, QLatin1Char('t')), QString(), QString(), false},
        {nntNew, false, QString(), QString(16001, QLatin1Char('t')), QString(),
         QStringLiteral("Текст сообщения не может \r\nпревышать 16000 символов."), false},
        {nntReply, false, QString(), QStringLiteral(" Ответ "), QStringLiteral("Ответ"), noText, false},
        {nntReply, false, QString(), QStringLiteral("Ответ!"), QStringLiteral("Ответ"), QString(), false},
        {nntModify, true, QStringLiteral("Тема"), QString(), QString(), QString(), false},
    };
    for (const auto &c : cases) {
        // Starts as the opposite of the expected value, so the check fails if the function leaves
        // the flag unwritten in either case.
        bool focusSubject = !c.FocusSubject;
        EXPECT_EQ(CheckNoticeToSend(c.Type, c.SubjectUsed, c.Subject, c.Text, c.Source, focusSubject), c.Told)
            << c.Text.left(20).toStdString();
        EXPECT_EQ(focusSubject, c.FocusSubject);
    }
}

TEST_F(FormNewNoticeTest, AnAttachmentBlockOfEitherSpellingIsCutOutOfTheText)
{
    // The text before and after the block is joined without a gap. A block counts only with its
    // closing tag: "[attachment]без конца" stays in the text whole and the block comes back empty.
    const struct
    {
        const char *Content, *Text, *Block;
    } cases[] = {{"до[attachment]a[/attachment]после", "допосле", "[attachment]a[/attachment]"},
                 {"[attachments]b[/attachments]текст", "текст", "[attachments]b[/attachments]"},
                 {"[attachment]без конца", "[attachment]без конца", ""},
                 {"просто", "просто", ""}};
    for (const auto &c : cases) {
        QString text, block;
        SplitNoticeAttachments(QString::fromUtf8(c.Content), text, block);
        EXPECT_EQ(text, QString::fromUtf8(c.Text));
        EXPECT_EQ(block, QString::fromUtf8(c.Block));
    }
}

TEST_F(FormNewNoticeTest, NewTwiceGivesTwoWindowsAndReplyTwiceOne)
{
    // Two new notices for one board are separate pieces of work, so the second call must not bring
    // back the first window. A reply is tied to its source notice, so the second reply call adds
    // nothing: two windows become three, not four.
    ASSERT_TRUE(OpenNoticeEditorVia(nntNew, Forum, nullptr));
    ASSERT_TRUE(OpenNoticeEditorVia(nntNew, Forum, nullptr));
    EXPECT_EQ(NoticeEditorWindows().size(), 2u);
    ASSERT_TRUE(OpenNoticeEditorVia(nntReply, Forum, &Link.Stored));
    ASSERT_TRUE(OpenNoticeEditorVia(nntReply, Forum, &Link.Stored));
    ASSERT_EQ(NoticeEditorWindows().size(), 3u);
    TFormNewNotice *reply = nullptr;
    for (TFormNewNotice *w : NoticeEditorWindows())
        if (w->FormType() == nntReply)
            reply = w;
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->Caption(), QStringLiteral("Ответ на сообщение в ленте: \"Новости\""));
    // Compared by its beginning, as the label goes on after the sender's name.
    EXPECT_TRUE(reply->CaptionLabel()->Caption().startsWith(QStringLiteral("Ответ на сообщение от Пётр Петров ")))
        << reply->CaptionLabel()->Caption().toStdString();
    EXPECT_FALSE(reply->SubjectEdit()->Visible());
    // A reply to a thread start: the notice is the thread's root and the reply's parent.
    EXPECT_EQ(reply->RootNumID(), 5u);
    EXPECT_EQ(reply->ParentNumID(), 5u);
    EXPECT_TRUE(reply->PriorityBox()->Visible()) << "the board allows important notices";
    for (TFormNewNotice *w : NoticeEditorWindows()) {
        if (w != reply) {
            EXPECT_EQ(w->Caption(), QStringLiteral("Новое сообщение в ленту: \"Новости\""));
        }
    }
}

// An edited notice shows its text without the attachment block and sends the block again
// after the edited text, as a new version of that notice, important as it was.
TEST_F(FormNewNoticeTest, AnEditedNoticeSendsItsAttachmentBlockAgainAfterTheText)
{
    // The notice is made a reply inside thread 2, so that the root sent later can be told from the
    // notice's own number 5.
    Link.Stored.IsImportant = true;
    Link.Stored.RootSerID = 70000;
    Link.Stored.RootNumID = 2;
    Link.Content = QStringLiteral("Было[attachment]pic[/attachment]");
    TFormNewNotice *editor = EditNoticeBySrvID(70000, 5);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Caption(), QStringLiteral("Редактирование сообщения в ленте: \"Новости\""));
    // The block has been cut off for the editor. The draft carries it in Attachments, apart from
    // Content.
    EXPECT_EQ(editor->Memo()->Text(), QStringLiteral("Было"));
    EXPECT_TRUE(editor->PriorityBox()->Checked());
    EXPECT_EQ(EditNoticeBySrvID(70000, 5), editor) << "the same notice: the same window";
    EXPECT_EQ(EditNoticeBySrvID(70000, 6), nullptr);
    // "Было" has four characters, so position 4 puts the caret at its end and the typed words
    // follow the old text.
    editor->Memo()->SetSelStart(4);
    TypeIntoNoticeEditor(editor->Memo()->Widget(), QStringLiteral(" и стало"));
    ClickNoticeButton(editor->SaveButton());
    ASSERT_EQ(Link.Sent.size(), 1u);
    const TNoticeDraft &d = Link.Sent[0];
    EXPECT_EQ(d.Content, QStringLiteral("Было и стало"));
    EXPECT_EQ(d.Attachments, QStringLiteral("[attachment]pic[/attachment]"));
    EXPECT_EQ(d.ModSerID, 70000u);
    EXPECT_EQ(d.ModNumID, 5u);
    EXPECT_EQ(d.RootNumID, 2u);
    EXPECT_TRUE(d.Important);
    EXPECT_EQ(d.Forum, Forum);
    // Done has not been called yet. The button stays off until the group ends, which keeps a
    // second click from sending the notice twice.
    EXPECT_FALSE(editor->SaveButton()->Enabled()) << "a send is under way";
}

// The group's end: refused, the user is told and may send again; sent, the window goes.
TEST_F(FormNewNoticeTest, ARefusedGroupKeepsTheWindowAndASentOneClosesIt)
{
    TFormNewNotice *editor = OpenNoticeEditor(nntNew, Forum, nullptr);
    TypeIntoNoticeEditor(editor->Memo()->Widget(), QStringLiteral("Объявление"));
    ClickNoticeButton(editor->SaveButton());
    ASSERT_EQ(Link.Sent.size(), 1u);
    // A group whose single job has failed on the server's side, as the session would hand it back
    // after a refused send.
    auto group = std::make_shared<TGroupOfJobs>();
    group->AddJob(std::make_shared<TJob>());
    group->ReceiveError(esServer, 43);
    QString told;
    // Armed before Done is called, because the editor shows its message from inside that call.
    AnswerNextNoticeDialog(mrOk, told);
    Link.Done(group);
    EXPECT_TRUE(told.startsWith(QStringLiteral("Не удалось отправить сообщение. \r\nОшибка \""))) << told.toStdString();
    ASSERT_EQ(NoticeEditorWindows().size(), 1u);
    EXPECT_TRUE(editor->SaveButton()->Enabled());
    // The text survives the refusal, so the next click sends the same notice without retyping.
    EXPECT_EQ(editor->Memo()->Text(), QStringLiteral("Объявление"));
    // The session takes nothing: told, nothing lost.
    Link.Accept = false;
    told.clear();
    AnswerNextNoticeDialog(mrOk, told);
    ClickNoticeButton(editor->SaveButton());
    EXPECT_EQ(told, QStringLiteral("Не удалось отправить сообщение. \r\nОшибка \"нет связи с сервером\""));
    EXPECT_TRUE(editor->SaveButton()->Enabled());
    Link.Accept = true;
    ClickNoticeButton(editor->SaveButton());
    // The pointer turns null when Qt deletes the widget, so it can be checked without touching the
    // freed editor.
    QPointer<QWidget> window = editor->Widget();
    // A group without a failed job counts as sent. The window may go a little later than this
    // call, so its end is waited for.
    Link.Done(std::make_shared<TGroupOfJobs>());
    ASSERT_TRUE(WaitUntil([&] { return window.isNull(); }));
    EXPECT_TRUE(NoticeEditorWindows().empty());
}

TEST_F(FormNewNoticeTest, AnUnchangedReplyIsRefusedAndNothingGoes)
{
    TFormNewNotice *editor = OpenNoticeEditor(nntReply, Forum, &Link.Stored);
    QString told;
    // Nothing is typed before the click, so the refusal comes from the check before sending and
    // the link is not asked at all.
    AnswerNextNoticeDialog(mrOk, told);
    ClickNoticeButton(editor->SaveButton());
    EXPECT_EQ(told, QStringLiteral("Укажите текст сообщения."));
    EXPECT_TRUE(Link.Sent.empty());
}

// Closing: an untouched window goes without a question; a written text is asked about (No
// keeps the window); a new version asks its own question; Esc closes.
TEST_F(FormNewNoticeTest, ClosingAsksOnlyWhenSomethingWouldBeLost)
{
    TFormNewNotice *untouched = OpenNoticeEditor(nntNew, Forum, nullptr);
    QPointer<QWidget> gone = untouched->Widget();
    // The key goes to the memo, which has the text focus in normal use, and must still reach the
    // window's closing.
    QTest::keyClick(untouched->Memo()->Widget(), Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return gone.isNull(); }));

    TFormNewNotice *written = OpenNoticeEditor(nntNew, Forum, nullptr);
    TypeIntoNoticeEditor(written->Memo()->Widget(), QStringLiteral("черновик"));
    QString asked;
    AnswerNextNoticeDialog(mrNo, asked);
    written->Close();
    EXPECT_EQ(asked, QStringLiteral("Текст сообщения будет утерян. Продолжить?"));
    // The untouched window is gone and the written one was kept by the answer No, which leaves
    // one.
    EXPECT_EQ(NoticeEditorWindows().size(), 1u);

    Link.Content = QStringLiteral("Текст");
    TFormNewNotice *edited = EditNoticeBySrvID(70000, 5);
    ASSERT_NE(edited, nullptr);
    TypeIntoNoticeEditor(edited->Memo()->Widget(), QStringLiteral("!"));
    asked.clear();
    // Yes lets the edited notice go, so the written draft is what remains for the closing of all
    // editors below.
    AnswerNextNoticeDialog(mrYes, asked);
    edited->Close();
    EXPECT_EQ(asked, QStringLiteral("Отменить редактирование?"));
    // A user change closes the rest without a question.
    CloseAllNoticeEditorsVia();
    ASSERT_TRUE(WaitUntil([] { return NoticeEditorWindows().empty(); }));
}

// The shared comment window.
TEST_F(FormNewNoticeTest, TheCommentWindowIsSharedAndAShowNotOnTopHidesItUntilGoOnTop)
{
    TFormComment *form = ShowCommentForm(QStringLiteral("Сообщение №A1"), QStringLiteral("[b]первый[/b]"), true);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return form->Visible(); }));
    EXPECT_EQ(form->Caption(), QStringLiteral("Сообщение №A1"));
    EXPECT_GT(form->RichView()->Items()->Count(), 0);
    // The second call returns the same form with a new caption: a caller's text replaces whatever
    // another caller was showing.
    EXPECT_EQ(ShowCommentForm(QStringLiteral("История изменений"), QStringLiteral("второй"), true), form);
    EXPECT_EQ(form->Caption(), QStringLiteral("История изменений"));
    // An empty text leaves the view empty; not on top, the window hides until GoOnTop.
    EXPECT_EQ(ShowCommentForm(QStringLiteral("Пусто"), QString(), false), form);
    EXPECT_EQ(form->RichView()->Items()->Count(), 0);
    EXPECT_FALSE(form->Visible());
    form->GoOnTop();
    EXPECT_TRUE(form->Visible());
    // "Закрыть" stays centred in its panel.
    for (const Integer width : {392, 251, 600}) {
        // The expected place uses the same whole-number halving as the layout, so a width with an
        // odd remainder such as 251 may give does not fail by one pixel.
        form->SetWidth(width);
        TButton *close = form->CloseButton();
        EXPECT_EQ(close->Left(), (form->BottomPanel()->Width() - close->Width()) / 2) << width;
    }
    QPointer<QWidget> window = form->Widget();
    ClickNoticeButton(form->CloseButton());
    ASSERT_TRUE(WaitUntil([&] { return window.isNull(); }));
    // Once closed, the shared pointer must be null again, or the next show would use a deleted
    // form.
    EXPECT_EQ(CommentForm(), nullptr);
}

} // namespace

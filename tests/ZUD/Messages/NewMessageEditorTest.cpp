// The message composer driven as a user drives it: keys typed into its edit, clicks on its
// buttons, the clipboard pasted with Ctrl+V. Drafts go to a real history database, pictures
// to the pending attachments, the height to the settings file.
#include "ZUD/Messages/NewMessageEditor.h"

#include "ZUD/Messages/Data/DraftController.h"
#include "ZUD/Messages/Data/LocalStoreData.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/Data/SendingController.h"
#include "ZUD/Messages/Data/TypingHelper.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/DropTargets.h"
#include "SDK/ui/SDKUIServices.h"
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "tests/support/FeatureActionsWatch.h"
#include "tests/support/ScopedServices.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/UIServices/Emojis.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Forms.h"
#include "tests/support/ProfileIni.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QUrl>
#include <QGuiApplication>
#include <QMimeData>
#include "SDK/ui/Clipboard.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Returns a reference into the registered services, not a copy, so a hook assigned through it
// reaches the composers of the running test and stays set until someone resets it.
TComposerLinks &Links() { return TMessagesDataServices::Required().ComposerLinks; }

// One composer test's surroundings. The constructor points process-wide controllers at this
// object's members, and the destructor unhooks them again, so two of these must not be alive at
// once.
struct TComposerSide
{
    TComposerSide()
    {
        // The settings go to a file in the temporary directory. The name is set before any
        // composer exists, so stored heights are never read from another profile.
        SetProfileIniFileName(Dir.filePath(QStringLiteral("profile.ini")));
        Db.OnUserChanged(Dir.path(), 1001, false);
        // Drafts and pending pictures use the same database bridge, which is why Int can count
        // rows of both DRAFTS and SEND_ATTACHMENTS.
        GetDraftController()->SetHistoryBridge(Db.Bridge());
        Pictures.SetBridge(Db.Bridge());
        GetSendingController()->SetLocalStore(&Pictures);
        TTypingHelper *typing = GetTypingHelper();
        typing->Online = [] { return true; };
        // The typing helper reads Now through this pointer at each call, so a test moves time
        // forward by adding to Now and never has to sleep.
        typing->TickCount = [this] { return Now; };
        typing->Tell = [this](Cardinal aUser, bool aTyping) { Told.emplace_back(aUser, aTyping); };
        // Starts from empty links, so hooks left by an earlier test cannot answer here. A test
        // that needs NoticeActions or ChooseFile sets them after this constructor has run.
        Links() = TComposerLinks();
        Links().ShowWarning = [this](const QString &aText) { Warnings << aText; };
        Form->SetBounds(0, 0, 520, 320);
        Form->Show();
    }
    ~TComposerSide()
    {
        // The form goes first, because it frees its composers and they may still need the links,
        // the draft controller and the picture store that the next lines take away. Member
        // destruction would come too late, after this body.
        Form.reset();
        Links() = TComposerLinks();
        GetSendingController()->SetLocalStore(nullptr);
        GetDraftController()->SetHistoryBridge(nullptr);
        TTypingHelper *typing = GetTypingHelper();
        // Runs while Tell still leads to Told, so a notice it causes has somewhere to go. Tell is
        // cleared right after, since its lambda holds a pointer to this object.
        typing->doUserTypingDetected(nullptr, true);
        typing->Tell = nullptr;
        // The settings are shut down while the profile name still points into Dir; only then is
        // the name cleared.
        DoneIniFileEx();
        SetProfileIniFileName(QString());
    }
    // The form owns the composer, so callers keep a plain pointer and need not delete it. With
    // aOnMainWindow the height is stored under a key that begins with "main".
    TDarvoNewMessageEditor *Make(bool aOnMainWindow = false)
    {
        auto *c = new TDarvoNewMessageEditor(Form.get(), aOnMainWindow);
        c->SetParent(Form.get());
        return c;
    }
    // Sends real key events to the edit, so the typing notices and the unsaved state come about as
    // they do for a user. Text is added at the current caret; nothing is cleared first.
    void Type(TDarvoNewMessageEditor *c, const QString &aText)
    {
        c->RichEdit()->SetFocus();
        QTest::keyClicks(c->RichEdit()->Widget(), aText);
    }
    // Clicks the middle of an item drawn inside the composer; it has no widget of its own to aim
    // at. The assertion for an empty rectangle leaves only this helper, so the calling test goes
    // on and fails at its next check.
    void Click(TDarvoNewMessageEditor *c, TRFItem *aItem)
    {
        // The item's rectangle is valid only after layout and painting. A button that has just
        // become visible, such as the close button of a header, would otherwise have an old or
        // empty one.
        c->Format(false);
        kyttest::RenderWidget(c->Widget());
        const TRect r = aItem->ItemPaintRect(false);
        ASSERT_FALSE(r.IsEmpty());
        const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        // The pointer comes to the button first, as a hand brings it.
        QTest::mouseMove(c->Widget(), at);
        QTest::mouseClick(c->Widget(), Qt::LeftButton, {}, at);
    }
    int Int(const QString &aSQL) { return Db.Bridge()->ExecuteGetOneInt(aSQL, -9); }

    // Declared before Db and so destroyed after it: the database is gone by the time the directory
    // is deleted.
    QTemporaryDir Dir;
    THistoryDatabase Db;
    TLocalStoreData Pictures;
    UInt64 Now = 1000;
    // The typing notices in order, as user id and started (true) or ended (false).
    std::vector<std::pair<Cardinal, bool>> Told;
    QStringList Warnings;
    // Ann and Bob have ids other than 1001, the user the database is opened for. Composers keep
    // pointers to these elements, so they must outlive the form.
    TUserElement Ann{nullptr, 1002};
    TUserElement Bob{nullptr, 1003};
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
};

// Builds the block with the same function the program offers, so the expected texts do not repeat
// its markup.
QString PictureBlock(const QStringList &aUrls) { return MakeAttachmentsText(aUrls, true); }

} // namespace

TEST(NewMessageEditorTest, SwitchingTargetsSavesOneDraftAndShowsTheOther)
{
    TComposerSide s;
    TDarvoNewMessageEditor *c = s.Make();
    c->showEditor(kEditorTypeMsg, &s.Ann, QString());
    ASSERT_TRUE(c->Visible());
    s.Type(c, QStringLiteral("to Ann"));
    EXPECT_EQ(c->RichEdit()->Text(), QStringLiteral("to Ann"));
    // Typing alone does not save: the draft is still pending here, and it is the switch to Bob
    // below that writes it.
    EXPECT_FALSE(c->getIsSaved());
    c->showEditor(kEditorTypeMsg, &s.Bob, QString());
    EXPECT_EQ(c->RichEdit()->Text(), QString());
    EXPECT_EQ(GetDraftController()->getDraftText(kEditorTypeMsg, &s.Ann), QStringLiteral("to Ann"));
    s.Type(c, QStringLiteral("to Bob"));
    c->showEditor(kEditorTypeMsg, &s.Ann, QString());
    EXPECT_EQ(c->RichEdit()->Text(), QStringLiteral("to Ann"));
    // Text loaded from a draft counts as saved, although the edit was just filled.
    EXPECT_TRUE(c->getIsSaved());
    // One row each for Ann and Bob. Bob's was written by the switch back to Ann, and showing Ann
    // again added no second row for her.
    EXPECT_EQ(s.Int(QStringLiteral("SELECT COUNT(*) FROM DRAFTS WHERE DRF_STATUS=0")), 2);
    // Emptying the text removes the draft at once.
    c->RichEdit()->SelectAll();
    QTest::keyClick(c->RichEdit()->Widget(), Qt::Key_Delete);
    EXPECT_EQ(GetDraftController()->getDraft(kEditorTypeMsg, &s.Ann), nullptr);
}

TEST(NewMessageEditorTest, TwoComposersOnOneTargetMirrorASavedDraft)
{
    TComposerSide s;
    TDarvoNewMessageEditor *a = s.Make();
    TDarvoNewMessageEditor *b = s.Make();
    a->showEditor(kEditorTypeMsg, &s.Ann, QString());
    b->showEditor(kEditorTypeMsg, &s.Ann, QString());
    s.Type(a, QStringLiteral("shared"));
    // The second composer follows the saved draft, not the keystrokes, so the save is asked for
    // explicitly instead of waiting for it.
    a->saveDraft();
    EXPECT_EQ(b->RichEdit()->Text(), QStringLiteral("shared"));
    // The mirrored text must not mark this composer as changed, or it would later save the same
    // draft again.
    EXPECT_TRUE(b->getIsSaved());
}

TEST(NewMessageEditorTest, TextForSendPutsThePictureBlockInFront)
{
    TComposerSide s;
    TDarvoNewMessageEditor *c = s.Make();
    c->showEditor(kEditorTypeMsg, &s.Ann, QString());
    const QString block = PictureBlock({QStringLiteral("localbuf://MSG.2.20261214/"), QStringLiteral("localbuf://MSG.3.20261214/")});
    struct TCase
    {
        QString Set;
        bool Delimiter;
        QString Expected;
    };
    // The cases in turn: spaces at both ends are trimmed; with the delimiter a line break
    // separates block and text; without it they touch; and a block with no text gets no trailing
    // line break even when the delimiter is asked for.
    for (const TCase &tc : {TCase{QStringLiteral("  just text "), true, QStringLiteral("just text")},
                            TCase{block + QStringLiteral("text"), true, block + QStringLiteral("\r\ntext")},
                            TCase{block + QStringLiteral("text"), false, block + QStringLiteral("text")},
                            TCase{block, true, block}}) {
        SCOPED_TRACE(tc.Set.toStdString());
        c->setText(tc.Set);
        EXPECT_EQ(c->getTextForSend(tc.Delimiter), tc.Expected);
    }
}

TEST(NewMessageEditorTest, PasteTakesTextOverAPictureAndAtMostThreePictures)
{
    TComposerSide s;
    TDarvoNewMessageEditor *c = s.Make();
    c->showEditor(kEditorTypeMsg, &s.Ann, QString());
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const auto paste = [&](bool aWithText) {
        auto *data = new QMimeData;
        data->setImageData(picture);
        if (aWithText)
            data->setText(QStringLiteral("pasted"));
        // The clipboard takes ownership of the mime data, so each paste needs a new object and
        // must not delete it.
        QGuiApplication::clipboard()->setMimeData(data);
        c->RichEdit()->SetFocus();
        QTest::keyClick(c->RichEdit()->Widget(), Qt::Key_V, Qt::ControlModifier);
    };
    // With both formats on the clipboard the text wins and no picture is attached, as when a
    // program copies text along with an image of it.
    paste(true);
    EXPECT_EQ(c->RichEdit()->Text(), QStringLiteral("pasted"));
    EXPECT_EQ(c->Images()->Count(), 0);
    // The counts run 1, 2, 3, 3: the fourth paste is refused. The row count below shows that it
    // leaves no stored attachment behind either.
    for (int i = 1; i <= 4; ++i) {
        paste(false);
        EXPECT_EQ(c->Images()->Count(), std::min(i, 3)) << i;
    }
    EXPECT_EQ(s.Int(QStringLiteral("SELECT COUNT(*) FROM SEND_ATTACHMENTS WHERE SATT_PLACE_TABLE='MSG'")), 3);
    // The text pasted first is still in the edit, yet the pictures added later come before it in
    // what is sent.
    EXPECT_TRUE(c->getTextForSend(true).startsWith(QStringLiteral("[attachments]")));
    EXPECT_TRUE(c->getTextForSend(true).endsWith(QStringLiteral("\r\npasted")));
}

TEST(NewMessageEditorTest, StoredHeightBelowTenIsAutomatic)
{
    TComposerSide s;
    struct TCase
    {
        bool Main;
        QString Stored;
        bool Auto;
    };
    // The limit from both sides: 9 is automatic and 10 is a fixed height. The main window's key
    // takes the same rule, with 64 fixed and 0 automatic.
    for (const TCase &tc : {TCase{false, QStringLiteral("9"), true}, TCase{false, QStringLiteral("10"), false},
                            TCase{true, QStringLiteral("64"), false}, TCase{true, QStringLiteral("0"), true}}) {
        SCOPED_TRACE(tc.Stored.toStdString());
        TDarvoNewMessageEditor *c = s.Make(tc.Main);
        // The value is stored after the composer is built and still takes effect, so the height
        // has to be read when the editor is shown and not in the constructor.
        kyttest::StoreProfileValue(QStringLiteral("Options"),
                                   (tc.Main ? QStringLiteral("main") : QString()) + QStringLiteral("EditFldMsgFixed1"),
                                   tc.Stored);
        c->showEditor(kEditorTypeMsg, &s.Ann, QString());
        EXPECT_EQ(c->HeightKey(), (tc.Main ? QStringLiteral("main") : QString()) + QStringLiteral("EditFldMsgFixed1"));
        EXPECT_EQ(c->RFIRichEdit()->FAutoHeight, tc.Auto);
        // Only a fixed height is compared with the stored number; an automatic one follows the
        // text.
        if (!tc.Auto)
            EXPECT_EQ(c->RFIRichEdit()->FClHeight, tc.Stored.toInt());
        delete c;
    }
}

TEST(NewMessageEditorTest, TheEditGrowsFromTwoToEightLines)
{
    TComposerSide s;
    TDarvoNewMessageEditor *c = s.Make();
    c->showEditor(kEditorTypeMsg, &s.Ann, QString());
    TRFIRichEdit *item = c->RFIRichEdit();
    ASSERT_GT(item->FLineHeight, 0);
    // The smallest height is two lines plus 2, while the largest is exactly eight lines. An empty
    // edit starts at the smallest.
    EXPECT_EQ(item->FMinHeight, item->getHeightFor(2, false) + 2);
    EXPECT_EQ(item->FMaxHeight, item->getHeightFor(8, false));
    // With true as the second argument the result is held to the limits, so twenty lines give the
    // height of eight.
    EXPECT_EQ(item->getHeightFor(20, true), item->getHeightFor(8, false));
    EXPECT_EQ(item->FClHeight, item->FMinHeight);
    const Integer shortHeight = c->Height();
    s.Type(c, QStringLiteral("1"));
    // Plain Enter breaks the line here and does not send. The text ends with twelve lines, four
    // more than the edit may show, so the height must have stopped at its maximum.
    for (int i = 2; i <= 12; ++i) {
        QTest::keyClick(c->RichEdit()->Widget(), Qt::Key_Return);
        QTest::keyClicks(c->RichEdit()->Widget(), QString::number(i));
    }
    EXPECT_EQ(item->FClHeight, item->FMaxHeight);
    // The layout item and the real edit control hold separate heights; both must agree or the edit
    // would not fill its place.
    EXPECT_EQ(c->RichEdit()->Height(), item->FMaxHeight);
    EXPECT_GT(c->Height(), shortHeight);
}

TEST(NewMessageEditorTest, CtrlEnterSendsAndTheCloseButtonDropsAReplyFirst)
{
    TComposerSide s;
    // The notice 3/41 is itself an answer in the thread whose root is 3/40, so the root and the
    // notice answered have different ids and cannot be mixed up unseen.
    ASSERT_TRUE(s.Db.Bridge()->ExecuteSQL(QStringLiteral(
        "INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_MOD, SENDER_ID, MSG_SEBJECT, MSG_CONTENT, "
        "ROOT_SERID, ROOT_NUMID) VALUES (3, 41, 1700000000, 1005, '', 'the notice answered', 3, 40)")));
    TDarvoNewMessageEditor *c = s.Make();
    int sent = 0;
    c->OnSend = [&](TComponent *) { ++sent; };
    TBaseElement forum(nullptr, 77);
    // An unknown notice gives no header.
    c->showEditor(kEditorTypeBoard, &forum, QStringLiteral("forumReplyMsgID=") + MakeCellName(3, 999) + QStringLiteral(";"));
    EXPECT_EQ(c->EditorActionExtInfoObj(), nullptr);
    EXPECT_EQ(c->HdrReplyTo()->getVisibility(), -1);
    // Closed before the next show, so that the valid reply is opened afresh and not on top of the
    // unknown one.
    c->closeEditor();
    const QString reply = QStringLiteral("forumReplyMsgID=") + MakeCellName(3, 41) + QStringLiteral(";");
    c->showEditor(kEditorTypeBoard, &forum, reply);
    ASSERT_NE(c->EditorActionExtInfoObj(), nullptr);
    // The reply information must come back as the same text it was given, since a draft keeps it
    // in text form.
    EXPECT_EQ(c->EditorActionExtInfoObj()->getAsStr(QStringLiteral(";")), reply);
    Integer rs, rn, ps, pn;
    ASSERT_TRUE(c->getForumReplyIDs(rs, rn, ps, pn));
    // The thread's root comes first, then the notice answered: 3/40 and 3/41.
    EXPECT_EQ((std::vector<Integer>{rs, rn, ps, pn}), (std::vector<Integer>{3, 40, 3, 41}));
    EXPECT_EQ(c->HdrReplyTo()->getVisibility(), 1);
    s.Type(c, QStringLiteral("answer"));
    QTest::keyClick(c->RichEdit()->Widget(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sent, 1);
    // Sending only raises OnSend; the composer keeps its text, and emptying it is left to the
    // handler's side.
    EXPECT_EQ(c->RichEdit()->Text(), QStringLiteral("answer"));
    // The first click removes only the reply and keeps the composer open with its text. The second
    // click, with no reply left, closes it.
    s.Click(c, c->BtnClose());
    EXPECT_EQ(c->EditorActionExtInfoObj(), nullptr);
    EXPECT_EQ(c->HdrReplyTo()->getVisibility(), -1);
    EXPECT_TRUE(c->Visible());
    s.Click(c, c->BtnClose());
    EXPECT_FALSE(c->Visible());
    // The draft kept the text and no reply.
    EXPECT_EQ(GetDraftController()->getDraft(kEditorTypeBoard, &forum)->ActionInfo, QString());
}

TEST(NewMessageEditorTest, AllowedActionsDriveSendImportantAndNews)
{
    TComposerSide s;
    TBaseElement forum(nullptr, 77);
    TComposerActions rights = 0;
    // The rights are captured by reference, so each case can change them without setting the hook
    // again.
    Links().NoticeActions = [&](TBaseElement *) { return rights; };
    TDarvoNewMessageEditor *c = s.Make();
    struct TCase
    {
        Integer Type;
        TComposerActions Rights;
        bool Send, Important, News;
    };
    // Messages can be sent with no rights at all, because the rights apply to notices. For a
    // board, sending needs cmaNewMsg, and the important and news buttons each need their own flag.
    for (const TCase &tc : {TCase{kEditorTypeMsg, 0, true, false, false}, TCase{kEditorTypeBoard, 0, false, false, false},
                            TCase{kEditorTypeBoard, cmaNewMsg | cmaImportant, true, true, false},
                            TCase{kEditorTypeBoard, cmaNewMsg | cmaImportant | cmaNews, true, true, true}}) {
        SCOPED_TRACE(testing::Message() << tc.Type << "/" << tc.Rights);
        rights = tc.Rights;
        // Three cases use the same forum, so the editor is closed each time to make the next show
        // ask for the rights again.
        c->closeEditor();
        c->showEditor(tc.Type, tc.Type == kEditorTypeMsg ? static_cast<TBaseElement *>(&s.Ann) : &forum, QString());
        EXPECT_EQ(c->SendButton()->Enabled(), tc.Send);
        EXPECT_EQ(c->BtnIsImportantMsg()->getVisibility() > 0, tc.Important);
        EXPECT_EQ(c->BtnNewNews()->getVisibility() > 0, tc.News);
        EXPECT_EQ(c->AttachButton()->getVisibility() > 0, tc.Type == kEditorTypeMsg);
    }
    // The important button shows its header; the header's close button releases it.
    s.Click(c, c->BtnIsImportantMsg());
    EXPECT_TRUE(c->getIsMarkImportant());
    EXPECT_EQ(c->HdrPriority()->getVisibility(), 1);
    s.Click(c, c->HdrPriorityClose());
    EXPECT_FALSE(c->getIsMarkImportant());
    EXPECT_EQ(c->HdrPriority()->getVisibility(), -1);
    s.Click(c, c->BtnIsImportantMsg());
    s.Type(c, QStringLiteral("notice"));
    c->closeEditor();
    // The mark is kept in the draft as this exact text, its spelling included. Changing the key
    // would make the mark unreadable in drafts already stored.
    EXPECT_EQ(GetDraftController()->getDraft(kEditorTypeBoard, &forum)->ActionInfo, QStringLiteral("isimpotrantmsg=true;"));
    c->showEditor(kEditorTypeBoard, &forum, QString());
    EXPECT_TRUE(c->getIsMarkImportant());
    // The news button asks the main window to publish news on the element.
    std::vector<std::pair<WPARAM, LPARAM>> runs;
    kyttest::TFeatureActionsWatch bus([&](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_RUN_ACTION_WITH_ELEMENT)
            runs.emplace_back(aMsg.WParam, aMsg.LParam);
    });
    s.Click(c, c->BtnNewNews());
    // The request may arrive after the click has returned, so the test waits for it before looking
    // at runs[0].
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !runs.empty(); }));
    // The first parameter carries the element's address as a TBaseElement pointer, so the receiver
    // has to cast it back to that same type.
    EXPECT_EQ(runs[0], std::make_pair(reinterpret_cast<WPARAM>(static_cast<TBaseElement *>(&forum)), LPARAM(9)));
}

TEST(NewMessageEditorTest, TheAttachMenuOffersItsThreeEntries)
{
    TComposerSide s;
    const QString file = s.Dir.filePath(QStringLiteral("report.txt"));
    kyttest::WriteAll(file, "text");
    QStringList filters;
    // Stands in for the file dialog: it returns the prepared file at once and notes the filter it
    // was asked for.
    Links().ChooseFile = [&](const QString &aFilter) {
        filters << aFilter;
        return file;
    };
    TDarvoNewMessageEditor *c = s.Make();
    c->showEditor(kEditorTypeMsg, &s.Ann, QString());
    s.Click(c, c->AttachButton());
    ASSERT_NE(c->AttachMenu(), nullptr);
    EXPECT_TRUE(c->AttachMenu()->Visible());
    // The popup is a form of its own; the entries are items of its first child control and are
    // found there by their string tags.
    auto *menu = dynamic_cast<TRFControl *>(c->AttachMenu()->Controls(0));
    ASSERT_NE(menu, nullptr);
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("attachImg"), QStringLiteral("Добавить изображение в переписку")},
        {QStringLiteral("addLink"), QStringLiteral("Добавить ссылку на файл")},
        {QStringLiteral("addCopyInPub"), QStringLiteral("Скопировать файл в общую папку и добавить ссылку на копию")}};
    for (const auto &[name, caption] : expected) {
        auto *b = dynamic_cast<TRFIButton *>(menu->GetItemByStrTag(name));
        ASSERT_NE(b, nullptr) << name.toStdString();
        EXPECT_EQ(b->Caption(), caption);
    }
    // "Add a link": the file's name between angle brackets, and the warning for a local disk.
    auto *addLink = menu->GetItemByStrTag(QStringLiteral("addLink"));
    // The menu has its own widget, so the side's Click, which aims at the composer, does not
    // serve. Layout and painting still have to come before the rectangle is read.
    menu->Format(false);
    kyttest::RenderWidget(menu->Widget());
    const TRect r = addLink->ItemPaintRect(false);
    QTest::mouseClick(menu->Widget(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    EXPECT_FALSE(c->AttachMenu()->Visible());
    EXPECT_EQ(filters, QStringList{QStringLiteral("Все|*.*")});
    EXPECT_EQ(c->RichEdit()->Text(), QLatin1Char('<') + file + QLatin1Char('>'));
    EXPECT_EQ(s.Warnings, QStringList{ComposerLocalFileWarning()});
    // A picture with the wrong extension is refused; the right one lands in the strip.
    EXPECT_FALSE(c->tryAttachImageFromFile(file, true));
    const QString png = s.Dir.filePath(QStringLiteral("p.png"));
    // A real image saved as .png, so that both the extension and the content are those of a
    // picture.
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(png));
    EXPECT_TRUE(c->tryAttachImageFromFile(png, true));
    EXPECT_EQ(c->Images()->Count(), 1);
}

TEST(NewMessageEditorTest, TypingIsToldOnceAndEndsWhenIdleOrClosed)
{
    TComposerSide s;
    TDarvoNewMessageEditor *c = s.Make();
    c->showEditor(kEditorTypeMsg, &s.Ann, QString());
    s.Type(c, QStringLiteral("abc"));
    using TTold = std::vector<std::pair<Cardinal, bool>>;
    // Three keys give one notice: while Ann is already told, further typing is silent.
    EXPECT_EQ(s.Told, (TTold{{1002, true}}));
    TTypingHelper *typing = GetTypingHelper();
    EXPECT_TRUE(typing->IdleTimerActive());
    // The last key came at 1000. At 10900 the pause is 9900 and typing still counts; one more,
    // 9901, is over the limit and the end is told.
    s.Now += 9900;
    typing->CheckIdle();
    EXPECT_EQ(s.Told.size(), 1u);
    s.Now += 1;
    typing->CheckIdle();
    EXPECT_EQ(s.Told, (TTold{{1002, true}, {1002, false}}));
    // The timer must stop once the end is told, otherwise it would keep running with nobody
    // typing.
    EXPECT_FALSE(typing->IdleTimerActive());
    s.Type(c, QStringLiteral("d"));
    // Closing ends the typing at once, with no idle time passing.
    c->closeEditor();
    EXPECT_EQ(s.Told, (TTold{{1002, true}, {1002, false}, {1002, true}, {1002, false}}));
}

TEST(NewMessageEditorTest, DraggingTheGripFixesTheHeightAndADoubleClickFreesIt)
{
    TComposerSide s;
    TDarvoNewMessageEditor *c = s.Make();
    c->showEditor(kEditorTypeMsg, &s.Ann, QString());
    TRFIRichEdit *item = c->RFIRichEdit();
    const Integer before = item->FClHeight;
    const Integer composerBefore = c->Height();
    QWidget *w = c->Widget();
    // The grip is at the composer's upper edge. From y 2 to y -38 the pointer goes up 40, so the
    // edit and the whole composer each grow by 40; the negative y lies outside the widget while
    // the button is held.
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(100, 2));
    QTest::mouseMove(w, QPoint(100, -38));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(100, -38));
    EXPECT_FALSE(item->FAutoHeight);
    EXPECT_EQ(item->FClHeight, before + 40);
    EXPECT_EQ(c->Height(), composerBefore + 40);
    const QString key = QStringLiteral("EditFldMsgFixed1");
    // The height may be written some time after the release; the wait lasts as long as the lookup
    // still gives "-".
    ASSERT_TRUE(kyttest::WaitUntil([&] { return kyttest::StoredProfileValue(QStringLiteral("Options"), key) != QStringLiteral("-"); }));
    EXPECT_EQ(kyttest::StoredProfileValue(QStringLiteral("Options"), key), QString::number(before + 40));
    QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(100, 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return item->FAutoHeight; }));
    // Automatic height is stored as 0, which is below ten and so is read as automatic the next
    // time.
    EXPECT_EQ(kyttest::StoredProfileValue(QStringLiteral("Options"), key), QStringLiteral("0"));
    EXPECT_EQ(item->FClHeight, item->FMinHeight);
}

// As a content view holds it: bound to a pair, Ctrl+Enter asks the view to send, the text
// the view reads, emptied after the send, and the drafts of other pairs.
TEST(NewMessageEditorTest, TheViewsComposerSendsWithCtrlEnter)
{
    TComposerSide s;
    // Declared after the side, so it is destroyed first, while the form and the services are still
    // there.
    std::unique_ptr<TInlineComposer> composer(MakeMessageComposer(s.Form.get()));
    QStringList sent;
    // The send event carries no text. The handler has to read it from the composer, and must do so
    // before ClearText.
    composer->OnSend = [&](TComponent *) { sent << composer->Text(); };
    composer->Bind(kEditorTypeMsg, &s.Ann);
    ASSERT_TRUE(composer->Control()->Visible());
    EXPECT_EQ(composer->Element(), &s.Ann);
    EXPECT_TRUE(composer->IsEmpty());
    composer->Control()->SetFocus();
    auto *c = dynamic_cast<TDarvoNewMessageEditor *>(composer->Control());
    ASSERT_NE(c, nullptr);
    s.Type(c, QStringLiteral("draft for Ann"));
    // Binding to another element saves the text typed for the one before, so Ann's draft exists
    // without an explicit save.
    composer->Bind(kEditorTypeMsg, &s.Bob);
    EXPECT_TRUE(composer->HasDraft(kEditorTypeMsg, &s.Ann));
    EXPECT_FALSE(composer->HasDraft(kEditorTypeMsg, &s.Bob));
    s.Type(c, QStringLiteral("hello Bob"));
    QTest::keyClick(c->RichEdit()->Widget(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sent, QStringList{QStringLiteral("hello Bob")});
    // Clearing after a send also leaves no draft for Bob, so the sent text does not return when he
    // is opened again. Ann's draft is untouched.
    composer->ClearText();
    EXPECT_TRUE(composer->IsEmpty());
    EXPECT_FALSE(composer->HasDraft(kEditorTypeMsg, &s.Bob));
    EXPECT_TRUE(composer->HasDraft(kEditorTypeMsg, &s.Ann));
}

TEST(NewMessageEditorTest, SmileyAndEmojiButtonsPutPicturesInThatAreSentAsTheirCodes)
{
    // Declared before the side, so the services the pickers use outlive the composers.
    kyttest::TScopedServices<TUIServicesSet> ui;
    TComposerSide s;
    TDarvoNewMessageEditor *c = s.Make();
    c->showEditor(kEditorTypeMsg, &s.Ann, QString());
    s.Type(c, QStringLiteral("hi "));
    // Each button opens its picker; a click on the first picture puts it in at the caret.
    struct Pick
    {
        TRFIButton *Button;
        bool Emoji;
        TModalResult Result;
    };
    // The first smiley closes its picker with 1000 and the first emoji with 2000, so the result
    // alone tells the two kinds apart.
    for (const Pick &p : {Pick{c->BtnSmile(), false, 1000}, Pick{c->BtnEmoji(), true, 2000}}) {
        s.Click(c, p.Button);
        TPicturePickerButton *picker = p.Emoji ? c->EmojiPicker() : c->SmilePicker();
        ASSERT_NE(picker, nullptr);
        // The drop-down opens and closes through the event loop, so both moments are waited for.
        // Without the second wait the next click could meet a picker that is still open.
        ASSERT_TRUE(kyttest::WaitUntil([&] { return picker->DropDownForm() != nullptr; }));
        auto *panel = dynamic_cast<TWinControl *>(picker->DropPanel());
        ASSERT_NE(panel, nullptr);
        // The panel's type follows from the button pressed; the casts are right only as long as
        // each button keeps its own picker.
        TWinControl *grid = p.Emoji ? static_cast<TEmojiPanel *>(panel)->MainPanel() : static_cast<TSmilePanel *>(panel)->MainPanel();
        QTest::mouseClick(grid->Widget(), Qt::LeftButton, {}, QPoint(4, 4));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return picker->DropDownForm() == nullptr; }));
        EXPECT_EQ(picker->LastModalResult(), p.Result);
    }
    // In the edit each picture is one object replacement character, so the text is five characters
    // long. For sending, each is replaced by its code.
    EXPECT_EQ(c->RichEdit()->Text(), QStringLiteral("hi \uFFFC\uFFFC"));
    EXPECT_EQ(c->getTextForSend(false), QStringLiteral("hi :-)[\\u1F601/]"));

    // Copied with Ctrl+C, the text leaves its codes on the clipboard for other programs and
    // goes into another composer with its pictures.
    QTest::keyClick(c->RichEdit()->Widget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(c->RichEdit()->Widget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(GetClipboardText(), QStringLiteral("hi :-)[\\u1F601/]"));
    TDarvoNewMessageEditor *other = s.Make();
    other->showEditor(kEditorTypeMsg, &s.Bob, QString());
    other->RichEdit()->SetFocus();
    QTest::keyClick(other->RichEdit()->Widget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(other->RichEdit()->Text(), QStringLiteral("hi \uFFFC\uFFFC"));
    // The placeholder characters alone would prove little; the count shows that the two pictures
    // themselves arrived.
    EXPECT_EQ(other->RichEdit()->Pictures().size(), 2u);
    EXPECT_EQ(other->getTextForSend(false), QStringLiteral("hi :-)[\\u1F601/]"));
}

namespace {

// One synthetic drag (enter, then drop) of the data onto a widget at a point, with the keys held.
void DropOnto(QWidget *aWidget, const QMimeData &aData, QPoint aAt, Qt::KeyboardModifiers aMods = {})
{
    // All three actions are offered, so the target is free to choose the one it accepts.
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(aAt, all, &aData, Qt::LeftButton, aMods);
    QApplication::sendEvent(aWidget, &enter);
    QDropEvent drop(QPointF(aAt), all, &aData, Qt::LeftButton, aMods);
    // Events are sent directly and handled before the call returns, so the caller's mime data has
    // to live only until then, and a temporary will do.
    QApplication::sendEvent(aWidget, &drop);
}

// Makes the data a file manager would offer: local file URLs and no text.
std::unique_ptr<QMimeData> FilesData(const QStringList &aFiles)
{
    auto m = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString &f : aFiles)
        urls << QUrl::fromLocalFile(f);
    m->setUrls(urls);
    return m;
}

} // namespace

// Text dropped on the edit goes in at the caret; files dropped on the composer around the edit
// go into the edit as links with the local-files warning; with Shift a picture goes into the
// strip and the other files still go in as links.
TEST(NewMessageEditorTest, DropsOnTheEditAndTheComposerGoIntoTheEditAndShiftAttachesPictures)
{
    TComposerSide s;
    TDarvoNewMessageEditor *c = s.Make();
    c->showEditor(kEditorTypeMsg, &s.Ann, QString());
    c->Format(false);
    QWidget *edit = c->RichEdit()->Widget();
    // The edit and the composer around it have separate drop targets, and the drops below use one
    // each.
    ASSERT_EQ(c->reCOMDropObj()->Target(), c->RichEdit());
    ASSERT_EQ(c->reCOMDropObj2()->Target(), c);

    s.Type(c, QStringLiteral("ab"));
    QMimeData text;
    text.setText(QStringLiteral("XY"));
    DropOnto(edit, text, QPoint(2, 2));
    EXPECT_TRUE(c->getTextForSend(true).contains(QStringLiteral("XY"))) << c->getTextForSend(true).toStdString();
    EXPECT_TRUE(s.Warnings.isEmpty());

    const QString doc = s.Dir.filePath(QStringLiteral("report.txt"));
    kyttest::WriteAll(doc, "text");
    const QString png = s.Dir.filePath(QStringLiteral("p.png"));
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(png));

    // Emptied so that the next comparison sees only the link.
    c->setText(QString());
    // A point of the composer outside the edit: its own drop target takes it.
    const QPoint besideEdit(c->RichEdit()->Left() + c->RichEdit()->Width() + 4, c->RichEdit()->Top() + 2);
    ASSERT_FALSE(c->RichEdit()->BoundsRect().Contains(TPoint(besideEdit.x(), besideEdit.y())));
    DropOnto(c->Widget(), *FilesData({doc}), besideEdit);
    EXPECT_EQ(c->RichEdit()->Text().trimmed(), QLatin1Char('<') + doc + QLatin1Char('>'));
    EXPECT_EQ(s.Warnings, QStringList{ComposerLocalFileWarning()});
    EXPECT_EQ(c->Images()->Count(), 0);

    c->setText(QString());
    // One drop with both kinds of file: Shift sends the picture to the strip, while the text file,
    // which is no picture, becomes a link as before.
    DropOnto(edit, *FilesData({png, doc}), QPoint(2, 2), Qt::ShiftModifier);
    EXPECT_EQ(c->Images()->Count(), 1);
    EXPECT_EQ(c->RichEdit()->Text().trimmed(), QLatin1Char('<') + doc + QLatin1Char('>'));
    // The strip's picture leads what is sent.
    EXPECT_TRUE(c->getTextForSend(true).startsWith(QStringLiteral("[attachments]"))) << c->getTextForSend(true).toStdString();
}

// With the window services the composer's edit is one of the edit-services manager's
// controls while the composer lives (menu, paste correction), and Ctrl+C copies with it.
TEST(NewMessageEditorTest, TheEditIsRegisteredWithTheEditServicesWhileTheComposerLives)
{
    kyttest::TScopedServices<TSDKUIServices, TUIServicesSet> ui;
    TComposerSide s;
    // The manager is acquired before the composer is made, because the edit is expected to be
    // registered as soon as it exists. It is released only after the form is gone.
    AcquireKYTManager();
    TKYTManager *manager = KYTManager();
    ASSERT_NE(manager, nullptr);
    TDarvoNewMessageEditor *c = s.Make();
    TWTRichEdit *edit = c->RichEdit();
    EXPECT_TRUE(manager->IsRegistered(edit));
    EXPECT_TRUE(edit->OnCorrectPasteText);
    c->showEditor(kEditorTypeMsg, &s.Ann, QString());
    s.Type(c, QStringLiteral("copy me"));
    edit->SelectAll();
    // Emptied first, so that text left by an earlier copy cannot pass for this one.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(edit->Widget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copy me"));
    // The form frees its composer.
    s.Form.reset();
    EXPECT_FALSE(manager->IsRegistered(edit));
    ReleaseKYTManager();
}

// The send button stays on the edit's row at every density: the room kept for the tool
// buttons grows with them, so the edit never pushes the send button under itself.
TEST(NewMessageEditorTest, TheSendButtonStaysBesideTheEditAtEachDensity)
{
    for (int ppi : {96, 144, 192}) {
        SCOPED_TRACE(ppi);
        // Made anew in each round and before the side, so the form and its composer are created on
        // a screen of that density and are gone before it is.
        kyttest::TScopedScreen screen({kyttest::MakeMonitor(0, Rect(0, 0, 4000, 3000), ppi, true)}, ppi);
        TComposerSide s;
        s.Form->SetBounds(0, 0, 520, 320);
        TDarvoNewMessageEditor *c = s.Make();
        // Applied after the composer is on the form, so that it is scaled together with it.
        ApplyFormDPI(s.Form.get());
        c->showEditor(kEditorTypeMsg, &s.Ann, QString());
        c->Relayout();
        const TRect edit = c->RFIRichEdit()->ItemRect(false);
        const TRect send = c->SendButton()->ItemRect(false);
        // The button begins above the edit's lower edge and to the right of it, so it is beside
        // the edit and not wrapped to the row below. It must also end within the composer's width.
        EXPECT_LT(send.Top, edit.Bottom);
        EXPECT_GE(send.Left, edit.Right);
        EXPECT_LE(send.Right, c->Width());
        // The composer with an empty edit is as much taller as the density is higher.
        EXPECT_LE(c->Height(), MulDiv(90, ppi, 96));
    }
}

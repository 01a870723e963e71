// The items of a text with task tags on a view: styles by [b], links, par and user
// references with their link ids and tags, names formatted and taken from the catalogue.
#include "ZUD/Tasks/TaskMsgItems.h"

#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "SDK/RichView/RFBrowser.h"
#include "SDK/RichView/RFIButton.h"
#include "ZUD/Tasks/Data/TaskMsgItemsPlan.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"
#include "tests/SDK/RichView/RFViewKit.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Checks the builders that turn task text and messages into view items, first through flat records
// and later through clicks and pixels. Tagged text is read back as TShown rows and message buttons
// as TActionShown rows, so a whole result is compared with one expected list. Messages are built
// from a TTaskMsgBuildContext that carries the styles, the name lookup, the pictures and the click
// handler. Cases run on a view of their own, so items do not leak from one to the next. Shown and
// FirstBlock look at direct children only, while CollectButtons goes down into nested items.
constexpr Integer kNormal = 0;
constexpr Integer kBold = 1;

// The defaulted comparison covers each field, so a field added here takes part in all the
// expectations below.
struct TShown
{
    QString Class;
    QString Text;
    Integer Style = 0;
    Integer Link = 0;
    QString StrTag;
    Integer IntTag = 0;
    bool operator==(const TShown &) const = default;
};

// The link defaults to -1 here, not to the 0 of the struct, because -1 is what a caption without a
// link reports. Plain text rows can then leave out the last three arguments.
TShown S(const QString &aClass, const QString &aText, Integer aStyle, Integer aLink = -1, const QString &aStrTag = {},
         Integer aIntTag = 0)
{
    TShown r;
    r.Class = aClass;
    r.Text = aText;
    r.Style = aStyle;
    r.Link = aLink;
    r.StrTag = aStrTag;
    r.IntTag = aIntTag;
    return r;
}

// gtest finds this operator through the type's namespace and uses it to print readable rows when
// two lists differ.
std::ostream &operator<<(std::ostream &aOut, const TShown &a)
{
    return aOut << a.Class.toStdString() << " '" << a.Text.toStdString() << "' style " << a.Style << " link " << a.Link
                << " tag " << a.StrTag.toStdString() << "/" << a.IntTag;
}

std::vector<TShown> Shown(TRFItems *aItems)
{
    std::vector<TShown> out;
    for (Integer i = 0; i < aItems->Count(); ++i) {
        // Par and user names pass this cast as well, since they are captions too, and ClassName
        // then tells them apart. Items of other kinds are skipped, and blocks are not entered.
        auto *c = dynamic_cast<TRFICaption *>(aItems->GetItemByIndex(i));
        if (!c)
            continue;
        // The drawn text is taken, so quotes, commas and a fallback id appear in the row just as
        // the reader sees them.
        out.push_back(S(c->ClassName(), c->GetDrawText(), c->StyleNo(), c->UrlID(), c->StrTag(), c->IntTag()));
    }
    return out;
}

TEST(TaskMsgItems, TaggedTextBecomesStyledTextAndReferences)
{
    struct TCase
    {
        QString Text;
        std::vector<TShown> Items;
    };
    const QString caption = QStringLiteral("TRFICaption");
    const QString parName = QStringLiteral("TRFIParName");
    const QString userName = QStringLiteral("TRFIElementName");
    // The first text gives five rows: bold word, space, user, the word between, par. The space is
    // a row of its own because the style changes before it and a reference follows it. Unknown or
    // malformed tags stay inside one plain row.
    const TCase cases[] = {
        {QStringLiteral("[b]Итог[/b] [userID=12] принял [parnameID=5:77]"),
         {S(caption, QStringLiteral("Итог"), kBold),
          S(caption, QStringLiteral(" "), kNormal),
          S(userName, QStringLiteral("Иванов"), kNormal, TASK_LINK_USER_NAME, QString(), 12),
          S(caption, QStringLiteral(" принял "), kNormal),
          S(parName, QStringLiteral("5:77"), kNormal, TASK_LINK_PAR_NAME, QStringLiteral("5:77"))}},
        {QStringLiteral("[i]x[/i]"), {S(caption, QStringLiteral("[i]x[/i]"), kNormal)}},
        // References with anything but ids stay text.
        {QStringLiteral("[userID=1;drop] [parnameID=5:7x]"),
         {S(caption, QStringLiteral("[userID=1;drop] [parnameID=5:7x]"), kNormal)}},
        {QStringLiteral("см. [url=#A15]задачу[/url]"),
         {S(caption, QStringLiteral("см. "), kNormal),
          S(caption, QStringLiteral("задачу"), kNormal, TASK_LINK_URL, QStringLiteral("#A15"))}},
        // A user the catalogue does not name shows the id.
        {QStringLiteral("[userID=99]"), {S(userName, QStringLiteral("99"), kNormal, TASK_LINK_USER_NAME, QString(), 99)}},
        // The quotes around a name are drawn with it: no line break parts them.
        {QStringLiteral("заказчик \"[userID=12]\", исполнитель \"[userID=99]\""),
         {S(caption, QStringLiteral("заказчик "), kNormal),
          S(userName, QStringLiteral("\"Иванов\""), kNormal, TASK_LINK_USER_NAME, QString(), 12),
          S(caption, QStringLiteral(", исполнитель "), kNormal),
          S(userName, QStringLiteral("\"99\""), kNormal, TASK_LINK_USER_NAME, QString(), 99)}},
    };
    for (const TCase &c : cases) {
        rftest::TFormView v;
        // The lookup knows only id 12 and returns an empty string for others. The item for 99
        // therefore falls back to its number, and the quotes still go around it.
        addTaskTextItems(v.View->Items(), c.Text, kNormal, kBold,
                         [](Integer aID) { return aID == 12 ? QStringLiteral("Иванов") : QString(); });
        EXPECT_EQ(Shown(v.View->Items()), c.Items) << c.Text.toStdString();
    }
}

TEST(TaskMsgItems, UserNamesAreFormattedAndTakenFromTheirElement)
{
    const QString name = QStringLiteral("Анна");
    EXPECT_EQ(FormatElementCaption(name, 0), name);
    EXPECT_EQ(FormatElementCaption(name, rffcLQuot | rffcRQuot), QStringLiteral("\"Анна\""));
    // The flags combine freely, and the comma comes before the space.
    EXPECT_EQ(FormatElementCaption(name, rffcRComma | rffcRSpace), QStringLiteral("Анна, "));
    EXPECT_EQ(FormatElementCaption(name, rffcRSpace), QStringLiteral("Анна "));

    rftest::TFormView v;
    // The item is made from the id alone. Its name comes later, through initByElement.
    TRFIElementName *item = TRFIElementName::makeNew(v.View->Items(), 1002, rffcRSpace, kBold);
    EXPECT_EQ(item->IntTag(), 1002);
    EXPECT_EQ(item->UrlID(), TASK_LINK_USER_NAME);
    EXPECT_EQ(item->StyleNo(), kBold);
    // The catalogue is declared before the elements that are given its address, so it is destroyed
    // after them.
    TBaseCatalog users{nullptr, 2};
    TUserElement other(&users, 1003);
    other.Init(QStringLiteral("Борис"), QString(), 0);
    // Element 1003 does not match the item's 1002 and must be ignored, and so must null. The drawn
    // text stays empty, without even the trailing space the format asks for.
    item->initByElement(&other);
    item->initByElement(nullptr);
    EXPECT_EQ(item->GetDrawText(), QString());
    TUserElement anna(&users, 1002);
    anna.Init(name, QString(), 0);
    // The matching id is accepted, and the space is added to the name: four letters become five
    // characters.
    item->initByElement(&anna);
    EXPECT_EQ(item->GetDrawText(), QStringLiteral("Анна "));
}

// A message of a par in the given state, or a plain message.
std::unique_ptr<TTaskOneMsg> ParMsg(const QString &aName, Integer aStatus, Integer aCurrExec = 0)
{
    auto msg = std::make_unique<TTaskOneMsg>();
    msg->SetSenderID(1002);
    // The par information is what makes this a par's message. The plain message test leaves it
    // unset and expects no actions.
    msg->FParInfo = std::make_unique<TTaskOneParInfo>();
    msg->FParInfo->FParName = aName;
    msg->FParInfo->FStatus = aStatus;
    msg->FParInfo->FParCurrExecID = aCurrExec;
    return msg;
}

// Walks depth first and appends, so the buttons come out in item order. Actions compares lists,
// which makes that order part of the expectation. The caller's vector is not cleared.
void CollectButtons(TRFItems *aItems, std::vector<TRFIButton *> &aOut)
{
    for (Integer i = 0; i < aItems->Count(); ++i) {
        TRFItem *item = aItems->GetItemByIndex(i);
        // The button cast comes first, so a button is taken whole and is not searched for
        // children.
        if (auto *b = dynamic_cast<TRFIButton *>(item))
            aOut.push_back(b);
        else if (auto *sub = dynamic_cast<TRFItems *>(item))
            CollectButtons(sub, aOut);
    }
}

struct TActionShown
{
    QString Tag;
    QString Caption;
    Integer Image = -1;
    bool Enabled = true;
    bool operator==(const TActionShown &) const = default;
};

std::ostream &operator<<(std::ostream &aOut, const TActionShown &a)
{
    return aOut << a.Tag.toStdString() << " '" << a.Caption.toStdString() << "' image " << a.Image
                << (a.Enabled ? "" : " disabled");
}

// The work, executor, done and verified buttons of a group (the menu buttons left out).
std::vector<TActionShown> Actions(TRFItems *aGroup)
{
    std::vector<TRFIButton *> buttons;
    CollectButtons(aGroup, buttons);
    std::vector<TActionShown> out;
    // Menu buttons are recognised by their tag and dropped, so the expected lists hold only the
    // actions that depend on the par's state.
    for (TRFIButton *b : buttons)
        if (b->StrTag() != kTaskActMenu)
            out.push_back({b->StrTag(), b->Caption(), b->ImageIndex(), b->Enabled()});
    return out;
}

// Header and body blocks share one class and differ by the rfphpIsHeader bit. The result is null
// when the group has no such block among its direct children, which the plain message test relies
// on.
TRFIParaHdr *FirstBlock(TRFItems *aGroup, bool aHeader)
{
    for (Integer i = 0; i < aGroup->Count(); ++i)
        if (auto *b = dynamic_cast<TRFIParaHdr *>(aGroup->GetItemByIndex(i)))
            if (bool(b->ParaParams() & rfphpIsHeader) == aHeader)
                return b;
    return nullptr;
}

TEST(TaskMsgItems, AParShowsItsLabelBlocksAndTheActionsOfItsState)
{
    struct TCase
    {
        const char *Name;
        Integer Status;
        Integer CurrExec;
        std::vector<TActionShown> Actions;
        TColor HeaderBg;
    };
    const TActionShown takeIt{kTaskActInWork, QStringLiteral("Взять в работу"), TASK_STAGES_IMG_TAKE, true};
    const TActionShown inWork{kTaskActInWork, QStringLiteral("В работе:"), TASK_STAGES_IMG_IN_WORK, true};
    const TActionShown executor{kTaskActExecutor, QStringLiteral("Анна"), -1, true};
    // In the cases below picture 4 goes with a step not yet reached and picture 5 with a reached
    // one. At 205 done has 5 and tested has 4, and at 210 both have 5.
    auto done = [](Integer aImage) { return TActionShown{kTaskActDone, QStringLiteral("Выполнен"), aImage, true}; };
    auto tested = [](Integer aImage, bool aEnabled) {
        return TActionShown{kTaskActTested, QStringLiteral("Проверен"), aImage, aEnabled};
    };
    // Status 150 without an executor offers to take the work. With executor 1002 it shows the work
    // button and the name instead, on another header colour. At 205 and 210 the work buttons are
    // gone. The verified button is enabled only in those last two states.
    const TCase cases[] = {
        {"3.", 150, 0, {takeIt, done(4), tested(4, false)}, TColor(0xD9DDFF)},
        {"3.", 150, 1002, {inWork, executor, done(4), tested(4, false)}, TColor(0xF6E1C3)},
        {"3.", 205, 0, {done(5), tested(4, true)}, TColor(0xD7F5B8)},
        {"3.", 210, 0, {done(5), tested(5, true)}, TColor(0xD7F5B8)},
    };
    for (const TCase &c : cases) {
        rftest::TFormView v(500, 300);
        TTaskMsgBuildContext ctx;
        // The styles are made in this view's own style list, so they are built again for each case
        // and not shared between views.
        ctx.Styles = MakeTaskMsgStyles(&v.Styles);
        ctx.UserName = [](Integer aID) { return aID == 1002 ? QStringLiteral("Анна") : QString(); };
        auto msg = ParMsg(QString::fromLatin1(c.Name), c.Status, c.CurrExec);
        auto *group = new TRFIDiv(v.View->Items());
        v.View->Items()->AddItem(group, true);
        buildTaskMsgItems(group, *msg, QStringLiteral("текст пункта"), QString(), ctx);
        // Status and executor together name the case in a failure, as two cases share status 150.
        const std::string what = std::to_string(c.Status) + "/" + std::to_string(c.CurrExec);
        EXPECT_EQ(Actions(group), c.Actions) << what;
        TRFIParaHdr *header = FirstBlock(group, true);
        TRFIParaHdr *body = FirstBlock(group, false);
        ASSERT_NE(header, nullptr) << what;
        ASSERT_NE(body, nullptr) << what;
        TRFParaStyle hs;
        // The block writes its settings into the style passed in, and the header colour is read
        // from there.
        header->FillParaStyle(hs);
        EXPECT_EQ(hs.BackColor, c.HeaderBg) << what;
        auto *label = dynamic_cast<TRFIILabelRoundCorners *>(header->GetItemByIndex(0));
        ASSERT_NE(label, nullptr) << what;
        // The label keeps the full name, while the drawn text loses the final dot.
        EXPECT_EQ(label->Text(), QStringLiteral("3."));
        EXPECT_EQ(label->GetDrawText(), QStringLiteral("3"));
        EXPECT_EQ(body->GetText().trimmed(), QStringLiteral("текст пункта"));
    }
}

TEST(TaskMsgItems, APlainMessageHasItsHeaderAndChangeLineAndNoParActions)
{
    rftest::TFormView v(500, 300);
    TTaskMsgBuildContext ctx;
    ctx.Styles = MakeTaskMsgStyles(&v.Styles);
    // The current user is also the sender, which is what selects the HdrByMe style expected for
    // the first item.
    ctx.CurrentUserID = 1002;
    TTaskOneMsg msg;
    msg.SetSenderID(1002);
    auto *group = new TRFIDiv(v.View->Items());
    v.View->Items()->AddItem(group, true);
    buildTaskMsgItems(group, msg, QStringLiteral("привет"), QStringLiteral("[b]Итог[/b] [parnameID=5:77]"), ctx);
    EXPECT_TRUE(Actions(group).empty());
    std::vector<TShown> shown = Shown(group);
    // The two checks after this index rows 0 and 1, so a short list has to end the test here.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0].Style, ctx.Styles.HdrByMe);
    EXPECT_EQ(shown[1].Class, QStringLiteral("TRFIElementName"));
    EXPECT_EQ(shown[1].IntTag, 1002);
    // The reference comes from the change line, the fourth argument of the builder. Its place in
    // the row is not fixed, so the rows are searched for it.
    bool parRef = false;
    for (const TShown &s : shown)
        parRef = parRef || (s.Class == QStringLiteral("TRFIParName") && s.StrTag == QStringLiteral("5:77"));
    EXPECT_TRUE(parRef);
    // The text is asked of the whole group, because Shown would miss a caption inside a nested
    // block.
    EXPECT_TRUE(group->GetText().contains(QStringLiteral("привет")));
    EXPECT_EQ(FirstBlock(group, true), nullptr);
}

TEST(TaskMsgItems, ClickingAnActionButtonReachesTheWindowWithItsTag)
{
    rftest::TFormView v(500, 300);
    std::unique_ptr<TCustomImageList> images(MakeTaskStagesImages(nullptr));
    // The eight stage pictures, then the two verification marks, all drawn (none left empty).
    ASSERT_EQ(images->Count(), 10);
    for (Integer i = 0; i < images->Count(); ++i) {
        const QImage cell = images->GetImage(i);
        ASSERT_FALSE(cell.isNull()) << i;
        // Counts the pixels that are more than half opaque. A cell that exists but was never
        // painted has none and fails the limit of 20.
        int opaque = 0;
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x)
                opaque += qAlpha(cell.pixel(x, y)) > 128;
        EXPECT_GT(opaque, 20) << i;
    }
    TTaskMsgBuildContext ctx;
    ctx.Styles = MakeTaskMsgStyles(&v.Styles);
    ctx.StageImages = images.get();
    QStringList clicked;
    // The handler records tags in click order and captures the list by reference, so the list has
    // to outlive the clicks.
    ctx.OnEvent = [&](TRFItem *aItem) { clicked << aItem->StrTag(); };
    auto msg = ParMsg(QStringLiteral("1."), 150);
    v.View->BeginUpdate();
    auto *group = new TRFIDiv(v.View->Items());
    v.View->Items()->AddItem(group, true);
    // Status 150 is chosen because it gives an enabled done button and a disabled verified one in
    // the same group.
    buildTaskMsgItems(group, *msg, QString(), QString(), ctx);
    v.View->EndUpdate();
    // The form is shown before rectangles are read and mouse events are sent to the view's widget.
    v.Form->Show();
    std::vector<TRFIButton *> buttons;
    CollectButtons(group, buttons);
    TRFIButton *doneButton = nullptr;
    TRFIButton *testedButton = nullptr;
    for (TRFIButton *b : buttons) {
        if (b->StrTag() == kTaskActDone)
            doneButton = b;
        if (b->StrTag() == kTaskActTested)
            testedButton = b;
    }
    ASSERT_NE(doneButton, nullptr);
    ASSERT_NE(testedButton, nullptr);
    // The disabled button is clicked first. If its click got through, its tag would stand at the
    // head of the list and the final comparison would fail.
    for (TRFIButton *b : {testedButton, doneButton}) {
        const TRect r = b->ItemRect(true);
        // The centre is turned from content into widget coordinates, which is what QTest expects.
        const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - v.View->ScrollY());
        QTest::mouseMove(v.W(), at);
        QTest::mouseClick(v.W(), Qt::LeftButton, {}, at);
    }
    // The verified button of a par not done is disabled: only the done click arrives.
    EXPECT_EQ(clicked, QStringList{kTaskActDone});
}

TEST(TaskMsgItems, AVerifiedParLabelOfTheLinkPanelDrawsTheMark)
{
    rftest::TFormView v(300, 60);
    std::unique_ptr<TCustomImageList> images(MakeTaskStagesImages(nullptr));
    const TTaskMsgStyles styles = MakeTaskMsgStyles(&v.Styles);
    // One par for each outcome: verified, open, and status 0, whose label is hidden.
    auto verified = ParMsg(QStringLiteral("Проверка связи"), 210);
    auto open = ParMsg(QStringLiteral("2."), 150);
    auto cancelled = ParMsg(QStringLiteral("4."), 0);
    v.View->BeginUpdate();
    TRFIILabelRoundCorners *a = makeParLabel(v.View->Items(), verified->ParName(), false, -1, -1331, verified.get(),
                                             false, true, true, styles, images.get());
    TRFIILabelRoundCorners *b = makeParLabel(v.View->Items(), open->ParName(), false, -1, -1331, open.get(), false,
                                             false, true, styles, images.get());
    TRFIILabelRoundCorners *c = makeParLabel(v.View->Items(), cancelled->ParName(), false, -1, -1331, cancelled.get(),
                                             false, false, true, styles, images.get());
    v.View->EndUpdate();
    // Made again for the same message: the label is updated in place.
    EXPECT_EQ(makeParLabel(v.View->Items(), verified->ParName(), false, -1, -1331, verified.get(), false, true, true,
                           styles, images.get()),
              a);
    // The repeated call gave back the first label and added nothing, so the three labels made
    // above are still the only items.
    EXPECT_EQ(v.View->Items()->Count(), 3);
    EXPECT_EQ(a->StyleNo(), styles.LabelParDone);
    EXPECT_EQ(b->StyleNo(), styles.LabelParNotDone);
    EXPECT_EQ(b->GetDrawText(), QStringLiteral("2"));
    // The label for status 0 is still made and counted, but its visibility is -1.
    EXPECT_EQ(c->getVisibility(), -1);
    EXPECT_TRUE(static_cast<TRFIParLinkLabel *>(a)->MarkShown());
    EXPECT_FALSE(static_cast<TRFIParLinkLabel *>(b)->MarkShown());
    // Without a list and a message there is nothing to build, and the result is null.
    EXPECT_EQ(makeParLabel(nullptr, QString(), false, -1, 0, nullptr, false, false, false, styles), nullptr);
}

// The label of a verified one-character par ("3.") keeps its name readable: the mark sits in
// room of its own at the label's right, at 96 and at 144 PPI. Compared with the same label of
// a done par that is not verified: every pixel of the name is unchanged, and the mark's
// green shows right of it.
TEST(TaskMsgItems, TheVerificationMarkLeavesAOneCharacterNameUncovered)
{
    for (const Integer ppi : {96, 144}) {
        SCOPED_TRACE(ppi);
        std::unique_ptr<TCustomImageList> images(MakeTaskStagesImages(nullptr));
        // Builds a fresh view with one label and returns its picture, with the label's rectangle
        // in aRect. Both are copies, so they stay valid after the view is destroyed on return.
        const auto render = [&](Integer aStatus, TRect &aRect) {
            auto v = std::make_unique<rftest::TFormView>(200, 60);
            v->View->SetColor(clBlack); // only the name (and the mark's tick) is light
            const TTaskMsgStyles styles = MakeTaskMsgStyles(&v->Styles);
            auto msg = ParMsg(QStringLiteral("3."), aStatus);
            // The scale is set before the label is made, so that it is built and laid out at the
            // PPI under test.
            v->View->ScaleForPPI(ppi);
            v->View->BeginUpdate();
            TRFIILabelRoundCorners *label = makeParLabel(v->View->Items(), msg->ParName(), false, -1, -1331, msg.get(),
                                                         false, true, true, styles, images.get());
            v->View->EndUpdate();
            v->Form->Show();
            v->View->Repaint();
            aRect = label->ItemRect(true);
            // The rectangle is moved into the coordinates of the grabbed image, which all the
            // pixel loops below use.
            OffsetRect(aRect, 0, -v->View->ScrollY());
            return v->W()->grab().toImage();
        };
        TRect plainRect, markedRect;
        // The two calls differ only in status, so any difference between the pictures comes from
        // the verification mark.
        const QImage plain = render(200, plainRect);   // done, not verified
        const QImage marked = render(210, markedRect); // verified
        ASSERT_GT(plainRect.Width(), 0);
        // The mark: the dark green of its disc inside the verified label's right part.
        int markPixels = 0;
        // Starts past the last scanned column, which is Right + 1. If no green is found, the later
        // limit of markLeft - 2 equals Right and the name search covers the whole label.
        int markLeft = markedRect.Right + 2;
        for (int y = markedRect.Top; y < markedRect.Bottom; ++y)
            for (int x = markedRect.Left + markedRect.Width() / 2; x < markedRect.Right + 2; ++x) {
                const QColor m = marked.pixelColor(x, y);
                // Green must lead red by more than 60 and blue by more than 30, and stay under
                // 170. A pixel of 20, 140, 60 counts, while white, black and light green do not.
                if (m.green() > m.red() + 60 && m.green() > m.blue() + 30 && m.green() < 170) {
                    ++markPixels;
                    markLeft = std::min(markLeft, x);
                }
            }
        // The name: the box of its light pixels (left of the mark and its white rim), and the
        // same box cut out of both labels must match pixel for pixel.
        const auto nameBox = [](const QImage &aImg, const TRect &aRect, int aMaxX) {
            // Starts as an empty rectangle and grows by each light pixel. If there are none its
            // width and height stay 0, and the area check below fails instead of comparing two
            // empty pictures.
            QRect box;
            for (int y = aRect.Top; y < aRect.Bottom; ++y)
                for (int x = aRect.Left; x < std::min<int>(aRect.Right, aMaxX); ++x) {
                    const QColor p = aImg.pixelColor(x, y);
                    if (p.red() >= 235 && p.green() >= 235 && p.blue() >= 235)
                        box |= QRect(x, y, 1, 1);
                }
            return box;
        };
        const QRect plainBox = nameBox(plain, plainRect, plainRect.Right);
        // Stopping 2 pixels before the mark keeps its white rim out, which would otherwise pass
        // for part of the name.
        const QRect markedBox = nameBox(marked, markedRect, markLeft - 2);
        ASSERT_GT(plainBox.width() * plainBox.height(), 6);
        // Sizes and contents are compared, not positions, so the name may stand elsewhere in the
        // wider picture as long as it is drawn the same.
        EXPECT_EQ(markedBox.size(), plainBox.size());
        EXPECT_EQ(marked.copy(markedBox), plain.copy(plainBox));
        // Guards the comparison above: if no mark were drawn, the names would match without
        // proving anything.
        EXPECT_GT(markPixels, 6);
    }
}

} // namespace

// The edit services: the fonts and styles the manager makes, the shared edit menu opened
// with a right click over edits and views and its items chosen with the mouse, the paste
// templates, copy and cut of rich-edit text, bold headers and deep font names.
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/UIServices/UIServicesSet.h"

#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/WTBalloonHint.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/ui/Clipboard.h"
#include "SDK/ui/LinkOpener.h"
#include "SDK/ui/SDKUIServices.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/StdCtrls.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QTest>

using namespace kyttest;

namespace {

// ---------------------------------------------------------------- templates

TEST(KYTManagerTemplatesTest, TemplateLinesBecomeEntries)
{
    // Each line has the form caption=shortcut;text and ends with CR LF. Six lines go in and three
    // entries come out: a line with no caption, one with no text after the semicolon and one with
    // no semicolon at all are dropped without an error.
    const QString text = QStringLiteral("Подпись=Ctrl+Shift+S;Здравствуйте!\\n__CURSOR__\r\n"
                                        "  Тег=;<b>__SELECTION__</b>\r\n"
                                        "=Ctrl+Q;без подписи\r\n"
                                        "Пусто=Ctrl+E;\r\n"
                                        "Без точки с запятой=Ctrl+W\r\n"
                                        "\tФормула=;a=b;c\r\n");
    // Blanks and tabs before a caption are trimmed, and the two characters backslash and n turn
    // into a real CR LF. Only the first equals sign and the first semicolon after it divide a
    // line, so the last entry keeps "a=b;c" whole as its text.
    const std::vector<TPasteTemplate> expected = {
        {QStringLiteral("Подпись"), QStringLiteral("Ctrl+Shift+S"), QStringLiteral("Здравствуйте!\r\n__CURSOR__")},
        {QStringLiteral("Тег"), QString(), QStringLiteral("<b>__SELECTION__</b>")},
        {QStringLiteral("Формула"), QString(), QStringLiteral("a=b;c")},
    };
    EXPECT_EQ(ParsePasteTemplates(text), expected);
    // Empty input is a normal case and gives an empty list.
    EXPECT_TRUE(ParsePasteTemplates(QString()).empty());
}

TEST(KYTManagerTemplatesTest, TheSettingsSectionIsReadInFileOrder)
{
    // The directory removes itself and the file with it when the test ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kyt-center.ini"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Another section stands in front so that the reader has to find its own. The keys are written
    // in reverse alphabetical order, so a reader that sorted them would fail the comparison below.
    f.write(QStringLiteral("[Main]\r\nX=1\r\n[PASTE_EX]\r\nБ=;два\r\nА=Ctrl+1;один\r\n").toUtf8());
    // Closing flushes the buffered bytes; without it the reader could find an empty or partial
    // file.
    f.close();
    EXPECT_EQ(ReadPasteTemplatesText(path), QStringLiteral("Б=;два\r\nА=Ctrl+1;один\r\n"));
    // A file that does not exist gives an empty text, which the parser then turns into no entries.
    EXPECT_EQ(ReadPasteTemplatesText(dir.filePath(QStringLiteral("none.ini"))), QString());
}

TEST(KYTManagerTemplatesTest, ExpandingPutsTheCaretAtTheMarker)
{
    struct TCase
    {
        const char *Template;
        const char *Expected;
        Integer Caret;
    };
    // With no cursor marker the caret goes to the end: "<b>sel</b>" has 10 characters. With one,
    // it is counted in the expanded text: "[clip]" is 6 long, so the caret is 6. Only the first
    // marker is taken out; in the third case the second one stays as plain text and the caret is
    // 0.
    const TCase cases[] = {
        {"<b>__SELECTION__</b>", "<b>sel</b>", 10},
        {"[__CLIPBOARD__]__CURSOR__!", "[clip]!", 6},
        {"__CURSOR____SELECTION____CURSOR__", "sel__CURSOR__", 0},
        {"", "", 0},
    };
    for (const TCase &c : cases) {
        // The start value is one that no case expects, so a caret that was never written cannot
        // pass for 0.
        Integer caret = -1;
        EXPECT_EQ(ExpandPasteTemplate(QString::fromUtf8(c.Template), QStringLiteral("sel"), QStringLiteral("clip"), caret),
                  QString::fromUtf8(c.Expected));
        EXPECT_EQ(caret, c.Caret) << c.Template;
    }
}

// ---------------------------------------------------------------- the manager

class TRecordingLinkOpener : public TLinkOpener
{
public:
    // The list is borrowed and must outlive the opener, so the fixture removes the opener in
    // TearDown before its list goes.
    explicit TRecordingLinkOpener(QStringList *aOpened) : FOpened(aOpened) {}
    bool OpenLink(const QString &aUrl) override
    {
        *FOpened << aUrl;
        // The answer true reports the link as opened, although nothing is started.
        return true;
    }

private:
    QStringList *FOpened;
};

// Types text as key presses carrying their characters (any alphabet).
void KytTypeText(QWidget *aWidget, const QString &aText)
{
    // A QChar is one UTF-16 unit, so this suits letters of the basic plane; an emoji would arrive
    // as two separate halves. The key code is left unknown because the letter travels in the text
    // of the event.
    for (const QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// The point is relative to the menu window, which is what the mouse helpers expect together with
// that window's handle. The item must have a row in this window, so Choose checks RowOf before it
// calls this.
QPoint RowCentre(TPopupMenuWindow *aWindow, TMenuItem *aItem)
{
    const TRect r = aWindow->RowRect(aWindow->RowOf(aItem));
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

// Sets up a screen, the services, one acquired manager and a form that is not yet shown. A test
// puts its controls on the form, registers them with AcquireKYTManager, calls Show and then drives
// the shared menu with RightClick followed by Choose or ChooseTemplate. The menu is one object for
// all controls, so it has to be closed again before the next right click.
class KYTManagerTest : public ::testing::Test
{
protected:
    // A table of defaults of its own, so that the fonts and styles made here stay here.
    TScopedScreen FScreen{{MakeMonitor(0, Rect(0, 0, 1200, 800), 96, true)}, 96};
    // Declared ahead of the form, so it is destroyed after it: the controls can still reach the
    // services while they go.
    TScopedServices<TRichViewServices, TSDKUIServices, TUIServicesSet> FServices;
    QStringList FOpened;
    std::unique_ptr<TForm> Form;
    // Borrowed, never deleted by the fixture. It is the same object that KYTManager() returns.
    TKYTManager *Manager = nullptr;

    void SetUp() override
    {
        SetLinkOpener(std::make_unique<TRecordingLinkOpener>(&FOpened));
        // Acquiring without a control raises the reference count to 1, the number the counting
        // test starts from.
        Manager = AcquireKYTManager();
        Form = std::make_unique<TForm>();
        Form->SetBounds(100, 100, 420, 260);
        Form->SetColor(clWhite);
        UseTestFont(Form->Font(), -13);
    }
    void TearDown() override
    {
        // A test that stops at a failed assertion may leave the menu open. It is closed while the
        // control it was opened over still exists.
        if (TPopupMenu *menu = GetDefEditPopupMenu())
            menu->CloseMenu();
        Form.reset();
        // Drops the opener that points at FOpened before that list is destroyed with the fixture.
        SetLinkOpener(nullptr);
    }
    void Show()
    {
        Form->Show();
        // Key presses and focus depend on the window being active, and activation arrives from the
        // window system some time after Show.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form->Widget()));
    }
    template <class T>
    T *Put(const TRect &aBounds)
    {
        // No test deletes what it gets from here. The form is the parent, and the bounds given are
        // relative to it.
        auto *c = new T();
        c->SetParent(Form.get());
        c->SetBoundsRect(aBounds);
        return c;
    }
    TMenuItem *Item(const char *aName) const
    {
        // Searches the top level only and compares names, not captions. Templates sit one level
        // down, below miPasteEx, and are looked up there by caption.
        TMenuItem *root = GetDefEditPopupMenu()->Items();
        for (Integer i = 0; i < root->Count(); ++i)
            if (root->Items(i)->Name == QLatin1String(aName))
                return root->Items(i);
        return nullptr;
    }
    // The captions of the visible rows of the open menu.
    QStringList VisibleRows() const
    {
        QStringList rows;
        TPopupMenuWindow *w = GetDefEditPopupMenu()->Window();
        // A closed menu has no window, and the result is then an empty list. Separators are left
        // out, so a test that cares about them must look at RowCount itself.
        for (Integer i = 0; w && i < w->RowCount(); ++i)
            if (!w->RowItem(i)->IsLine())
                rows << w->RowItem(i)->Caption();
        return rows;
    }
    // A right click as a person gives it; the shared menu opens over the control.
    void RightClick(TWinControl *aControl, const QPoint &aAt)
    {
        // The point is in the control's own coordinates. The menu may come up only after further
        // events, hence the wait on Tracking.
        QTest::mouseClick(aControl->Widget(), Qt::RightButton, {}, aAt);
        ASSERT_TRUE(WaitUntil([] { return GetDefEditPopupMenu()->Tracking(); }));
    }
    void Choose(TMenuItem *aItem)
    {
        TPopupMenuWindow *w = GetDefEditPopupMenu()->Window();
        ASSERT_NE(w, nullptr);
        // A hidden item has no row, and clicking at a made-up place would test nothing, so the
        // check comes first and prints the caption when it fails.
        ASSERT_GE(w->RowOf(aItem), 0) << aItem->Caption().toStdString();
        QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, RowCentre(w, aItem));
        // The click closes the menu first; the wait makes sure that it is gone before a test looks
        // at the result or opens it again.
        ASSERT_TRUE(WaitUntil([] { return !GetDefEditPopupMenu()->Tracking(); }));
        // Delivers whatever the chosen command has still queued, so that the expectations that
        // follow see its effect.
        QCoreApplication::processEvents();
    }
    // Opens the template submenu and chooses the template of that caption.
    void ChooseTemplate(const QString &aCaption)
    {
        TPopupMenuWindow *w = GetDefEditPopupMenu()->Window();
        ASSERT_NE(w, nullptr);
        TMenuItem *pasteEx = Item("miPasteEx");
        ASSERT_NE(pasteEx, nullptr);
        // Resting the pointer on the row is enough to open the submenu. It appears later, in a
        // window of its own, which is why the wait is needed before sub is read.
        QTest::mouseMove(w->Widget()->windowHandle(), RowCentre(w, pasteEx));
        ASSERT_TRUE(WaitUntil([&] { return w->SubMenuWindow() != nullptr; }));
        TPopupMenuWindow *sub = w->SubMenuWindow();
        // Template items are known to the tests by the caption from the settings text, so Find is
        // used here and not Item.
        TMenuItem *target = pasteEx->Find(aCaption);
        ASSERT_NE(target, nullptr);
        // The pointer is brought into the submenu before the click, as a hand would do it; a click
        // alone would come while the pointer still rests on the parent row.
        QTest::mouseMove(sub->Widget()->windowHandle(), RowCentre(sub, target));
        QTest::mouseClick(sub->Widget()->windowHandle(), Qt::LeftButton, {}, RowCentre(sub, target));
        ASSERT_TRUE(WaitUntil([] { return !GetDefEditPopupMenu()->Tracking(); }));
        QCoreApplication::processEvents();
    }
    TWTRichEdit *TemplateEdit()
    {
        // Four lines for four cases: a shortcut with the caret marker after a line break, a
        // wrapped selection, clipboard text with more text behind the caret, and a line without a
        // caption. The tests rely on the order, since they read the items by index.
        FillDefEditPopupMenu(GetDefEditPopupMenu(),
                             QStringLiteral("Подпись=Ctrl+Shift+S;Здравствуйте!\\n__CURSOR__\r\n"
                                            "Жирный=;<b>__SELECTION__</b>\r\n"
                                            "Цитата=;[__CLIPBOARD__]__CURSOR__ (из буфера)\r\n"
                                            "=;без подписи\r\n"),
                             true);
        auto *edit = Put<TWTRichEdit>(Bounds(10, 10, 300, 120));
        AcquireKYTManager(edit);
        return edit;
    }
};

TEST_F(KYTManagerTest, TheStyleTableAndTheFonts)
{
    TRFStyles *styles = GetDefRFStyles();
    // Goes from a style id to its font id and from there to the name. value() gives an empty
    // string for an index outside the list, so a wrong id shows as a failed comparison and not as
    // a crash.
    auto font = [&](Integer aId) { return styles->FontNames().value(styles->GetTextStyleRec(aId).FontID); };
    // Asserted and not merely expected, because the font names below hold only when the manager
    // has set up its own fonts.
    ASSERT_TRUE(Manager->CustomFontSettings());
    EXPECT_EQ(Manager->StyleIDDef(), 0);
    EXPECT_EQ(font(0), QStringLiteral("Open Sans"));
    EXPECT_EQ(font(Manager->StyleIDSymbolFont()), QStringLiteral("Noto Sans"));
    // The view services have to point at the same two styles as the manager: 0 for ordinary text
    // and the symbol font's style as the second.
    EXPECT_EQ(TRichViewServices::Required().RootTextStyle1, 0);
    EXPECT_EQ(TRichViewServices::Required().RootTextStyle2, Manager->StyleIDSymbolFont());
    EXPECT_EQ(font(Manager->StyleIDDefCode()), QStringLiteral("Courier New"));
    EXPECT_EQ(Manager->StyleIDHdrCode(), 0);
    const TRFTextStyle def = styles->GetTextStyleRec(0);
    struct TCase
    {
        Integer Id;
        TColor Color;
        unsigned Style;
    };
    // Headers by one side are in shades of blue, those by the other in red and brown, and all four
    // are bold. The info styles are grey, with and without bold. Apart from colour and weight each
    // must equal style 0, so the loop compares size and font with def.
    const TCase cases[] = {
        {Manager->StyleIDHdrByMe(), RGBColor(0, 0, 0xFF), fsBold},
        {Manager->StyleIDHdrByMeSpec(), RGBColor(0x40, 0x9F, 0xFF), fsBold},
        {Manager->StyleIDHdrByHe(), RGBColor(0xFF, 0, 0), fsBold},
        {Manager->StyleIDHdrByHeSpec(), RGBColor(0x80, 0x40, 0x40), fsBold},
        {Manager->StyleIDInfo(), RGBColor(0x80, 0x80, 0x80), 0},
        {Manager->StyleIDInfoBold(), RGBColor(0x80, 0x80, 0x80), fsBold},
    };
    for (const TCase &c : cases) {
        const TRFTextStyle st = styles->GetTextStyleRec(c.Id);
        EXPECT_EQ(st.Color, c.Color) << c.Id;
        EXPECT_EQ(st.Style, c.Style) << c.Id;
        EXPECT_EQ(st.Size, def.Size) << c.Id;
        EXPECT_EQ(st.FontID, def.FontID) << c.Id;
        // The separate colour lookup must agree with the style table itself.
        EXPECT_EQ(GetDefTextStyleColor(c.Id), c.Color);
    }
    EXPECT_EQ(font(Manager->StyleIDDefControl()), QStringLiteral("Tahoma"));
    EXPECT_EQ(styles->GetTextStyleRec(Manager->StyleIDDefControl()).Size, 12);
    EXPECT_EQ(styles->GetTextStyleRec(Manager->StyleIDOfflineWarning()).Style, unsigned(fsItalic));
    EXPECT_EQ(styles->GetTextStyleRec(Manager->StyleIDOfflineWarning()).Size, 12);
    // Ids on either side of the table's range are allowed and give 0, so a caller need not check
    // the id first.
    EXPECT_EQ(GetDefTextStyleColor(-1), 0);
    EXPECT_EQ(GetDefTextStyleColor(100000), 0);
    const TRFParaStyle code = styles->GetParaStyle(Manager->ParaStyleCode());
    EXPECT_EQ(code.BackColor, RGBColor(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(code.BorderWidth, TRect(1, 1, 1, 1));
    EXPECT_EQ(styles->GetParaStyle(Manager->ParaStyleCenter()).Align, rfaCenter);
    const TRFParaStyle borders = styles->GetParaStyle(Manager->ParaParBorders());
    // The order is left, top, right, bottom: the outer margin is one above and below and nothing
    // at the sides, while the text margin is one all round.
    EXPECT_EQ(borders.Margin, TRect(0, 1, 0, 1));
    EXPECT_EQ(borders.TextMargin, TRect(1, 1, 1, 1));
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Noto Sans")));
}

TEST_F(KYTManagerTest, TheFontsAreRegisteredOncePerRun)
{
    // A second set makes a second manager; the font database gets no second copy.
    auto notoCount = [] {
        // Counts registrations and not families. Qt gives an empty list for an id that is not in
        // use, so probing up to 199 does no harm, and a second copy under another id would raise
        // the count to 2.
        int n = 0;
        for (int id = 0; id < 200; ++id)
            if (QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Noto Sans")))
                ++n;
        return n;
    };
    EXPECT_EQ(notoCount(), 1);
    {
        TScopedServices<TRichViewServices, TUIServicesSet> again;
        // The new manager still has to report its own fonts, although it found them registered by
        // the earlier one.
        EXPECT_TRUE(AcquireKYTManager()->CustomFontSettings());
    }
    EXPECT_EQ(notoCount(), 1);
}

TEST_F(KYTManagerTest, AcquireAndReleaseCountOnlyWithoutAControl)
{
    EXPECT_EQ(Manager->RefCount(), 1);
    // The form gets a different name and height first. Otherwise the edit could have the expected
    // font simply by taking it from its parent.
    Form->Font().SetName(QStringLiteral("Courier New"));
    Form->Font().SetHeight(-20);
    auto *edit = Put<TFSEdit>(Bounds(10, 10, 200, 24));
    EXPECT_EQ(AcquireKYTManager(edit), Manager);
    // Registering the same control again adds nothing: the list stays at one entry, and the
    // reference count keeps the 1 it got from SetUp.
    AcquireKYTManager(edit);
    EXPECT_EQ(Manager->RefCount(), 1);
    EXPECT_EQ(Manager->Count(), 1);
    EXPECT_EQ(Manager->GetCmpByIndex(0), edit);
    EXPECT_EQ(edit->PopupMenu(), GetDefEditPopupMenu());
    EXPECT_EQ(edit->Font().Name(), QStringLiteral("Open Sans"));
    // The height is the negated size of style 0, so the edit and the text in views are set from
    // one number.
    EXPECT_EQ(edit->Font().Height(), -GetDefRFStyles()->GetTextStyleRec(0).Size);
    // With a control, a release takes it off the list and leaves the reference count alone.
    ReleaseKYTManager(edit);
    EXPECT_EQ(Manager->Count(), 0);
    // The first call undoes the acquire in SetUp. The second has nothing left to undo and must
    // still be harmless.
    ReleaseKYTManager();
    ReleaseKYTManager();
    // A release never frees it.
    EXPECT_EQ(KYTManager(), Manager);
    EXPECT_EQ(GetDefEditPopupMenu()->Name, QStringLiteral("DefEditPopupMenu"));
}

TEST_F(KYTManagerTest, TheMenuOfAnEditableEditWithASelection)
{
    auto *edit = Put<TFSEdit>(Bounds(10, 10, 200, 24));
    AcquireKYTManager(edit);
    Show();
    // Put there before the menu opens, because Paste is expected to be enabled.
    SetClipboardText(QStringLiteral("вставка"));
    QTest::mouseClick(edit->Widget(), Qt::LeftButton, {}, QPoint(20, 12));
    KytTypeText(edit->Widget(), QStringLiteral("привет мир"));
    // After typing, the caret stands at the end, so three steps to the left with Shift select the
    // last word, "мир".
    QTest::keyClick(edit->Widget(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(edit->Widget(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(edit->Widget(), Qt::Key_Left, Qt::ShiftModifier);
    // The right click lands inside the text and must leave the selection as it is, or the Cut
    // below would take nothing.
    RightClick(edit, QPoint(20, 12));
    EXPECT_EQ(VisibleRows(), (QStringList{QStringLiteral("Отменить"), QStringLiteral("Копировать"),
                                          QStringLiteral("Вставить"), QStringLiteral("Вырезать"),
                                          QStringLiteral("Удалить"), QStringLiteral("Выделить все")}));
    EXPECT_TRUE(Item("miUndo")->Enabled());
    EXPECT_TRUE(Item("miCut")->Enabled());
    EXPECT_TRUE(Item("miPaste")->Enabled());
    Choose(Item("miCut"));
    EXPECT_EQ(edit->Caption(), QStringLiteral("привет "));
    EXPECT_EQ(GetClipboardText(), QStringLiteral("мир"));
    RightClick(edit, QPoint(20, 12));
    // The cut has used up the selection, so the row is still there but disabled. The state is
    // worked out anew at each opening.
    EXPECT_FALSE(Item("miCut")->Enabled());
    // The caret was left where the word had been, so pasting brings the whole text back. The undo
    // that follows takes away just this paste, not the earlier cut.
    Choose(Item("miPaste"));
    EXPECT_EQ(edit->Caption(), QStringLiteral("привет мир"));
    RightClick(edit, QPoint(20, 12));
    Choose(Item("miUndo"));
    EXPECT_EQ(edit->Caption(), QStringLiteral("привет "));
    RightClick(edit, QPoint(20, 12));
    Choose(Item("miSelAll"));
    // Six letters and the trailing blank.
    EXPECT_EQ(edit->SelLength(), 7);
    RightClick(edit, QPoint(20, 12));
    // The selection from the step before is still in place, so deleting it empties the edit.
    Choose(Item("miClear"));
    EXPECT_EQ(edit->Caption(), QString());
}

TEST_F(KYTManagerTest, AReadOnlyEditOffersOnlyCopyAndSelectAll)
{
    auto *edit = Put<TFSEdit>(Bounds(10, 10, 200, 24));
    edit->SetCaption(QStringLiteral("только чтение"));
    edit->ReadOnly = true;
    AcquireKYTManager(edit);
    Show();
    // With text on the clipboard, the missing Paste row can only come from the edit being
    // read-only.
    SetClipboardText(QStringLiteral("x"));
    RightClick(edit, QPoint(20, 12));
    // The changing commands are left out altogether here, not just disabled as Cut is in an
    // editable field without a selection.
    EXPECT_EQ(VisibleRows(), (QStringList{QStringLiteral("Копировать"), QStringLiteral("Выделить все")}));
    // Ctrl+V is no shortcut of a hidden paste.
    EXPECT_EQ(Item("miPaste")->ShortCut(), scNone);
    // Only a separator between the two rows is shown.
    TPopupMenuWindow *w = GetDefEditPopupMenu()->Window();
    EXPECT_EQ(w->RowCount(), 3);
}

TEST_F(KYTManagerTest, ViewLinksOpenAndCopyUnlessTheyAreAnchors)
{
    auto *view = Put<TRFControl>(Bounds(10, 10, 380, 120));
    view->SetColor(clWhite);
    AcquireKYTManager(view);
    // Registering a view does more than hook up the menu: it turns hints on and gives the view the
    // shared style table, which the style ids in AddText refer to.
    EXPECT_TRUE(view->ShowHint);
    EXPECT_EQ(view->Styles(), GetDefRFStyles());
    view->BeginUpdate();
    // GetUrlID turns the address into the number that the item carries. The shown text and the
    // address are separate, so the menu has to copy the address and not the word.
    view->Items()->AddText(QStringLiteral("сайт"), 0, view->GetUrlID(QStringLiteral("http://a.ru/x")), true);
    view->Items()->AddText(QStringLiteral("наверх"), 0, view->GetUrlID(QStringLiteral("#top")), true);
    view->EndUpdate();
    Show();
    // Item rectangles are in content coordinates, and taking off the scroll position gives a point
    // in the view. With a scroll position of -70, an item centred at 10 is found at 10 + 70 = 80.
    // It must be called after Show, when the items have their places.
    const auto centreOf = [&](Integer aIndex) {
        const TRect r = view->Items()->GetItemByIndex(aIndex)->ItemRect(true);
        // Short content stands at the bottom of the view: its scroll position is negative.
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - view->ScrollY());
    };
    RightClick(view, centreOf(0));
    // A view is not an editor, so there are no rows for undo, paste, cut or delete.
    EXPECT_EQ(VisibleRows(), (QStringList{QStringLiteral("Открыть ссылку"), QStringLiteral("Копировать ссылку"),
                                          QStringLiteral("Копировать"), QStringLiteral("Выделить все")}));
    Choose(Item("miCopyUrl"));
    EXPECT_EQ(GetClipboardText(), QStringLiteral("http://a.ru/x"));
    RightClick(view, centreOf(0));
    Choose(Item("miOpenUrl"));
    EXPECT_EQ(FOpened, QStringList{QStringLiteral("http://a.ru/x")});

    RightClick(view, centreOf(1));
    // The address "#top" means something only inside this view, so it can be opened but is not
    // offered for copying.
    EXPECT_EQ(VisibleRows(), (QStringList{QStringLiteral("Открыть ссылку"), QStringLiteral("Копировать"),
                                          QStringLiteral("Выделить все")}));
    // Closed without a choice, so that the next left click reaches the link and is not spent on
    // dismissing the menu.
    GetDefEditPopupMenu()->CloseMenu();
    // A left click on a link opens it through the manager.
    FOpened.clear();
    QTest::mouseClick(view->Widget(), Qt::LeftButton, {}, centreOf(0));
    ASSERT_TRUE(WaitUntil([&] { return !FOpened.isEmpty(); }));
    EXPECT_EQ(FOpened, QStringList{QStringLiteral("http://a.ru/x")});
}

TEST_F(KYTManagerTest, TheSignatureTemplateLeavesTheCaretOnTheNewLine)
{
    TWTRichEdit *edit = TemplateEdit();
    Show();
    // The entry without a caption made no item.
    EXPECT_EQ(Item("miPasteEx")->Count(), 3);
    // The shortcut field is turned into a key code when the menu is filled; an empty field, as in
    // the next entry, gives scNone.
    EXPECT_EQ(Item("miPasteEx")->Items(0)->ShortCut(), TextToShortCut(QStringLiteral("Ctrl+Shift+S")));
    EXPECT_EQ(Item("miPasteEx")->Items(1)->ShortCut(), scNone);
    // Gives the edit the focus, so that the typed keys and the template both arrive at its caret.
    QTest::mouseClick(edit->Widget(), Qt::LeftButton, {}, QPoint(20, 10));
    KytTypeText(edit->Widget(), QStringLiteral("Текст. "));
    RightClick(edit, QPoint(20, 10));
    EXPECT_TRUE(VisibleRows().contains(QStringLiteral("Вставить блок")));
    ChooseTemplate(QStringLiteral("Подпись"));
    // The template holds CR LF after the greeting, but the edit counts and returns a line break as
    // the single character \n.
    EXPECT_EQ(edit->Caption(), QStringLiteral("Текст. Здравствуйте!\n"));
    // The marker stood after the break and was the last thing in the template, so the caret is at
    // the very end.
    EXPECT_EQ(edit->SelStart(), edit->Caption().size());
    // Typing goes on on the new line.
    KytTypeText(edit->Widget(), QStringLiteral("Иван"));
    EXPECT_EQ(edit->Lines().value(1), QStringLiteral("Иван"));
}

TEST_F(KYTManagerTest, TemplatesWrapTheSelectionAndTakeTheClipboardAsOneUndo)
{
    TWTRichEdit *edit = TemplateEdit();
    Show();
    QTest::mouseClick(edit->Widget(), Qt::LeftButton, {}, QPoint(20, 10));
    KytTypeText(edit->Widget(), QStringLiteral("это важно"));
    // In "это важно" the second word starts at position 4 and is 5 letters long.
    edit->SetSelStart(4);
    edit->SetSelLength(5);
    RightClick(edit, QPoint(20, 10));
    ChooseTemplate(QStringLiteral("Жирный"));
    EXPECT_EQ(edit->Caption(), QStringLiteral("это <b>важно</b>"));
    // This template has no cursor marker, so the caret goes behind the inserted text, and nothing
    // stays selected.
    EXPECT_EQ(edit->SelStart(), edit->Caption().size());
    EXPECT_EQ(edit->SelLength(), 0);
    RightClick(edit, QPoint(20, 10));
    // One undo must bring back the selected word and remove the tags together. If the template
    // were put in as several edits, a single step would leave half of it.
    Choose(Item("miUndo"));
    EXPECT_EQ(edit->Caption(), QStringLiteral("это важно"));

    SetClipboardText(QStringLiteral("цитата"));
    // Moves the caret to the end and drops any selection that the undo may have restored, so the
    // next template is appended and replaces nothing.
    QTest::keyClick(edit->Widget(), Qt::Key_End);
    RightClick(edit, QPoint(20, 10));
    ChooseTemplate(QStringLiteral("Цитата"));
    EXPECT_EQ(edit->Caption(), QStringLiteral("это важно[цитата] (из буфера)"));
    // The caret goes between the bracket and the rest of the template: 9 characters of old text
    // and 8 for "[цитата]" give 17, with more text behind it.
    EXPECT_EQ(edit->SelStart(), QStringLiteral("это важно[цитата]").size());
}

TEST_F(KYTManagerTest, AReadOnlyRichEditHasNoTemplates)
{
    TWTRichEdit *edit = TemplateEdit();
    edit->SetCaption(QStringLiteral("текст"));
    // Made read-only after it was registered and after the templates were filled in. The menu must
    // therefore look at the edit when it opens, not when it was registered.
    edit->ReadOnly = true;
    Show();
    RightClick(edit, QPoint(20, 10));
    EXPECT_EQ(VisibleRows(), (QStringList{QStringLiteral("Копировать"), QStringLiteral("Выделить все")}));
}

TEST_F(KYTManagerTest, RichEditCopyAndCutKeepTheCodes)
{
    auto *edit = Put<TWTRichEdit>(Bounds(10, 10, 300, 120));
    AcquireKYTManager(edit);
    // Copy and cut are passed to the manager, which decides what text goes to the clipboard.
    edit->OnWmCopy = TNotifyEventWithConfirm(Manager, &TKYTManager::OnCopyFromRichEdit);
    edit->OnWmCut = TNotifyEventWithConfirm(Manager, &TKYTManager::OnCutFromRichEdit);
    // Holds a smiley, an emoji written as a bracketed code, a control character and a line break.
    // Copying has to drop the control character and keep the rest as written, codes included.
    edit->SetCaption(QStringLiteral("привет :-) [\\u1F600/]\x01 и\nпока"));
    Show();
    SetClipboardText(QStringLiteral("старое"));
    QTest::mouseClick(edit->Widget(), Qt::LeftButton, {}, QPoint(20, 10));
    // Nothing selected: the clipboard stays as it was.
    QTest::keyClick(edit->Widget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(GetClipboardText(), QStringLiteral("старое"));
    QTest::keyClick(edit->Widget(), Qt::Key_Home, Qt::ControlModifier);
    edit->SelectAll();
    QTest::keyClick(edit->Widget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(GetClipboardText(), QStringLiteral("привет :-) [\\u1F600/] и\nпока"));
    // The arguments are a start and a length. Seven characters, "привет" and a blank, come before
    // the smiley.
    EXPECT_EQ(GetEditTextRange(edit, 7, 3), QStringLiteral(":-)"));
    // A length of -1 means up to the end. The ten characters of the emoji code and the control
    // character count as well, which puts the start of the second line at 25.
    EXPECT_EQ(GetEditTextRange(edit, 25, -1), QStringLiteral("пока"));
    EXPECT_EQ(GetEditTextRange(edit, 0, 0), QString());
    // Everything is still selected from before, so the cut leaves nothing.
    QTest::keyClick(edit->Widget(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit->Caption(), QString());
}

TEST_F(KYTManagerTest, PastedTextIsCorrectedByTheManager)
{
    auto *edit = Put<TWTRichEdit>(Bounds(10, 10, 300, 120));
    // The hook is empty on a new edit, which shows that it is the registration that sets it.
    EXPECT_FALSE(edit->OnCorrectPasteText);
    AcquireKYTManager(edit);
    EXPECT_TRUE(edit->OnCorrectPasteText);
}

TEST_F(KYTManagerTest, BoldHeadersToggleInEveryRegisteredView)
{
    auto *view = Put<TRFControl>(Bounds(10, 10, 380, 60));
    AcquireKYTManager(view);
    view->BeginUpdate();
    view->Items()->AddText(QStringLiteral("Иванов Пётр, 12:00"), Manager->StyleIDHdrByMe(), -1, true);
    view->EndUpdate();
    Show();
    int formatted = 0;
    // Hooked up after Show, so the layout done for the first display is not counted.
    view->OnFormatted = [&](TComponent *) { ++formatted; };
    // Bold letters put more blue ink on the white view.
    const auto ink = [&] {
        const QImage img = RenderWidget(view->Widget());
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                n += c.blue() > 128 && c.red() < 128 ? 1 : 0;
            }
        return n;
    };
    const int boldInk = ink();
    EXPECT_TRUE(Manager->StyleBoldHdr());
    Manager->SetStyleBoldHdr(false);
    // The switch must reach all four header styles, not only the one used in this view.
    for (Integer id : {Manager->StyleIDHdrByMe(), Manager->StyleIDHdrByMeSpec(), Manager->StyleIDHdrByHe(),
                       Manager->StyleIDHdrByHeSpec()})
        EXPECT_EQ(GetDefRFStyles()->GetTextStyleRec(id).Style & fsBold, 0u) << id;
    // Four styles change, yet the view is laid out once, after all of them.
    EXPECT_EQ(formatted, 1);
    const int regularInk = ink();
    EXPECT_LT(regularInk, boldInk);
    // Setting the value it already has must do nothing, so the count stays at 1.
    Manager->SetStyleBoldHdr(false);
    EXPECT_EQ(formatted, 1);
    Manager->SetStyleBoldHdr(true);
    EXPECT_EQ(GetDefRFStyles()->GetTextStyleRec(Manager->StyleIDHdrByHe()).Style & fsBold, unsigned(fsBold));
    // Exactly the same number of pixels: switching back restores the first look in full.
    EXPECT_EQ(ink(), boldInk);
}

TEST_F(KYTManagerTest, DeepFontNamesSkipControlsThatTakeTheirParentsFont)
{
    Form->Font().SetName(QStringLiteral("Courier New"));
    auto *panel = Put<TPanel>(Bounds(0, 0, 300, 100));
    auto *edit = new TEdit();
    edit->SetParent(panel);
    // Cuts the edit off from the panel's font, so it would keep its own name if the walk did not
    // set it. The label is left as made and follows its parent.
    edit->SetParentFont(false);
    edit->Font().SetName(QStringLiteral("Tahoma"));
    auto *label = new TLabel();
    label->SetParent(panel);
    // An empty name asks for the default text font, "Open Sans" as in style 0.
    SetControlFontNameDeep(Form.get(), QString());
    EXPECT_EQ(Form->Font().Name(), QStringLiteral("Open Sans"));
    EXPECT_EQ(edit->Font().Name(), QStringLiteral("Open Sans"));
    // The label follows its parent, which follows the form.
    EXPECT_EQ(label->Font().Name(), QStringLiteral("Open Sans"));
    // The walk starts at the given control and goes down only, so the form above the panel keeps
    // its font.
    SetControlFontNameDeep(panel, QStringLiteral("Noto Sans"));
    EXPECT_EQ(edit->Font().Name(), QStringLiteral("Noto Sans"));
    EXPECT_EQ(Form->Font().Name(), QStringLiteral("Open Sans"));
}

TEST_F(KYTManagerTest, TheSelectedTextOfTheFocusedControl)
{
    auto *edit = Put<TFSEdit>(Bounds(10, 10, 200, 24));
    Show();
    QTest::mouseClick(edit->Widget(), Qt::LeftButton, {}, QPoint(20, 12));
    KytTypeText(edit->Widget(), QStringLiteral("abc"));
    QTest::keyClick(edit->Widget(), Qt::Key_Left, Qt::ShiftModifier);
    // A start value that no selection here could give, so the test fails if the function leaves
    // the string alone.
    QString text = QStringLiteral("unchanged");
    // The edit was never registered with the manager. Having the focus is all that counts.
    GetActiveControlSelText(text);
    EXPECT_EQ(text, QStringLiteral("c"));
}

} // namespace

namespace {

TEST_F(KYTManagerTest, TheSharedBalloonShowsAtAControlUntilCancelled)
{
    auto *edit = Put<TFSEdit>(Bounds(10, 10, 200, 24));
    Show();
    // Hiding before anything was shown must not create the balloon, which the null pointer below
    // confirms.
    HideKYTBalloonHint();
    EXPECT_EQ(Manager->BalloonIfMade(), nullptr);
    ShowKYTBalloonHint(edit, QStringLiteral("Ошибка"), QStringLiteral("Введите номер"), -1, true, 0, -1);
    TWTBalloonHint *balloon = Manager->BalloonIfMade();
    ASSERT_NE(balloon, nullptr);
    EXPECT_TRUE(balloon->Active());
    EXPECT_EQ(balloon->DefaultIcon(), ikError);
    // None of the arguments passed is 5000, so this time is filled in on the way.
    EXPECT_EQ(balloon->Data().RVisibleTime, 5000);
    EXPECT_EQ(balloon->Data().RHint, QStringLiteral("Введите номер"));
    EXPECT_TRUE(balloon->Options().Contains(boShowCloseBtn));
    HideKYTBalloonHint();
    // Hiding keeps the object, so the pointer taken above can still be read; it has only become
    // inactive.
    EXPECT_FALSE(balloon->Active());
}

} // namespace

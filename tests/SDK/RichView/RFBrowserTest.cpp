// The page view: the values a filled-in page gives back (after real clicks and keys), page
// files in the encodings they come in, clicks on the page's controls; the round label, the
// marks of outlined lists and the view whose height follows its content.
#include "SDK/RichView/RFBrowser.h"
#include "SDK/RichView/RFHtmlItems.h"
#include "SDK/RichView/RFHtmlParser.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/WTButton.h"
#include "platform/SysUtils.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Forms.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/SDK/RichView/RFTestKit.h"
#include "tests/SDK/RichView/RFViewKit.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace rftest;
using kyttest::RenderWidget;

namespace {

// A form holding one browser view, used by the page tests. The form is the view's owner, so the
// plain pointer View is valid only as long as Form lives. Tests load markup, find controls through
// Inputs, and call ShowPlaced before sending mouse events, because a control has no usable
// position until the page is laid out.
struct TBrowserPage
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TRFBrowser *View = nullptr;

    explicit TBrowserPage(Integer aWidth = 420, Integer aHeight = 200)
    {
        Form->SetBounds(0, 0, aWidth, aHeight);
        View = new TRFBrowser(Form.get());
        View->SetParent(Form.get());
        View->SetBounds(0, 0, aWidth, aHeight);
        View->SetColor(clWhite);
    }
    std::vector<TRFHTMLInput *> Inputs() const
    {
        std::vector<TRFItem *> all;
        // The filter takes an item by setting its bool argument, which is what makes the
        // static_cast below valid.
        ForEachRFItem(&all, View->Items(), [](bool &aTake, TRFItem *aItem) { aTake = dynamic_cast<TRFHTMLInput *>(aItem); });
        std::vector<TRFHTMLInput *> out;
        for (TRFItem *it : all)
            out.push_back(static_cast<TRFHTMLInput *>(it));
        return out;
    }
    // Joins the text of the leaves; containers are skipped so that their content is not added a
    // second time.
    QString PageText() const
    {
        std::vector<TRFItem *> all;
        ForEachRFItem(&all, View->Items());
        QString s;
        for (TRFItem *it : all)
            if (!dynamic_cast<TRFItems *>(it))
                s += it->Text();
        return s;
    }
    void ShowPlaced(TControl *aControl)
    {
        Form->Show();
        View->Format(false);
        // Formatting alone does not guarantee that the control is in place, so this waits until
        // its top is no longer negative. A click sent earlier could miss it.
        kyttest::WaitUntil([&] { return aControl->Top() >= 0; });
    }
};

} // namespace

// What a filled-in page answers: the user's clicks and keys decide, an unchecked box
// answers an empty value, only the checked button of a radio group leaves its value, a
// list its selected option's value.
TEST(RFBrowserTest, CollectedValuesFollowWhatTheUserDid)
{
    TBrowserPage p(460, 200);
    p.View->LoadHtml(QStringLiteral("<input type=checkbox name=x value=1 caption=Икс>"
                                    "<input type=checkbox name=y value=да caption=Игрек checked><br>"
                                    "<input type=radio name=a value=first caption=Первый checked>"
                                    "<input type=radio name=a value=second caption=Второй>"
                                    "<input type=radio name=b value=lone caption=Один><br>"
                                    "<select name=s><option value=v0>Ноль</option><option value=v1>Один</option>"
                                    "<option value=v2>Два</option></select>"
                                    "<select name=none><option value=n0>Н</option></select>"
                                    "<input type=text name=t value=ab>"
                                    "<input type=hidden name=h value=7><input type=submit value=OK>"),
                     nullptr);
    const std::vector<TRFHTMLInput *> in = p.Inputs();
    // The tests index this list in markup order: 0 and 1 are the boxes x and y, 2 and 3 the radio
    // group a, 4 the lone b, 5 and 6 the lists, 7 the text field, 8 the hidden value and 9 the
    // submit button.
    ASSERT_EQ(in.size(), 10u);
    auto *second = dynamic_cast<TRadioButtonForRF *>(in[3]->Control());
    auto *list = dynamic_cast<TComboBox *>(in[5]->Control());
    auto *edit = dynamic_cast<TFSEdit *>(in[7]->Control());
    ASSERT_TRUE(second && list && edit);

    p.ShowPlaced(second);
    QTest::mouseClick(second->Widget(), Qt::LeftButton, {}, QPoint(6, second->Height() / 2));
    list->SetFocus();
    // End moves to the last of three options, index 2, whose value is v2.
    QTest::keyClick(list->Widget(), Qt::Key_End);
    QTest::mouseClick(edit->Widget(), Qt::LeftButton, {}, QPoint(edit->Width() - 4, 4));
    // The click gives the field the focus; End then puts the caret behind "ab", so that the typed
    // C makes "abc" wherever the click had left the caret.
    QTest::keyClick(edit->Widget(), Qt::Key_End);
    QTest::keyClick(edit->Widget(), Qt::Key_C);
    ASSERT_EQ(list->ItemIndex(), 2);

    TTagAttribs values;
    CollectHtmlInputValues(p.View->Items(), values);
    // Presence and value are checked apart: an unchecked box is present with an empty value, while
    // a radio group with nothing checked is absent. Reading the value alone could not tell the two
    // cases apart.
    EXPECT_TRUE(values.GetIsAttrPresent(QStringLiteral("x")));
    EXPECT_EQ(values.GetValue(QStringLiteral("x")), QString());
    EXPECT_EQ(values.GetValue(QStringLiteral("y")), QStringLiteral("да"));
    EXPECT_EQ(values.GetValue(QStringLiteral("a")), QStringLiteral("second"));
    EXPECT_FALSE(values.GetIsAttrPresent(QStringLiteral("b")));
    EXPECT_EQ(values.GetValue(QStringLiteral("s")), QStringLiteral("v2"));
    // The list was not touched and its markup selects nothing, so it gives no value; its first
    // option is not taken as a default.
    EXPECT_FALSE(values.GetIsAttrPresent(QStringLiteral("none")));
    EXPECT_EQ(values.GetValue(QStringLiteral("t")), QStringLiteral("abc"));
    EXPECT_EQ(values.GetValue(QStringLiteral("h")), QStringLiteral("7"));
    // An unchecked radio button says so.
    TTagAttribs scratch;
    EXPECT_FALSE(in[2]->AddUserValue(scratch));
    EXPECT_TRUE(in[3]->AddUserValue(scratch));
    // The result tells whether the input answered, not whether it is checked: the unchecked box x
    // returns true, unlike the unchecked radio button.
    EXPECT_TRUE(in[0]->AddUserValue(scratch));
    // The values go back into a page as its value bag: the same choices show again.
    TBrowserPage again;
    // The markup contradicts the bag on purpose: x is written as checked but its collected value
    // is empty, and y is written as unchecked but its collected value is "да". The bag has to win
    // in both cases.
    again.View->LoadHtml(QStringLiteral("<select name=s><option value=v0>0</option><option value=v1>1</option>"
                                        "<option value=v2>2</option></select>"
                                        "<input type=radio name=a value=first><input type=radio name=a value=second>"
                                        "<input type=checkbox name=x value=1 checked><input type=checkbox name=y>"),
                         &values);
    const std::vector<TRFHTMLInput *> back = again.Inputs();
    ASSERT_EQ(back.size(), 5u);
    // The bag holds v2 for s, which is the third option and so index 2.
    EXPECT_EQ(dynamic_cast<TComboBox *>(back[0]->Control())->ItemIndex(), 2);
    EXPECT_FALSE(dynamic_cast<TRadioButton *>(back[1]->Control())->Checked());
    EXPECT_TRUE(dynamic_cast<TRadioButton *>(back[2]->Control())->Checked());
    EXPECT_FALSE(dynamic_cast<TCheckBox *>(back[3]->Control())->Checked());
    EXPECT_TRUE(dynamic_cast<TCheckBox *>(back[4]->Control())->Checked());
}

TEST(RFBrowserTest, PageFilesAreReadInTheirEncoding)
{
    // The ASCII "<" at the start is 3C 00 in little-endian UTF-16 and 00 3C in big-endian, a hint
    // that remains when there is no byte order mark. The Cyrillic letters make a wrong choice of
    // encoding visible.
    const QString page = QStringLiteral("<b>Привет</b>, мир");
    auto utf16 = [&](bool aBom, bool aBig) {
        QByteArray out;
        if (aBom)
            out += aBig ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
        for (QChar c : page) {
            // Splits each UTF-16 unit into bytes: "П" is U+041F, written as 1F 04 in little-endian
            // order and 04 1F in big-endian.
            const char lo = static_cast<char>(c.unicode() & 0xFF);
            const char hi = static_cast<char>(c.unicode() >> 8);
            out.append(aBig ? hi : lo);
            out.append(aBig ? lo : hi);
        }
        return out;
    };
    struct
    {
        const char *Name;
        QByteArray Bytes;
    } cases[] = {
        {"utf16le-bom", utf16(true, false)},
        {"utf16le", utf16(false, false)},
        {"utf16be-bom", utf16(true, true)},
        {"utf16be", utf16(false, true)},
        {"utf8", page.toUtf8()},
        {"utf8-bom", QByteArray("\xEF\xBB\xBF") + page.toUtf8()},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.Bytes);
        // Closed before loading, so that buffered bytes are in the file when the view reads it.
        f.close();
        TBrowserPage p;
        p.View->LoadFromFile(path);
        // The bold word and the rest come from separate leaves and are joined here; a byte order
        // mark left in the text would also break the equality.
        EXPECT_EQ(p.PageText(), QStringLiteral("Привет, мир")) << c.Name;
    }
    TBrowserPage p;
    // A file that can't be opened raises an exception; the caller does not get an empty page
    // instead.
    EXPECT_THROW(p.View->LoadFromFile(dir.filePath(QStringLiteral("missing"))), EInOutError);
    EXPECT_EQ(DecodeHtmlPageBytes(QByteArray()), QString());
    // A byte order mark followed by a single byte is half a UTF-16 unit: it gives an empty text
    // rather than a stray character.
    EXPECT_EQ(DecodeHtmlPageBytes(QByteArray("\xFF\xFE<", 3)), QString());
}

TEST(RFBrowserTest, ControlClicksReachTheBrowserAndClearResets)
{
    TBrowserPage p;
    // These sizes come from the browser's own style table, before a page is loaded.
    EXPECT_EQ(p.View->Styles()->GetTextStyleRec(0).Size, 12);
    EXPECT_EQ(p.View->Styles()->GetTextStyleRec(1).Size, 12);
    EXPECT_TRUE(p.View->ShowHint);
    TComponent *clicked = nullptr;
    int clicks = 0;
    p.View->OnControlClick = [&](TComponent *aSender) {
        clicked = aSender;
        ++clicks;
    };
    p.View->LoadHtml(QStringLiteral("Ответ: <input type=button value=Принять>"), nullptr);
    ASSERT_EQ(p.Inputs().size(), 1u);
    auto *button = dynamic_cast<TWTButton *>(p.Inputs()[0]->Control());
    ASSERT_TRUE(button);
    p.ShowPlaced(button);
    QTest::mouseClick(button->Widget(), Qt::LeftButton, {}, QPoint(button->Width() / 2, button->Height() / 2));
    // One press and release must be reported exactly once, with the control itself as the sender
    // rather than its item or the view.
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(clicked, static_cast<TComponent *>(button));

    // The background and the current style are moved off their defaults so that the checks after
    // Clear have something to detect.
    p.View->Items()->SetBgColor(clRed);
    p.View->Styles()->SetCurrStyleNo(nullptr, 1);
    p.View->LoadHtml(QStringLiteral("второй"), nullptr);
    // Loading replaces the page: the button's input is gone and the text holds nothing of the
    // first page.
    EXPECT_TRUE(p.Inputs().empty());
    EXPECT_EQ(p.PageText(), QStringLiteral("второй"));
    p.View->Clear();
    EXPECT_EQ(p.View->Styles()->CurrStyleNo(), 0);
    EXPECT_EQ(p.View->Items()->BgColor(), clNone);
    EXPECT_EQ(p.View->Items()->Count(), 0);
}

TEST(RFBrowserTest, RoundLabelIsAtLeastItsHeightLessFourWide)
{
    TFormView v(200, 60);
    // A fixed measurer makes text widths independent of the installed fonts, so exact sizes can be
    // expected.
    v.Styles.SetMeasurer(std::make_unique<TFixedMeasurer>());
    TRFTextStyle t = v.Styles.GetTextStyleRec(0);
    t.BackColor = RGBColor(0, 0x80, 0xFF);
    t.Color = clWhite;
    const Integer style = v.Styles.AddTextStyle(t, false);
    v.View->BeginUpdate();
    v.View->Items()->AddText(QStringLiteral("Новых"), 0, -1, true);
    auto *label = new TRFIILabelRoundCorners(v.View->Items());
    label->SetStyleNo(style);
    label->SetText(QStringLiteral("7"));
    v.View->Items()->AddItem(label, true);
    auto *longer = new TRFIILabelRoundCorners(v.View->Items());
    longer->SetStyleNo(style);
    longer->SetText(QStringLiteral("неважно"));
    // Limits what is drawn and measured to the first three characters; GetText still returns the
    // whole word.
    longer->SetDrawTextLen(3);
    v.View->Items()->AddItem(longer, true);
    v.View->EndUpdate();

    const TSize one = label->getAdjustedSize();
    // Above a height of 8, the minimum width, height less 4, is more than 4 pixels. That is wider
    // than the single digit at the 4 pixels a character implied by the 12 below, so the next check
    // really tests the minimum.
    ASSERT_GT(one.cy, 8);
    EXPECT_EQ(one.cx, one.cy - 4);
    EXPECT_EQ(longer->GetDrawText(), QStringLiteral("нев"));
    EXPECT_EQ(longer->GetText(), QStringLiteral("неважно"));
    // The larger of the text width and the minimum wins: at a height of 14 the minimum is 10 and
    // the three characters give 12; at a height of 20 the minimum of 16 is used.
    EXPECT_EQ(longer->getAdjustedSize().cx, 3 * TFixedMeasurer::CharWidth < one.cy - 4 ? one.cy - 4 : 12);
    // It continues the line of the text before it.
    EXPECT_EQ(label->Top(), v.View->Items()->GetItemByIndex(0)->Top());
    EXPECT_GT(label->Left(), 0);
    EXPECT_EQ(label->ParaID(), -1);

    int painted = 0;
    label->OnAfterPaint = [&](TRFIILabelRoundCorners *aSender, TCanvas &, const TRect &) { painted += aSender == label; };
    v.Form->Show();
    const QImage img = RenderWidget(v.W());
    // At least one call, not exactly one, since showing the form may paint the label as well as
    // the rendering.
    EXPECT_GE(painted, 1);
    // The back colour fills the middle of the label and stays out of its corners.
    const TRect r = label->ItemRect(false);
    // Item rectangles are in content coordinates; subtracting the scroll position gives the row in
    // the rendered image.
    const Integer top = r.Top - v.View->ScrollY();
    const QColor mid = img.pixelColor(r.Left + 2, top + (r.Bottom - r.Top) / 2);
    EXPECT_GT(mid.blue(), 200);
    // The back colour has red 0 and blue 255 while the white view has 255 in both, so red tells
    // them apart, here and at the corner.
    EXPECT_LT(mid.red(), 60);
    const QColor corner = img.pixelColor(r.Left, top);
    EXPECT_GT(corner.red(), 200);
}

TEST(RFBrowserTest, CircleListMarksAreOutlinesLeftOfTheEntries)
{
    TFormView v(220, 90);
    v.View->BeginUpdate();
    LoadHtmlToItems(v.View, QStringLiteral("<ul type=circle><li>один</li><li>два</li></ul>"), nullptr);
    v.View->EndUpdate();
    v.Form->Show();
    const QImage img = RenderWidget(v.W());
    auto *list = dynamic_cast<TRFIList *>(v.View->Items()->GetItemByIndex(0));
    ASSERT_TRUE(list && list->Count() == 2);
    for (Integer i = 0; i < 2; ++i) {
        auto *entry = dynamic_cast<TRFItems *>(list->GetItemByIndex(i));
        const TRect r = entry->ItemRect(false);
        // The mark is centred on the first line, not on the whole entry, so an entry of several
        // lines would keep it at the top.
        const Integer lineH = entry->Lines().GetLineObjByIndex(0)->Height;
        // A 5 x 5 outline 22 pixels left of the entry, centred on its first line.
        const int x = r.Left - 22;
        // A short page sits at the bottom of the view (a negative scroll).
        const int y = r.Top + (lineH - 5) / 2 - v.View->ScrollY();
        // Four probes tell an outline from a disc: the middle of the top edge and of the left edge
        // are dark, the centre is light, and a point 3 pixels further left is outside the mark.
        EXPECT_LT(qGray(img.pixel(x + 2, y)), 128) << i;
        EXPECT_LT(qGray(img.pixel(x, y + 2)), 128) << i;
        EXPECT_GT(qGray(img.pixel(x + 2, y + 2)), 200) << i;
        EXPECT_GT(qGray(img.pixel(x - 3, y + 2)), 200) << i;
    }
}

TEST(RFBrowserTest, AutoHeightLimitsAreReadAtTheFirstFormat)
{
    TForm form;
    form.SetBounds(0, 0, 300, 400);
    auto *view = new TRFControlAutoH(&form);
    TRFStyles styles;
    view->SetStyles(&styles);
    view->SetParent(&form);
    view->SetBounds(0, 0, 300, 20);
    EXPECT_EQ(view->MaxHeight, 100);
    EXPECT_EQ(view->MaxLineCount, 5);
    EXPECT_TRUE(view->PostponeAutoHeight);
    view->PostponeAutoHeight = false;
    // Without a line limit, MaxHeight of 100 is what stops the growth; with the default of 5 lines
    // the view could stop earlier.
    view->MaxLineCount = 0;
    view->BeginUpdate();
    for (int i = 0; i < 20; ++i)
        view->Items()->AddText(QStringLiteral("строка %1").arg(i), 0, -1, true);
    view->EndUpdate();
    ASSERT_TRUE(view->AutoHeightInfo());
    // The new height may arrive after the update has ended, so the test waits for it before
    // comparing.
    kyttest::WaitUntil([&] { return view->Height() == 100; });
    EXPECT_EQ(view->Height(), 100);
    // Raised after the first format, the limit has no effect: the view keeps to 100 although its
    // content has grown. A caller has to set the limits before the first format.
    view->MaxHeight = 300;
    view->BeginUpdate();
    view->Items()->AddText(QStringLiteral("ещё"), 0, -1, true);
    view->EndUpdate();
    // Formats directly, so that the height below is the result of a layout and not of one still
    // pending.
    view->Format(false);
    EXPECT_EQ(view->Height(), 100);
}

// A stretched control takes the width its line leaves, follows the view when it grows and
// shrinks, and a view made around a control fills the control's window with it.
TEST(RFBrowserTest, StretchedControlsFillTheirLine)
{
    TFormView v(300, 200);
    auto *edit = new TFSEdit(nullptr);
    edit->SetBounds(0, 0, 50, 24);
    v.View->BeginUpdate();
    v.View->Items()->AddText(QStringLiteral("Тема:"), 0, -1, true);
    // The call also puts the item into the list, so its place between the two texts follows from
    // the order of these calls, and it makes the view the control's parent.
    TRFIFullParentVCLControl *item = TRFIFullParentVCLControl::makeAlTopPlace(v.View->Items(), edit);
    v.View->Items()->AddText(QStringLiteral("ниже"), 0, -1, true);
    v.View->EndUpdate();
    EXPECT_EQ(edit->Parent(), v.View);
    EXPECT_TRUE(item->Has(dipLineStarted) && item->Has(dipLineBreak) && item->Has(dipFillParent));
    v.Form->Show();
    // The control starts 50 pixels wide, so a width above 200 shows that the stretching has taken
    // place.
    kyttest::WaitUntil([&] { return item->Inited() && edit->Width() > 200; });
    // Kept for the comparison below: the view loses 300 - 200 = 100 pixels, and the control must
    // lose the same 100 because the space beside it is constant.
    const Integer full = edit->Width();
    EXPECT_GT(full, 250);
    // Only the width is stretched; the height stays at the 24 set above.
    EXPECT_EQ(edit->Height(), 24);
    // A narrower view: the old width does not hold the line open.
    v.View->SetBounds(0, 0, 200, 200);
    kyttest::WaitUntil([&] { return edit->Width() < 200; });
    EXPECT_EQ(edit->Width(), full - 100);
    // A click reaches the control where the view placed it.
    QTest::mouseClick(edit->Widget(), Qt::LeftButton, {}, QPoint(edit->Width() - 5, 5));
    // The key reaches the field only if the click before it gave it the focus.
    QTest::keyClick(edit->Widget(), Qt::Key_Z);
    EXPECT_EQ(edit->Text(), QStringLiteral("z"));

    TForm form;
    form.SetBounds(0, 0, 260, 180);
    auto *inner = new TFSEdit(nullptr);
    inner->SetParent(&form);
    inner->SetBounds(5, 5, 40, 20);
    // The new view takes the control's place in the form and becomes the control's parent, so the
    // control needs a parent before this call.
    TRFControl *view = TRFIFullParentVCLControl::makeAlClientInstance(inner);
    ASSERT_TRUE(view);
    TRFStyles styles;
    // The view gets its style table from the caller, before the form is shown and the view has to
    // lay out its content.
    view->SetStyles(&styles);
    EXPECT_EQ(inner->Parent(), view);
    EXPECT_EQ(view->Parent(), &form);
    form.Show();
    // Both dimensions grow here, from 40 by 20 to nearly the 260 by 180 form, whereas the control
    // placed in a line above kept its height.
    kyttest::WaitUntil([&] { return inner->Width() > 200 && inner->Height() > 100; });
    EXPECT_GT(inner->Width(), 200);
    EXPECT_GT(inner->Height(), 100);
}

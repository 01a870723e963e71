// A container that did not change and gets the same room keeps the layout of the last
// pass: each change below is made to a formatted conversation, the view formats again, and
// the result must be the one a full pass gives from scratch (every position, size, line and
// byte position), while the containers that did not change were not formatted again.
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDiv.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFLine.h"
#include "SDK/RichView/RFOutSideControl.h"
#include "SDK/RichView/RFPicture.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/RichView/RFTable.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Memo.h"
#include "tests/SDK/RichView/RFTestKit.h"
#include "tests/SDK/RichView/RFViewKit.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <functional>
#include <string>

using namespace rftest;

namespace {

// A leaf that counts how often it is formatted.
class TCountedItem : public TFixedItem
{
public:
    // The size is fixed, so how often the item is formatted has no influence on the layout being
    // compared.
    TCountedItem(TRFItems *aParent) : TFixedItem(aParent, 12, 12) {}
    // The real formatting still runs after the count, so the item is laid out like a plain fixed
    // one.
    void Format(TRFFormatObj &aFObj) override
    {
        ++Formats;
        TFixedItem::Format(aFObj);
    }
    // The number is not reset between passes, so tests compare it with an earlier reading.
    int Formats = 0;
};

// A conversation in a view, with the means to compare layouts: Build fills it, Dump writes the
// present layout as text, FullFormatDump forces a complete pass and dumps that, and FormatCounts
// tells which messages were formatted in between.
struct TConversationView : TFormView
{
    Integer Bold = 0;
    Integer In = 0;
    Integer Out = 0;
    Integer Centered = 0;
    Integer Quote = 0;
    // One borrowed pointer per message, in order of creation. The items belong to the tree, so
    // whoever deletes a message must also erase its entry, or FormatCounts reads freed memory.
    std::vector<TCountedItem *> Counters;

    Integer Height;

    // 20000 is tall enough for every message: the root stretches to the view's height. A
    // short view scrolls, and its root is as high as its content.
    explicit TConversationView(Integer aHeight = 20000) : TFormView(420, aHeight), Height(aHeight)
    {
        Bold = Styles.AddTextStyle2(clBlack, fsBold, 0, 0, false);
        TRFParaStyle in;
        InitParaStyle(in);
        in.Margin = TRect(4, 2, 60, 2);
        in.TextMargin = TRect(10, 6, 8, 6);
        in.BackColor = RGBColor(230, 240, 250);
        in.VChildsDivider = 2;
        In = Styles.AddParaStyle(in, false);
        TRFParaStyle out = in;
        out.Margin = TRect(60, 2, 4, 2);
        // A wrapped bubble aligned to the right has a left edge that depends on the width of its
        // own text, so a kept layout must preserve that offset too.
        out.LayoutWidth = rflWrapContent;
        out.WAlign = rfaRight;
        out.MaxWidth = -800;
        Out = Styles.AddParaStyle(out, false);
        TRFParaStyle centered = in;
        centered.Align = rfaCenter;
        centered.VAlign = rfvaCenter;
        // The minimum height gives a short message spare room, without which vertical centring
        // would have nothing to move.
        centered.MinHeight = 70;
        Centered = Styles.AddParaStyle(centered, false);
        TRFParaStyle quote;
        InitParaStyle(quote);
        quote.TextMargin = TRect(6, 2, 2, 2);
        quote.BorderWidth = TRect(2, 0, 0, 0);
        Quote = Styles.AddParaStyle(quote, false);
    }

    // One message bubble of a kind chosen by its number.
    TRFItems *Message(int aIndex, TRFItems *aInto = nullptr)
    {
        // The number decides style and content together: kind 1 is outgoing, kind 3 centred, and
        // kinds 0 and 2 incoming, with a quote added for kind 2. Number 43, for example, is kind
        // 3, repeats the phrase four times (43 % 5 = 3, counted from 0) and carries a table
        // because 43 % 8 is 3.
        const int kind = aIndex % 4;
        TRFItems *div = new TRFItems(View->Items());
        div->SetParaID(kind == 1 ? Out : kind == 3 ? Centered : In);
        // Without aInto the div is not yet in the tree, and the caller must add or insert it. That
        // lets a test choose the place.
        if (aInto)
            aInto->AddItem(div, true);
        div->AddText(aIndex % 2 ? QStringLiteral("Иванов Пётр") : QStringLiteral("Smith, John"), Bold, -1, true);
        // The leading tab makes AddText create two items here, a tabulation and the time. With the
        // name at index 0, the body is therefore child 3, and a case below relies on that index.
        div->AddText(QStringLiteral("\t12:%1").arg(aIndex % 60, 2, 10, QLatin1Char('0')), 0, -1, false);
        QString body = QStringLiteral("Сообщение %1: ").arg(aIndex);
        for (int k = 0; k <= aIndex % 5; ++k)
            body += QStringLiteral("пришлите, пожалуйста, обновлённый договор до конца недели; ");
        div->AddText(body, 0, -1, true);
        auto *counter = new TCountedItem(div);
        counter->setBreakLineInfo(false, false);
        div->AddItem(counter, true);
        // While messages are added at the end, the position in this list equals the position of
        // the bubble in the root.
        Counters.push_back(counter);
        if (kind == 2) {
            // The quote is the last child of its message, as no number of kind 2 also gets a
            // table. One of the cases reaches it through getLast.
            TRFItems *quote = div->AddParagraph(Quote);
            quote->AddText(QStringLiteral("> цитата из прошлого письма,\nв две строки"), 0, -1, true);
        }
        if (aIndex % 8 == 3) {
            // A table of two columns, its cells formatted at the widths the table gives them.
            TRFITable *table = div->AddTable(2, 2);
            // Short text in the first column and longer text in the second make the two columns
            // need different widths.
            for (Integer row = 0; row < 2; ++row)
                for (Integer col = 0; col < 2; ++col)
                    table->GetTableCell(col, row)->AddText(
                        col == 0 ? QStringLiteral("Счёт %1").arg(row + 1) : QStringLiteral("оплачен, акт после поставки"), 0, -1,
                        true);
        }
        return div;
    }

    void Build(int aCount)
    {
        // The bracket joins the additions into one change, so the new messages are formatted
        // together when it ends.
        View->BeginUpdate();
        for (int i = 0; i < aCount; ++i)
            View->Items()->AddItem(Message(i), true);
        View->EndUpdate();
    }

    // Everything the layout decides, as text.
    QString Dump() const
    {
        // The result is plain text with one indented entry per item, so two layouts are equal
        // exactly when the strings are, and a difference can be read off directly.
        QString out = QStringLiteral("total=%1\n").arg(View->TotalHeight());
        std::function<void(const TRFItem *, int)> walk = [&](const TRFItem *aItem, int aDepth) {
            // Both the stored left and the resulting position are written, along with the byte
            // range. A bubble that kept its inner layout may still have moved down or start at
            // another byte, and that must show.
            out += QString(aDepth, QLatin1Char(' '))
                   + QStringLiteral("%1 left=%2 line=%3 at=%4,%5 size=%6x%7 bytes=%8+%9")
                         .arg(aItem->ClassName())
                         .arg(aItem->StoredLeft())
                         .arg(aItem->LineID())
                         .arg(aItem->Left())
                         .arg(aItem->Top())
                         .arg(aItem->Width())
                         .arg(aItem->Height())
                         .arg(aItem->ByteStart())
                         .arg(aItem->ByteLen());
            // The box of a text can stay the same while its words wrap differently, so the start,
            // length, shift and width of its fitted lines are written too.
            if (auto *t = dynamic_cast<const TRFIText *>(aItem))
                for (Integer k = 0; k < t->LinesCount(); ++k) {
                    const TTextDrawLineRec *l = t->TextInfo().getFitLineByIndex(k);
                    out += QStringLiteral(" [%1:%2 %3 %4]").arg(l->Start).arg(l->Len).arg(l->LeftShift).arg(l->Width);
                }
            out += QLatin1Char('\n');
            // A container adds the measures of its own lines before its children follow one level
            // deeper.
            if (auto *c = dynamic_cast<const TRFItems *>(aItem)) {
                const TRFLines &lines = c->Lines();
                out += QString(aDepth, QLatin1Char(' ')) + QStringLiteral("lines inner=%1:").arg(lines.FInnerLinesCount);
                for (Integer k = 0; k < lines.Count(); ++k) {
                    const TRFLineObj *l = lines.GetLineObjByIndex(k);
                    out += QStringLiteral(" (%1 %2 %3 %4 %5)").arg(l->Top).arg(l->Height).arg(l->Width).arg(l->BaseLine).arg(l->LeftShift);
                }
                out += QLatin1Char('\n');
                for (Integer i = 0; i < c->Count(); ++i)
                    walk(c->GetItemByIndex(i), aDepth + 1);
            }
        };
        walk(View->Items(), 0);
        return out;
    }

    // The layout a full pass makes of the tree as it is now.
    QString FullFormatDump()
    {
        // Marking the root alone would not do: a clean container given the same room keeps its
        // layout, so the whole tree is marked, leaves included.
        std::function<void(TRFItem *)> mark = [&](TRFItem *aItem) {
            aItem->MarkLayoutDirty();
            if (auto *c = dynamic_cast<TRFItems *>(aItem))
                for (Integer i = 0; i < c->Count(); ++i)
                    mark(c->GetItemByIndex(i));
        };
        mark(View->Items());
        // This pass replaces the layout in the view and raises the counters, so anything to be
        // compared with it must be read beforehand.
        View->Format(false);
        return Dump();
    }

    std::vector<int> FormatCounts() const
    {
        // The counts are copied, so a list taken before a change stays as it was while the items
        // go on counting.
        std::vector<int> r;
        for (const TCountedItem *c : Counters)
            r.push_back(c->Formats);
        return r;
    }
};

// One row of the test table: Change alters a formatted view and returns the counter positions
// expected to go up by one.
struct TChangeCase
{
    const char *Name;
    // Changes the formatted view; answers which counted items must have been formatted
    // again by the next pass (by index into Counters as they are after the change).
    std::function<std::vector<size_t>(TConversationView &)> Change;
    // Whether the counters still line up with the messages (not after a removal or an
    // insertion in the middle).
    bool CountsLineUp = true;
};

// The cast holds because the root's children in these cases are all made by Message. The index is
// the present position, which shifts after an insertion or a removal.
TRFItems *Bubble(TConversationView &v, Integer aIndex)
{
    return static_cast<TRFItems *>(v.View->Items()->GetItemByIndex(aIndex));
}

} // namespace

TEST(RFKeptLayoutTest, ChangedLayoutEqualsAFullFormat)
{
    // The cases run on a view of 40 messages, so existing positions are 0 to 39 and an added
    // message gets counter 40.
    const TChangeCase cases[] = {
        {"one message appended",
         [](TConversationView &v) {
             v.View->BeginUpdate();
             // 43 picks the content, not the position: the message becomes child 40 and its
             // counter is number 40.
             v.View->Items()->AddItem(v.Message(43), true); // one with a table
             v.View->EndUpdate();
             return std::vector<size_t>{40};
         }},
        {"a text in the middle changed",
         [](TConversationView &v) {
             // Child 3 is the body, after the name, the tabulation and the time. Message 13 is an
             // outgoing one, so its width follows its content.
             auto *t = static_cast<TRFIText *>(Bubble(v, 13)->GetItemByIndex(3));
             v.View->BeginUpdate();
             t->SetText(t->Text() + QStringLiteral(" и ещё немного текста, чтобы строк стало больше"));
             v.View->EndUpdate();
             return std::vector<size_t>{13};
         }},
        {"a message hidden",
         [](TConversationView &v) {
             v.View->BeginUpdate();
             // Hiding needs no counted leaf to be formatted again. The bubbles below move up with
             // their inner layout kept.
             Bubble(v, 7)->setVisible(false);
             v.View->EndUpdate();
             return std::vector<size_t>{};
         }},
        {"a message removed",
         [](TConversationView &v) {
             v.View->BeginUpdate();
             TRFItem *gone = Bubble(v, 21);
             v.View->Items()->RemoveItem(gone);
             // RemoveItem has only detached the bubble, so it is freed here. Its counter dies with
             // it, which is why the entry is erased before the counts are read.
             delete gone;
             v.Counters.erase(v.Counters.begin() + 21);
             v.View->EndUpdate();
             return std::vector<size_t>{};
         },
         false},
        {"a message inserted in the middle",
         [](TConversationView &v) {
             v.View->BeginUpdate();
             // The new counter goes to the end of Counters while the bubble goes to position 5, so
             // the two no longer correspond and the counts are not compared.
             TRFItems *div = v.Message(41);
             v.View->Items()->InsertItem(5, div);
             v.View->EndUpdate();
             return std::vector<size_t>{};
         },
         false},
        {"a flag of a nested item changed",
         [](TConversationView &v) {
             auto *quote = static_cast<TRFItems *>(Bubble(v, 10)->getLast());
             v.View->BeginUpdate();
             // The changed text sits two levels below the bubble. The change has to reach the
             // bubble itself, because the counter expected to go up is a sibling of the quote.
             quote->getFirst()->Include(dipSingleLine);
             v.View->EndUpdate();
             return std::vector<size_t>{10};
         }},
        {"a text in a table cell changed",
         [](TConversationView &v) {
             TRFITable *table = nullptr;
             TRFItems *bubble = Bubble(v, 11);
             // The table is looked up by type, so the case does not depend on how many items come
             // before it. Message 11 has one because 11 % 8 is 3.
             for (Integer i = 0; i < bubble->Count() && !table; ++i)
                 table = dynamic_cast<TRFITable *>(bubble->GetItemByIndex(i));
             auto *t = static_cast<TRFIText *>(table->GetTableCell(1, 0)->GetItemByIndex(0));
             v.View->BeginUpdate();
             t->SetText(QStringLiteral("не оплачен: ждём подписанный договор и счёт-фактуру от поставщика"));
             v.View->EndUpdate();
             return std::vector<size_t>{11};
         }},
        {"the view made narrower",
         [](TConversationView &v) {
             // The height stays the same, so the width alone changes. Every bubble gets different
             // room and none may keep its layout.
             v.View->SetBounds(0, 0, 300, v.Height);
             std::vector<size_t> all;
             for (size_t i = 0; i < v.Counters.size(); ++i)
                 all.push_back(i);
             return all;
         }},
        {"a text style changed",
         [](TConversationView &v) {
             TRFTextStyle bold = v.Styles.GetTextStyleRec(v.Bold);
             bold.Size += 3;
             v.View->BeginUpdate();
             v.Styles.SetTextStyle(v.Bold, bold);
             // Changing a style touches no item directly, so a format is asked for explicitly.
             // Although it is called inside the bracket, the counters are expected to go up by one
             // in total, not by two.
             v.View->Format(false);
             v.View->EndUpdate();
             std::vector<size_t> all;
             for (size_t i = 0; i < v.Counters.size(); ++i)
                 all.push_back(i);
             return all;
         }},
    };
    for (const Integer height : {20000, 300})
    for (const TChangeCase &c : cases) {
        SCOPED_TRACE(c.Name);
        SCOPED_TRACE(height);
        // A new view per case, as both the change and the full pass at the end alter it.
        TConversationView v(height);
        v.Build(40);
        const std::vector<int> before = v.FormatCounts();
        const std::vector<size_t> reformatted = c.Change(v);
        // The dump and the counts are read before FullFormatDump runs, since that formats every
        // message and would hide which ones had been kept.
        const QString kept = v.Dump();
        const std::vector<int> after = v.FormatCounts();
        if (c.CountsLineUp) {
            for (size_t i = 0; i < after.size(); ++i) {
                // A new item is formatted once, one whose bubble changed once more, the
                // others not again.
                const bool again = std::find(reformatted.begin(), reformatted.end(), i) != reformatted.end();
                // For the appended message, counter 40 has no earlier value, so 0 + 1 is expected.
                // Counter 5 must still show its earlier value.
                EXPECT_EQ(after[i], (i < before.size() ? before[i] : 0) + (again ? 1 : 0)) << "item " << i;
            }
        }
        EXPECT_EQ(kept, v.FullFormatDump());
    }
}

TEST(RFKeptLayoutTest, ManyAppendsOneByOneEqualOneFullFormat)
{
    // A view that scrolls: its root ends at its content, and a pass after appending goes
    // on after the last message instead of placing every line again.
    TConversationView v(300);
    v.View->BeginUpdate();
    // The separator sits directly under the root, with no bubble to shield it. A bubble can keep
    // its layout even when the root starts over, but this leaf would be formatted again, so its
    // count shows whether the root went back to its first lines.
    auto *separator = new TCountedItem(v.View->Items()); // a leaf of the root itself
    separator->setBreakLineInfo(true, true);
    v.View->Items()->AddItem(separator, true);
    v.View->EndUpdate();
    v.Build(8);
    // If the content fitted into the view, the root would be stretched to the view's height and
    // the test would miss the scrolling situation it is about.
    ASSERT_GT(v.View->TotalHeight(), 300);
    const int separatorFormats = separator->Formats;
    const std::vector<int> before = v.FormatCounts();
    for (int i = 8; i < 30; ++i) {
        // The bracket is inside the loop on purpose: 22 messages cause 22 separate passes instead
        // of one.
        v.View->BeginUpdate();
        v.View->Items()->AddItem(v.Message(i), true);
        v.View->EndUpdate();
    }
    const std::vector<int> counts = v.FormatCounts();
    // The first eight messages must keep their counts, and the later ones must show exactly 1,
    // however many passes followed their own.
    for (size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(counts[i], i < before.size() ? before[i] : 1) << "message " << i << " was formatted again";
    EXPECT_EQ(separator->Formats, separatorFormats) << "the root placed its earlier lines again";
    const QString kept = v.Dump();
    EXPECT_EQ(kept, v.FullFormatDump());
    // The last byte position follows the last message.
    const TRFItems *root = v.View->Items();
    EXPECT_EQ(root->ByteEnd(), root->getLast()->ByteStart() + root->getLast()->ByteLen());
}

namespace {

QImage SolidPicture(int aWidth, int aHeight, QColor aColor)
{
    // A new QImage has uninitialised pixels, so it is filled before use.
    QImage img(aWidth, aHeight, QImage::Format_ARGB32);
    img.fill(aColor);
    return img;
}

// A conversation with one bubble of every kind of item in the middle: a div with a side
// image, a picture of a picture list, a hosted control, a caption with a picture and a
// button; the messages around it hold tables.
struct TItemKindsView : TConversationView
{
    TCustomImageList Icons{20, 20};
    TRFPictureList Pictures;
    Integer Photo = -1;
    Integer Wide = -1;
    Integer Tall = -1;
    // These pointers stay null until BuildAll has run. The items belong to the tree, and the cases
    // use the pointers to call setters on them.
    TRFIDiv *Extras = nullptr;
    TRFIPicture *Picture = nullptr;
    TControl *Hosted = nullptr;
    TRFIOutSideControl *HostedItem = nullptr;
    TRFICaptionImage *Caption = nullptr;
    TRFIButton *Button = nullptr;
    TRFILine *Rule = nullptr;

    explicit TItemKindsView(Integer aHeight) : TConversationView(aHeight)
    {
        Icons.AddImage(SolidPicture(20, 20, Qt::red));
        // The three pictures differ in both width and height, so showing one in place of another
        // has to change the layout. The key matters as well: two cases later supply a larger
        // picture under the key of the photo.
        Photo = Pictures.Add(QStringLiteral("?res:photo"), std::make_unique<TRFImagePicture>(SolidPicture(30, 20, Qt::blue)));
        Wide = Pictures.Add(QStringLiteral("?res:wide"), std::make_unique<TRFImagePicture>(SolidPicture(90, 14, Qt::green)));
        Tall = Pictures.Add(QStringLiteral("?res:tall"), std::make_unique<TRFImagePicture>(SolidPicture(24, 70, Qt::gray)));
    }

    // aControl: the control to host (a plain box when nullptr).
    void BuildAll(TControl *aControl = nullptr)
    {
        // Build opens a bracket of its own inside this one, and the formatting waits for the outer
        // end. A caller may likewise put a further bracket around BuildAll.
        View->BeginUpdate();
        Build(12);
        Extras = new TRFIDiv(View->Items());
        Extras->setLayoutWH(rflFillParent, rflWrapContent);
        Extras->SetParaID(In);
        // The div goes in at position 5 before it has content. Messages 0 to 4 keep their
        // positions and the later ones move down by one, which is why Table can still look at
        // position 3.
        View->Items()->InsertItem(5, Extras);
        Extras->setImage(&Icons, 0);
        Extras->AddText(QStringLiteral("Вложения к договору поставки"), Bold, -1, true);
        Picture = Extras->AddPicture(Photo, &Pictures, -1, rfvaNone, QStringLiteral("фото"), true);
        if (!aControl) {
            auto *box = new TWinControl(nullptr);
            box->SetBounds(0, 0, 80, 24);
            aControl = box;
        }
        Hosted = aControl;
        HostedItem = Extras->AddControl(aControl, false);
        // Caption and picture item show the same photo, so one picture arriving at a new size
        // affects both.
        Caption = TRFICaptionImage::newInstance(Extras, &Pictures, Photo, QStringLiteral("счёт.pdf"), 0);
        Caption->setBreakLineInfo(true, false);
        Button = TRFIButton::addButton(Extras, QStringLiteral("Открыть"), 0, rfbdsStaticLinkButton);
        Rule = Extras->AddLine(clGray, true);
        Extras->AddText(QStringLiteral("после кнопки идёт текст, который переносится на следующие строки бубла"), 0, -1,
                        false);
        View->EndUpdate();
    }

    // Gives null for a bubble without a table. The cases use the result unchecked, which works for
    // message 3 because 3 % 8 is 3.
    TRFITable *TableOf(Integer aMessage) const
    {
        auto *bubble = static_cast<TRFItems *>(View->Items()->GetItemByIndex(aMessage));
        for (Integer i = 0; i < bubble->Count(); ++i)
            if (auto *t = dynamic_cast<TRFITable *>(bubble->GetItemByIndex(i)))
                return t;
        return nullptr;
    }
    // The table of message 3 (the extras bubble comes after it).
    TRFITable *Table() const { return TableOf(3); }
};

// Keys as a keyboard with the text's layout sends them.
void TypeText(QWidget *aWidget, const QString &aText)
{
    for (QChar ch : aText) {
        // The character travels in the event's text, since Cyrillic letters are sent without a key
        // code of their own.
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Change is what the test is about. Before prepares a state that has to be formatted first, such
// as a border already removed when the back colour is set.
struct TSetterCase
{
    const char *Name;
    std::function<void(TItemKindsView &)> Change;
    // A step formatted before the change (none when empty).
    std::function<void(TItemKindsView &)> Before = nullptr;
};

} // namespace

// A change made through an item's own setters after the view was formatted: the next
// format lays the tree out exactly as a view built with the new value from the start.
TEST(RFKeptLayoutTest, ASetterAfterAFormatLaysOutAsABuildWithTheNewValue)
{
    const TSetterCase cases[] = {
        {"table cell padding", [](TItemKindsView &v) { v.Table()->SetCellPadding(9); }},
        {"table cell spacing", [](TItemKindsView &v) { v.Table()->SetCellSpacing(7); }},
        {"table border", [](TItemKindsView &v) { v.Table()->SetBorder(0); }},
        {"table back colour without a border", [](TItemKindsView &v) { v.Table()->SetBgColor(clYellow); },
         [](TItemKindsView &v) { v.Table()->SetBorder(0); }},
        {"table width", [](TItemKindsView &v) { v.Table()->SetWidthParam(TMeasurment{mkPercent, 60}); }},
        {"column width", [](TItemKindsView &v) { v.Table()->GetTableCell(0, 0)->SetWidthParam(TMeasurment{mkPixel, 170}); }},
        {"cell alignment",
         [](TItemKindsView &v) {
             // One cell is aligned across and another down, so both directions are covered in one
             // pass.
             v.Table()->GetTableCell(0, 1)->SetAlign(rfaRight);
             v.Table()->GetTableCell(0, 0)->SetVAlign(rfvaBottom);
         }},
        {"table grid widened with empty slots", [](TItemKindsView &v) { v.Table()->SetGridSize(3, 2, 0); }},
        {"side image gap", [](TItemKindsView &v) { v.Extras->StaticImageInfo()->SetIndent(24); }},
        {"side image from a picture list",
         [](TItemKindsView &v) {
             // The list is set before the index, because the number in Tall was given out by
             // Pictures and means nothing in the icon list used until then.
             v.Extras->StaticImageInfo()->SetPictureList(&v.Pictures);
             v.Extras->StaticImageInfo()->SetImageIndex(v.Tall);
         }},
        {"div margins and minimum height",
         [](TItemKindsView &v) {
             v.Extras->SetContentMargin(TRect(20, 12, 20, 12));
             v.Extras->SetMinHeight(260);
         }},
        {"div wraps its content", [](TItemKindsView &v) { v.Extras->setLayoutWH(rflWrapContent, rflWrapContent); }},
        {"div alignment", [](TItemKindsView &v) { v.Extras->SetAlign(rfaCenter); }},
        {"hosted control margins",
         [](TItemKindsView &v) {
             // Margin and indent belong to the item around the control, so the room it takes
             // changes while the control keeps its size.
             v.HostedItem->SetMargin(TRect(6, 8, 6, 8));
             v.HostedItem->SetIndent(10);
         }},
        {"hosted control resized by its code", [](TItemKindsView &v) { v.Hosted->SetBounds(0, 0, 160, 64); }},
        {"picture indents",
         [](TItemKindsView &v) {
             v.Picture->SetIndent(12);
             v.Picture->SetIndentRight(16);
         }},
        {"picture arrived at another size",
         [](TItemKindsView &v) {
             // No item setter is called: the list gets a picture of 140 by 90 under a key that
             // held one of 30 by 20. The items showing it must be laid out again because of the
             // list alone.
             v.Pictures.AddPicture(QStringLiteral("?res:photo"), std::make_unique<TRFImagePicture>(SolidPicture(140, 90, Qt::blue)));
         }},
        {"picture arrived, then a message appended",
         [](TItemKindsView &v) {
             v.Pictures.AddPicture(QStringLiteral("?res:photo"), std::make_unique<TRFImagePicture>(SolidPicture(140, 90, Qt::blue)));
             // Appending lets a pass go on after the last message, but here the div further up
             // needs a new layout as well, and the append must not hide that.
             v.View->Items()->AddItem(v.Message(12), true);
         }},
        {"caption shows another picture", [](TItemKindsView &v) { v.Caption->setNewImageIndex(v.Tall); }},
        {"caption gaps",
         [](TItemKindsView &v) {
             // Three gaps change together, and since each gets a different value, mixing up two of
             // them would show in the dump.
             v.Caption->SetIndentImage(14);
             v.Caption->SetIndentRight(9);
             v.Caption->SetIndentLeft(11);
         }},
        {"button space and height",
         [](TItemKindsView &v) {
             v.Button->SetSpace(6);
             v.Button->SetUserHeight(44);
         }},
        {"button without its caption", [](TItemKindsView &v) { v.Button->SetShowCaption(false); }},
        {"rule pen and indents",
         [](TItemKindsView &v) {
             // The pen and the indents both take part in the height of the rule, so the items
             // below it move.
             v.Rule->SetPenSize(3);
             v.Rule->SetIndents(TRect(4, 6, 4, 9));
         }},
        {"button image",
         [](TItemKindsView &v) { v.Button->setImage(v.Wide, &v.Pictures, 5, rfilImageLeft); }},
        {"button shows a picture of another size", [](TItemKindsView &v) { v.Button->SetImageIndex(v.Tall); },
         [](TItemKindsView &v) { v.Button->setImage(v.Photo, &v.Pictures, 5, rfilImageLeft); }},
        {"caption's picture list picture replaced by another",
         [](TItemKindsView &v) { v.Caption->setNewImageIndex(v.Wide); },
         [](TItemKindsView &v) { v.Caption->setNewImageIndex(v.Tall); }},
    };
    for (const Integer height : {20000, 300})
        for (const TSetterCase &c : cases) {
            SCOPED_TRACE(c.Name);
            SCOPED_TRACE(height);
            TItemKindsView kept(height);
            // This view is formatted once here, once more after Before if there is one, and again
            // after Change, so layouts kept from earlier passes are in play.
            kept.BuildAll();
            if (c.Before) {
                kept.View->BeginUpdate();
                c.Before(kept);
                kept.View->EndUpdate();
            }
            kept.View->BeginUpdate();
            c.Change(kept);
            kept.View->EndUpdate();

            TItemKindsView fresh(height);
            // The outer bracket holds back formatting until all values are set, so this tree has
            // no earlier layout to keep.
            fresh.View->BeginUpdate();
            fresh.BuildAll();
            if (c.Before)
                c.Before(fresh);
            c.Change(fresh);
            fresh.View->EndUpdate();
            // As standard strings, gtest reports the two dumps line by line where they differ.
            EXPECT_EQ(kept.Dump().toStdString(), fresh.Dump().toStdString());
        }
}

// A hosted memo that grows a line at a time as the user types: the view follows it and the
// control stays at the size the user's typing gave it.
TEST(RFKeptLayoutTest, AHostedEditGrowingAsTheUserTypesIsLaidOutAgain)
{
    // The control resizes itself from its own change handler: 10 plus 18 per line, so 28 for one
    // line and 64 for three. An empty memo counts as one line, which keeps the height from
    // dropping to 10.
    const auto growToLines = [](TComponent *aSender) {
        auto *memo = static_cast<TMemo *>(aSender);
        const Integer lines = std::max<Integer>(1, static_cast<Integer>(memo->Lines().size()));
        memo->SetBounds(memo->Left(), memo->Top(), memo->Width(), 10 + 18 * lines);
    };
    TItemKindsView typed(20000);
    auto *memo = new TMemo(nullptr);
    // 28 is the height the handler gives for one line, so typing the first word does not resize
    // the memo; the first line break does.
    memo->SetBounds(0, 0, 150, 28);
    memo->OnChange = growToLines;
    typed.BuildAll(memo);
    typed.Form->Show();
    // The height before typing is the baseline that shows later whether the surrounding div grew
    // too.
    const Integer extrasHeight = typed.Extras->Height();
    memo->SetFocus();
    TypeText(memo->Widget(), QStringLiteral("склад"));
    QTest::keyClick(memo->Widget(), Qt::Key_Return);
    TypeText(memo->Widget(), QStringLiteral("офис"));
    QTest::keyClick(memo->Widget(), Qt::Key_Return);
    TypeText(memo->Widget(), QStringLiteral("цех"));
    // The memo's growth and the view's reaction are awaited separately, as either may need the
    // event loop to run. ASSERT stops the test if one does not come, since the comparison below
    // would then mean nothing.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return memo->Height() == 10 + 18 * 3; }));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return typed.Extras->Height() > extrasHeight; }));
    // Formatting must adopt the 64 pixels reached by typing rather than put the control back to
    // its earlier 28.
    EXPECT_EQ(typed.HostedItem->Height(), memo->Height());

    TItemKindsView fresh(20000);
    // A plain box of the final size is enough for comparison: the dump names the items of the
    // tree, not the class of the control inside one.
    auto *box = new TWinControl(nullptr);
    box->SetBounds(0, 0, 150, 10 + 18 * 3);
    fresh.BuildAll(box);
    EXPECT_EQ(typed.Dump().toStdString(), fresh.Dump().toStdString());
}

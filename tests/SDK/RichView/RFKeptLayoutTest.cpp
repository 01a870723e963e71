// A container that did not change and gets the same room keeps the layout of the last
// pass: each change below is made to a formatted conversation, the view formats again, and
// the result must be the one a full pass gives from scratch (every position, size, line and
// byte position), while the containers that did not change were not formatted again.
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFTable.h"
#include "tests/SDK/RichView/RFTestKit.h"
#include "tests/SDK/RichView/RFViewKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

using namespace rftest;

namespace {

// A leaf that counts how often it is formatted.
class TCountedItem : public TFixedItem
{
public:
    TCountedItem(TRFItems *aParent) : TFixedItem(aParent, 12, 12) {}
    void Format(TRFFormatObj &aFObj) override
    {
        ++Formats;
        TFixedItem::Format(aFObj);
    }
    int Formats = 0;
};

struct TConversationView : TFormView
{
    Integer Bold = 0;
    Integer In = 0;
    Integer Out = 0;
    Integer Centered = 0;
    Integer Quote = 0;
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
        out.LayoutWidth = rflWrapContent;
        out.WAlign = rfaRight;
        out.MaxWidth = -800;
        Out = Styles.AddParaStyle(out, false);
        TRFParaStyle centered = in;
        centered.Align = rfaCenter;
        centered.VAlign = rfvaCenter;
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
        const int kind = aIndex % 4;
        TRFItems *div = new TRFItems(View->Items());
        div->SetParaID(kind == 1 ? Out : kind == 3 ? Centered : In);
        if (aInto)
            aInto->AddItem(div, true);
        div->AddText(aIndex % 2 ? QStringLiteral("Иванов Пётр") : QStringLiteral("Smith, John"), Bold, -1, true);
        div->AddText(QStringLiteral("\t12:%1").arg(aIndex % 60, 2, 10, QLatin1Char('0')), 0, -1, false);
        QString body = QStringLiteral("Сообщение %1: ").arg(aIndex);
        for (int k = 0; k <= aIndex % 5; ++k)
            body += QStringLiteral("пришлите, пожалуйста, обновлённый договор до конца недели; ");
        div->AddText(body, 0, -1, true);
        auto *counter = new TCountedItem(div);
        counter->setBreakLineInfo(false, false);
        div->AddItem(counter, true);
        Counters.push_back(counter);
        if (kind == 2) {
            TRFItems *quote = div->AddParagraph(Quote);
            quote->AddText(QStringLiteral("> цитата из прошлого письма,\nв две строки"), 0, -1, true);
        }
        if (aIndex % 8 == 3) {
            // A table of two columns, its cells formatted at the widths the table gives them.
            TRFITable *table = div->AddTable(2, 2);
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
        View->BeginUpdate();
        for (int i = 0; i < aCount; ++i)
            View->Items()->AddItem(Message(i), true);
        View->EndUpdate();
    }

    // Everything the layout decides, as text.
    QString Dump() const
    {
        QString out = QStringLiteral("total=%1\n").arg(View->TotalHeight());
        std::function<void(const TRFItem *, int)> walk = [&](const TRFItem *aItem, int aDepth) {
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
            if (auto *t = dynamic_cast<const TRFIText *>(aItem))
                for (Integer k = 0; k < t->LinesCount(); ++k) {
                    const TTextDrawLineRec *l = t->TextInfo().getFitLineByIndex(k);
                    out += QStringLiteral(" [%1:%2 %3 %4]").arg(l->Start).arg(l->Len).arg(l->LeftShift).arg(l->Width);
                }
            out += QLatin1Char('\n');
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
        std::function<void(TRFItem *)> mark = [&](TRFItem *aItem) {
            aItem->MarkLayoutDirty();
            if (auto *c = dynamic_cast<TRFItems *>(aItem))
                for (Integer i = 0; i < c->Count(); ++i)
                    mark(c->GetItemByIndex(i));
        };
        mark(View->Items());
        View->Format(false);
        return Dump();
    }

    std::vector<int> FormatCounts() const
    {
        std::vector<int> r;
        for (const TCountedItem *c : Counters)
            r.push_back(c->Formats);
        return r;
    }
};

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

TRFItems *Bubble(TConversationView &v, Integer aIndex)
{
    return static_cast<TRFItems *>(v.View->Items()->GetItemByIndex(aIndex));
}

} // namespace

TEST(RFKeptLayoutTest, ChangedLayoutEqualsAFullFormat)
{
    const TChangeCase cases[] = {
        {"one message appended",
         [](TConversationView &v) {
             v.View->BeginUpdate();
             v.View->Items()->AddItem(v.Message(43), true); // one with a table
             v.View->EndUpdate();
             return std::vector<size_t>{40};
         }},
        {"a text in the middle changed",
         [](TConversationView &v) {
             auto *t = static_cast<TRFIText *>(Bubble(v, 13)->GetItemByIndex(3));
             v.View->BeginUpdate();
             t->SetText(t->Text() + QStringLiteral(" и ещё немного текста, чтобы строк стало больше"));
             v.View->EndUpdate();
             return std::vector<size_t>{13};
         }},
        {"a message hidden",
         [](TConversationView &v) {
             v.View->BeginUpdate();
             Bubble(v, 7)->setVisible(false);
             v.View->EndUpdate();
             return std::vector<size_t>{};
         }},
        {"a message removed",
         [](TConversationView &v) {
             v.View->BeginUpdate();
             TRFItem *gone = Bubble(v, 21);
             v.View->Items()->RemoveItem(gone);
             delete gone;
             v.Counters.erase(v.Counters.begin() + 21);
             v.View->EndUpdate();
             return std::vector<size_t>{};
         },
         false},
        {"a message inserted in the middle",
         [](TConversationView &v) {
             v.View->BeginUpdate();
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
             quote->getFirst()->Include(dipSingleLine);
             v.View->EndUpdate();
             return std::vector<size_t>{10};
         }},
        {"a text in a table cell changed",
         [](TConversationView &v) {
             TRFITable *table = nullptr;
             TRFItems *bubble = Bubble(v, 11);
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
        TConversationView v(height);
        v.Build(40);
        const std::vector<int> before = v.FormatCounts();
        const std::vector<size_t> reformatted = c.Change(v);
        const QString kept = v.Dump();
        const std::vector<int> after = v.FormatCounts();
        if (c.CountsLineUp) {
            for (size_t i = 0; i < after.size(); ++i) {
                // A new item is formatted once, one whose bubble changed once more, the
                // others not again.
                const bool again = std::find(reformatted.begin(), reformatted.end(), i) != reformatted.end();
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
    auto *separator = new TCountedItem(v.View->Items()); // a leaf of the root itself
    separator->setBreakLineInfo(true, true);
    v.View->Items()->AddItem(separator, true);
    v.View->EndUpdate();
    v.Build(8);
    ASSERT_GT(v.View->TotalHeight(), 300);
    const int separatorFormats = separator->Formats;
    const std::vector<int> before = v.FormatCounts();
    for (int i = 8; i < 30; ++i) {
        v.View->BeginUpdate();
        v.View->Items()->AddItem(v.Message(i), true);
        v.View->EndUpdate();
    }
    const std::vector<int> counts = v.FormatCounts();
    for (size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(counts[i], i < before.size() ? before[i] : 1) << "message " << i << " was formatted again";
    EXPECT_EQ(separator->Formats, separatorFormats) << "the root placed its earlier lines again";
    const QString kept = v.Dump();
    EXPECT_EQ(kept, v.FullFormatDump());
    // The last byte position follows the last message.
    const TRFItems *root = v.View->Items();
    EXPECT_EQ(root->ByteEnd(), root->getLast()->ByteStart() + root->getLast()->ByteLen());
}

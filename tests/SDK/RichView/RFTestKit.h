/*
 * Lets tests lay out a document tree without a real font or window. TTree hangs a root div on a
 * TTestOwner, whose style set holds the TFixedMeasurer, so text widths come out as plain multiples
 * of four pixels; Format then lays the root out at the width the test picks. The item classes
 * tally messages by number before passing them to their base, and the owner tallies change and
 * removal calls, so a test can read the counters afterwards.
 */
#pragma once
// A view stand-in, a measurer with fixed metrics and a leaf of fixed size for the tree and
// formatting tests.
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFStyles.h"

#include <cstdlib>
#include <map>
#include <memory>

namespace rftest {

// Every character is CharWidth wide; a font of character height h is h + 3 high with
// ascent h.
class TFixedMeasurer : public TRFTextMeasurer
{
public:
    static constexpr Integer CharWidth = 4;
    void SetFont(const TFont &aFont) override
    {
        // In the Windows convention a negative font height means character height; dropping the
        // sign gives both forms the same metrics.
        FHeight = std::abs(aFont.Height());
        ++SetFontCalls;
    }
    TTextMetric GetTextMetrics() override
    {
        TTextMetric m;
        m.tmAscent = FHeight;
        m.tmDescent = 3;
        m.tmHeight = FHeight + 3;
        return m;
    }
    Integer TextWidth(QStringView aText) override { return static_cast<Integer>(aText.size()) * CharWidth; }
    Integer TextFit(QStringView aText, Integer aMaxExtent, Integer &aFitWidth) override
    {
        // The division drops a character that fits only in part: an extent of 18 gives 4
        // characters and a fit width of 16. A negative extent ends up as 0 characters.
        const Integer n = std::max(0, std::min(static_cast<Integer>(aText.size()), aMaxExtent / CharWidth));
        aFitWidth = n * CharWidth;
        return n;
    }
    Integer FHeight = 0;
    int SetFontCalls = 0;
};

class TTestOwner : public TRFOwner
{
public:
    TTestOwner()
    {
        FStyles.SetMeasurer(std::make_unique<TFixedMeasurer>());
    }
    // The accessor is const but hands out a mutable style set. The cast is well defined as long as
    // the owner object itself is not const.
    TRFStyles *Styles() const override { return const_cast<TRFStyles *>(&FStyles); }
    const TScaled *Scaler() const override { return FScaler; }
    Integer ClientHeight() const override { return FClientHeight; }
    void doItemChange(TRFItem *) override { ++Changes; }
    bool getHasFocus() const override { return Focused; }
    TRFDrawLinkInfo getDrawLinkInfo() const override { return LinkInfo; }
    void DoBeforeRemoveItem(TRFItem *aItem) override { ++Removed; }

    TRFStyles FStyles;
    const TScaled *FScaler = nullptr;
    Integer FClientHeight = 500;
    int Changes = 0;
    bool Focused = false;
    TRFDrawLinkInfo LinkInfo;
    int Removed = 0;
};

// A leaf of given size and base line that counts the messages it gets.
class TFixedItem : public TRFItem
{
public:
    TFixedItem(TRFItems *aParent, Integer aWidth, Integer aHeight, Integer aBaseLine = -1)
        : TRFItem(aParent), FW(aWidth), FH(aHeight), FBL(aBaseLine)
    {
    }
    QString ClassName() const override { return QStringLiteral("TFixedItem"); }
    Integer GetWidth() const override { return FW; }
    Integer GetHeight() const override { return FH; }
    // A negative value, the default, defers to the base class; 0 counts as a given base line.
    Integer GetBaseLine() const override { return FBL >= 0 ? FBL : TRFItem::GetBaseLine(); }
    void WndProc(TMessage &aMessage) override
    {
        ++Messages[aMessage.Msg];
        TRFItem::WndProc(aMessage);
    }
    Integer FW;
    Integer FH;
    Integer FBL;
    std::map<UINT, int> Messages;
};

class TCountingItems : public TRFItems
{
public:
    using TRFItems::TRFItems;
    void WndProc(TMessage &aMessage) override
    {
        ++Messages[aMessage.Msg];
        TRFItems::WndProc(aMessage);
    }
    std::map<UINT, int> Messages;
};

// Appends a leaf; on the current line unless aNewLine.
inline TFixedItem *AddFixed(TRFItems *aParent, Integer aWidth, Integer aHeight, bool aNewLine = false, Integer aBaseLine = -1)
{
    auto *it = new TFixedItem(aParent, aWidth, aHeight, aBaseLine);
    it->setBreakLineInfo(aNewLine, false);
    aParent->AddItem(it, true);
    return it;
}

struct TTree
{
    // Declared before Root and so destroyed after it: items that go down with the root still find
    // a live owner behind the raw pointer set below.
    TTestOwner Owner;
    std::unique_ptr<TRFIDiv> Root;
    TTree()
    {
        Root = std::make_unique<TRFIDiv>(nullptr);
        Root->SetOwner(&Owner);
    }
    void Format(Integer aWidth)
    {
        TRFFormatObj f;
        f.FWidth = aWidth;
        f.FStyles = Owner.Styles();
        Root->Format(f);
    }
};

} // namespace rftest

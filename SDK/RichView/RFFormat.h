#pragma once
// The formatting pass: a pen object carried through the tree, placing leaves on the lines
// of their containers; and the leaf kinds whose size depends on the pass (text runs,
// tabulations); the picture leaf comes with it.
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFPicture.h"

#include <QStringView>
#include <QVarLengthArray>

// What a view keeps of its last pass over its root, so that a pass after messages were
// appended goes on where the last one ended instead of placing every line again. Valid only
// while nothing but appending changed the root's children and the pass leaves the lines it
// made as they are (no alignment, filling or stretching afterwards).
struct TRFRootMemo
{
    const TRFItems *Root = nullptr;
    // The layout: the room and styles, the children placed, the change count and the pen
    // after the last of them.
    bool Valid = false;
    Integer Room = 0;
    uint32_t StylesStamp = 0;
    uint16_t Changes = 0;
    bool AnyFill = false;
    Integer Placed = 0;
    Integer X = 0;
    Integer Y = 0;
    Integer LineHeight = 0;
    Integer BaseLine = 0;
    Integer CurrLine = -1;
    bool LineBreak = false;
    // The byte numbering: the children numbered and the position after the last.
    bool Numbered = false;
    uint16_t NumberedChanges = 0;
    Integer NumberedCount = 0;
    Integer NumberedEnd = 0;
    // The largest minimum width of the children counted.
    bool MinKnown = false;
    uint16_t MinChanges = 0;
    Integer MinCount = 0;
    Integer ChildrenMin = 0;
};

class TRFFormatObj
{
public:
    TRFFormatObj();
    virtual ~TRFFormatObj();

    void BeginFormat(TRFItem *aItem);
    void EndFormat(TRFItem *aItem);
    void Init(TRFItem *aItem, Integer aWidth, Integer aHeight, Integer aBaseLine);
    void InitLine(TRFItem *aItem);
    Integer NewLine(TRFItem *aItem);
    void Assign(const TRFFormatObj &aSource);
    TRFFormatObj *ensurePreformatObject(Integer aMaxWidth);

    Integer fitWidth() const { return FWidth - FX; }

    Integer FX = 0;
    Integer FY = 0;
    Integer FScrollX = 0;
    Integer FScrollY = 0;
    Integer FWidth = 0;
    Integer FBaseLine = 0;
    Integer FCurrLine = -1;
    Integer FLineHeight = 0;
    Integer FLineCharCount = 0;
    bool FLineBreak = false;
    TRFStyles *FStyles = nullptr;
    int8_t FNewLineDivider = 0;
    TRFItem *FCurrItem = nullptr;
    bool FCalcWrapWidthNow = false;
    Integer FMaxLinesCount = -1;
    std::unique_ptr<TRFFormatObj> FPreFormatObj;
    // Set by a view for the pass over its root (not copied by Assign).
    TRFRootMemo *FRootMemo = nullptr;
};

class TPreFormatObj : public TRFFormatObj
{
};

// ---------------------------------------------------------------- plain text lines

struct TTextLineRec
{
    uint16_t Start = 0; // 1-based
    uint16_t Len = 0;
    Integer Width = 0;  // 0 = not measured
};

struct TTextDrawLineRec
{
    uint16_t Start = 0;
    uint16_t Len = 0;
    uint16_t LeftShift = 0;
    Integer Width = 0;
};

class TRFExText
{
public:
    const QString &Text() const { return FText; }
    bool setNewText(const QString &aNewText);
    void changed();
    void resetWidths();
    void fit(TRFStyles &aStyles, Integer aStartShift, Integer aWidth, Integer aMaxLines);
    Integer GetCountTextLines() const { return static_cast<Integer>(FAllLines.size()); }
    const TTextLineRec *GetTextLineObj(Integer aIndex) const;
    QString getTextOfLine(Integer aIndex) const;
    Integer GetCountFitLines() const { return FFitCount; }
    TTextDrawLineRec *getFitLineByIndex(Integer aIndex);
    const TTextDrawLineRec *getFitLineByIndex(Integer aIndex) const;
    const TTextDrawLineRec *getFitLineInfo(Integer aIndex, bool &aEndsWithLineBreak) const;
    // Most texts are one line that fits on one or two lines of a view: those lines are kept
    // inside the text's item, so that a pass over a long conversation does not reach out to
    // two more blocks of memory for every text.
    using TAllLines = QVarLengthArray<TTextLineRec, 1>;
    using TFitLines = QVarLengthArray<TTextDrawLineRec, 2>;
    TAllLines &AllLines() { return FAllLines; }

private:
    void AddFit(Integer aStart, Integer aLen, Integer aWidth);
    QString FText;
    TAllLines FAllLines;
    // Fitted lines are reused between passes; only the first FFitCount are valid.
    TFitLines FFitLines;
    Integer FFitCount = 0;
};

// How many characters of the run (1-based aStart, aLen characters) go on a line that has
// aX of aMaxExtent already used, broken after a blank when one is near.
// Character count and width of the part of aText that fits into aMaxExtent; the Rounded
// form also takes the next character when its middle still fits.
Integer GetTextFitRounded(TRFStyles &aStyles, const QString &aText, Integer aMaxExtent, Integer &aSize);
// Characters 0..47, 58..64, 91..96 and 123..191 end words.
bool IsWordDelimiter(QChar aChar);

bool GetTextFitAtWordBreak(TRFStyles &aStyles, const QString &aText, Integer aStart, Integer aLen, Integer aX,
                           Integer aMaxExtent, Integer &aFit, Integer &aSize, bool &aTaken);

class TRFIText : public TRFItem
{
public:
    explicit TRFIText(TRFItems *aParent) : TRFItem(aParent) {}
    QString ClassName() const override { return QStringLiteral("TRFIText"); }
    static TRFIText *newTextItem(TRFItems *aParentItem, const QString &aText, Integer aTextStyleNo);
    TRFIText *AsText() override { return this; }
    using TRFItem::AsText;

    void Format(TRFFormatObj &aFObj) override;
    Integer GetWidth() const override;
    Integer GetHeight() const override;
    Integer GetBaseLine() const override;
    QString GetText() const override { return FTextInfo.Text(); }
    Integer GetTextLen() const override { return static_cast<Integer>(FTextInfo.Text().size()); }
    void Changed() override;
    void Assign(const TRFItem &aItem) override;

    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    TRect GetCursorExtent(Integer aBytePos) const override;
    TRect ItemRect(bool aOnlyData) const override;
    Integer GetIsPointIn(const TPoint &aAbsPt, TRFItem *&aNearItem) override;
    Integer GetBytePosAt(TRFStyles *aStyles, const TPoint &aPt) const override;
    Integer CompareBytePos(Integer aBase, Integer &aOffset) const override;
    TRect GetLineRect(Integer aLineID, bool aWrapText) const;
    Integer GetInnerLineInd(Integer aBytePos, bool aWrapText) const;
    Integer GetWordBreakOffs(Integer aStartByte, bool aLeftToRight) const;
    Integer GetLineBreakOffs(Integer aStartByte, bool aLeftToRight) const;

    void SetText(const QString &aText);
    Integer LinesCount() const { return FTextInfo.GetCountFitLines(); }
    Integer LineHeight() const { return FLineHeight; }
    Integer getLastLineID() const { return LinesCount() > 1 ? FLineID + 1 : FLineID; }
    TRFExText &TextInfo() { return FTextInfo; }
    const TRFExText &TextInfo() const { return FTextInfo; }

private:
    uint16_t FLineHeight = 0;
    TRFExText FTextInfo;
};

class TRFITabulation : public TRFItem
{
public:
    explicit TRFITabulation(TRFItems *aParent) : TRFItem(aParent) {}
    QString ClassName() const override { return QStringLiteral("TRFITabulation"); }
    void Format(TRFFormatObj &aFObj) override;
    Integer GetWidth() const override { return FWidth; }
    Integer GetHeight() const override { return FHeight; }
    QString GetText() const override;
    Integer GetTextLen() const override;
    Integer GetBaseLine() const override;
    void Assign(const TRFItem &aItem) override;

    Integer FTabCount = 1;
    Integer FFirstTabWidth = 0;
    Integer FTabWidth = 0;
    Integer FWidth = 0;
    Integer FHeight = 0;
};

#pragma once
// The formatting bar of a formatted text: bold, italic, underline and strike-out buttons, a
// text and a background colour picker and a font-size box, bound to one text. The buttons
// apply to the selection, or to the word at the caret when nothing is selected; the bar
// follows the formatting of the selection. Every control may be missing; a control that goes
// away is forgotten. Main thread only.
#include "platform/Colors.h"
#include "platform/Component.h"
#include "platform/ui/Control.h"

class TChooseColor;
class TComboBox;
class TNoteRichEdit;
class TSpeedButton;
class QTextCharFormat;
class QTextCursor;

class TRTFPanel : public TComponent
{
public:
    explicit TRTFPanel(TComponent *aOwner = nullptr);
    ~TRTFPanel() override;

    void Init(TNoteRichEdit *aRich, TSpeedButton *aBold, TSpeedButton *aItalic, TSpeedButton *aUnderline,
              TSpeedButton *aStrikeout, TChooseColor *aFontColor, TChooseColor *aBgColor, TComboBox *aFontSize);
    // Sets the controls from the selection's formatting.
    void Refresh();
    void BeginUpdateSelChange();
    void EndUpdateSelChange();
    // The size box holds a text that is not a size above 0.
    bool FontSizeError() const { return FFontSizeError; }

    void ApplyFormat(TComponent *aSender);
    void ClearColor(TComponent *aPicker);

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    QTextCursor Scope() const;
    void MergeFormat(const QTextCharFormat &aFormat);
    void SizeBoxChange(TComponent *aSender);
    void SizeBoxKey(TComponent *aSender, Word &aKey, TShiftState aShift);
    void SetSizeError(bool aValue);

    Integer FUpdateSelChangeCount = 0;
    Integer FSelChangeCount = 0;
    TSpeedButton *FBoldBtn = nullptr;
    TSpeedButton *FItalicBtn = nullptr;
    TSpeedButton *FUnderlineBtn = nullptr;
    TSpeedButton *FStrikeoutBtn = nullptr;
    TComboBox *FFontSizeBtn = nullptr;
    TNoteRichEdit *FRichEdit = nullptr;
    bool FLock = false;
    TChooseColor *FFontColorChoose = nullptr;
    TChooseColor *FBgColorChoose = nullptr;
    bool FFontSizeError = false;
};

// A colour of the toolkit's text formats as the program's colour value and back.
TColor ColorFromRgb(unsigned aRgb);
unsigned RgbFromColor(TColor aColor);

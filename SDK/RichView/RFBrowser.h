#pragma once
// A view that shows one small HTML page with its form controls (notifications, call-back
// questions, information panels), a view whose height follows its content, and the short
// round-cornered label used for tags and counters.
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFOutSideControl.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/TagAttribs.h"

#include <memory>

class TRFStyles;

class TRFBrowser : public TRFControl
{
public:
    explicit TRFBrowser(TComponent *aOwner = nullptr);
    ~TRFBrowser() override;

    // The view's clear; then the table's current text style is 0 and the page has no
    // background colour.
    void Clear() override;
    // Shows aContent (the view is cleared first and formatted at the end). aValues (may be
    // nullptr) supplies the values the inputs show; it is only read during the load.
    void LoadHtml(const QString &aContent, TTagAttribs *aValues);
    // Reads a page file: UTF-16 (little or big endian, with or without a byte-order mark) or
    // UTF-8 (with or without one). A file that cannot be read raises EInOutError.
    void LoadFromFile(const QString &aFileName);
    // A click on a form control of the page; the sender is the control.
    void DoOnClickHandler(TComponent *aSender);

    TNotifyEvent OnControlClick;

private:
    std::unique_ptr<TRFStyles> FOwnStyles;
};

// The text of a page file's bytes (see TRFBrowser::LoadFromFile).
QString DecodeHtmlPageBytes(const QByteArray &aBytes);

// A view whose height follows its content up to MaxHeight or MaxLineCount lines. The
// limits are read at the first format; later changes do not reach it.
class TRFControlAutoH : public TRFControl
{
public:
    explicit TRFControlAutoH(TComponent *aOwner = nullptr);
    Integer doFormatting(bool aForResize) override;

    Integer MaxHeight = 100;
    Integer MaxLineCount = 5;
    bool PostponeAutoHeight = true;
    // For the caller's own layout; the view does not read it.
    bool AdjustToShowVScrollBar = false;
};

class TRFIILabelRoundCorners;
using TRFIPaintEvent = TEvent<TRFIILabelRoundCorners *, TCanvas &, const TRect &>;

// A short label on a round-cornered background in its text style's back colour; a text of
// one or two characters comes out as a circle. It continues the line it stands in.
class TRFIILabelRoundCorners : public TRFIStatic
{
public:
    explicit TRFIILabelRoundCorners(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFIILabelRoundCorners"); }

    QString GetText() const override { return FText; }
    QString GetDrawText() const override;
    Integer GetIndentLeft() const override { return 4; }
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    void ApplyTextStyle(TCanvas &aCanvas, Integer aStyleNo, bool aSelected, bool aIsLink) override;
    void DrawBackgrnd(TCanvas &aCanvas, const TRect &aRect, TDrawRec &aRec, const TRFParaStyle &aParaStyle) override;
    TSize getAdjustedSize() const override;

    const QString &Text() const { return FText; }
    void SetText(const QString &aValue);
    // Characters drawn: all unless 0 < DrawTextLen < the text's length.
    Integer DrawTextLen() const { return FDrawTextLen; }
    void SetDrawTextLen(Integer aValue);

    TRFIPaintEvent OnAfterPaint;
    // Any object of the caller (not owned).
    void *UserObj = nullptr;

private:
    Integer FDrawTextLen = -1;
    QString FText;
};

// A hosted control stretched over the width left on its line (and, with dipFillVParent,
// over the height of its container). While the view formats, the item asks for only 10
// pixels so that the control's old size does not hold the line open; the width the line
// hands it is kept and given to the control when the view places it.
class TRFIFullParentVCLControl : public TRFIOutSideControl
{
public:
    TRFIFullParentVCLControl(TRFItems *aParent, TControl *aControl) : TRFIOutSideControl(aParent, aControl) {}
    QString ClassName() const override { return QStringLiteral("TRFIFullParentVCLControl"); }

    // The control on a line of its own over the full width and height of aParent.
    static TRFIFullParentVCLControl *makeInstance(TRFItems *aParent, TControl *aVCLControl);
    // The control on a line of its own over the full width, at its own height, no indent.
    static TRFIFullParentVCLControl *makeAlTopPlace(TRFItems *aParent, TControl *aVCLControl);
    // A new view filling aVCLControl's parent window, with the control hosted in it over
    // the whole view; answers the view.
    static TRFControl *makeAlClientInstance(TControl *aVCLControl);

    Integer GetWidth() const override;
    Integer GetHeight() const override;
    void Format(TRFFormatObj &aFObj) override;
    void ApplyAlign(Integer aDX, Integer aReserved, Integer aFree, Integer aReserved2, Integer aParentWidth) override;
    void RePos(Integer aScrollY, Integer aClientHeight) override;

    Integer frmtWidth() const { return FfrmtWidth; }

private:
    Integer FfrmtWidth = 0;
};

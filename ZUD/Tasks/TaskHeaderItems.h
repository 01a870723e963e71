#pragma once
// The items of the top of a task's conversation window: the header view itself (which paints
// a background behind each of its lines), the header line (status image and subject, files,
// flag, reminder, search and menu buttons), its caption with the image on a white circle, and
// the hint panel (a coloured strip with a bold caption, a text and a button). The window makes
// them and fills their texts, images and visibility. Main thread only.
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFLinearLayout.h"
#include "SDK/RichView/RFStatic.h"

class TRFIText;

// The colour of the window's frame lines and of its header lines.
constexpr TColor TASK_WINDOW_FRAME_COLOR = TColor(0x9E7965);
constexpr TColor TASK_WINDOW_HEADER_COLOR = TColor(0x9E7965);
// The background of the stage bar's line while the bar is shown.
constexpr TColor TASK_HEADER_STAGE_BAR_COLOR = TColor(0xE6D6BB);
// The bottom border of a hint panel.
constexpr TColor TASK_HINT_PANEL_BORDER_COLOR = TColor(0x733C00);

// The header view of a task window: every line of its root gets a background with a 1-pixel
// bottom line in the frame colour, except the lines holding a hosted control.
class TRFControlOneTaskHeader : public TRFControl
{
public:
    explicit TRFControlOneTaskHeader(TComponent *aOwner = nullptr);
    ~TRFControlOneTaskHeader() override;
    void DoDrawItemBackground(TRFItem *aItem, TCanvas &aCanvas, const TRect &aRect, TDrawRec &aRec,
                              const TRFParaStyle &aParaStyle) override;
    // The background of the line of a child of the root: clNone for a hidden child and for one
    // that holds a hosted control, the stage bar colour for a stage bar, else the header colour.
    static TColor LineColorOf(const TRFItem *aChild);
};

// A caption whose image stands on a white circle.
class TRFICaptionImageAvaBg : public TRFICaptionImage
{
public:
    explicit TRFICaptionImageAvaBg(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFICaptionImageAvaBg"); }
    void DrawImage(TCanvas &aCanvas, const TRect &aImageRect, TDrawRec &aRec) override;
    // How far the circle reaches beyond the image on each side (96-dpi pixels).
    TRect avaBgOffsets{2, 2, 2, 2};
};

// The header line: the task's status image and subject, "Приватная", then the files, flag,
// reminder, search and menu buttons.
class TRFITaskMsgHeader : public TRFILinearLayout
{
public:
    explicit TRFITaskMsgHeader(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFITaskMsgHeader"); }
    void Format(TRFFormatObj &aFObj) override;
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    void DrawBackgrnd(TCanvas &aCanvas, const TRect &aCellRect, TDrawRec &aRec, const TRFParaStyle &aParaStyle) override;
    // The caption offers the menu button's menu.
    TPopupMenu *GetPopupMenu(TRFItem *aItem) override;
    // The paragraph style of the caption in aView (margins 3, 0, 6, 0, text margins 0, 5, 0,
    // 2); the window calls it once the line is in its header view.
    void ApplyCaptionParaStyle(TRFControl *aView);

    TRFICaptionImageAvaBg *CaptionItem = nullptr;
    TRFICaption *LabelIsPrivate = nullptr;
    TRFIButton *BtnPubFiles = nullptr;
    TRFIButton *BtnFlag = nullptr;
    TRFIButton *BtnRemind = nullptr;
    TRFIButton *BtnSearch = nullptr;
    TRFIButton *BtnMainMenu = nullptr;
    // The caption's rectangle found by the last paint.
    TRect LastCaptionRect;
};

// A strip with a bold caption (and image), a text and a button, across its parent.
class TRFIHintPanel : public TRFIDiv
{
public:
    explicit TRFIHintPanel(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFIHintPanel"); }
    bool FillParaStyle(TRFParaStyle &aStyle) const override;

    // A panel added to aParent: hidden (out of the layout) unless aVisible; the caption only
    // with a caption text or an image index of 0 or more, the button only with a caption.
    static TRFIHintPanel *makeHintPanel(TRFItems *aParent, const QString &aBoldCaptionText, const QString &aText,
                                        const QString &aButtonCaption, Integer aImageIndex, TColor aBgColor,
                                        bool aVisible);
    void setText(const QString &aNewText);
    // A caption with the image is put in front when there was none and the index is 0 or more.
    void setImageIndex(Integer aImageIndex);

    TRFICaptionImage *FRFIBoldCaption = nullptr;
    TRFIText *FRFIText = nullptr;
    TRFIButton *FRFIButton = nullptr;

private:
    TRFICaptionImage *MakeCaption(const QString &aText, Integer aImageIndex);
};

#pragma once
// Ready-made items the feature windows put into rich-item views: the picture strip of the
// message composer (written to and read from the "[attachments]" block of a message), a
// picture with a rounded card, the list of attached files, the reminder button, a drop-down
// chooser, a toolbar whose buttons drop their captions when room runs out, a colour
// button, a row of dialog push buttons and a caption with lines to both sides.
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFPicture.h"
#include "SDK/RichView/RFStatic.h"
#include "platform/DateTime.h"
#include "platform/Events.h"

#include <QStringList>

class TControl;
class TRFControl;
class TWTButton;
class TWTSpeedButton;
class TExPopupMenu;
class TWinControl;
class TComponent;

// ------------------------------------------------------------------ link kinds

// The kind of an address as the window services tell it: 0 none, 1 an e-mail address, 2 a
// web or mail address, 3 a network path, 4 a local path. The window services install
// theirs at start-up; until then a small rule of ours answers (web addresses 2, "\\" paths
// 3, drive paths and "file:" addresses 4).
using TRFUrlKindProc = int (*)(const QString &aUrl);
// Installs a rule (nullptr puts ours back); answers the one it replaces.
TRFUrlKindProc SetRFUrlKindProc(TRFUrlKindProc aProc);
int RFGetUrlKind(const QString &aUrl);

// ------------------------------------------------------------------ attachments text

// The attachments text of a picture strip: "[url=U][img]U[/img][/url]" per picture,
// separated by two spaces, enclosed in "[attachments]" ... "[/attachments]" with
// aAddRootTag. No addresses give an empty text (no root tag either).
QString MakeAttachmentsText(const QStringList &aUrls, bool aAddRootTag);
// Every non-empty text between "[img]" and the next "[/img]", in order.
QStringList ReadAttachmentsText(const QString &aContent);
// Cuts the first "[attachments]" ... "[/attachments]" block out of a message text: aText
// keeps what was before and after it, aContent gets its inside. aFound is false and
// aText unchanged when there is no complete block.
void SplitAttachmentsBlock(QString &aText, bool &aFound, QString &aContent);

// ------------------------------------------------------------------ picture card

// The rounded card behind every picture of a picture strip (one shared instance).
class TRFLayoutObj
{
public:
    // Radius, border width and every side of the inset, all scaled.
    TRect getOffsets(const TScaled *aScaler) const;
    // With a canvas draws the card over aRect; in any case shrinks aRect by getOffsets.
    void drawBg(TCanvas *aCanvas, TRect &aRect, const TScaled *aScaler) const;

    Byte FCornerRadius = 5;
    Byte FBorderWidth = 1;
    TColor FBorderColor = 0x808080;
    TColor FBgColor = 0xFFFFFF;
};
TRFLayoutObj *SharedRFLayoutObj();

class TRFIPictureSlider;

// A picture fitted into a box of its own (128 x 128 at 96 dpi by default) and drawn on a
// card when it has a layout object.
class TRFIPictureEx : public TRFIPicture
{
public:
    TRFIPictureEx(TRFItems *aParent, Integer aImgIndex, TCustomImageList *aImageList);
    TRFIPictureEx(TRFItems *aParent, Integer aImgIndex, TRFPictureList *aPicList);
    QString ClassName() const override { return QStringLiteral("TRFIPictureEx"); }

    static TRFIPictureEx *newInstance(TRFItems *aParent, Integer aImgIndex, TRFPictureList *aImgList, Integer aLinkID,
                                      TRFVAlign aVAlign, const QString &aAltText);
    static TRFIPictureEx *newInstance(TRFItems *aParent, Integer aImgIndex, TCustomImageList *aImgList,
                                      Integer aLinkID, TRFVAlign aVAlign, const QString &aAltText);

    TSize GetSize() const override;
    Integer GetMinWidth() const override { return GetWidth(); }
    Integer GetIndentLeft() const override { return 6; }
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    void WndProc(TMessage &aMessage) override;

    Integer Width96ppi() const { return FWidth96ppi; }
    void SetWidth96ppi(Integer aValue);
    Integer Height96ppi() const { return FHeight96ppi; }
    void SetHeight96ppi(Integer aValue);
    const TRect &Margin96ppi() const { return FMargin96ppi; }
    void SetMargin96ppi(const TRect &aValue);
    TRFLayoutObj *Layout() const { return FLayout; }
    void SetLayout(TRFLayoutObj *aValue) { FLayout = aValue; }

private:
    TSize NaturalSize() const;
    Integer FWidth96ppi = 128;
    Integer FHeight96ppi = 128;
    TRFLayoutObj *FLayout = nullptr;
    TRect FMargin96ppi;
};

// The picture strip of the composer: one card per attached picture, a delete button over
// the picture under the mouse, and the attachments text in and out.
class TRFIPictureSlider : public TRFIDiv
{
public:
    explicit TRFIPictureSlider(TRFItems *aParent);
    ~TRFIPictureSlider() override;
    QString ClassName() const override { return QStringLiteral("TRFIPictureSlider"); }

    TRFIPictureEx *AddPicture(Integer aImgIndex, TRFPictureList *aImgList, Integer aLinkID, TRFVAlign aVAlign,
                              const QString &aAltText, bool aFromNewLine);
    // Adds the picture of an address (needs a view with a style table); the card links to
    // the address when its kind allows a preview.
    TRFIPictureEx *AddImgFromUrl(const QString &aImgUrl, bool aRaiseChanged);
    // The strip changed by the user: Modified, shown exactly when it has pictures, OnChanged.
    void NotifyChanged();
    // Replaces the pictures (Modified and OnChanged untouched).
    void LoadFrom(const QStringList &aImgUrls);
    void LoadFromBBContent(const QString &aAttachContent);
    void fillImgUrls(QStringList &aImgUrls, bool aIgnoreEmpty) const;
    QString getBBCodeAttachContent(bool aAddRootTag) const;
    bool getHasImages() const { return !getIsHidden(); }
    // The delete button, owned and parented by the view, hidden until a picture is under
    // the mouse.
    TWTSpeedButton *makeActionButtonDel();
    void setActiveAction(TRFItem *aUnderItem, bool aActive);
    void lockActionItemChange(bool aValue);

    void Format(TRFFormatObj &aFObj) override;
    void WndProc(TMessage &aMessage) override;

    TControl *ActionControl() const { return FActionControl; }
    void SetActionControl(TControl *aValue) { FActionControl = aValue; }
    TRFItem *ActionUnderItem() const { return FActionUnderItem; }
    TPoint ActionControlOffset{4, 4};
    bool Modified() const { return FModified; }
    void SetModified(bool aValue) { FModified = aValue; }
    bool AllowPreviewLinks = true;
    // The strip shows content received from others: only http and https addresses become
    // preview links there (a path in a received message is never offered to be opened).
    bool ReceivedContent = false;
    TNotifyEvent OnChanged;

private:
    void PlaceActionControl();
    void DeleteClick(TComponent *aSender);
    TRFControl *View() const;

    Integer FLockActionChange = 0;
    TControl *FActionControl = nullptr;
    TRFItem *FActionUnderItem = nullptr;
    bool FModified = false;
};

// ------------------------------------------------------------------ reminder

class TRFIRemindButton : public TRFIButton
{
public:
    explicit TRFIRemindButton(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFIRemindButton"); }
    static TRFIRemindButton *addButton(TRFItems *aParent, Int64 aRemindDate, bool aFromNewLine, bool aLineBreak);

    void setRemindDateEx(Int64 aRemindDate, bool aNeedInvalidate);
    // Blinks when due; otherwise asks the view to format again when it falls due.
    void updateBlinkInfo();
    void Format(TRFFormatObj &aFObj) override;
    // A paint after the due time starts the blinking even when the pass kept the layout.
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    const TRFBlinkImgInfo *getBlinkImgInfo() const override;
    void ApplyTextStyle(TCanvas &aCanvas, Integer aStyleNo, bool aSelected, bool aIsLink) override;
    bool FillParaStyle(TRFParaStyle &aStyle) const override;

    // UTC Unix seconds of the reminder; 0 or below: none.
    Int64 RemindDate() const { return FRemindDate; }
    void SetRemindDate(Int64 aValue) { setRemindDateEx(aValue, true); }
    TDateTime RemindDateTime() const { return FRemindDateTime; }
    TColor EmptyTextColor = 0x808080;

private:
    Int64 FRemindDate = -1;
    TDateTime FRemindDateTime = -1.0;
};

// ------------------------------------------------------------------ drop-down chooser

class TRFIDropDown : public TRFIButton
{
public:
    explicit TRFIDropDown(TRFItems *aParent);
    ~TRFIDropDown() override;
    QString ClassName() const override { return QStringLiteral("TRFIDropDown"); }
    static TRFIDropDown *newDropDown(TRFItems *aParent, const QStringList &aArrCpts, const QStringList &aArrImgRes,
                                     TCustomImageList *aImages);

    QString getResByValue(Integer aIndex, const QString &aDefaultValue, bool aIsOnWhiteBg) const;
    void doClick() override;

    Integer Value() const { return FValue; }
    void SetValue(Integer aValue);
    bool IsOnWhiteBg() const { return FIsOnWhiteBg; }
    void SetIsOnWhiteBg(bool aValue);
    TExPopupMenu *Menu() const { return FMenu.get(); }
    TRFItemEvent OnChange;

private:
    void MenuItemClick(TComponent *aSender);
    QStringList FCpt;
    QStringList FRes;
    Integer FValue = -1;
    bool FIsOnWhiteBg = false;
    std::unique_ptr<TExPopupMenu> FMenu;
};

// ------------------------------------------------------------------ toolbar

class TRFIToolBar : public TRFIDiv
{
public:
    explicit TRFIToolBar(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFIToolBar"); }

    void Format(TRFFormatObj &aFObj) override;
    Integer GetMinWidth() const override;
    Integer GetNoWrapWidth(Integer aMinWidth) const override;
    void applyMatchParentAlign(Integer aWidth, Integer aDeltaWidth) override;
    void AdjustChildWidth(TRFItem *aItem, Integer &aWidth, Integer &aHeight) override;
    void FormatItem(Integer aIndex, TRFItem *aItem, TRFFormatObj &aFObj) override;

    bool ShowCaptions() const { return FShowCaptions; }
    Integer MaxButtonWidth() const { return FMaxButtonWidth; }
    Integer ButtonsCount() const { return FButtonsCount; }
    // The visible buttons' widths with their captions, side by side (the last format's).
    Integer CaptionedWidth() const { return FCaptionedWidth; }
    Integer MinButtonWidth = 32;
    Integer ExpextedLeft = 0;
    Integer CompactViewHeight = 0;

private:
    void ShowButtonCaptions(bool aShow);
    Integer FButtonsCount = 0;
    Integer FMaxButtonWidth = 0;
    Integer FCaptionedWidth = 0;
    bool FShowCaptions = true;
};

// ------------------------------------------------------------------ colour button

class TRFHTMLColorButton : public TRFIButton
{
public:
    explicit TRFHTMLColorButton(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFHTMLColorButton"); }
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    TColor BgColor = clNone;
};

// ------------------------------------------------------------------ dialog buttons

// A row of push buttons hosted in a view, all of one size, centred.
class TRFIDialogButtons : public TRFIDiv
{
public:
    explicit TRFIDialogButtons(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFIDialogButtons"); }
    static TRFIDialogButtons *makeInstance(TRFItems *aPlacement, Integer aDefTextStyleNo);

    TWTButton *addWTButton(TNotifyEvent aOnClick, const QString &aCaption, Integer aMrValue);
    TWTButton *getButtonByIndex(Integer aIndex) const;
    TWTButton *getButtonByModalResult(Integer aMrValue) const;
    TWTButton *setCaptionForMr(Integer aMrValue, const QString &aCaption);
    // Part i of the comma-separated text, when not empty, captions button i.
    void setButtonsCaptions(const QString &aCommaCaptions);
    std::vector<TWTButton *> Buttons() const;

    void Format(TRFFormatObj &aFObj) override;
    bool SingleLine() const { return FSingleLine; }
    void SetSingleLine(bool aValue);
    Integer DefTextStyleNo() const { return FDefTextStyleNo; }

private:
    Integer FDefTextStyleNo = 0;
    bool FSingleLine = false;
};

// ------------------------------------------------------------------ file attachments

class TRFIFileAttachDiv : public TRFIDiv
{
public:
    explicit TRFIFileAttachDiv(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFIFileAttachDiv"); }
    static TRFIFileAttachDiv *makeInstance(TRFItems *aParent);
    // One rounded row: clip icon and name, then the size in brackets; a link when aUrl is
    // not empty.
    TRFIDiv *AddFileUrl(const QString &aCaption, const QString &aUrl, const QString &aExt, Int64 aFileSize);
    static TRFICaptionImage *addAttachInfoWithOneFileStyle(TRFItems *aParent, const QString &aText);
};

// The text styles of file names and sizes in the default style table (made on first use).
Integer FileNameTextStyle();
Integer FileSizeTextStyle();

// ------------------------------------------------------------------ caption with lines

class TRFICaptionLine : public TRFICaption
{
public:
    explicit TRFICaptionLine(TRFItems *aParent) : TRFICaption(aParent) {}
    QString ClassName() const override { return QStringLiteral("TRFICaptionLine"); }
    static TRFICaptionLine *newInstance(TRFItems *aParent, const QString &aCaption, TColor aLineColor,
                                        Integer aParaStyleID, Integer aStyleNo);
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;

    TColor LineColor = 0x808080;
    Byte SpaceContent = 4;
};

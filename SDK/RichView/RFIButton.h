#pragma once
// Buttons as items of a rich-item view: tabs of a header, tool buttons, links with an icon,
// check boxes, menu rows, pickers. A button is a static item (caption and image in a
// paragraph style of its own) with states (enabled, down, under the mouse, pressed),
// alternative images, a counter badge, a blinking image, a drop-down menu and a background
// drawer that gives it its look per state. Close relatives: the check box, the edit-text
// item hosting a borderless edit, and the button carrying a container of child items.
//
// Hover and press arrive from the view as item messages and only repaint; caption, image
// and layout changes re-format.
#include "SDK/RichView/RFBadge.h"
#include "SDK/RichView/RFStatic.h"
#include "platform/Events.h"

#include <QString>

#include <memory>

class TPopupMenu;
class TRFControl;
class TEdit;
class TRFIButton;
class TRFIContainer;

// A notice whose sender is the item itself (the view's own declares the same).
using TRFItemEvent = TEvent<TRFItem *>;

enum TRFButtonDrawStyle : uint8_t {
    rfbdsNone,
    rfbdsStaticLinkButton,
    rfbdsPushButton,
    rfbdsSpeedButton,
    rfbdsSpeedButtonTaskBarStyle,
    rfbdsColorButton,
    rfbdsColorToolButton,
};

// The looks of the button family (colours as colour values, lengths at 96 dpi).
struct TRFButtonLooks
{
    // The colour drawer's defaults.
    TColor BgNormal = 0x9E7965;
    TColor BgUnderMouse = 0xB69A8B;
    TColor BgDownNormal = 0x7F6051;
    TColor BgDownUnderMouse = 0x7F6551;
    TColor BgPressed = 0x544036;
    TColor BgDisabled = 0x808080;
    // The vertical margin of a button without a paragraph style of its own.
    Integer OwnMarginV = 2;
    // Opacity of a disabled button, percent of its normal opacity.
    Integer DisabledAlphaPercent = 30;
    // The edit-text item's edit: its height and the item's least width.
    Integer EditHeight = 22;
    Integer EditMinWidth = 22;
    // The drop-up menu: corner radius, border, colours, content margins, row image gap,
    // and the width the rows are measured in.
    Integer MenuRadius = 26;
    Integer MenuBorderWidth = 2;
    TColor MenuBorderColor = 0x9F7965;
    TColor MenuFillColor = clWhite;
    TRect MenuContentMargin{2, 4, 2, 4};
    Integer MenuImageGap = 8;
    Integer MenuMeasureWidth = 520;
};
const TRFButtonLooks &RFButtonLooks();

// Paints a button's cell per state; set on a button as its custom drawer, or shared by
// every button of a draw style.
class TRFButtonAbstractDrawer
{
public:
    virtual ~TRFButtonAbstractDrawer() = default;
    // Adjusts the canvas font after the item's text style was applied: a disabled button
    // that is not drawn faded gets the grey-text colour.
    virtual void ApplyTextStyle(TRFItem *aItem, TCanvas &aCanvas, Integer aStyleNo, bool aSelected, bool aIsLink);
    // The last word on the item's paragraph record.
    virtual bool FillRecParaStyle(TRFParaStyle &aParaStyleRec) = 0;
    virtual void DrawBackgrnd(TCanvas &aCanvas, TRFItem *aItem, const TRect &aaCellRect, TDrawRec &aRec,
                              const TRFParaStyle &aaParaStyle) = 0;

    // A button that holds the drawer as its custom drawer frees it when it is the owner.
    const void *Owner() const { return FOwner; }
    void SetOwner(const void *aOwner) { FOwner = aOwner; }

private:
    const void *FOwner = nullptr;
};

// A solid fill per state, inside the paragraph style's margin; text in a contrast colour.
class TRFButtonBgColorDrawer : public TRFButtonAbstractDrawer
{
public:
    TRFButtonBgColorDrawer();
    void ApplyTextStyle(TRFItem *aItem, TCanvas &aCanvas, Integer aStyleNo, bool aSelected, bool aIsLink) override;
    bool FillRecParaStyle(TRFParaStyle &aParaStyleRec) override { return true; }
    void DrawBackgrnd(TCanvas &aCanvas, TRFItem *aItem, const TRect &aaCellRect, TDrawRec &aRec,
                      const TRFParaStyle &aaParaStyle) override;
    // The colour of the item's state (clNone: no background).
    virtual TColor getCurrBgColor(TRFItem *aItem);

    // Every state colour from a normal and a down colour: the other states are the down
    // colour lightened or darkened.
    void setAllColorsBy(TColor aColorNormal, TColor aColorDown);
    // The same with the hover and press states derived from the normal colour.
    void setAllColorsInvertBy(TColor aColorNormal, TColor aColorDown);

    TColor BgColorUnderMouse() const { return FColorUnderMouse; }
    void SetBgColorUnderMouse(TColor aValue) { FColorUnderMouse = aValue; }
    TColor BgColorDownNormal() const { return FColorDownNormal; }
    void SetBgColorDownNormal(TColor aValue) { FColorDownNormal = aValue; }
    TColor BgColorDownUnderMouse() const { return FColorDownUnderMouse; }
    void SetBgColorDownUnderMouse(TColor aValue) { FColorDownUnderMouse = aValue; }
    TColor BgColorPressed() const { return FColorPressed; }
    void SetBgColorPressed(TColor aValue) { FColorPressed = aValue; }
    TColor BgColorNormal() const { return FColorNormal; }
    void SetBgColorNormal(TColor aValue) { FColorNormal = aValue; }
    TColor BgColorDisabled() const { return FColorDisabled; }
    void SetBgColorDisabled(TColor aValue) { FColorDisabled = aValue; }
    // Filled only by the two colour setters; no state reads it.
    TColor ColorUnderMouseAndPressed() const { return FColorUnderMouseAndPressed; }

protected:
    TColor FColorUnderMouse;
    TColor FColorDownNormal;
    TColor FColorDownUnderMouse;
    TColor FColorUnderMouseAndPressed;
    TColor FColorPressed;
    TColor FColorNormal;
    TColor FColorDisabled;
};

// Two base colours (normal and down), hover and press shown by darkening; a disabled
// button has no background.
class TRFButtonBgColorDrawer2Color : public TRFButtonBgColorDrawer
{
public:
    TColor getCurrBgColor(TRFItem *aItem) override;
};

// A push button's face per state.
class TRFButtonPushButtonDrawer : public TRFButtonAbstractDrawer
{
public:
    bool FillRecParaStyle(TRFParaStyle &aParaStyleRec) override { return true; }
    void DrawBackgrnd(TCanvas &aCanvas, TRFItem *aItem, const TRect &aaCellRect, TDrawRec &aRec,
                      const TRFParaStyle &aaParaStyle) override;
};

// A tool-bar button per state; with VisibleOutOfMouse the hot look shows also while the
// mouse is elsewhere (task-bar style).
class TRFButtonSpeedButtonDrawer : public TRFButtonAbstractDrawer
{
public:
    explicit TRFButtonSpeedButtonDrawer(bool aVisibleOutOfMouse = false) : FVisibleOutOfMouse(aVisibleOutOfMouse) {}
    bool FillRecParaStyle(TRFParaStyle &aParaStyleRec) override { return true; }
    void DrawBackgrnd(TCanvas &aCanvas, TRFItem *aItem, const TRect &aaCellRect, TDrawRec &aRec,
                      const TRFParaStyle &aaParaStyle) override;
    bool VisibleOutOfMouse() const { return FVisibleOutOfMouse; }

private:
    bool FVisibleOutOfMouse;
};

// The themed elements the push and speed drawers draw, by state.
enum TRFThemedButtonPart : uint8_t {
    tbPushButtonNormal,
    tbPushButtonHot,
    tbPushButtonPressed,
    tbPushButtonDisabled,
    ttbButtonNormal,
    ttbButtonHot,
    ttbButtonPressed,
    ttbButtonChecked,
    ttbButtonCheckedHot,
    ttbButtonDisabled,
};
TRFThemedButtonPart PushButtonPartOf(TRFItem *aItem);
TRFThemedButtonPart SpeedButtonPartOf(TRFItem *aItem, bool aVisibleOutOfMouse);

// The drawer shared by the buttons of a draw style (nullptr: the static item's own
// background); kept by the installed rich-view services.
TRFButtonAbstractDrawer *SharedButtonDrawer(TRFButtonDrawStyle aStyle);

using TClassOfRFIButton = TRFIButton *(*)(TRFItems *aParent);

class TRFIButton : public TRFIStatic
{
public:
    explicit TRFIButton(TRFItems *aParent);
    ~TRFIButton() override;
    QString ClassName() const override { return QStringLiteral("TRFIButton"); }
    static TRFIButton *Create(TRFItems *aParent) { return new TRFIButton(aParent); }

    // A button of aClassOfButton (a plain one when nullptr) continuing aParent's current
    // line: a weight-0 cell of a linear layout, else appended (nothing is added without a
    // parent).
    static TRFIButton *addButton(TRFItems *aParent, const QString &aCaption, Integer aStyleNo,
                                 TRFButtonDrawStyle aDrawStyle, TClassOfRFIButton aClassOfButton = nullptr);
    // The first direct child button of aParent with the tag.
    static TRFIButton *getButtonByTag(TRFItems *aParent, Integer aIntTag);
    // Sets the Down of the button with the tag and returns it. Without one, a true aIsDown
    // releases every down child button of the group aUncheckAllInGroupIfNotFound (any
    // group for 0, none for -1).
    static TRFIButton *setButtonDownByTag(TRFItems *aParent, Integer aIntTag, bool aIsDown,
                                          Integer aUncheckAllInGroupIfNotFound);

    void setImage(Integer aImageIndex, TCustomImageList *aImageList, Integer ImgOffset, TRFImageLayout aImgLayout);
    void setImage(Integer aImageIndex, TRFPictureList *aImageList, Integer ImgOffset, TRFImageLayout aImgLayout);
    void setBadge(Integer aNormalValue, Integer aImportantValue);
    void setBlinkImage(Integer aImgIndex, Integer aImgIndex2);
    void Invalidate() { RePaint(); }
    void InvalidateImage() { RePaint(); }
    virtual void doClick();

    // Item overrides.
    Integer GetHeight() const override;
    QString GetText() const override { return FShowCaption ? FCaption : QString(); }
    QString GetHint() const override { return FHint; }
    void Format(TRFFormatObj &aFObj) override;
    Integer GetIndentLeft() const override { return FIndent; }
    Integer GetTopInLine() const override;
    void WndProc(TMessage &aMessage) override;
    void ApplyTextStyle(TCanvas &aCanvas, Integer aStyleNo, bool aSelected, bool aIsLink) override;
    TPopupMenu *GetPopupMenu(TRFItem *aItem) override;
    // Static-item overrides.
    TRFImageSource GetImageList() const override { return FImageList; }
    Integer GetImageIndex() const override;
    TRFImageLayout GetImageLayout() const override { return FImageLayout; }
    Integer GetIndentImage() const override { return FImgOffset; }
    Byte GetAlpha() const override;
    const TRFBlinkImgInfo *getBlinkImgInfo() const override { return FBlinkImgInfo.get(); }
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    void DrawBackgrnd(TCanvas &aCanvas, const TRect &aRect, TDrawRec &aRec, const TRFParaStyle &aParaStyle) override;
    void DrawImage(TCanvas &aCanvas, const TRect &aImageRect, TDrawRec &aRec) override;
    void DrawTextIn(TCanvas &aCanvas, const TRect &aTextRect, TDrawRec &aRec, const QString &aText) override;

    // The custom drawer, else the shared one of the draw style.
    TRFButtonAbstractDrawer *EffectiveDrawer() const;

    // Properties.
    TRFButtonAbstractDrawer *CustomDrawer() const { return FCustomDrawer; }
    void SetCustomDrawer(TRFButtonAbstractDrawer *aValue) { SetLayoutField(FCustomDrawer, aValue); }
    const QString &Caption() const { return FCaption; }
    void SetCaption(const QString &aValue);
    const QString &Hint() const { return FHint; }
    void SetHint(const QString &aValue) { FHint = aValue; }
    TRFImageLayout ImageLayout() const { return FImageLayout; }
    void SetImageLayout(TRFImageLayout aValue) { SetLayoutField(FImageLayout, aValue); }
    TRFImageSource ImageList() const { return FImageList; }
    void SetImageList(TCustomImageList *aValue) { SetImageSource(TRFImageSource{aValue, nullptr}); }
    void SetImageList(TRFPictureList *aValue) { SetImageSource(TRFImageSource{nullptr, aValue}); }
    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer aValue);
    Integer ImageIndexDown() const { return FImageIndexDown; }
    void SetImageIndexDown(Integer aValue) { SetStateImage(FImageIndexDown, aValue); }
    Integer ImageIndexOverload() const { return FImageIndexOverload; }
    void SetImageIndexOverload(Integer aValue);
    Integer ImageIndexDisabled() const { return FImageIndexDisabled; }
    void SetImageIndexDisabled(Integer aValue) { SetStateImage(FImageIndexDisabled, aValue); }
    TRFButtonDrawStyle ButtonDrawStyle() const { return FButtonDrawStyle; }
    void SetButtonDrawStyle(TRFButtonDrawStyle aValue);
    // Made on first read, its badge moved 1 right and 2 down.
    TRFBadgeInfo *BadgeObj();
    bool ShowCaption() const { return FShowCaption; }
    void SetShowCaption(bool aValue) { SetLayoutField(FShowCaption, aValue); }
    bool Down() const { return FIsDown; }
    void SetDown(bool aValue);
    int8_t TopShift() const { return FTopShift; }
    void SetTopShift(int8_t aValue) { SetLayoutField(FTopShift, aValue); }
    uint8_t Space() const { return FSpace; }
    void SetSpace(uint8_t aValue) { SetLayoutField(FSpace, aValue); }
    uint8_t Indent() const { return FIndent; }
    void SetIndent(uint8_t aValue) { SetLayoutField(FIndent, aValue); }
    uint8_t ImgOffset() const { return FImgOffset; }
    void SetImgOffset(uint8_t aValue) { SetLayoutField(FImgOffset, aValue); }
    Integer GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(Integer aValue) { FGroupIndex = aValue; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool aValue);
    Integer UserHeight() const { return FUserHeight; }
    void SetUserHeight(Integer aValue) { SetLayoutField(FUserHeight, aValue); }
    Integer BadgeCount() const { return FBadgeCount; }
    void SetBadgeCount(Integer aValue) { FBadgeCount = aValue; }
    TPopupMenu *DropDownMenu() const { return FDropDownMenu; }
    void SetDropDownMenu(TPopupMenu *aValue) { FDropDownMenu = aValue; }
    TPopupMenu *PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu *aValue) { FPopupMenu = aValue; }
    TRFItemEvent OnClick;

protected:
    void ShowDropDownMenu();
    void SetImageSource(const TRFImageSource &aValue) { SetLayoutField(FImageList, aValue); }
    // The image of a state (down, disabled): pictures of a picture list each have their
    // own size, so showing another one may resize the button.
    void SetStateImage(Integer &aField, Integer aValue);
    // The shown image may have changed to one of another size.
    void StateImageChanged();

    QString FCaption;
    TRFImageLayout FImageLayout = rfilImageLeft;
    bool FShowCaption = true;
    bool FIsDown = false;
    TRFImageSource FImageList;
    Integer FImageIndex = -1;
    std::unique_ptr<TRFBlinkImgInfo> FBlinkImgInfo;
    QString FHint;
    TPopupMenu *FDropDownMenu = nullptr;
    TRFButtonDrawStyle FButtonDrawStyle = rfbdsSpeedButton;
    bool FEnabled = true;
    Integer FUserHeight = -1;
    Integer FGroupIndex = 0;
    std::unique_ptr<TRFBadgeInfo> FBadgeObj;
    TRFButtonAbstractDrawer *FCustomDrawer = nullptr;
    Integer FImageIndexDisabled = -1;
    Integer FBadgeCount = 0;
    uint8_t FSpace = 3;
    uint8_t FIndent = 3;
    uint8_t FImgOffset = 3;
    int8_t FTopShift = 0;
    Integer FImageIndexOverload = -1;
    TPopupMenu *FPopupMenu = nullptr;
    Integer FImageIndexDown = -1;
};

// A button that toggles a checked state on click and shows the checked image then.
class TRFICheckBox : public TRFIButton
{
public:
    explicit TRFICheckBox(TRFItems *aParent) : TRFIButton(aParent) {}
    QString ClassName() const override { return QStringLiteral("TRFICheckBox"); }
    static TRFIButton *Create(TRFItems *aParent) { return new TRFICheckBox(aParent); }

    void doClick() override;
    Integer GetImageIndex() const override;

    bool Checked() const { return FChecked; }
    // Repaints on a change; OnChange is for clicks only.
    void SetChecked(bool aValue);
    Integer ImageIndexChecked() const { return FCheckedImageIndex; }
    void SetImageIndexChecked(Integer aValue) { FCheckedImageIndex = aValue; }
    TRFItemEvent OnChange;

private:
    Integer FCheckedImageIndex = -1;
    bool FChecked = false;
};

// Sender item and key.
using TRFIEditKeyEvent = TEvent<TRFItem *, Word>;

// Reserves a cell of the line and keeps a borderless single-line edit in it; draws nothing
// itself. The edit is made once the item has a view and is a child window of the view.
class TRFIEditText : public TRFIButton
{
public:
    explicit TRFIEditText(TRFItems *aParent) : TRFIButton(aParent) {}
    ~TRFIEditText() override;
    QString ClassName() const override { return QStringLiteral("TRFIEditText"); }
    static TRFIButton *Create(TRFItems *aParent) { return new TRFIEditText(aParent); }

    QString getEditText();
    void setEditText(const QString &aNewText);

    void ReAlign(const TRFParaStyle &aParStyle, Integer aWidth, Integer aHeight, TRFFormatObj *aFObj) override;
    void Format(TRFFormatObj &aFObj) override;
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    Integer GetHeight() const override;
    Integer GetMinWidth() const override;
    TSize getAdjustedSize() const override;
    void WndProc(TMessage &aMessage) override;

    TEdit *EditControl() const { return FEdit; }
    // Enter in the edit (the key never reaches it).
    TRFIEditKeyEvent OnEnterPress;
    TRFItemEvent OnTextChanged;

private:
    void ApplyEditLooks();
    void EditChanged();

    TEdit *FEdit = nullptr;
    QString FText;
};

// A button followed by child items laid over it, right of its caption.
class TRFIButtonCnt : public TRFIButton
{
public:
    explicit TRFIButtonCnt(TRFItems *aParent);
    ~TRFIButtonCnt() override;
    QString ClassName() const override { return QStringLiteral("TRFIButtonCnt"); }
    static TRFIButton *Create(TRFItems *aParent) { return new TRFIButtonCnt(aParent); }

    // Made on first read.
    TRFIContainer *Childs();
    Integer CountChilds() const;
    bool getIsChildsPlaceNotEmpty() const;

    void Format(TRFFormatObj &aFObj) override;
    TSize getAdjustedSize() const override;
    void CalcImageTextRects(const TRect &aContentRect, const TSize &aTextSize, const TSize &aImageSize,
                            TRect &aImageRect, TRect &aTextRect) const override;
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;

private:
    std::unique_ptr<TRFIContainer> FChilds;
};

// Children laid out over another item (its layer item), offset from its content rectangle.
class TRFIContainer : public TRFItems
{
public:
    explicit TRFIContainer(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFIContainer"); }

    TPoint GetLeftTop() const override;
    TRect ItemRect(bool aOnlyData) const override;
    void Format(TRFFormatObj &aFObj) override;
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    TRFItem *getLayerItem() const override { return FLayerItem; }
    void MoveTo(Integer adX, Integer adY);

    void SetLayerItem(TRFItem *aItem) { FLayerItem = aItem; }
    int8_t LineSpace() const { return FLineSpace; }
    void SetLineSpace(int8_t aValue) { SetLayoutField(FLineSpace, aValue); }
    Integer XShift() const { return FXShift; }
    Integer YShift() const { return FYShift; }
    void SetShifts(Integer aX, Integer aY)
    {
        FXShift = aX;
        FYShift = aY;
    }

private:
    TRFItem *FLayerItem = nullptr;
    int8_t FLineSpace = -1;
    Integer FXShift = 0;
    Integer FYShift = 0;
};

// Opens aMenu under an item of aView (aItemRect in content coordinates), aligned as the menu
// asks; the menu's OnPopup runs once first, with the view as its sender.
void PopupMenuUnderItem(TRFControl *aView, const TRect &aItemRect, TPopupMenu *aMenu);

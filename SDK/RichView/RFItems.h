#pragma once
// The retained item tree of the rich-item views: items keep only data relative to their
// container's lines (line index, x in the line, byte start, style id, link id, flags), and
// containers own their children and the lines their last format pass built. Absolute
// geometry is derived on demand. The view that shows a tree is reached through TRFOwner.
#include "SDK/RichView/RFBlink.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RFTypes.h"

#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class TCanvas;
class TScaled;
class TCustomImageList;
class TRFItem;
class TPopupMenu;
class TRFItems;
class TRFIText;
class TRFFormatObj;
struct TRFRootMemo;
class TRFPictureList;
class TRFIStaticImageInfo;
class TRFIOutSideControl;
class TRFITable;
class TControl;
class TWinControl;

// Messages the view sends to its items (Perform); item kinds answer them in WndProc.
constexpr UINT RFM_GONE = 4375;           // container found gone while formatting
constexpr UINT RFM_MOUSE_ENTER = 5335;    // became the item under the mouse
constexpr UINT RFM_MOUSE_LEAVE = 5337;    // no longer under the mouse
constexpr UINT RFM_PRESSED = 5339;        // became the pressed item
constexpr UINT RFM_CLICK_BEFORE = 5341;   // released over the pressed item, before click handling
constexpr UINT RFM_CLICK_AFTER = 5342;    // ... after click handling
constexpr UINT RFM_SINGLE_CLICK = 5343;   // the single-click timer expired over the item
constexpr UINT RFM_DOUBLE_CLICK = 5344;   // double click on the last clicked item
constexpr UINT RFM_GET_LEFT = 5349;       // answers the stored left
constexpr UINT RFM_LINK_CLICK = 5358;     // click on a link; > 0 when the item handled it
constexpr UINT RFM_VISIBLE_BAND = 5368;   // the view's scroll position and client height

// How the view draws links (which styles, faded colour, underline).
struct TRFDrawLinkInfo
{
    Integer onlyTextStyle = -1;
    TColor unActiveColor = clNone;
    Integer useFadeColorPercent = 0;
    bool addUnderline = false;
};

struct TDrawRec;

// Frees a child of a container. While the view showing the item is inside one of its input
// events (a click, a key, the pointer, a drop), the view takes the item out of the tree and
// frees it once the event has returned: an item removed by its own event (a button whose
// click rebuilds the page) still finishes that event on live memory.
struct TRFItemFree
{
    TRFItemFree() = default;
    template <class TItem>
    TRFItemFree(const std::default_delete<TItem> &) // NOLINT: a plain owner converts
    {
    }
    void operator()(TRFItem *aItem) const;
};
using TRFItemPtr = std::unique_ptr<TRFItem, TRFItemFree>;

// What the tree needs of the view that shows it.
class TRFOwner
{
public:
    virtual ~TRFOwner() = default;
    virtual void doItemChange(TRFItem *aItem) {}
    virtual void DoBeforeRemoveItem(TRFItem *aItem) {}
    virtual Integer GetUrlID(const QString &aUrl) { return -1; }
    // What a clickable item (a button) does when clicked: the view's link activation when
    // the item carries a link, then the view's item-click event with the item as sender.
    virtual void DoItemClicked(TRFItem *aItem) {}
    // Appends an address to the link list without looking for it there; its link id.
    virtual Integer AddUrl(const QString &aUrl) { return GetUrlID(aUrl); }
    // The paragraph record an item formats and draws with: the table's, scaled.
    virtual bool FillRecParaStyle(TRFItem *aItem, Integer aParaID, TRFParaStyle &aStyle);
    virtual TRFStyles *Styles() const = 0;
    virtual const TScaled *Scaler() const { return nullptr; }
    virtual Integer ScrollX() const { return 0; }
    virtual Integer ScrollY() const { return 0; }
    virtual Integer ClientHeight() const { return 0; }
    virtual bool getIsUpdating() const { return false; }
    virtual bool getHasFocus() const { return false; }
    virtual TRFDrawLinkInfo getDrawLinkInfo() const { return TRFDrawLinkInfo(); }
    virtual void InvalidateItemRect(const TRect &aRect) {}
    virtual Integer ClientWidth() const { return 0; }
    // Called first for every container background (a scrolled-to item gets its mark here).
    virtual void DoDrawItemBackground(TRFItem *aItem, TCanvas &aCanvas, const TRect &aRect, TDrawRec &aRec,
                                      const TRFParaStyle &aParaStyle)
    {
    }
    // The search-word highlighter text items run over their text (nullptr: none).
    virtual class TRFTextHighliter *TextHighliter() const { return nullptr; }
    // Blinking images and badges register here while a normal paint draws them.
    virtual void AddForBlink(TRFItem *aItem, const TPoint &aPoint, Integer aIndex1, Integer aIndex2,
                             const TRFBlinkImages &aImageList)
    {
    }
    // A picture item showing an animated picture asks to be redrawn by the animator.
    virtual void AddAnimatedItem(TRFItem *aItem) {}
    // The view's own colour (clNone: none); pictures drawn on a cleared background use it
    // when no container above them has a back colour.
    virtual TColor ViewColor() const { return clNone; }
    // The window hosted controls become children of (nullptr: the tree has none).
    virtual TWinControl *HostWindow() { return nullptr; }
    // The view is being destroyed: it frees its child controls itself.
    virtual bool getIsDestroying() const { return false; }
    // Hooks of the view around item drawing: after an item's frame and background, and
    // before an item's text font is used.
    virtual void DoAfterDrawItem(TRFItem *aItem, TCanvas &aCanvas, const TRect &aRect, TDrawRec &aRec) {}
    virtual void DoPrepareItemFont(TRFItem *aItem, TCanvas &aCanvas) {}
    // The input events of the view and of its items (an edit item's keys) run between these
    // two; they nest.
    virtual void BeginItemEvent() {}
    virtual void EndItemEvent() {}
    // An item leaving the tree while an event runs: true when the view keeps it (out of the
    // tree, told gone) until the outermost event ends; false: it is freed now.
    virtual bool KeepRemovedItem(TRFItem *aItem) { return false; }
};

// An input event of a view, from its start to its end (see TRFOwner::BeginItemEvent).
class TRFItemEventScope
{
public:
    explicit TRFItemEventScope(TRFOwner *aView) : FView(aView)
    {
        if (FView)
            FView->BeginItemEvent();
    }
    ~TRFItemEventScope()
    {
        if (FView)
            FView->EndItemEvent();
    }
    TRFItemEventScope(const TRFItemEventScope &) = delete;
    TRFItemEventScope &operator=(const TRFItemEventScope &) = delete;

private:
    TRFOwner *FView;
};

struct TDrawRec
{
    TRFDrawKind Kind = rfdkNormal;
    Integer ScrollX = 0;
    Integer ScrollY = 0;
    Integer ClientWidth = 0;
    Integer ClientHeight = 0;
    Integer SelStart = 0;
    Integer SelLength = 0;
    bool EraseBackground = false;
    TRFStyles *Styles = nullptr;
    TRect ParentItemRect;
    TRect ItemRect;
    TRect ItemClientRect;
    TRect ItemContentRect;
    bool showBlinkState = true;
};

class TRFLineObj
{
public:
    Integer Top = 0;
    Integer Height = 0;
    Integer Width = 0;
    uint16_t BaseLine = 0;
    uint16_t LeftShift = 0;
    void clear() { *this = TRFLineObj(); }
    void Assign(const TRFLineObj &aSource) { *this = aSource; }
};

class TRFLines
{
public:
    void Clear();
    void addInerLinesCount(Integer aInnerCount);
    Integer getCountWithInner() const { return Count() + FInnerLinesCount; }
    Integer GetMaxWidth() const;
    TRFLineObj *GetLineObjByIndex(Integer aIndex) const;
    TRFLineObj *lastLine() const { return FCount > 0 ? FItems[static_cast<size_t>(FCount - 1)].get() : nullptr; }
    Integer Count() const { return FCount; }
    Integer Add();
    // Drops the lines from aCount on (kept for reuse), leaving the first aCount.
    void Truncate(Integer aCount);

    uint8_t FInnerLinesCount = 0;
    uint8_t FMaxLineCount = 0;
    bool FMaxLinesStop = false;

private:
    // The lines in use are the first FCount; the objects after them are kept from earlier
    // passes and handed out again before new ones are made.
    Integer FCount = 0;
    std::vector<std::unique_ptr<TRFLineObj>> FItems;
};

class TRFItem
{
public:
    explicit TRFItem(TRFItems *aParent);
    virtual ~TRFItem();
    TRFItem(const TRFItem &) = delete;
    TRFItem &operator=(const TRFItem &) = delete;
    virtual QString ClassName() const { return QStringLiteral("TRFItem"); }
    // The item as a container, nil for any other kind: walks over every item of a long list
    // tell a container without a cast.
    virtual TRFItems *AsItems() { return nullptr; }
    const TRFItems *AsItems() const { return const_cast<TRFItem *>(this)->AsItems(); }
    // The item as a text run, nil for any other kind (the layout asks of every child).
    virtual TRFIText *AsText() { return nullptr; }
    const TRFIText *AsText() const { return const_cast<TRFItem *>(this)->AsText(); }
    // The view's visible band, told to every item that is not a container each time the view
    // announces it (a hosted control moves to its place).
    virtual void VisibleBandTold(Integer aScrollY, Integer aClientHeight) {}

    // Geometry and content (overridden by the item kinds).
    // Left and top in the document from one walk up the parents: a kind placed some other
    // way overrides this, never GetLeft or GetTop alone (two walks per level would double
    // the work with every level of nesting).
    virtual TPoint GetLeftTop() const;
    Integer GetTop() const { return GetLeftTop().Y; }
    Integer GetLeft() const { return GetLeftTop().X; }
    virtual Integer GetWidth() const { return 0; }
    virtual Integer GetHeight() const { return 0; }
    // Width and height in one question: a kind that works both out of one measure (a
    // picture's size) answers it once, and overrides this rather than the two above.
    virtual TSize GetSize() const { return TSize(GetWidth(), GetHeight()); }
    virtual bool getIsHidden() const;
    virtual QString GetText() const { return QStringLiteral(" "); }
    virtual QString GetHint() const { return QString(); }
    virtual Integer GetTextLen() const { return static_cast<Integer>(GetText().size()); }
    virtual Integer GetByteLen() const { return std::max(1, GetTextLen()); }
    virtual Integer GetBytePosAt(TRFStyles *aStyles, const TPoint &aPt) const;
    virtual void Format(TRFFormatObj &aFObj);
    virtual void ReAlign(const TRFParaStyle &aParStyle, Integer aWidth, Integer aHeight, TRFFormatObj *aFObj) {}
    virtual void ApplyAlign(Integer aDX, Integer aReserved, Integer aFree, Integer aReserved2, Integer aParentWidth);
    virtual Integer GetMinWidth() const { return 10; }
    virtual Integer GetBaseLine() const;
    virtual TRFVAlign getLayoutVAlign() const;
    virtual TRFAlign getLayoutAlign() const;
    virtual Integer GetIndentLeft() const { return 0; }
    virtual Integer GetTopInLine() const;
    virtual void WndProc(TMessage &aMessage);
    virtual void Draw(TCanvas &aCanvas, TDrawRec aRec) {}
    virtual TRect GetCursorExtent(Integer aBytePos) const;
    virtual TRect ItemRect(bool aOnlyData) const;
    virtual TRect ItemPaintRect(bool aOnlyData) const;
    virtual bool getIsLinkAt(Integer X, Integer Y) const;
    virtual TRFStyles *getStyles() const;
    virtual void ApplyTextStyle(TCanvas &aCanvas, Integer aStyleNo, bool aSelected, bool aIsLink);
    virtual void Changed();
    virtual void Assign(const TRFItem &aItem);
    // Byte positions and hit tests: -1 before, 1 after, 0 on the item.
    virtual Integer CompareBytePos(Integer aBase, Integer &aOffset) const;
    virtual Integer GetIsPointIn(const TPoint &aAbsPt, TRFItem *&aNearItem);
    Integer GetCrossRange(Integer aSelStart, Integer aSelLength, TRFRange *apRange) const;

    // Properties.
    const TScaled *Scaler() const;
    Integer Left() const { return GetLeft(); }
    Integer Top() const { return GetTop(); }
    Integer Width() const { return GetWidth(); }
    Integer Height() const { return GetHeight(); }
    QString Text() const { return GetText(); }
    Integer ByteLen() const { return GetByteLen(); }
    Integer LineID() const { return FLineID; }
    void setLineID(Integer aLineID) { FLineID = aLineID; }
    Integer StoredLeft() const { return FLeft; }
    void setStoredLeft(Integer aLeft) { FLeft = aLeft; }
    Integer ByteStart() const { return FByteStart; }
    void setByteStart(Integer aValue) { FByteStart = aValue; }
    TRFItems *Parent() const { return FParent; }
    const TDrawItemProps &Propertys() const { return FPropertys; }
    void SetPropertys(const TDrawItemProps &aValue);
    bool Has(TDrawItemProp aProp) const { return FPropertys.Has(aProp); }
    void Include(TDrawItemProp aProp)
    {
        if (!FPropertys.Has(aProp))
            SetProp(aProp, true);
    }
    void Exclude(TDrawItemProp aProp)
    {
        if (FPropertys.Has(aProp))
            SetProp(aProp, false);
    }

    // Whether anything that can move or resize this item or anything below it changed since
    // its last format began: its content, its flags, its children. A container that is not
    // dirty and gets the same room keeps the layout it has (see TRFItems::Format).
    bool LayoutDirty() const { return FLayoutDirty; }
    // Marks the item and every container above it dirty. Every change of the tree calls it
    // (Changed, the builders and removals, flag changes); code that writes an item's fields
    // directly after a format calls Changed.
    void MarkLayoutDirty();
    Integer UrlID() const { return FUrlID; }
    void SetUrlID(Integer aValue);
    void SetUrl(const QString &aValue);
    Integer StyleNo() const { return FStyleNo; }
    void SetStyleNo(Integer aValue);
    // The one integer tag of an item, whatever its class (a button's stage key, tab kind or
    // result lives here too), so that it reads the same through any pointer to the item.
    Integer IntTag() const { return FIntTag; }
    void SetIntTag(Integer aValue) { FIntTag = aValue; }
    const QString &StrTag() const { return FStrTag; }
    void SetStrTag(const QString &aValue) { FStrTag = aValue; }

    LRESULT Perform(UINT aMsg, WPARAM aWParam, LPARAM aLParam);
    LRESULT GetIntParam(const QString &aParamName, WPARAM aWParam, LPARAM aLParam, LRESULT aDefValue);
    Integer getIndexInParent() const;
    void setIndexInParent(Integer aIndex, bool aCallChanged);
    TRFItem *getPrevSiblingItem() const;
    TRFItem *getNextSiblingItem() const;
    TSize GetTextExtent(const QString &aText) const;
    TRect ItemSpace() const;
    TRFOwner *OwnerControl() const;
    void RePaint();
    void moveBy(Integer aDX, Integer aDY);
    TRFItem *setBreakLineInfo(bool aFromNewLine, bool aLineBreak);
    QString getLogStrTag() const;
    bool getIsBlinking() const { return Has(dipBlinkImg) || Has(dipBlinkBadge); }
    // 1 shown, 0 invisible (keeps its room), -1 gone or collapsed (takes none).
    Integer getVisibility() const
    {
        if (Has(dipVisibilityGone) || Has(dipVisibilityCollapsed))
            return -1;
        return Has(dipVisibilityInvisible) ? 0 : 1;
    }
    bool setVisibility(Integer aVisible);
    bool setVisible(bool aVisible) { return setVisibility(aVisible ? 1 : -1); }

    // The line of the parent this item starts on, nullptr when it has none.
    TRFLineObj *ParentLine() const;
    // Height of the line the item's vertical place is measured in.
    Integer LineHeightForItem() const;
    // The context menu this item offers when aItem (itself or a descendant) was clicked;
    // the view asks from the clicked item up to the root.
    virtual TPopupMenu *GetPopupMenu(TRFItem *aItem) { return nullptr; }

protected:
    friend class TRFItems;
    friend class TRFFormatObj;
    friend void AssignBytePositions(TRFItem *aItem, Integer &aCounter);
    // A container's own view; items reach theirs through the parent.
    virtual TRFOwner *ownOwner() const { return nullptr; }
    // Sets one flag (the value differs); a flag that bears on layout marks it dirty.
    void SetProp(TDrawItemProp aProp, bool aOn);
    // Sets a field the item's measure or place depends on: a new value marks the layout
    // dirty, so that a container keeping its last layout measures the item again.
    template <class TField, class TValue>
    void SetLayoutField(TField &aField, const TValue &aValue)
    {
        const TField value = static_cast<TField>(aValue);
        if (aField == value)
            return;
        aField = value;
        MarkLayoutDirty();
    }
    // The item itself changed (the first step of MarkLayoutDirty); a container counts it.
    virtual void LayoutChangedHere() {}
    // The byte positions and minimum widths found below the containers above this item are
    // out of date (the children changed), while their layout may still stand.
    void InvalidateNumbering();

    Integer FLineID = 0;
    // (Four flags in the room before the next field.)
    bool FLayoutDirty = true;
    // A container: the byte positions of everything below it are those the last numbering
    // gave; its kept minimum width is valid.
    bool FNumbered = false;
    bool FMinWidthKnown = false;
    // The parent's last pass placed this item (it is not one appended since).
    bool FPlaced = false;
    TRFItems *FParent = nullptr;
    Integer FStyleNo = 0;
    QString FStrTag;
    Integer FIntTag = 0;
    Integer FLeft = 0;
    Integer FUrlID = -1;
    Integer FByteStart = 0;
    TDrawItemProps FPropertys{dipLinkInList};
};

void SetItemDrawProp(TRFItem *aItem, TDrawItemProp aProp, bool aValue);

class TRFIPicture;
class TRFIText;
class TRFILine;

// While one is open (a paint, a hit test), a container keeps the origin it worked out for
// the rest of the pass: every child asks its parent's, and each answer walks up to the root,
// so without it a page costs its items times its depth. Anything that measures or moves an
// item while a pass is open (a format, a realignment) drops the kept answers. Passes nest;
// the outermost one counts.
class TRFGeometryPass
{
public:
    TRFGeometryPass();
    ~TRFGeometryPass();
    TRFGeometryPass(const TRFGeometryPass &) = delete;
    TRFGeometryPass &operator=(const TRFGeometryPass &) = delete;
};
// Positions may have moved: origins kept by an open pass are worked out again.
void RFGeometryMoved();
// A format begins or ends (a format object is made or freed): nothing is kept while one
// runs, since it moves items between the questions it asks.
void RFGeometryFormatting(bool aBegins);
// How many times a container's origin was worked out from its parent's (a kept answer does
// not count); tests and benchmarks read it to see that a paint stays linear in its items.
uint64_t RFClientOriginWalks();

class TRFItems : public TRFItem
{
public:
    explicit TRFItems(TRFItems *aParent);
    ~TRFItems() override;
    QString ClassName() const override { return QStringLiteral("TRFItems"); }
    TRFItems *AsItems() override { return this; }
    using TRFItem::AsItems;

    Integer GetWidth() const override { return FWidth; }
    Integer GetHeight() const override { return FHeight; }
    QString GetText() const override;
    Integer GetByteLen() const override { return std::max(1, FByteEnd - FByteStart); }
    void Format(TRFFormatObj &aFObj) override;
    void ApplyAlign(Integer aDX, Integer aReserved, Integer aFree, Integer aReserved2, Integer aParentWidth) override;
    Integer GetMinWidth() const override;
    Integer GetBaseLine() const override { return FHeight / 2; }
    TRect ItemRect(bool aOnlyData) const override;
    TRect GetCursorExtent(Integer aBytePos) const override;
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    Integer GetIsPointIn(const TPoint &aAbsPt, TRFItem *&aNearItem) override;
    virtual void DrawBackgrnd(TCanvas &aCanvas, const TRect &aCellRect, TDrawRec &aRec, const TRFParaStyle &aParaStyle);
    virtual void DrawBorders(TCanvas &aCanvas, const TRect &aCellRect, TDrawRec &aRec, const TRFParaStyle &aParaStyle);
    TRFItem *GetItemAtBytePos(Integer aPos) const;
    Integer SetBreakPos(Integer aBytePos);
    void setByteEnd(Integer aValue) { FByteEnd = aValue; }

    virtual Integer GetMinHeight() const;
    // The side image a container shows left of its content (a div's); nullptr here.
    virtual TRFIStaticImageInfo *getStaticImageInfo() const { return nullptr; }
    virtual bool FillParaStyle(TRFParaStyle &aStyle) const;
    virtual TPoint GetClientOrigin() const;
    virtual void SetHeightAligned(Integer aHeight);
    virtual void FormatItem(Integer aIndex, TRFItem *aItem, TRFFormatObj &aFObj);
    // A hook for containers that set their children's sizes (equal widths, say): a static
    // child hands its measured size here before it is placed.
    virtual void AdjustChildWidth(TRFItem *aItem, Integer &aWidth, Integer &aHeight) {}
    // The width the content takes (the widest line of the children) with the offsets.
    Integer CalcRealWidth() const;
    virtual Integer GetNoWrapWidth(Integer aMinWidth) const;
    virtual TRFItem *getLayerItem() const { return FParent; }
    virtual TRFItem *getNextDrawItem(Integer &aFakeIndex) const;
    virtual void applyMatchParentAlign(Integer aWidth, Integer aDeltaWidth);
    virtual void AddItem(TRFItem *aItem, bool aToTheBottom);
    virtual void Clear();
    void ClearAllStart();
    void MoveTo(Integer adX, Integer adY);
    virtual void applyMaxLines(Integer countMaxLines) {}

    // Builders.
    void AddText(const QString &aText, Integer aStyleNo, Integer aLinkID, bool aFromNewLine, const QString &aTagText = QString());
    void InsertTextItems(Integer aListIndex, const QString &aText, Integer aStyleNo, Integer aLinkID, bool aFromNewLine,
                         const QString &aTagText = QString());
    TRFItems *AddParagraph(Integer aParaID, bool aToTheBottom = true);
    TRFIPicture *AddPicture(Integer aImgIndex, TCustomImageList *aImgList, Integer aLinkID, TRFVAlign aVAlign,
                            const QString &aAltText, bool aFromNewLine);
    TRFIPicture *AddPicture(Integer aImgIndex, TRFPictureList *aPicList, Integer aLinkID, TRFVAlign aVAlign,
                            const QString &aAltText, bool aFromNewLine);
    // A horizontal rule in aColor; it always ends its line.
    TRFILine *AddLine(TColor aColor, bool aFromNewLine);
    // A table of aCellCount columns and aRowCount rows of empty cells.
    TRFITable *AddTable(Integer aCellCount, Integer aRowCount);
    // Hosts aControl: the view becomes its parent window.
    TRFIOutSideControl *AddControl(TControl *aControl, bool aFromNewLine);
    void InsertItem(Integer aIndex, TRFItem *aItem);

    // Lookups.
    TRFItem *GetItemByIndex(Integer aIndex) const;
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    // Room for aCount children: a builder that knows how many it adds grows the list once.
    void ReserveItems(Integer aCount) { FItems.reserve(static_cast<size_t>(std::max<Integer>(aCount, 0))); }
    TRFItem *getFirst() const { return GetItemByIndex(0); }
    TRFItem *getLast() const { return GetItemByIndex(Count() - 1); }
    TRFItem *getFirstNotHiddenChild(bool aFromBegining) const;
    TRFItem *getLastItemWithLineID(Integer aLineID, bool aNotHidden) const;
    TRFItems *GetItemByMarkID(Integer aMarkID);
    TRFItem *GetItemByStrTag(const QString &aStrTag);
    Integer IndexOf(const TRFItem *aItem) const;

    // Removal.
    Integer RemoveItem(TRFItem *aItem);
    void RemoveItemWith(const QString &aStrTag);
    void Delete(Integer aIndex);
    void DeleteItem(Integer aIndex);
    bool exchangeChildItems(Integer aIndex1, Integer aIndex2);
    void SortItems(const std::function<bool(const TRFItem *, const TRFItem *)> &aLess);

    // Geometry.
    TRect GetClientOffsets(const TRFParaStyle *aPParaStyle = nullptr) const;
    TRect GetItemClientRect(const TRFParaStyle *aPParaStyle = nullptr) const;
    TRect ClientRect() const { return GetItemClientRect(); }
    Integer ClientWidth() const { return ClientRect().Width(); }
    Integer ClientHeight() const { return ClientRect().Height(); }
    Integer GetFitWidth() const { return CalcRealWidth(); }
    // GetMinWidth in two steps, for a view that asks its root after appending: the largest
    // minimum width of the children from aFirst on, and the container's minimum width
    // around a largest child's one.
    Integer ChildrenMinWidth(Integer aFirst) const;
    Integer MinWidthAround(Integer aChildrenMinWidth) const;
    // The count of changes described at TKeptLayout::Changes.
    uint16_t ChangeCount() const { return FKept.Changes; }

    TRFLines &Lines() { return FLines; }
    const TRFLines &Lines() const { return FLines; }
    Integer MarkID() const { return FUrlID; }
    TRFOwner *Owner() const { return FOwner; }
    void SetOwner(TRFOwner *aOwner);
    TRFStyles *Styles() const;
    Integer ByteEnd() const { return FByteEnd; }
    Integer ParaID() const { return FParaID; }
    void SetParaID(Integer aValue);
    void setSize(Integer aWidth, Integer aHeight)
    {
        FWidth = aWidth;
        FHeight = aHeight;
    }

protected:
    friend class TRFItem;
    friend class TRFFormatObj;
    TRFOwner *ownOwner() const override { return FOwner; }
    void SendGone();
    TRFIPicture *AppendPicture(TRFIPicture *aPicture, Integer aLinkID, TRFVAlign aVAlign, const QString &aAltText,
                               bool aFromNewLine);

    // The lines the last pass made, kept in the container itself (no block of their own).
    TRFLines FLines;
    Integer FByteEnd = 0;
    // The kept minimum width (valid while FMinWidthKnown is set).
    Integer FMinWidthKept = 0;
    std::vector<TRFItemPtr> FItems;
    TRFOwner *FOwner = nullptr;
    Integer FWidth = 0;
    Integer FHeight = 0;
    Integer FParaID = -1;
    // What the last format of this container was given and what it left, so that the next
    // pass can keep the layout instead of making it again (ReuseLayout).
    struct TKeptLayout
    {
        Integer Room = -1;          // the width it was given (-1: nothing kept)
        Integer Width = 0;          // its size when its format ended
        Integer Height = 0;
        uint32_t StylesStamp = 0;   // the style table's state it was measured with
        int16_t LeftShift = 0;      // how far its own alignment moved it in its line
        // Counts every change of the container and of the children its last pass placed
        // (not the appending of new ones): a pass may go on after the children it placed
        // while the count is the one it saw (TRFRootMemo).
        uint16_t Changes = 0;
        // The picture sizes it measured with (RFPictureSizeEpoch); 0 when nothing it
        // measured came from a picture list.
        uint16_t PictureEpoch = 0;
    };
    TKeptLayout FKept;
    void LayoutChangedHere() override { ++FKept.Changes; }

private:
    // The origin worked out in the open geometry pass with this stamp (0: none kept).
    mutable TPoint FOriginKept;
    mutable uint32_t FOriginStamp = 0;
    // The paragraph style this container's running pass filled (nothing it depends on
    // changes while the children are placed), so that the minimum height and width the
    // pass asks for do not fill it again; null between passes.
    const TRFParaStyle *FPassStyle = nullptr;
    // That style, else the style filled into aScratch.
    const TRFParaStyle &FilledParaStyle(TRFParaStyle &aScratch) const;
    // GetClientOrigin without the kept answer.
    TPoint WorkOutClientOrigin() const;
    // Whether the layout of the last pass still stands for a block container given aFObj's
    // room: nothing below it changed, nobody resized it since, same room and styles.
    bool CanKeepLayout(const TRFFormatObj &aFObj) const;
    void KeepLayout(const TRFFormatObj &aFObj, Integer aRoom, Integer aPlacedLeft);
    // A picture it measured was shown at another size since (loaded, replaced, released).
    bool PicturesChangedSinceFormat() const;
    // The steps of Format.
    struct TFormatStart
    {
        bool Keep = false;          // the last pass's layout stands
        bool WrapMode = false;      // a measuring pass
        bool Appended = false;      // the root goes on after the children of its last pass
        Integer Room = 0;           // the width the parent gave
        uint16_t ChangesAtStart = 0;
        TRFRootMemo *Memo = nullptr; // the view's memo, for the root only
        uint32_t LookupsAtStart = 0;
        uint16_t EpochAtStart = 0;
    };
    TFormatStart StartFormat(const TRFFormatObj &aFObj);
    // Makes the lines afresh (or goes on after the appended children) and aligns them.
    void LayOutChildren(TRFFormatObj &aFObj, const TFormatStart &aStart, Integer aW0, Integer aY0);
    // Drops the child at aIndex when it failed or is going away; true when it was dropped.
    bool DropIfFailed(Integer aIndex);
    bool StartFormatLine(TRFFormatObj &aFObj); // true when the container starts a line of its own
    Integer SetFormatWidth(TRFFormatObj &aFObj, const TRFParaStyle &aPs, const TRect &aOff, Integer aOuterWidth);
    // Formats the children from aFirst on, the pen standing where the one before left it,
    // and sets the height; true when the height had to grow to the minimum (lines may have
    // moved).
    bool FormatChildren(TRFFormatObj &aFObj, const TRFParaStyle &aPs, const TRect &aOff, Integer aFirst = 0);
    // The steps for the children after the lines are made (from aFirst on); aReAlign
    // outside a measuring pass.
    void AlignChildren(TRFFormatObj &aFObj, const TRFParaStyle &aPs, Integer aContentWidth, Integer aFirst, bool aReAlign);
    // A pass over the root that goes on after the children of the last pass (appended ones
    // only): false, having changed nothing, when it cannot.
    bool FormatAppended(TRFFormatObj &aFObj, const TRFParaStyle &aPs, const TRect &aOff, Integer aContentWidth, Integer aY0);
    // What the root's pass leaves for the next one.
    void RememberRootPass(TRFFormatObj &aFObj, const TRFParaStyle &aPs, bool aLinesMoved, bool aAnyFill);
    void JoinParentLine(TRFFormatObj &aFObj, Integer aY0);
    void WrapToContent(const TRFParaStyle &aPs, const TRect &aOff, Integer &aContentWidth);
    // CalcRealWidth with the container's style and client offsets already at hand.
    Integer CalcRealWidthIn(const TRFParaStyle &aPs, const TRect &aOff) const;
    void ShiftLinesToAlign(const TRFParaStyle &aPs, Integer aContentWidth);
};

// A block container; the view's root is one. Its own properties override those of its
// paragraph style (colours, alignment, sizes, content margins, layouts, a side image), and
// a div that fills its parent's height shares the extra height among its lines.
class TRFIDiv : public TRFItems
{
public:
    explicit TRFIDiv(TRFItems *aParent);
    ~TRFIDiv() override;
    QString ClassName() const override { return QStringLiteral("TRFIDiv"); }

    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    void SetHeightAligned(Integer aHeight) override;
    TRFIStaticImageInfo *getStaticImageInfo() const override { return FStaticImageInfo.get(); }

    // A child div on the current line, in the table's plain paragraph style, as wide and as
    // high as its content.
    TRFIDiv *addDivWrapContent();
    void setLayoutWH(TRFLayout aLayoutWidth, TRFLayout aLayoutHeight);
    // The side image: false (nothing changes) for a negative index without settings, or
    // for the list and index it already shows. A new index of the same image list only
    // repaints; anything else re-formats.
    bool setImage(TCustomImageList *aImageList, Integer aImageIndex);
    bool setImage(TRFPictureList *aImageList, Integer aImageIndex);
    // setImage with the index of a named image of the vector image store; aIndent -1 keeps
    // the settings' indent.
    bool setImageSVG(TCustomImageList *aImageList, const QString &aSVGResName, Integer aIndent);

    TColor BgColor() const { return FBgColor; }
    void SetBgColor(TColor aValue) { FBgColor = aValue; }
    TRFAlign Align() const { return FAlign; }
    void SetAlign(TRFAlign aValue) { SetLayoutField(FAlign, aValue); }
    TRFVAlign VAlign() const { return FVAlign; }
    void SetVAlign(TRFVAlign aValue) { SetLayoutField(FVAlign, aValue); }
    Integer MinWidth() const { return FMinWidth; }
    void SetMinWidth(Integer aValue) { SetLayoutField(FMinWidth, aValue); }
    Integer MinHeight() const { return FMinHeight; }
    void SetMinHeight(Integer aValue) { SetLayoutField(FMinHeight, aValue); }
    Integer MaxWidth() const { return FMaxWidth; }
    void SetMaxWidth(Integer aValue) { SetLayoutField(FMaxWidth, aValue); }
    // Extra text margins at 96 dpi; each side counts when above 0.
    const TRect &ContentMargin() const { return FContentMargin; }
    void SetContentMargin(const TRect &aValue) { SetLayoutField(FContentMargin, aValue); }
    // Room kept free at the right: -1 the style's; 0 and above device pixels; below -1 the
    // negated 96-dpi value.
    Integer RightSpace() const { return FRightSpace; }
    void SetRightSpace(Integer aValue) { SetLayoutField(FRightSpace, aValue); }
    TRFLayout LayoutWidth() const { return FLayoutWidth; }
    void SetLayoutWidth(TRFLayout aValue) { SetLayoutField(FLayoutWidth, aValue); }
    TRFLayout LayoutHeight() const { return FLayoutHeight; }
    void SetLayoutHeight(TRFLayout aValue) { SetLayoutField(FLayoutHeight, aValue); }
    TRFIStaticImageInfo *StaticImageInfo() const { return FStaticImageInfo.get(); }
    // Frees the previous settings, takes the new ones and re-formats.
    void SetStaticImageInfo(std::unique_ptr<TRFIStaticImageInfo> aValue);

private:
    // Whether the div stretches to the height its parent gives it.
    bool FillsVertically() const;
    bool SetImageOf(TCustomImageList *aImageList, TRFPictureList *aPicList, Integer aImageIndex);

    TColor FBgColor = clNone;
    TRFAlign FAlign = rfaNone;
    TRFVAlign FVAlign = rfvaNone;
    TRFLayout FLayoutWidth = rflFillParent;
    TRFLayout FLayoutHeight = rflFillParent;
    Integer FMinHeight = 0;
    TRect FContentMargin = RectAllSides(-1);
    Integer FMinWidth = 0;
    Integer FMaxWidth = 0;
    Integer FRightSpace = -1;
    std::unique_ptr<TRFIStaticImageInfo> FStaticImageInfo;
};

// Visits aRoot and everything below it, containers before their children; adds to aList
// what the filter (called with a flag preset to true) leaves true.
void ForEachRFItem(std::vector<TRFItem *> *aList, TRFItem *aRoot,
                   const std::function<void(bool &, TRFItem *)> &aFilter = nullptr);

// Clears the view's current root, puts the new one in its place and frees the old one.
void ReplaceRootItems(std::unique_ptr<TRFItems> &aRootSlot, TRFOwner *aControl, std::unique_ptr<TRFItems> aNewRoot);

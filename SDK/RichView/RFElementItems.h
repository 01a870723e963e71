#pragma once
// Element chips: a small framed item showing a catalogue element (a person with the dot
// of their presence, or a department, a group...) by name, with a three-dot drop area
// that opens the element's actions for people; a chip standing for several elements at
// once; and a row of chips under a label that shrinks to its room and puts the chips that
// do not fit behind a show-more button with a menu.
//
// The catalogue lives above this library, so a chip sees an element only through
// IRFChipElement, which the catalogue side implements; chips never own their elements.
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFLinearLayout.h"
#include "SDK/RichView/RFStatic.h"
#include "platform/Events.h"

#include <QString>

#include <memory>
#include <vector>

class TPopupMenu;
class TExPopupMenu;
class TMenuItem;
class TRFStyles;

// What a chip needs of a catalogue element. A double click on a chip runs the element's
// action (SetElementActionRunner) with 1 for the image part, 2 for the name part.
class IRFChipElement
{
public:
    virtual ~IRFChipElement() = default;
    virtual Integer ElementID() const = 0;
    // The id of the element's catalogue; 0 without one.
    virtual Integer CatalogID() const = 0;
    // The display name; may raise for an element that is not complete.
    virtual QString ViewName() const = 0;
    // People get a presence dot, a status hint and the drop area.
    virtual bool IsPerson() const = 0;
    // A person's presence picture in the shared 16-pixel resource images (-1: none, the
    // presence dot of StatusColor is drawn instead).
    virtual Integer StatusImageIndex() const { return -1; }
    // A person's presence colour (clNone: no dot).
    virtual TColor StatusColor() const { return clNone; }
    virtual QString StatusHint() const { return QString(); }
    // Another element's image in the chip's image list (-1: none).
    virtual Integer KindImageIndex() const { return -1; }
};
using TRFChipElements = std::vector<IRFChipElement *>;

// The looks of the chips (lengths at 96 dpi).
struct TRFElementPanelLooks
{
    TColor FrameColor = 0x7B6052; // rgb 82, 96, 123
    Integer DropAreaWidth = 16;
    Integer DotsImageSize = 12;
    Integer StatusImageSize = 16; // the resource images of the presence pictures
    Integer StatusDotCell = 16;
    Integer StatusDotDiameter = 10;
    Integer IndentLeft = 6;
    Integer ListMinHeight = 27;
    Integer MinChipWidth = 44;
};
const TRFElementPanelLooks &RFElementPanelLooks();

// The style ids of the chips in one style table (each added once, found again after).
struct TRFElementPanelStyleIds
{
    Integer Text = 0;        // one size step smaller, white: labels on dark backgrounds
    Integer Para = 0;        // a chip inside a list row
    Integer FramedPara = 0;  // a free-standing chip
    Integer ListPara = 0;    // the list row
};
TRFElementPanelStyleIds ElementPanelStyles(TRFStyles *aStyles);

// The menu a person's drop area opens: the one a window set (not owned), else the shared
// TDefPopupMenuForElement of the rich-view services, made by the first chip; nullptr (no
// drop area) when there is neither.
void SetElementPanelMenu(TPopupMenu *aMenu);
TPopupMenu *ElementPanelMenu();

// Fills a menu item's sub-menu with the standard actions for an element (the action list
// and its element set live with the windows, above this library): the window side sets it
// at start-up. The element menu calls it with its root item as it pops up, the show-more
// menu with an element's item as that item is about to open.
using TRFElementActionsFiller = TEvent<TMenuItem *, IRFChipElement *>;
void SetElementActionsFiller(const TRFElementActionsFiller &aFiller);
// What a double click on a chip runs: the window side that made the chip's element (set at
// start-up) asks the main windows for that element's page; the part hit is 1 for the image,
// 2 for the name. Without one the double click does nothing.
using TRFElementActionRunner = TEvent<IRFChipElement *, Integer>;
void SetElementActionRunner(const TRFElementActionRunner &aRunner);

// The shared menu of the drop areas: as it pops up it is filled afresh with the actions for
// the element of the chip that was clicked (the popup view's last clicked item).
class TDefPopupMenuForElement : public TExPopupMenu
{
public:
    explicit TDefPopupMenuForElement(TComponent *aOwner = nullptr);
    // The element the last showing was filled for (nullptr: no chip was clicked).
    IRFChipElement *FilledFor() const { return FFilledFor; }

private:
    void FillForClickedChip();
    IRFChipElement *FFilledFor = nullptr;
};

// The show-more menu of a chip row: an item per element, each opening a sub-menu that is
// filled with the element's actions when it opens.
class TDefPopupMenuForListOfElement : public TExPopupMenu
{
public:
    explicit TDefPopupMenuForListOfElement(TComponent *aOwner = nullptr);
    // Appends the element's item (the element in its tag) with one placeholder child, so
    // that it opens a sub-menu.
    TMenuItem *addMenuItem(IRFChipElement *aElement, const QString &aCaption, Integer aImageIndex);
};

class TRFIElementPanel : public TRFICaptionImage
{
public:
    explicit TRFIElementPanel(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFIElementPanel"); }

    // A chip in aParent, behind a label when aLabel is not empty (as cells of weight aWeight
    // in a linear layout, else appended).
    static TRFIElementPanel *makeElPanel(TRFItems *aParent, TRFItemEvent aOnBeforeUpdateEvent, const QString &aLabel,
                                         Integer aWeight);
    // The element is set, aID is 0 or its id, and it belongs to catalogue aCatID.
    static bool CheckNeedUpdateElementByMessageWith(const IRFChipElement *aForElement, Integer aID, Integer aCatID);

    IRFChipElement *Element() const { return FElement; }
    // Setting the same element again does nothing; otherwise reloads and shows the chip
    // and its label while there is something to show.
    void SetElement(IRFChipElement *aValue);
    void reloadFromElement();
    // Reloads when the check holds for the element; answers whether it did.
    virtual bool RunUpdateIfID(Integer aID, Integer aCatID);

    const QString &EmptyText() const { return FEmptyText; }
    void SetEmptyText(const QString &aValue) { FEmptyText = aValue; }
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor aValue) { FFontColor = aValue; }
    TRFICaption *LabelItem() const { return FLabelItem; }
    // Whether the chip shows the three-dot drop area now.
    bool HasDropArea() const;
    // The drop area in view coordinates (empty without one).
    TRect DropAreaRect() const;
    // The image is the person's presence picture (ImageIndex in the shared 16-pixel images).
    bool ShowsStatusImage() const { return FStatusImage; }
    // 1: the image part, 2: the name part, 3: the drop area, 0: not yet hit.
    Integer LastHitPart() const { return FLastHit; }

    TRFItemEvent OnBeforeUpdateEvent;

    // Item overrides.
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    void ApplyTextStyle(TCanvas &aCanvas, Integer aStyleNo, bool aSelected, bool aIsLink) override;
    TPopupMenu *GetPopupMenu(TRFItem *aItem) override;
    bool getIsLinkAt(Integer X, Integer Y) const override;
    void WndProc(TMessage &aMessage) override;
    TRFImageSource GetImageList() const override;
    bool getHasImage() const override;
    TSize getImageSize() const override;
    void DrawImage(TCanvas &aCanvas, const TRect &aImageRect, TDrawRec &aRec) override;

protected:
    virtual void DoBeforeUpdate();
    void DoDropDown();
    // The chip and its label shown or gone together.
    void ShowWithLabel(bool aVisible);
    static void PlaceChip(TRFIElementPanel *aChip, TRFItems *aParent, TRFItemEvent aOnBeforeUpdateEvent,
                          const QString &aLabel, Integer aWeight);

    IRFChipElement *FElement = nullptr;
    QString FEmptyText;
    TColor FFontColor = clNone;
    TColor FDotColor = clNone;
    // The image is the person's presence picture from the shared 16-pixel resource images.
    bool FStatusImage = false;
    TRFICaption *FLabelItem = nullptr;
    mutable Integer FLastHit = 0;
};

// A chip standing for a list of elements: the first one's image, and with more than one
// their names joined by ", ".
class TRFIElementPanelCaptions : public TRFIElementPanel
{
public:
    explicit TRFIElementPanelCaptions(TRFItems *aParent) : TRFIElementPanel(aParent) {}
    QString ClassName() const override { return QStringLiteral("TRFIElementPanelCaptions"); }
    static TRFIElementPanelCaptions *makeElPanel2Cpt(TRFItems *aParent, TRFItemEvent aOnBeforeUpdateEvent,
                                                     const QString &aLabel, Integer aWeight);
    // The own list becomes a copy of aElList; the first element is shown (always reloaded).
    void loadFromList(const TRFChipElements &aElList);
    const TRFChipElements &ElList() const { return FElList; }
    bool RunUpdateIfID(Integer aID, Integer aCatID) override;

protected:
    void DoBeforeUpdate() override;

private:
    TRFChipElements FElList;
};

// A row of chips under the label "Соучастники:". Chips that find no room are hidden from
// the first one that would be narrower than max(44, show-more width + 2) on, and the
// show-more button at the right end lists every chip in its menu.
class TRFIElementPanelList : public TRFILinearLayout
{
public:
    explicit TRFIElementPanelList(TRFItems *aParent);
    ~TRFIElementPanelList() override;
    QString ClassName() const override { return QStringLiteral("TRFIElementPanelList"); }

    // Reuses the chips for aList: extra chips go at the next format, missing ones are made;
    // nothing changes for the same elements in the same order. The row shows only with
    // elements.
    void NewList(const TRFChipElements &aList);
    // Appends the element of every chip.
    void fillElements(TRFChipElements &aList) const;
    void RunUpdateEvent();
    virtual bool RunUpdateIfID(Integer aID, Integer aCatID);

    // The chips in order, those marked for removal left out.
    std::vector<TRFIElementPanel *> Chips() const;
    TRFICaptionImage *Label() const { return FLabel; }
    TRFIButton *ShowMoreButton() const { return FBtnShowMore; }
    TDefPopupMenuForListOfElement *ShowMoreMenu() const { return FShowMoreMenu.get(); }
    // The chips hidden behind the show-more button at the last format.
    Integer HiddenCount() const { return FHiddenCount; }
    TRFItemEvent OnBeforeUpdateEvent;

    void Format(TRFFormatObj &aFObj) override;
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    void DrawBackgrnd(TCanvas &aCanvas, const TRect &aRect, TDrawRec &aRec, const TRFParaStyle &aParaStyle) override;
    void DrawBorders(TCanvas &aCanvas, const TRect &aRect, TDrawRec &aRec, const TRFParaStyle &aParaStyle) override;

protected:
    void afterWidthsDistributed() override;
    // The frame surrounds only the chips: right of the label, inside the text margins.
    TRect ChipsFrameRect(const TRect &aRect, const TRFParaStyle &aParaStyle) const;

private:
    void FillShowMoreMenu(TComponent *aSender);

    TRFICaptionImage *FLabel = nullptr;
    // The last child of the row; no chip.
    TRFIButton *FBtnShowMore = nullptr;
    std::unique_ptr<TDefPopupMenuForListOfElement> FShowMoreMenu;
    Integer FHiddenCount = 0;
};

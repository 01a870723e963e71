#pragma once
// The program-wide objects of the rich-view framework: the shared default style table
// (its fonts and measuring canvas) with the named default styles and the search variants
// of its message bubbles, the animator that blinks the views, the history of clicks that
// tells double and triple clicks, and the shared badge settings. The program's application
// object holds one set, a test makes its own for its scope; made and ended on the main
// thread while Qt's application object exists. Views made from the default table must end
// before the set.
#include "SDK/RichView/RFHelpers.h"
#include "platform/Events.h"
#include "platform/Services.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class IRFChipElement;
class TCachePictureList;
class TRFAnimator;
class TRFItems;
class TRFPictureObj;
class TMenuItem;
class TPopupMenu;
class TRFStyles;
class TRFAnimation;
class TRFBadgeInfo;
class TRFBlinkImgInfo;
class TRFLayoutObj;
class TRFButtonAbstractDrawer;
class TDefPopupMenuForElement;
struct TRFDefStyleIds;

// The counters of the main thread's layout and paint passes (TRFGeometryPass).
struct TRFGeometryPassState
{
    Integer Depth = 0;
    Integer Formats = 0;
    uint32_t Stamp = 0;
    uint64_t OriginWalks = 0;
};

class TRichViewServices : public TServiceSet<TRichViewServices>
{
public:
    static constexpr const char *kName = "rich-view services";
    TRichViewServices();
    ~TRichViewServices();

    // GetDefRFStyles: made on first use.
    std::unique_ptr<TRFStyles> DefaultStyles;
    // GetRFAnimation: made by the first blinking view; views unregister when they go.
    std::unique_ptr<TRFAnimation> Animation;
    TClickHisory ClickHistory;
    // DefaultBadgeInfo: no offsets, for white backgrounds.
    std::unique_ptr<TRFBadgeInfo> DefaultBadgeInfo;
    // SharedButtonDrawer: push, speed, task-bar speed and colour drawers, made on first use.
    std::array<std::unique_ptr<TRFButtonAbstractDrawer>, 4> ButtonDrawers;
    // The two root text styles of the default table (the application's default font and
    // its second font), set by whoever chose them before the default styles are made; 0
    // until then.
    Integer RootTextStyle1 = 0;
    Integer RootTextStyle2 = 0;
    // The code blocks' styles in the default table (paragraph, code text, header), set by
    // whoever adds them to that table (SetRFCodeStyles); 0 until then.
    Integer CodeParaStyle = 0;
    Integer CodeTextStyle = 0;
    Integer CodeHeaderStyle = 0;
    // The ids of the named default styles; made when InitDefRFStyles fills the table.
    std::unique_ptr<TRFDefStyleIds> DefStyleIds;
    // DefSearchBgByPara: message-bubble paragraph style -> background of its search variant.
    std::map<Integer, Integer> SearchBgByPara;
    // The element chips' drop-down menu (not owned) and what fills their action menus
    // (SetElementPanelMenu, SetElementActionsFiller): set by the program.
    TPopupMenu *ElementPanelMenu = nullptr;
    TEvent<TMenuItem *, IRFChipElement *> ElementActionsFiller;
    // What a double click on a chip runs (SetElementActionRunner): set by the program.
    TEvent<IRFChipElement *, Integer> ElementActionRunner;
    // The menu of the element chips' drop areas, made by the first chip.
    std::unique_ptr<TDefPopupMenuForElement> ElementMenu;
    // What the views ask of the parts above, filled by the program: the loader that brings
    // released pictures back (SetRFPictureLoader), the makers of picture animators
    // (RegisterAnimatorFactory), how a link is sorted (SetRFUrlKindProc) and who writes text
    // with links (SetRFAddTextWithLinksProc). Empty: the views' own defaults.
    void (*PictureLoader)(TCachePictureList *aPicList, int aIndex) = nullptr;
    std::vector<std::unique_ptr<TRFAnimator> (*)(TRFPictureObj *aPicObj)> AnimatorFactories;
    int (*UrlKind)(const QString &aUrl) = nullptr;
    // The main thread's geometry passes (items are only laid out and painted there).
    TRFGeometryPassState GeometryPass;
    // Bumped whenever a picture's size or presence changes (RFPictureSizesChanged), and the
    // count of picture lookups (RFNotePictureLookup); pictures may be set from any thread.
    std::atomic<uint16_t> PictureSizeEpoch{1};
    std::atomic<uint32_t> PictureLookups{0};
    // The reminder's shared blink images and the layout object of the composer's pictures,
    // made on first use.
    std::unique_ptr<TRFBlinkImgInfo> ReminderBlinkInfo;
    std::unique_ptr<TRFLayoutObj> SharedLayout;
    std::function<void(TRFItems *aItems, const QString &aText, Integer aStyleNo, bool aFromNewLine, bool aSmileys, Integer aLinkID,
                       bool aEmoji)>
        TextWithLinks;
};

#pragma once
// Small companions of the rich-item view: the search-word highlighter text items run over
// their text, the program-wide click history (double and triple clicks), the frame drawn
// around a view's items, auto height and a timer bound to a window handle.
#include "SDK/RichView/RFTypes.h"
#include "platform/Component.h"

#include <QString>

#include <vector>

class TCanvas;
class TControl;
class TRFControl;

struct TRFRecHighliter
{
    int32_t wPos = 1; // 1-based
    int32_t wLen = 0;
};

class TRFTextHighliter
{
public:
    explicit TRFTextHighliter(TColor aHighLiteWordColorBg) : FHighLiteWordColorBg(aHighLiteWordColorBg) {}
    void setText(const QString &aHighliteWord, const QString &aSnowballOfWord, bool aEnabled);
    void runFor(const QString &aText);
    TRFRecHighliter getHighliteItemBy(Integer aIndex) const;
    TColor getBgColor(Integer) const { return FHighLiteWordColorBg; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool aValue) { FEnabled = aValue; }
    Integer Count() const { return FCount; }

private:
    TRFRecHighliter FNullRec;
    bool FEnabled = false;
    Integer FCount = 0;
    std::vector<TRFRecHighliter> FItems;
    TColor FHighLiteWordColorBg;
    QString FHighLiteWord;
    QString FSnowballWord;
};

// The last clicks on one object, by the rich-view tick clock (0 = none).
class TClickHisory
{
public:
    void storeClick(const void *inObject);
    bool isDblClick(const void *inObjectOrNil, Integer exTimeMs) const;
    bool isTripleClick(const void *inObjectOrNil, Integer exTimeMs) const;

private:
    const void *FLastClickObj = nullptr;
    uint64_t FLastClickTime = 0;
    uint64_t FLast1ClickTime = 0;
    uint64_t FLast2ClickTime = 0;
};
// The click history of the installed rich-view services; raises when none are installed.
TClickHisory *GetClickHistory();
// The system double-click time in milliseconds.
Integer RFDoubleClickTime();

class TRFCFrameBgObject
{
public:
    TRFCFrameBgObject(TRFControl *aOwner, const TRect &aBorders, TColor aBorderColor, TColor aFillColor)
        : FOwner(aOwner), FBorderSides(aBorders), FBorderColor(aBorderColor), FFillColor(aFillColor)
    {
    }
    virtual ~TRFCFrameBgObject() = default;
    virtual TRect contentRect(const TRect &aBounds) const;
    virtual TRect draw(TCanvas &aCanvas, const TRect &aBounds);
    virtual void drawBorders(TCanvas &aCanvas, const TRect &aBounds);
    TRFControl *Owner() const { return FOwner; }
    TColor BgColor() const { return FFillColor; }

private:
    TRFControl *FOwner;
    TRect FBorderSides;
    TColor FBorderColor;
    TColor FFillColor;
};

class TAutoHeightInfo
{
public:
    TAutoHeightInfo(TRFControl *aOwner, Integer aMaxLines, Integer aMaxHeight, bool aAutoHeightPostpone);
    void apply();
    static void setHeightOf(TControl *aControl, Integer aClientHeight, bool aSetControlVisible);
    float MaxOfParentHeight = 0;
    bool AutoHeightPostpone() const { return FAutoHeightPostpone; }

private:
    TRFControl *FOwner;
    Integer FMaxLines;
    Integer FMaxHeight;
    bool FAutoHeightPostpone;
    Integer FIgnoreApplyCount = 0;
};

// A window timer of a control's handle; its WM_TIMER messages go to that window.
class TWndTimer : public TComponent
{
public:
    explicit TWndTimer(TComponent *aOwner = nullptr) : TComponent(aOwner) {}
    ~TWndTimer() override;
    void init(HWND aHandle, UINT_PTR aTimerID, bool aEnabled, Integer aInterval);
    void restart(Integer aIntervalMs);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool aValue);
    Integer Interval() const { return FInterval; }
    void SetInterval(Integer aValue);
    bool Active() const { return FActive; }

private:
    void UpdateTimer();
    bool FActive = false;
    HWND FHandle = HWND(-1);
    bool FEnabled = false;
    Integer FInterval = 3000;
    UINT_PTR FTimerID = 2;
    bool FDestroying = false;
};

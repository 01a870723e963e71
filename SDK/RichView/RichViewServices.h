#pragma once
// The program-wide objects of the rich-view framework: the shared default style table
// (its fonts and measuring canvas), the animator that blinks the views, and the history of
// clicks that tells double and triple clicks. The program's application object holds one
// set, a test makes its own for its scope; made and ended on the main thread while Qt's
// application object exists. Views made from the default table must end before the set.
#include "SDK/RichView/RFHelpers.h"
#include "platform/Services.h"

#include <memory>

class TRFStyles;
class TRFAnimation;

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
};

#pragma once
// Builds the items of a rich-item view from the small HTML dialect of server notifications,
// call-back messages and information panels: text runs in the style table's current text
// style, links, line breaks, paragraphs and headings, preformatted blocks. The reader is
// forgiving: unknown tags are skipped, unclosed tags end with the text, bad numbers fall
// back to defaults, and nothing raises to the caller.
//
// Pictures, bullet lists and tables become their items; "input" and "select" are offered
// to OnHTMLInputHandler first, so a window can build its own controls for them, and
// otherwise become hosted controls (buttons, check boxes, edits, a list of options) that
// keep the tag's attributes.
#include "SDK/HtmlParser.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/TagAttribs.h"
#include "platform/Component.h"

#include <functional>
#include <memory>

class TControl;
class TRFControl;
class TRFHtmlParser;
class TRFHTMLInput;

// Offered every "input" (aInputType = its lower-cased type) and "select" (aInputType =
// "select") tag; the tag's attributes are aParser->parser()->Attribs(). aDone = true ends
// the handling of the tag; otherwise the reader skips it.
using TRFOnHTMLInputHandler = TEvent<const QString &, TRFHtmlParser *, TRFItems *, bool &>;

// The writer of plain text outside links, which turns bare web addresses into links. The
// window services install theirs at start-up (with their link kinds and shortening); until
// then a small writer of ours finds "www.", "http://" and "https://" words.
using TRFAddTextWithLinksProc = std::function<void(TRFItems *aItems, const QString &aText, Integer aStyleNo,
                                                   bool aFromNewLine, bool aSmileys, Integer aLinkID, bool aEmoji)>;
// Installs a writer (an empty one puts ours back); answers the one it replaces.
TRFAddTextWithLinksProc SetRFAddTextWithLinksProc(TRFAddTextWithLinksProc aProc);
void RFAddTextWithLinks(TRFItems *aItems, const QString &aText, Integer aStyleNo, bool aFromNewLine, bool aSmileys,
                        Integer aLinkID, bool aEmoji);

class TRFHtmlParser
{
public:
    TRFHtmlParser() = default;
    ~TRFHtmlParser();
    TRFHtmlParser(const TRFHtmlParser &) = delete;
    TRFHtmlParser &operator=(const TRFHtmlParser &) = delete;

    // Builds items from aContent into Items (the view's root when Items is not set); with
    // aRunFromat the view is formatted afterwards. The value bag is dropped at the end.
    void LoadHtml(const QString &aContent, bool aRunFromat);

    TRFControl *RFControl() const { return FRFControl; }
    void SetRFControl(TRFControl *aValue) { FRFControl = aValue; }
    TRFItems *Items() const { return FItems; }
    // Also makes the container's view the target view.
    void SetItems(TRFItems *aValue);
    // The caller's value bag (not owned).
    TTagAttribs *Values() const { return FValues; }
    void SetValues(TTagAttribs *aValue) { FValues = aValue; }
    THtmlParser *parser() const { return FParser.get(); }
    // The style table of the target (none without a view).
    TRFStyles *Styles() const;
    Integer CurrLinkID() const { return FCurrLinkID; }

    // The size attribute of a font-like tag as a style size: -1 when absent or not a number;
    // "+n" and "-n" are relative to the HTML size of the current text style.
    Integer getFontSize(const TTagAttribs &aAttribs);
    // The HTML size (1..7) nearest to the size of the style table's current text style.
    Integer _currHtmlFontSize();

    TRFOnHTMLInputHandler OnHTMLInputHandler;
    TNotifyEvent OnClick;
    TNotifyEvent OnChange;

protected:
    // Handles the current block into aItems.
    virtual void DefHandler(TRFItems *aItems);
    void ParaHandler(TRFItems *aItems);
    void PreHandler(TRFItems *aItems);
    void BodyHandler();
    void InputHandler(TRFItems *aItems, const QString &aInputType);
    void SelectHandler(TRFItems *aItems);
    void ImgHandler(TRFItems *aItems);
    void ListHandler(TRFItems *aItems);
    void TableHandler(TRFItems *aItems);
    // What every form control takes from its tag: tab order, hint, enabled state.
    void SetupFormControl(TControl *aControl, const TTagAttribs &aAttrs);
    void SkipUpTo(const QString &aClosingTag);
    TRFOwner *Owner() const;

private:
    TRFControl *FRFControl = nullptr;
    TRFItems *FItems = nullptr;
    TTagAttribs *FValues = nullptr;
    std::unique_ptr<THtmlParser> FParser;
    Integer FCurrLinkID = -1;
    Integer FCurrStyle = 0;
    Integer FDepth = 0; // paragraphs, lists and tables open inside each other
    Integer FTableDepth = 0; // tables open inside each other
    Integer FControlCount = 0; // form controls made by this load
};

// Fills a view's root container (or a container) from a filled template; the bag supplies
// the values the page shows. Not formatted: the caller's batch or the view's timer does it.
void LoadHtmlToItems(TRFItems *aItems, const QString &aHtml, TTagAttribs *aAttribs);
void LoadHtmlToItems(TRFControl *aControl, const QString &aHtml, TTagAttribs *aAttribs);

// Opens the address of a clicked link item of aView's pages through the program's one link
// opener, which refuses anything but web, mail and the network's own links; false when the
// item is no link or the address was refused.
bool OpenRFLinkItem(TRFControl *aView, TRFItem *aItem);
// Makes a view open its links when clicked (its OnLinkItemClick), the pages' way to reach
// the world outside.
void ConnectRFLinkOpener(TRFControl *aView);

// "right", "center" (any case) and anything else; empty text gives aDefault.
TRFAlign ParseHtmlAlign(const QString &aText, TRFAlign aDefault);
// "bottom", "center" or "middle" (any case) and anything else; empty text gives aDefault.
TRFVAlign ParseHtmlVAlign(const QString &aText, TRFVAlign aDefault);

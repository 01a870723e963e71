#pragma once
// The items a task message's text with task tags turns into: text in the normal or bold
// style, links, references to par messages shown by the par's name and references to users
// shown by the user's name. Main thread only.
#include "SDK/RichView/RFBrowser.h"
#include "SDK/RichView/RFStatic.h"
#include "platform/Events.h"

#include <functional>

class TBaseElement;

// Link ids of the reference items.
constexpr Integer TASK_LINK_PAR_NAME = -1221;
constexpr Integer TASK_LINK_USER_NAME = -1223;
constexpr Integer TASK_LINK_URL = -1227;

// What is put around a user's name.
enum TRFFormatCaptionSmpl : unsigned {
    rffcLQuot = 1,  // a quotation mark before
    rffcRQuot = 2,  // a quotation mark after
    rffcRComma = 4, // ", " after
    rffcRSpace = 8, // " " after (only without rffcRComma)
};
using TRFFormatCaptionSmpls = unsigned;

QString FormatElementCaption(const QString &aName, TRFFormatCaptionSmpls aFormat);

// A reference to a par message shown as the par's name; the text tag holds the message
// ("<server id>:<number id>").
class TRFIParName : public TRFICaption
{
public:
    explicit TRFIParName(TRFItems *aParent) : TRFICaption(aParent) {}
    QString ClassName() const override { return QStringLiteral("TRFIParName"); }
};

// A reference to a user shown as the user's name; the number tag holds the user id.
class TRFIElementName : public TRFICaption
{
public:
    explicit TRFIElementName(TRFItems *aParent) : TRFICaption(aParent) {}
    QString ClassName() const override { return QStringLiteral("TRFIElementName"); }
    // Appended to aParent, continuing its line.
    static TRFIElementName *makeNew(TRFItems *aParent, Integer aUserID, TRFFormatCaptionSmpls aFormatSmpl,
                                    Integer aTextStyleNo);
    // The element's name, formatted, when it is this item's user.
    void initByElement(const TBaseElement *aElement);
    // The name, formatted, as the shown text, between the quotes that go with it.
    void SetUserName(const QString &aName);
    // Quotes of the text around the name drawn with it, so that no line break parts them.
    void SetQuotes(const QString &aBefore, const QString &aAfter);
    TRFFormatCaptionSmpls FormatSmpl() const { return FFormatSmpl; }

private:
    TRFFormatCaptionSmpls FFormatSmpl = 0;
    QString FQuoteBefore;
    QString FQuoteAfter;
};

// Names a user id; empty when unknown.
using TTaskUserNameFunc = std::function<QString(Integer)>;

// Appends the items of a text with task tags to aParent: text in aTextStyle (aBoldTextStyle
// between [b] and [/b]), links, par references (their text the reference until the name is
// known) and user references (named at once through aUserName when given).
void addTaskTextItems(TRFItems *aParent, const QString &aText, Integer aTextStyle, Integer aBoldTextStyle,
                      const TTaskUserNameFunc &aUserName = {});

// ---------------------------------------------------------------- message groups

class TRFIILabelRoundCorners;
class TRFStyles;
class TTaskOneMsg;
class TTaskMsg;
class TPopupMenu;
class TComponent;
class TCustomImageList;
class TRFItem;

// The styles of the task windows, added to a style table (equal styles are shared).
struct TTaskMsgStyles
{
    Integer Text = 0;
    Integer Info = 0;
    Integer InfoBold = 0;
    Integer HdrByMe = 0;
    Integer HdrByHe = 0;
    Integer ActionText = 0;
    Integer ActionLinkText = 0;
    Integer StatusDone = 0;
    Integer StatusNotDone = 0;
    Integer HdrFirstMsg = 0;
    Integer HdrParDone = 0;
    Integer HdrParNotDone = 0;
    Integer HdrParInWork = 0;
    Integer LabelParDone = 0;
    Integer LabelParNotDone = 0;
    Integer LabelParInWork = 0;
    Integer LabelAutoPar = 0;
};
TTaskMsgStyles MakeTaskMsgStyles(TRFStyles *aStyles);

// The stage images the action row and the verification mark use (16 pixels, scaled with the
// view): the cells of "TASK_STAGES" (TASK_STAGES_IMG_* of TaskMsgItemsPlan.h), then the two
// verification marks of "TASK_PAR_CHECK" (open task, closed task).
TCustomImageList *MakeTaskStagesImages(TComponent *aOwner);

// A par label of the link panel: while its par is verified it keeps room at its right for
// the verification mark drawn there.
class TRFIParLinkLabel : public TRFIILabelRoundCorners
{
public:
    explicit TRFIParLinkLabel(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFIParLinkLabel"); }
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    bool MarkShown() const { return FMarkShown; }
    void SetMarkShown(bool aValue);

private:
    bool FMarkShown = false;
};

// Tags (text tags) of the action items; the window's event handler tells them apart.
inline const QString kTaskActMenu = QStringLiteral("_actsb");
inline const QString kTaskActTheme = QStringLiteral("_theme_actsb");
inline const QString kTaskActInWork = QStringLiteral("_togleinwork");
inline const QString kTaskActExecutor = QStringLiteral("_toglegetexecutor");
inline const QString kTaskActDone = QStringLiteral("_toglesb");
inline const QString kTaskActTested = QStringLiteral("_togletested");

// The parameters of a par block.
enum TRFParaHdrParam : unsigned {
    rfphpIsHeader = 1,
    rfphpIsFirstMsg = 2,
    rfphpIsParNow = 4,
    rfphpParDone = 8,
    rfphpParExecuting = 16,
};

// A block inside a message group: the par's header (its label and actions) or its text.
class TRFIParaHdr : public TRFItems
{
public:
    explicit TRFIParaHdr(TRFItems *aParent) : TRFItems(aParent) {}
    QString ClassName() const override { return QStringLiteral("TRFIParaHdr"); }
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    unsigned ParaParams() const { return FParaParams; }
    void SetParaParams(unsigned aValue) { FParaParams = aValue; }
    // The background of a block with aParams.
    static TColor BlockColor(unsigned aParams);

private:
    unsigned FParaParams = 0;
};

// A par block of aMsg appended (aPos < 0) or inserted at aPos, which then grows by one.
TRFIParaHdr *makeParaHdr(TRFItems *aParent, bool aIsHeader, Integer &aPos, TTaskOneMsg &aMsg);

// A round par label: an existing one of aMsg in aParent is updated, else one is added at the
// end. aForLinkPanel: a label of the par link panel (link id, verification mark). aStyle < 0
// chooses the style by the par's state. The label shows aText without a final ".".
TRFIILabelRoundCorners *makeParLabel(TRFItems *aParent, const QString &aText, bool aAutomatic, Integer aStyle,
                                     Integer aLinkID, TTaskOneMsg *aMsg, bool aInWork, bool aDone, bool aForLinkPanel,
                                     const TTaskMsgStyles &aStyles, TCustomImageList *aStageImages = nullptr,
                                     bool aTaskClosed = false);

// What building a message's items needs from the view.
struct TTaskMsgBuildContext
{
    TTaskMsgStyles Styles;
    TCustomImageList *StageImages = nullptr;
    // The task shown (its number, customer, executor, subject); may be nil.
    TTaskMsg *Task = nullptr;
    Integer CurrentUserID = 0;
    // Clicks of the action items (their tag tells which).
    TEvent<TRFItem *> OnEvent;
    // Names a user at once (the executor's button); none: the id shows.
    TTaskUserNameFunc UserName;
    // The par menu of the window; nil: the drop buttons have none.
    TPopupMenu *ParMenu = nullptr;
    // The user may mark pars verified: "Проверен" is offered on done pars.
    bool MayVerifyPars = true;
};

// The action row of a message: drop button, history link, work and done buttons, the
// change text (when given), the dots at the right edge.
void addMsgActions(TRFItems *aParent, TTaskOneMsg &aMsg, const QString &aChangeText, const TTaskMsgBuildContext &aCtx);

// Builds a message group from the message and its texts (the group is cleared first). User
// and par references come without names; the caller names them.
void buildTaskMsgItems(TRFItems *aGroup, TTaskOneMsg &aMsg, const QString &aText, const QString &aChangeText,
                       const TTaskMsgBuildContext &aCtx);

#pragma once
// The items a task message's text with task tags turns into: text in the normal or bold
// style, links, references to par messages shown by the par's name and references to users
// shown by the user's name. Main thread only.
#include "SDK/RichView/RFStatic.h"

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
    // The name, formatted, as the shown text.
    void SetUserName(const QString &aName);
    TRFFormatCaptionSmpls FormatSmpl() const { return FFormatSmpl; }

private:
    TRFFormatCaptionSmpls FFormatSmpl = 0;
};

// Names a user id; empty when unknown.
using TTaskUserNameFunc = std::function<QString(Integer)>;

// Appends the items of a text with task tags to aParent: text in aTextStyle (aBoldTextStyle
// between [b] and [/b]), links, par references (their text the reference until the name is
// known) and user references (named at once through aUserName when given).
void addTaskTextItems(TRFItems *aParent, const QString &aText, Integer aTextStyle, Integer aBoldTextStyle,
                      const TTaskUserNameFunc &aUserName = {});

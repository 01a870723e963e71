#pragma once
// The read-only preview of a catalogue element's filled form template (its "skin"): an
// HTML page of the element's card whose editable fields are INPUT tags, followed by an edit
// block with the values of those fields. The preview puts each field's value in place of
// its tag, rendered by the field's type (links, e-mail and phone links, pictures, check
// marks, dates, option captions), repeats MULTIPLY blocks once per filled row and hides
// HIDEIFEMPTY blocks whose tag is empty.
//
// The skin is the server's text, so the preview never trusts it: a template is no format
// string (a row's "%d" is replaced as text), every value is HTML-escaped where it is put
// (its "&#13;" line breaks become "<br>"), a link made or copied opens only http, https,
// mailto and tel addresses, and the work stays in proportion to the skin's length: no
// recursion per tag, each closing tag found through one index of the edit block, and the
// repeated rows and the page they make bounded by a multiple of the skin's own size.
// Main thread only; nothing here raises.
#include "platform/Events.h"
#include "platform/WinTypes.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class TDESkin;

// One value of a skin: its tag name (lower case) and its text.
class TDEOneTag
{
public:
    TDEOneTag(const QString &aTagName, const QString &aTagValue) : FTagName(aTagName), FTagValue(aTagValue) {}

    const QString &TagName() const { return FTagName; }
    const QString &TagValue() const { return FTagValue; }
    void SetTagValue(const QString &aValue) { FTagValue = aValue; }

private:
    QString FTagName;
    QString FTagValue;
};

// May give a field's display value itself: (sender, tag name, handled, value).
using TOnQuotedValue = TEvent<TDESkin *, const QString &, bool &, QString &>;
// Turns a stored list of element references into display names: (sender, tag name, value).
using TOnExtractElementNames = TEvent<TDESkin *, const QString &, QString &>;

class TDESkin
{
public:
    explicit TDESkin(const QString &aFilledSkin = QString());
    ~TDESkin();
    TDESkin(const TDESkin &) = delete;
    TDESkin &operator=(const TDESkin &) = delete;

    // Takes a filled skin apart: the template before "<edit ", the values of the edit block.
    void SetFilledSkin(const QString &aText);
    QString GetFilledSkin() const;
    // The values as an edit block: "<edit Version="1.0">", one "<name>value</name>" line per
    // non-empty value in list order, "</edit>", each line ended by CR LF.
    QString GetEditArea() const;

    // The stored value, empty when the tag is absent (names ignore case).
    QString GetTagValue(const QString &aName) const;
    // The value as an integer; aDefault when absent or not a number.
    Integer GetIntTagValue(const QString &aName, Integer aDefault) const;
    // The value as shown: what OnQuotedStr gives when it handles the tag; else, for the
    // preview, the value HTML-escaped with its "&#13;" as "<br>"; else HTML-escaped.
    QString GetQuotTagValue(const QString &aName, bool aPreview);
    // Replaces the value of a tag or appends a new one.
    void SetTagValue(const QString &aName, const QString &aValue);
    void DeleteTag(const QString &aName);
    // Position of a tag, -1 when absent; aLowerCase says the name is lower case already.
    int IndexOfTag(const QString &aName, bool aLowerCase) const;
    int GetCount() const { return static_cast<int>(FTagList.size()); }
    int Count() const { return GetCount(); }
    TDEOneTag *GetOneTagByIndex(int aIndex) const;
    // Clears the values and takes every value of aSource; IsSkin becomes aSource's.
    void CopyTags(const TDESkin *aSource);
    // Every tag has the same value in both (an absent tag counts as empty).
    bool IsEqual(const TDESkin *aSource) const;
    // Reads the file as the filled skin when it exists; returns whether it existed.
    bool LoadFromFile(const QString &aFileName);
    // "name=value" lines: each non-empty line with a "=" sets one value.
    void loadCustomTagValues(const QString &aText);

    const QString &Header() const { return FHeader; }
    // The text of the edit block as last set, its attributes included.
    const QString &RawEditArea() const { return FEditArea; }
    QString EditArea() const { return GetEditArea(); }
    QString FilledSkin() const { return GetFilledSkin(); }
    // The last text set had an edit block.
    bool IsSkin() const { return FIsSkin; }

    TOnQuotedValue OnQuotedStr;
    TOnExtractElementNames OnGetElementNames;

private:
    void ClearTags();
    void ReindexTags();
    void ParseEditArea();

    std::vector<std::unique_ptr<TDEOneTag>> FTagList;
    // Lower-case name to its place in FTagList: the edit block of a skin may hold many tags.
    QHash<QString, int> FTagIndex;
    QString FEditArea;
    QString FHeader;
    bool FIsSkin = false;
};

// The read-only HTML of a skin; empty without a skin or with an empty template.
void BuildSkinPreviewHtml(TDESkin *aSkin, QString &aHtml);

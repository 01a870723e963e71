#pragma once
// The information card of a catalogue element (a person, an organisation or a community):
// the ordered lines the profile page draws, one card line per item and a group header
// wherever the group caption changes. First the identity line (the element's full name and
// its address in the web client), then contact data, messengers, addresses and the free
// text read from the element's tagged content, then the related elements grouped under
// captions (organisations, communities, members, sub-groups, applications).
//
// The card only reads: the content comes as the caller read it (the profile page takes it
// from the catalogue database) and element references are resolved through the element's
// catalogue client, which makes placeholders for elements not known yet. Main thread only.
// The content is the server's text: nothing here raises, and the walk over it costs time
// and room in proportion to its length whatever it holds.
#include "platform/WinTypes.h"

#include <QString>

#include <memory>
#include <vector>

class TBaseElement;

enum TOneDarvoInfoKind {
    obikDef = 0,     // site, region, INN, KPP, addresses
    obikIsGroup = 1, // a related element inside a group
    obikAvatar = 2,  // not made by the card
    obikEmail = 3,   // e-mail
    obikID = 4,      // the identity line
    obikPhone = 5,   // phones and fax
    obikExApp = 6,   // messengers and ICQ
    obikText = 7,    // the free information text
};

// One line of the card. A new item has every text empty and no element.
class TOneDarvoInfoItem
{
public:
    TOneDarvoInfoItem() = default;
    TOneDarvoInfoItem(const TOneDarvoInfoItem &) = delete;
    TOneDarvoInfoItem &operator=(const TOneDarvoInfoItem &) = delete;

    // The value shown in bold (the tag's text, or a messenger's name).
    const QString &Caption() const { return FCaption; }
    void SetCaption(const QString &aValue) { FCaption = aValue; }
    // The label under the value ("E-mail", "Мобильный"...), or the identity line's address.
    const QString &SubCaption() const { return FSubCaption; }
    void SetSubCaption(const QString &aValue) { FSubCaption = aValue; }
    // Element lines: the caption of the group the line belongs to; empty otherwise.
    const QString &GroupCaption() const { return FGroupCaption; }
    void SetGroupCaption(const QString &aValue) { FGroupCaption = aValue; }
    // The link of the caption; empty when none.
    const QString &Url() const { return FUrl; }
    void SetUrl(const QString &aValue) { FUrl = aValue; }
    // The name of the line's icon in the shared vector image list; empty for element lines.
    const QString &ResourceName() const { return FResourceName; }
    void SetResourceName(const QString &aValue) { FResourceName = aValue; }
    bool IsAvatar() const { return FInfoKind == obikAvatar; }
    // The element's catalogue id and id, 0 without element.
    Integer CatId() const;
    Integer ElId() const;
    // Element lines: the related element (the catalogue's, not owned).
    TBaseElement *Element() const { return FElement; }
    void SetElement(TBaseElement *aValue) { FElement = aValue; }
    TOneDarvoInfoKind infoKind() const { return FInfoKind; }
    void SetInfoKind(TOneDarvoInfoKind aValue) { FInfoKind = aValue; }

private:
    QString FResourceName;
    QString FSubCaption;
    QString FCaption;
    QString FUrl;
    QString FGroupCaption;
    TBaseElement *FElement = nullptr;
    TOneDarvoInfoKind FInfoKind = obikDef;
};

// The card's lines in order; the list owns them.
using TOneDarvoInfoList = std::vector<std::unique_ptr<TOneDarvoInfoItem>>;

// The card of aElement with its content aContent; nullptr without an element.
std::unique_ptr<TOneDarvoInfoList> ParseElementInfo(TBaseElement *aElement, const QString &aContent);

// A line with its texts, kind and icon, no element and no group.
std::unique_ptr<TOneDarvoInfoItem> NewInfoItem(const QString &aCaption, const QString &aSubCaption, const QString &aUrl,
                                               TOneDarvoInfoKind aKind, const QString &aResourceName);

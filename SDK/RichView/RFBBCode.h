#pragma once
// Lays a BBCode text out as items of a rich-item view: style tags become text styles of the
// view's table, "[url]" and "url=" links become link items, "[img]" pictures picture items
// of the view's picture list, code blocks plain runs in which no tag counts. The attachment
// tags are dropped; other bracketed words stay as they are written.
#include "SDK/RichView/RFItems.h"

#include <QString>

// Tag groups of the option set.
constexpr unsigned bbtoStyles = 0x01;
constexpr unsigned bbtoColors = 0x02;
constexpr unsigned bbtoSizes = 0x04;
constexpr unsigned bbtoPictures = 0x08;
constexpr unsigned bbtoUrls = 0x10;
constexpr unsigned bbtoCode = 0x20;
constexpr unsigned bbtoAll = 0x3F;

// Appends aText to aTarget in text style aStyleNo (the base the tags change). With an empty
// option set the whole text is plain text with its web addresses as links. aLinkID >= 0
// makes every run that link. aSmileys and aEmoji are the rich editor's business and are not
// drawn here.
void AddBBCodeTextToRFItems(TRFItems *aTarget, const QString &aText, Integer aStyleNo, bool aFromNewLine,
                            unsigned aOptions, bool aSmileys, Integer aLinkID, bool aEmoji);

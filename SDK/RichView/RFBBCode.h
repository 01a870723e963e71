#pragma once
// Lays a BBCode text out as items of a rich-item view: style tags become text styles of the
// view's table, "[url]" and "url=" links become link items, "[img]" pictures picture items
// of the view's picture list, code blocks a header ("Код php:") and a paragraph of their
// own, coloured when the language is one the highlighter knows. The attachment tags are
// dropped; other bracketed words stay as they are written. Also the one-line previews of
// message texts shown in lists. Main thread only.
#include "SDK/RichView/RFItems.h"

#include <QString>

// Feature set of a text. Any non-empty set lays the style tags and pictures out; 16 adds
// the link tags, 32 the code blocks. Callers give bbtoAll or bbtoUrls; 0: the text is no
// BBCode at all.
constexpr unsigned bbtoStyles = 0x01;
constexpr unsigned bbtoColors = 0x02;
constexpr unsigned bbtoSizes = 0x04;
constexpr unsigned bbtoPictures = 0x08;
constexpr unsigned bbtoUrls = 0x10;
constexpr unsigned bbtoCode = 0x20;
constexpr unsigned bbtoAll = 0x3F;

// Appends aText to aTarget (a view's items or an item container) in text style aStyleNo
// (the base the tags change). Plain runs go through the program's writer of text with
// links (its links, smileys with aSmileys, emoji with aEmoji); aLinkID >= 0 makes every
// run that link. Nothing happens without a style table. Pictures of received text load
// only from web ("http:", "https:") and inline ("data:") sources.
void AddBBCodeTextToRFItems(TRFItems *aTarget, const QString &aText, Integer aStyleNo, bool aFromNewLine,
                            unsigned aOptions, bool aSmileys, Integer aLinkID, bool aEmoji);

// The styles the default style table has for code blocks (whoever adds them to that table
// says so); views with a table of their own use style 0 for all three.
void SetRFCodeStyles(Integer aParaStyle, Integer aCodeStyle, Integer aHeaderStyle);

// When the text holds "[attachments]": aBlock gets what stands between it and the next
// "[/attachments]" (or the end) and aText loses the tags and the block; else aText stays
// and aHasAttachments is false.
void ExtractAttachmentsBlock(QString &aText, bool &aHasAttachments, QString &aBlock);
// Replaces a message text by its preview: the attachments block removed, the first line
// (without a trailing CR) as plain text of at most 190 characters, cut at a word with "...".
void GetMessagePreviewLine(QString &aText, bool &aHasAttachments);

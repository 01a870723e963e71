#pragma once
// Links in plain text: finding web and mail addresses and paths in a message, adding them to
// a rich-item view (long ones shortened), and opening a clicked one the right way.
//
// Link kinds: 0 none; 1 an e-mail address, or "callto:" written in angle brackets; 2 a web
// or mail address; 3 a network path (a "\\server\share" path or a "file:" address of
// another machine); 4 a local path ("C:\..." as written on a Windows machine, or a "file:"
// address of this machine). Linux has no mapped network drives, so every drive-letter path
// is kind 4; neither a "C:\..." nor a network path can be reached from here, so both are
// shown as links but opening them is refused with a log line.
//
// Everything a person clicks goes through the one link opener (SDK/ui/LinkOpener.h) with
// its scheme allow-list; a local document goes through the desktop opener, never run, and
// a program or script shows its folder instead.
#include "platform/WinTypes.h"

#include <QString>
#include <QStringView>

class TComponent;
class TRFItems;

int GetUrlKind(const QString &aText);
int GetUrlKindEx(const QString &aText, bool aInAngleBrackets);
// An "@" and, somewhere after it, a "." that is not the last character.
bool IsEmailAddress(const QString &aText);

// Cuts the next word that may be a link: aBefore gets the text in front of it, aUrl the
// word, and aText keeps what follows (from the separator that ended the word). With no
// word aBefore is the whole text and aUrl and aText are empty.
void CutNextUrl(QString &aText, QString &aUrl, QString &aBefore);
// The same cut, walking a position instead of shortening the text: aBefore and aUrl are
// views into aText and aPos moves to the separator that ended the word (to the end when no
// word is left, aUrl then empty). A loop over a text reads each character a bounded number
// of times however many words it holds. True when a word was cut.
bool CutNextUrlAt(QStringView aText, qsizetype &aPos, QStringView &aBefore, QStringView &aUrl);

// Adds plain text, turning the links in it into link items (aLinkID >= 0: the whole text
// is one link). The text between links goes through AddTextWithSmiles with the flags.
void AddTextWithLinks(TRFItems *aItems, const QString &aText, Integer aStyleNo, bool aFromNewLine, bool aSmileys,
                      Integer aLinkID, bool aEmoji);
// Adds plain text (with aLinkID), its smiley and emoji codes as pictures when aSmileys /
// aEmoji, the user's option and the loaded table say so (SmileText.h: the first code in
// table order wins), the text between them with its escapes decoded. aFromNewLine goes to
// the first item only when it is text. Without pictures: one text item, escapes decoded.
void AddTextWithSmiles(TRFItems *aItems, const QString &aText, Integer aStyleNo, bool aFromNewLine, bool aSmileys,
                       Integer aLinkID, bool aEmoji);
// Adds a long link as head, "..." and tail (one link, the full address as the hint of
// "..."); false when the kind is not shortened or the text is short enough.
bool AddShortenedLink(int aKind, const QString &aText, TRFItems *aItems, bool &aFromNewLine, Integer aStyleNo);

// Organisation settings of the network's web sites ("REALTY_URLS").
struct TDarvoUrlSettings
{
    QString MobilePattern;   // "mdarvopattern": the mobile site's host
    QString MainPattern;     // "darvopattern": the main site's host
    QString RedirectPattern; // "darvoredirectpattern"
    QString RedirectUrl;     // "darvourl": ends in a query that parameters are appended to
};
// Who the user is on the web sites.
struct TDarvoIdentity
{
    QString AuthToken; // a fresh sign-in token; empty without a session
    QString UserID;
    QString SessionID;
};
// Makes an address of the network's own web sites open signed in: a mobile-site address
// gets the token and the ids, a main-site address goes through the portal's redirect page.
// Token and ids are only ever put into https addresses of the configured host (or a host
// under it).
void RewriteDarvoUrl(QString &aUrl, const TDarvoUrlSettings &aSettings, const TDarvoIdentity &aIdentity);
// The same with the settings and identity the program has installed.
void RewriteDarvoUrl(QString &aUrl);

// Where the program's settings and identity come from (filled at start-up; nullptr: none).
using TDarvoSettingsSource = TDarvoUrlSettings (*)();
using TDarvoIdentitySource = TDarvoIdentity (*)();
void SetDarvoUrlSources(TDarvoSettingsSource aSettings, TDarvoIdentitySource aIdentity);

// Opens a clicked address (aSender: the view it was clicked in, or nullptr): "#label"
// scrolls the view, an e-mail address opens as "mailto:", other words without a kind go to
// the part of the client that knows them (AskRunUrl, FeatureActions.h), a place of the web client opens in the client's own window
// (InnerLinks.h), other web addresses are rewritten and opened, a local document
// is opened by the desktop (a program or script shows its folder). Returns true when
// something handled it; errors are logged, never raised.
bool OpenKytUrl(TComponent *aSender, const QString &aUrl);

/*
 * Finds links in plain text, adds text, links, smileys and emoji to the item list of a rich view,
 * and opens a link when asked. AddTextWithLinks walks the text with CutNextUrlAt, sorts each word
 * by the kind number of GetUrlKindEx and passes what is no link on to AddTextWithSmiles.
 * OpenKytUrl picks the way of opening from the same kind numbers. A web address first goes through
 * RewriteDarvoUrl, whose settings and identity are asked from the sources that SetDarvoUrlSources
 * stored in TUIServicesSet, so these have to be stored before the first link is opened.
 */
#include "ZUD/UIServices/FeatureActions.h"
#include "ZUD/UIServices/KytLinks.h"

#include "SDK/ui/Clipboard.h"
#include "SDK/Controls/DropTargets.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFPicture.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/TextEncoding.h"
#include "SDK/WebAuthUrls.h"
#include "SDK/ui/LinkOpener.h"
#include "SDK/ui/ShellUtils.h"
#include "ZUD/UIServices/Emojis.h"
#include "ZUD/UIServices/InnerLinks.h"
#include "ZUD/UIServices/SmileText.h"
#include "ZUD/UIServices/Smiles.h"
#include "ZUD/UIServices/UIServicesSet.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <exception>

namespace {

// Characters that end a word. The dot, colon, slash, "?", "&" and "=" are left out on purpose of
// the cutting: an address has to come out as one word.
bool IsKytLinkSeparator(QChar c)
{
    switch (c.unicode()) {
    case '\t': case '\n': case '\r': case ' ': case '"': case '(': case ')': case ',': case ';':
    case '<': case '>': case '[': case ']': case '{': case '}':
    case 0x2018: case 0x2019: case 0x201C: case 0x201D: case 0x201E:
        return true;
    default:
        return false;
    }
}

// Separators that belong to a word when they are the very last character of the text.
bool IsKytLinkTrailer(QChar c)
{
    return QStringLiteral(",;[]{}").contains(c);
}

bool IsKytPathSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// Looks at the second and third characters: "C:\a" passes, "C:/a" does not.
bool IsDriveLetterPath(const QString &aText)
{
    return aText.size() >= 3 && !aText.startsWith(QLatin1String("\\\\")) && aText.mid(1, 2) == QLatin1String(":\\");
}

// Encodes the UTF-8 bytes, leaving only letters, digits, "-", ".", "_" and "~" as they are. The
// "%" is encoded too, so an address that already holds "%20" becomes "%2520" and one decoding by
// the receiver gives back exactly the address put in.
QString KytLinkPercentEncode(const QString &aText)
{
    static const QByteArray reserved("\"!#$%&'()*+,/:;<=>?@[\\]^`{|}");
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char ch : aText.toUtf8()) {
        // A plain char may be signed; without the cast a byte of 0x80 and above could give a
        // negative index into the hex digits.
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x21 || b > 0x7E || reserved.contains(static_cast<char>(b))) {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        } else
            out += QLatin1Char(static_cast<char>(b));
    }
    return out;
}

// The ids go only to an https address of the configured host or a host under it, with no
// user part: anything else may be a foreign site that merely mentions the host in its path.
bool IsKytTrustedHost(const QString &aUrl, const QString &aPattern)
{
    // The pattern may carry a path after the host; only the part before the first "/" is compared.
    QString host = aPattern.section(QLatin1Char('/'), 0, 0).toLower();
    if (host.isEmpty())
        return false;
    // Strict parsing makes a malformed address invalid instead of quietly repairing it, so the
    // host judged here is the one really written.
    const QUrl u(aUrl, QUrl::StrictMode);
    if (!u.isValid() || u.scheme().toLower() != QLatin1String("https") || !u.userInfo().isEmpty())
        return false;
    const QString h = u.host().toLower();
    // The dot in front of the host matters: with the host "abc.d", "x.abc.d" passes and "xabc.d"
    // does not.
    return h == host || h.endsWith(QLatin1Char('.') + host);
}

// The order of the two replacements does not matter: "__SESSION_ID__" has a single underscore
// before "ID", so "__ID__" is not found inside it.
void FillKytLinkIds(QString &aUrl, const TDarvoIdentity &aIdentity)
{
    aUrl.replace(QLatin1String("__ID__"), aIdentity.UserID);
    aUrl.replace(QLatin1String("__SESSION_ID__"), aIdentity.SessionID);
}

// A web address made readable: escapes of non-ASCII text back to the text and Punycode host
// names to Unicode. The item's text is also the address opened, so an address with any
// escape of an ASCII character (a space, "&", "?"...) keeps its escapes: decoding them would
// change where it leads.
QString DecodeKytLinkForDisplay(const QString &aUrl)
{
    QString url = aUrl;
    if (url.contains(QLatin1Char('%'))) {
        bool textOnly = true;
        for (qsizetype i = url.indexOf(QLatin1Char('%')); i >= 0 && textOnly; i = url.indexOf(QLatin1Char('%'), i + 1)) {
            bool ok = false;
            const int b = url.mid(i + 1, 2).toInt(&ok, 16);
            // "%D1" is 209 and passes; "%20" is 32 and ends the loop with the escapes kept. The
            // size test refuses an escape cut off at the end of the text, such as "%D", which
            // would otherwise read as a number.
            textOnly = ok && i + 2 < url.size() && b >= 0x80;
        }
        if (textOnly) {
            const QString decoded = QUrl::fromPercentEncoding(url.toUtf8());
            if (!decoded.contains(QChar::ReplacementCharacter))
                url = decoded;
        }
    }
    return DecodePunycodeLabels(url);
}

} // namespace

// Answers 2 for a web-like prefix, 3 for a network path or a "file:" address that is not local, 4
// for a drive path or a local file, and 0 for anything else. The value 1 comes from GetUrlKindEx
// only. The tests for 4 have to come first, because the last test takes every remaining "file:"
// address as 3.
int GetUrlKind(const QString &aText)
{
    const bool isFile = aText.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
    const QString path = isFile ? aText.mid(5) : aText;
    if (IsDriveLetterPath(path))
        return 4;
    // A file: address of this machine ("file:/x", "file:///x", "file://localhost/x").
    if (isFile) {
        const QUrl u(aText);
        if (u.isValid() && u.isLocalFile() && (u.host().isEmpty() || u.host() == QLatin1String("localhost")) &&
            u.toLocalFile().startsWith(QLatin1Char('/')))
            return 4;
    }
    // Seven characters are enough: the longest prefixes, "mailto:" and "telnet:", have just that
    // length.
    const QString head = aText.left(7).toLower();
    static const char *const webPrefixes[] = {"www.", "http:", "https:", "ftp:", "mailto:", "nntp:", "telnet:", "news:", "wais:"};
    for (const char *p : webPrefixes)
        if (head.startsWith(QLatin1String(p)))
            return 2;
    if (aText.startsWith(QLatin1String("\\\\")) || isFile)
        return 3;
    return 0;
}

// Adds kind 1, a mail address or a "callto:" link, to the kinds of GetUrlKind. A "callto:" counts
// only between angle brackets; in running text it stays plain text.
int GetUrlKindEx(const QString &aText, bool aInAngleBrackets)
{
    const int kind = GetUrlKind(aText);
    if (kind != 0)
        return kind;
    if (aInAngleBrackets && aText.startsWith(QLatin1String("callto:"), Qt::CaseInsensitive))
        return 1;
    return IsEmailAddress(aText) ? 1 : 0;
}

bool IsEmailAddress(const QString &aText)
{
    const qsizetype at = aText.indexOf(QLatin1Char('@'));
    if (at < 0)
        return false;
    // Any dot after the "@" but the last character will do; the first one is the best try.
    const qsizetype dot = aText.indexOf(QLatin1Char('.'), at + 1);
    return dot >= 0 && dot < aText.size() - 1;
}

// Cuts the next word, link or not, from aPos on. aBefore, aUrl and the text from the new aPos on
// follow each other without a gap, so a caller that joins the pieces loses nothing. A true result
// has a word that is not empty and moves aPos forward, which ends the callers' loops. Both views
// point into aText and last only as long as it does.
bool CutNextUrlAt(QStringView aText, qsizetype &aPos, QStringView &aBefore, QStringView &aUrl)
{
    const qsizetype n = aText.size();
    const qsizetype from = std::clamp<qsizetype>(aPos, 0, n);
    qsizetype start = -1;
    for (qsizetype i = from; i < n; ++i) {
        const QChar c = aText[i];
        if (start < 0) {
            if (c == QLatin1Char('<')) {
                // After "<" everything up to ">" or the end of the line is one word, blanks
                // included. The "<" stays at the end of aBefore, where AddTextWithLinks looks for
                // it, and aPos stops at the ">", which opens the next aBefore.
                qsizetype j = i + 1;
                while (j < n && aText[j] != QLatin1Char('\r') && aText[j] != QLatin1Char('\n') &&
                       aText[j] != QLatin1Char('>'))
                    ++j;
                // Fewer than two characters make no bracketed word: for "<>" or "<a>" the "<" is
                // passed over like any separator.
                if (j - (i + 1) >= 2) {
                    aBefore = aText.mid(from, i + 1 - from);
                    aUrl = aText.mid(i + 1, j - (i + 1));
                    aPos = j;
                    return true;
                }
                continue;
            }
            if (!IsKytLinkSeparator(c))
                start = i;
            continue;
        }
        if (IsKytLinkSeparator(c)) {
            // At the very end of the text "ab," gives the word "ab,", while "ab)" gives "ab", as
            // ")" is no trailer.
            const qsizetype end = (i == n - 1 && IsKytLinkTrailer(c)) ? n : i;
            aBefore = aText.mid(from, start - from);
            aUrl = aText.mid(start, end - start);
            aPos = end;
            return true;
        }
    }
    if (start >= 0) {
        aBefore = aText.mid(from, start - from);
        aUrl = aText.mid(start);
        aPos = n;
        return true;
    }
    // Only separators were left: they all go to aBefore, and the empty aUrl tells the caller that
    // the text is used up.
    aBefore = aText.mid(from);
    aUrl = QStringView();
    aPos = n;
    return false;
}

void CutNextUrl(QString &aText, QString &aUrl, QString &aBefore)
{
    qsizetype pos = 0;
    QStringView before, url;
    CutNextUrlAt(aText, pos, before, url);
    // Both views point into aText, so they are copied before aText is cut.
    aBefore = before.toString();
    aUrl = url.toString();
    aText = aText.mid(pos);
}

// Shows a long address as head, "..." and tail. False means that nothing was added and the caller
// has to add the whole text itself. The texts of the three items joined give the full address
// again, since the middle item keeps the hidden part as its text.
bool AddShortenedLink(int aKind, const QString &aText, TRFItems *aItems, bool &aFromNewLine, Integer aStyleNo)
{
    if (!aItems)
        return false;
    const TLinkShortening shortening = LinkShortening();
    const bool applies = (aKind == 2 && shortening.WebLinks) || (aKind == 3 && shortening.NetworkPaths) || aKind == 4;
    if (!applies)
        return false;
    const qsizetype n = aText.size();
    qsizetype head = aKind == 3 ? 10 : 27;
    qsizetype tail = 13;
    // For kinds 2 and 4 the limit is 27 + 13 + 3 = 43: an address of 43 characters stays whole,
    // one of 44 hides 4 characters behind the dots.
    if (n <= head + tail + 3)
        return false;
    if (aKind == 3) {
        // Head and tail of a network path grow to whole folder names, each bounded by the other so
        // that they cannot overlap. In "\\server\docs\2020\reports\plan.txt" (35 characters) the
        // head grows from 10 to 14 and the tail from 13 to 17, which shows
        // "\\server\docs\...\reports\plan.txt".
        while (head < n - tail && !IsKytPathSeparator(aText[head - 1]))
            ++head;
        while (tail < n - head && !IsKytPathSeparator(aText[n - tail]))
            ++tail;
        // The growth may have left too little to hide, so the length is tested again.
        if (n <= head + tail + 3)
            return false;
    }
    aItems->AddText(aText.left(head), aStyleNo, 0, aFromNewLine);
    TRFICaption *dots = TRFICaption::addCaption(aItems, QStringLiteral("..."), aStyleNo);
    dots->SetText(aText.mid(head, n - head - tail));
    dots->SetHint(aText);
    dots->SetUrlID(0);
    dots->Include(dipSameAsPrew);
    aItems->AddText(aText.right(tail), aStyleNo, 0, false);
    aFromNewLine = false;
    return true;
}

// Splits the text at smiley and emoji codes into text items and pictures, all with the same
// aLinkID. Adds nothing for an empty text.
void AddTextWithSmiles(TRFItems *aItems, const QString &aText, Integer aStyleNo, bool aFromNewLine, bool aSmileys,
                       Integer aLinkID, bool aEmoji)
{
    if (!aItems || aText.isEmpty())
        return;
    const TSmileTables tables = SmileTablesFor(aSmileys, aEmoji);
    if (!tables.Any()) {
        QString text = aText;
        DecodeUnicodeEscapes(text);
        aItems->AddText(text, aStyleNo, aLinkID, aFromNewLine);
        return;
    }
    QString text = aText;
    NormalizeEmojiText(text);
    bool fromNewLine = aFromNewLine;
    // Adds the text between two codes; an empty range, as between two adjacent codes, adds no
    // item. Escapes are decoded after the split, so a character that comes out of one is not
    // searched for codes.
    const auto addText = [&](qsizetype aFrom, qsizetype aTo) {
        if (aTo <= aFrom)
            return;
        QString run = text.mid(aFrom, aTo - aFrom);
        DecodeUnicodeEscapes(run);
        aItems->AddText(run, aStyleNo, aLinkID, fromNewLine);
        fromNewLine = false;
    };
    qsizetype from = 0, pos = 0, len = 0;
    Integer smile = -1, emoji = -1;
    // With ":)" as a code, "hi :) you" gives pos 3 and len 2: "hi " is added, then the picture,
    // and from becomes 5. The rest, " you", is added after the loop.
    while (FindNextSmileCode(text, from, tables, pos, len, smile, emoji)) {
        addText(from, pos);
        // A picture never starts a line: the flag is for a first text item only.
        fromNewLine = false;
        if (smile >= 0) {
            const TSmileInfo *info = tables.Smiles->GetSmileByIndex(smile);
            aItems->AddPicture(info->ImageIndex, tables.Smiles->SmileImageList(), aLinkID, rfvaCenter, info->Text, false);
        } else {
            const TEmojiInfo *info = tables.Emojis->GetEmojiByIndex(emoji);
            aItems->AddPicture(info->ImageIndex(), tables.Emojis->EmojiImageList(), aLinkID, rfvaCenter,
                               info->GetValueForText(), false);
        }
        from = pos + len;
    }
    addText(from, text.size());
}

// Adds the text with its addresses as links of id 0, where the item's text is the address.
// aFromNewLine holds for the first item only; the rest continue its line.
void AddTextWithLinks(TRFItems *aItems, const QString &aText, Integer aStyleNo, bool aFromNewLine, bool aSmileys,
                      Integer aLinkID, bool aEmoji)
{
    if (!aItems || aText.isEmpty())
        return;
    // The text already belongs to a link of the caller, so no addresses are looked for inside it.
    if (aLinkID >= 0) {
        AddTextWithSmiles(aItems, aText, aStyleNo, aFromNewLine, aSmileys, aLinkID, aEmoji);
        return;
    }
    bool fromNewLine = aFromNewLine;
    QString pending;
    // Hands the gathered plain text on in one piece. Words and separators are gathered because a
    // code such as ":)" is cut between them and would not be recognised in parts.
    const auto flush = [&] {
        if (pending.isEmpty())
            return;
        AddTextWithSmiles(aItems, pending, aStyleNo, fromNewLine, aSmileys, -1, aEmoji);
        fromNewLine = false;
        pending.clear();
    };
    // The text is walked by position: each word is read once, whatever the text's length.
    const QStringView text(aText);
    qsizetype pos = 0;
    while (pos < text.size()) {
        QStringView wordView, before;
        CutNextUrlAt(text, pos, before, wordView);
        pending += before;
        if (wordView.isEmpty())
            break;
        QString word = wordView.toString();
        // Has to be read before flush empties pending. CutNextUrlAt leaves the "<" as the last
        // character in front of a bracketed word.
        const bool inBrackets = pending.endsWith(QLatin1Char('<'));
        const int kind = GetUrlKindEx(word, inBrackets);
        if (kind == 0) {
            pending += word;
            continue;
        }
        flush();
        if (kind == 2 && !inBrackets) {
            // A comma or a bracket inside an address (a query "a=1,2") does not end it.
            const QString lower = word.left(8).toLower();
            const bool webWord = lower.startsWith(QLatin1String("www.")) || lower.startsWith(QLatin1String("http://")) ||
                                 lower.startsWith(QLatin1String("https:/"));
            // With "q=1" at the end of the word and ",2 x" following, the next cut gives "," and
            // "2", so the link goes on to "q=1,2" and stops at the blank.
            while (webWord && text.size() - pos > 2 && IsKytLinkTrailer(text[pos]) &&
                   !QStringLiteral("\t\n\r <").contains(text[pos + 1])) {
                qsizetype next = pos;
                QStringView nextWord, nextBefore;
                CutNextUrlAt(text, next, nextBefore, nextWord);
                // Two separators in a row, or a next word that is an address itself, end the link:
                // two addresses joined by a comma stay two links.
                if (nextBefore.size() != 1 || nextWord.isEmpty() || GetUrlKindEx(nextWord.toString(), false) != 0)
                    break;
                word += nextBefore;
                word += nextWord;
                pos = next;
            }
        }
        DecodeUnicodeEscapes(word);
        if (kind == 2)
            word = DecodeKytLinkForDisplay(word);
        if (!AddShortenedLink(kind, word, aItems, fromNewLine, aStyleNo))
            aItems->AddText(word, aStyleNo, 0, fromNewLine);
        fromNewLine = false;
    }
    // The text after the last link, or the whole text when it has none, is still waiting here.
    flush();
}

// Changes aUrl in place or leaves it alone. An address of the mobile pattern gets the token and
// the ids; one of the main pattern is wrapped into the redirect address. Any other address, and
// one that contains "noredirect", stays as it is.
void RewriteDarvoUrl(QString &aUrl, const TDarvoUrlSettings &aSettings, const TDarvoIdentity &aIdentity)
{
    if (!aUrl.startsWith(QLatin1String("www.")) && !aUrl.startsWith(QLatin1String("http:")) &&
        !aUrl.startsWith(QLatin1String("https:")))
        return;
    if (aUrl.contains(QLatin1String("noredirect"), Qt::CaseInsensitive))
        return;
    const QString &mobile = aSettings.MobilePattern;
    const QString &main = aSettings.MainPattern;
    if (mobile.isEmpty() && main.isEmpty())
        return;
    // The patterns are looked for in front of the "?" only, so a host that merely stands in a
    // parameter does not count.
    const QString base = aUrl.section(QLatin1Char('?'), 0, 0);
    const bool isMobile = !mobile.isEmpty() && (base.contains(QLatin1Char('/') + mobile) ||
                                                base.contains(QLatin1Char('.') + mobile));
    const bool isMain = !main.isEmpty() && (base.contains(QLatin1Char('.') + main) ||
                                            base.contains(QLatin1Char('/') + main));
    // The mobile pattern wins over the main one: both ways out of this branch return, so such an
    // address is never wrapped into the redirect.
    if (isMobile) {
        if (!IsKytTrustedHost(aUrl, mobile)) {
            Log(QStringLiteral("auth_token is not given to a foreign address: ") + HideUrlSecrets(aUrl));
            return;
        }
        // The sign-in token is for the configured host itself, not for a host under it.
        if (!aIdentity.AuthToken.isEmpty() &&
            QUrl(aUrl).host().toLower() == mobile.section(QLatin1Char('/'), 0, 0).toLower())
            aUrl = UrlSetParam(aUrl, QStringLiteral("auth_token"), aIdentity.AuthToken);
        FillKytLinkIds(aUrl, aIdentity);
        return;
    }
    if (!isMain || aSettings.RedirectUrl.isEmpty())
        return;
    // The address is lowered but the pattern is not, so the pattern has to be given in lower case.
    if (!aSettings.RedirectPattern.isEmpty() && aUrl.toLower().contains(aSettings.RedirectPattern))
        return;
    // The ids go into each address only when that address is of the main site itself: the
    // page the redirect leads to may be any address that mentions the host.
    QString target = aUrl;
    if (IsKytTrustedHost(target, main))
        FillKytLinkIds(target, aIdentity);
    QString redirect = aSettings.RedirectUrl;
    if (IsKytTrustedHost(redirect, main))
        FillKytLinkIds(redirect, aIdentity);
    // The ids are filled in before the encoding, so they are encoded with the rest of the address.
    // The "&" needs a RedirectUrl that already has its "?".
    aUrl = redirect + QStringLiteral("&action=fullurl&href=") + KytLinkPercentEncode(target);
}

// Stores the two sources, not their results: they are asked again at each rewrite, so changed
// settings or a new sign-in take effect at once. Either may be nullptr.
void SetDarvoUrlSources(TDarvoSettingsSource aSettings, TDarvoIdentitySource aIdentity)
{
    TUIServicesSet &set = TUIServicesSet::Required();
    set.DarvoSettingsSource = aSettings;
    set.DarvoIdentitySource = aIdentity;
}

void RewriteDarvoUrl(QString &aUrl)
{
    TUIServicesSet *set = TUIServicesSet::Current();
    TDarvoSettingsSource settingsSource = set ? set->DarvoSettingsSource : nullptr;
    TDarvoIdentitySource identitySource = set ? set->DarvoIdentitySource : nullptr;
    TDarvoUrlSettings settings = settingsSource ? settingsSource() : TDarvoUrlSettings{};
    // Tested before the mobile host is filled in below: that default applies only when a main
    // pattern is set, and with both patterns empty no identity is asked for.
    if (settings.MobilePattern.isEmpty() && settings.MainPattern.isEmpty())
        return;
    if (settings.MobilePattern.isEmpty())
        settings.MobilePattern = WebMobileHost();
    TDarvoIdentity identity;
    if (identitySource)
        identity = identitySource();
    else
        identity.AuthToken = MakeAuthToken();
    RewriteDarvoUrl(aUrl, settings, identity);
}

// Tries the forms from the most special to the most general: a label in the view, a clipboard
// command, mail and unknown forms, inner links, web, network paths, and local files last. False
// means the link was not opened.
bool OpenKytUrl(TComponent *aSender, const QString &aUrl)
{
    try {
        QString url = aUrl;
        if (url.startsWith(QLatin1Char('<')))
            url.remove(0, 1);
        if (url.endsWith(QLatin1Char('>')))
            url.chop(1);
        if (url.startsWith(QLatin1Char('#'))) {
            auto *view = dynamic_cast<TRFControl *>(aSender);
            if (!view)
                return false;
            view->ScrollToLabel(url);
            return true;
        }
        // A copy icon of a view: the text after the prefix goes to the clipboard.
        if (url.startsWith(QLatin1String("?clipbrdcopy:"))) {
            SetClipboardText(url.mid(13));
            return true;
        }
        const int kind = GetUrlKind(url);
        if (kind == 0) {
            // A leading "?" marks a command, so it goes to AskRunUrl even when its text looks like
            // a mail address.
            if (!url.startsWith(QLatin1Char('?')) && IsEmailAddress(url))
                return OpenLink(QStringLiteral("mailto:") + url);
            // Whoever knows the address form takes it.
            const bool handled = AskRunUrl(url);
            if (!handled) {
                Log(QStringLiteral("unkUrlProto: ") + HideUrlSecrets(url));
                TellLinkNotOpened(QStringLiteral("Ссылка не открыта: адреса такого вида программа не открывает."));
            }
            return handled;
        }
        // A place of the web client opens in the client's own window, not in a browser.
        if (OpenDarvoInnerLink(url))
            return true;
        // Comes after the inner-link test, which therefore sees the address as it was written,
        // without token or redirect.
        if (kind == 2)
            RewriteDarvoUrl(url);
        // The rewrite may have put the sign-in token into the address, so it is logged only
        // through HideUrlSecrets.
        Log(QStringLiteral("tryOpenExtUrl[type:") + QString::number(kind) + QStringLiteral("]: ") + HideUrlSecrets(url));
        if (kind == 2)
            return OpenLink(url);
        if (kind == 3) {
            // A shared-folder path: rewritten for this machine and opened by the shared
            // folders' controller, which knows where it may lead.
            vpnCorrectURL(url);
            // The kind is not worked out again after the correction: without a handler the path is
            // refused below, whatever it looks like now.
            TUIServicesSet *ui = TUIServicesSet::Current();
            if (ui && ui->OpenPublicPath)
                return ui->OpenPublicPath(url, false);
        }
        // Splits kind 4: a drive path, with or without "file:", is refused here, and only a
        // "file:" address of this machine goes on.
        if (kind == 3 || IsDriveLetterPath(url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ? url.mid(5) : url)) {
            // No shared folders or drive letters here: such a path cannot be reached.
            Log(QStringLiteral("a path of another machine cannot be opened here"));
            TellLinkNotOpened(QStringLiteral("Ссылка не открыта: путь другого компьютера отсюда недоступен."));
            return false;
        }
        // A local document opens in its own program; a program or script is never run, its
        // folder is shown instead.
        QString reason;
        // An empty target means that the file may not be opened directly; reason then goes to the
        // log if its folder cannot be shown either.
        if (!ShellOpenTarget(url, reason).isEmpty())
            return ShellExOpenUrl(url, tsdsNotShow);
        const QString path = QUrl(url).toLocalFile();
        if (!path.isEmpty() && QFileInfo(path).isFile())
            return OpenFolderAndSelect(path);
        Log(QStringLiteral("a local path is not opened: ") + reason);
        TellLinkNotOpened(QStringLiteral("Ссылка не открыта: такой файл программа не открывает."));
        return false;
    } catch (...) {
        // An exception from any step above is logged and answered like a link that was not opened.
        LogException(QStringLiteral("OpenKytUrl"), std::current_exception());
        return false;
    }
}

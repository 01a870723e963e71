/*
 * Turns an address into a main window state plus an element, and such a state back into an
 * address. Reading runs in three layers: the parser only splits and classifies the text,
 * GetInnerLinkState checks the host and looks up the element, and OpenDarvoInnerLink passes the
 * result to the window services' link host. Writing needs no link host: GetInnerLinkSectionPath
 * picks a section and the builders put the address together. Both directions depend on the same
 * section lists, so a new section has to be added to the lists, the place table and the switches
 * together.
 */
#include "ZUD/UIServices/InnerLinks.h"

#include "SDK/WebAuthUrls.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/UIServices/UIServicesSet.h"

namespace {

// Lower case matters here: the comparison is exact, and the parser lower-cases a part before
// looking it up.
constexpr const char *kInnerGlobalSections[] = {"home", "contacts", "dialogs", "feeds", "apps", "settings", "search"};
constexpr const char *kInnerElementSections[] = {"dialog", "feed", "info", "app"};

template <size_t N>
bool IsInnerSectionOf(const char *const (&aList)[N], const QString &aSection)
{
    // The array size is deduced, so a list can grow without a count to keep in step.
    for (const char *s : aList)
        if (aSection == QLatin1String(s))
            return true;
    return false;
}

QString InnerLinkHost()
{
    return WebMobileHost().toLower();
}

// The web-client host itself or a host under it. Only the end of the host counts: a host
// that merely holds the name ("m.darvonet.ru.evil.example") is someone else's.
bool IsInnerLinkHost(const QString &aPart)
{
    const QString host = InnerLinkHost();
    // An empty host must match nothing, or an address with an empty first part would count as
    // inner. The dot before the host keeps "xhost" out while "a.host" passes. aPart has to be
    // lower-cased already.
    return !host.isEmpty() && (aPart == host || aPart.endsWith(QLatin1Char('.') + host));
}

void ClearInnerLinkState(TDarvoMainStateKind &aMainState, TDarvoSubStateKind &aSubState, TBaseElement *&aElement)
{
    aMainState = bmskNone;
    aSubState = bsskNone;
    aElement = nullptr;
}

struct TInnerSectionPlace
{
    const char *Section;
    TDarvoMainStateKind Main;
    TDarvoSubStateKind Sub;
};
// Each global section needs a row. One without a row would still give 1 from GetInnerLinkState,
// but with both states none. Settings and search are sub states, so their main state stays none.
constexpr TInnerSectionPlace kInnerSectionPlaces[] = {
    {"home", bmskHome, bsskNone},       {"contacts", bmskContacts, bsskNone}, {"dialogs", bmskLastMsgs, bsskNone},
    {"feeds", bmskLines, bsskNone},     {"apps", bmskApps, bsskNone},         {"settings", bmskNone, bsskGlobalSettings},
    {"search", bmskNone, bsskGlobalSearch}};

// The row of the mapping for a global section.
void GlobalInnerLinkState(const QString &aSection, TDarvoMainStateKind &aMainState, TDarvoSubStateKind &aSubState)
{
    for (const TInnerSectionPlace &row : kInnerSectionPlaces)
        if (aSection == QLatin1String(row.Section)) {
            aMainState = row.Main;
            aSubState = row.Sub;
            return;
        }
}

// The set keeps the host; callers borrow the pointer for the one call. Null when there is no
// current set or it has no host.
TInnerLinkHost *InnerLinkHostObject()
{
    TUIServicesSet *set = TUIServicesSet::Current();
    return set ? set->InnerLinks.get() : nullptr;
}

} // namespace

std::unique_ptr<TDarvoInnerLinkParamsContainer> ParseDarvoInnerLink(const QString &aLink)
{
    if (aLink.trimmed().isEmpty())
        return nullptr;
    QString rest = aLink;
    if (rest.startsWith(QLatin1String("https://")) || rest.startsWith(QLatin1String("http://")))
        rest = rest.mid(rest.indexOf(QLatin1String("//")) + 2);
    // Empty parts are kept, so positions count slashes: "host/home/" gives "host", "home" and "".
    // The scheme is optional, "host/home" parses the same way.
    const QStringList parts = rest.split(QLatin1Char('/'));
    if (parts.isEmpty())
        return nullptr;
    auto result = std::make_unique<TDarvoInnerLinkParamsContainer>();
    result->FFullLink = aLink;
    bool elementLink = false, objectLink = false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        result->AddParam(parts[i]);
        const QString part = parts[i].toLower();
        if (i == 0) {
            // A foreign host doesn't stop the parsing; callers must test this flag before they use
            // the other fields.
            result->FMDarvoPrefixAvailable = IsInnerLinkHost(part);
        } else if (i == 1) {
            if (IsInnerSectionOf(kInnerGlobalSections, part)) {
                result->FGlobalSection = part;
                // A section name is never tried as an element code, and with elementLink still
                // false the later parts only go into Params.
                continue;
            }
            // Both numbers start at -1 and must come out positive, otherwise the part is no
            // element and the parts after it aren't interpreted.
            Integer catID = -1, elID = -1;
            ParseElementCode(part, catID, elID);
            if (catID > 0 && elID > 0) {
                result->FZariraz = part;
                result->FElementCatId = catID;
                result->FElementId = elID;
                elementLink = true;
            }
        } else if (i == 2 && elementLink) {
            if (IsInnerSectionOf(kInnerElementSections, part)) {
                result->FElementSection = part;
            } else if (part == QLatin1String("message") || part == QLatin1String("post")) {
                // "host/<code>/message/15" sets this section and the id "15" but leaves
                // ElementSection empty, so GetInnerLinkState answers 0 for it.
                result->FSingleObjectSection = part;
                objectLink = true;
            }
        } else if (i == 3 && objectLink) {
            result->FSingleObjectId = part;
        }
    }
    return result;
}

Integer GetInnerLinkState(const QString &aLink, TDarvoMainStateKind &aMainState, TDarvoSubStateKind &aSubState,
                          TBaseElement *&aElement)
{
    // Cleared before any check, so each early return leaves no state or element from an earlier
    // call.
    ClearInnerLinkState(aMainState, aSubState, aElement);
    const std::unique_ptr<TDarvoInnerLinkParamsContainer> link = ParseDarvoInnerLink(aLink);
    if (!link || !link->MDarvoPrefixAvailable())
        return -1;
    if (!link->GlobalSection().isEmpty()) {
        GlobalInnerLinkState(link->GlobalSection(), aMainState, aSubState);
        return 1;
    }
    const QString section = link->ElementSection();
    TInnerLinkHost *host = InnerLinkHostObject();
    // Without a page section the host isn't asked, which avoids making a placeholder element for
    // an address that can't be shown anyway.
    TBaseElement *element =
        section.isEmpty() || !host ? nullptr : host->EnsureElement(link->ElementCatId(), link->ElementId());
    if (!element)
        return 0;
    // A non-null element implies a non-null host, so host can be used here. The outputs are set
    // only after the app is accepted.
    if (section == QLatin1String("app")) {
        if (!host->IsOpenableApp(element))
            return 0;
        aSubState = bsskBrowserApp;
    } else {
        // The parser lets only four element sections through and "app" is handled above, so what
        // remains after "dialog" and "feed" is "info".
        aSubState = section == QLatin1String("dialog") ? bsskMessages : section == QLatin1String("feed") ? bsskLines : bsskInfo;
    }
    aElement = element;
    return 1;
}

bool OpenDarvoInnerLink(const QString &aLink)
{
    TDarvoMainStateKind mainState = bmskNone;
    TDarvoSubStateKind subState = bsskNone;
    TBaseElement *element = nullptr;
    if (GetInnerLinkState(aLink, mainState, subState, element) != 1)
        return false;
    // A place of the client with nothing to show it in goes to the browser after all.
    TInnerLinkHost *host = InnerLinkHostObject();
    // Needed although element links already fail without a host: a global section gives 1 with no
    // host at all.
    if (!host)
        return false;
    // Settings and search have their own calls on the host; the other places go through the main
    // window's page.
    if (subState == bsskGlobalSettings)
        host->ShowSettings();
    else if (subState == bsskGlobalSearch)
        host->ShowGlobalSearch();
    else
        host->ShowMainFormPage(mainState, subState, element);
    return true;
}

void BuildInnerLink(const QString &aSection, const QString &aTail, QString &aLink)
{
    // aLink is emptied first, so it must not be the same string as aSection or aTail.
    aLink.clear();
    if (!IsInnerSectionOf(kInnerGlobalSections, aSection))
        return;
    const QString tail = aTail.trimmed();
    // The three values are filled in by one arg call, so a "%1" inside the tail stays plain text.
    // A blank tail adds no slash; " 15 " becomes "/15".
    aLink = QStringLiteral("https://%1/%2%3").arg(InnerLinkHost(), aSection, tail.isEmpty() ? QString() : QLatin1Char('/') + tail);
}

void BuildElementInnerLink(const TBaseElement *aElement, const QString &aSection, const QString &aTail, QString &aLink)
{
    aLink.clear();
    if (!aElement || !IsInnerSectionOf(kInnerElementSections, aSection))
        return;
    // The code takes the place of the global section, which is where the parser looks for it, at
    // position 1.
    const QString code = MakeElementCode(aElement->CatID(), aElement->ElID());
    if (code.isEmpty())
        return;
    const QString tail = aTail.trimmed();
    aLink = QStringLiteral("https://%1/%2/%3%4")
                .arg(InnerLinkHost(), code, aSection, tail.isEmpty() ? QString() : QLatin1Char('/') + tail);
}

void GetElementInfoInnerLink(const TBaseElement *aElement, const QString &aTail, QString &aLink)
{
    BuildElementInnerLink(aElement, QStringLiteral("info"), aTail, aLink);
}

void GetInnerLinkSectionPath(TDarvoMainStateKind aMainState, TDarvoSubStateKind aSubState, const TBaseElement *aElement,
                             QString &aLink)
{
    aLink.clear();
    // The main state wins: contacts with a messages sub state gives the contacts address. Element
    // pages and the two global sub states are reached only when the main state has no section of
    // its own, as in the states GetInnerLinkState returns for them.
    switch (aMainState) {
    case bmskHome: return BuildInnerLink(QStringLiteral("home"), QString(), aLink);
    case bmskContacts: return BuildInnerLink(QStringLiteral("contacts"), QString(), aLink);
    case bmskLastMsgs: return BuildInnerLink(QStringLiteral("dialogs"), QString(), aLink);
    case bmskLines: return BuildInnerLink(QStringLiteral("feeds"), QString(), aLink);
    case bmskApps: return BuildInnerLink(QStringLiteral("apps"), QString(), aLink);
    default: break;
    }
    switch (aSubState) {
    // A null element leaves aLink empty here, since BuildElementInnerLink checks it.
    case bsskMessages: return BuildElementInnerLink(aElement, QStringLiteral("dialog"), QString(), aLink);
    case bsskLines: return BuildElementInnerLink(aElement, QStringLiteral("feed"), QString(), aLink);
    case bsskInfo: return BuildElementInnerLink(aElement, QStringLiteral("info"), QString(), aLink);
    case bsskBrowserApp: return BuildElementInnerLink(aElement, QStringLiteral("app"), QString(), aLink);
    case bsskGlobalSearch: return BuildInnerLink(QStringLiteral("search"), QString(), aLink);
    case bsskGlobalSettings: return BuildInnerLink(QStringLiteral("settings"), QString(), aLink);
    default: return;
    }
}

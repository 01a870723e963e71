#pragma once
// Inner links of the web client: the mobile web site's addresses of its sections ("home",
// "dialogs"...) and of an element's pages ("<code>/dialog", "<code>/info"...). A click on
// one inside the client opens the same place in the client's own windows instead of a
// browser; the builders make the address of a place the other way round (for "copy link").
//
// The host is the web-client host of the deployment (WebMobileHost), never a setting of the
// organisation: an address of any other host is no inner link. Main thread only.
#include "ZUD/Catalog/DarvoMainStates.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <memory>

class TBaseElement;

// One address taken apart. The parts are kept as written; the fields hold them lower-cased.
class TDarvoInnerLinkParamsContainer
{
public:
    void AddParam(const QString &aParamValue) { FParams.append(aParamValue); }

    const QStringList &Params() const { return FParams; }
    Integer ElementId() const { return FElementId; }
    Integer SingleObjectSerId() const { return FSingleObjectSerId; }
    QString SingleObjectId() const { return FSingleObjectId; }
    QString ElementSection() const { return FElementSection; }
    QString SingleObjectSection() const { return FSingleObjectSection; }
    Integer SingleObjectNumId() const { return FSingleObjectNumId; }
    Integer ElementCatId() const { return FElementCatId; }
    bool MDarvoPrefixAvailable() const { return FMDarvoPrefixAvailable; }
    QString Zariraz() const { return FZariraz; }
    QString FullLink() const { return FFullLink; }
    QString GlobalSection() const { return FGlobalSection; }

private:
    friend std::unique_ptr<TDarvoInnerLinkParamsContainer> ParseDarvoInnerLink(const QString &aLink);
    QStringList FParams;
    Integer FElementId = -1;
    // Never filled by the parser.
    Integer FSingleObjectSerId = -1;
    QString FSingleObjectId;
    QString FElementSection;
    QString FSingleObjectSection;
    // Never filled by the parser.
    Integer FSingleObjectNumId = -1;
    Integer FElementCatId = -1;
    bool FMDarvoPrefixAvailable = false;
    QString FZariraz;
    QString FFullLink;
    QString FGlobalSection;
};

// What the places of inner links need of the program: the element of a code and the windows
// that show a place. Filled into the window services' set by the program; without it no
// inner link opens (they go to the browser).
class TInnerLinkHost
{
public:
    virtual ~TInnerLinkHost() = default;
    // The element, made as a placeholder when unknown; nullptr when there is no catalogue.
    virtual TBaseElement *EnsureElement(Integer aCatID, Integer aElID) = 0;
    // Whether the element is an application the user can open here (a known application
    // among the feeds of his presence lists).
    virtual bool IsOpenableApp(TBaseElement *aElement) = 0;
    // The settings window at its first page.
    virtual void ShowSettings() = 0;
    // The main window's global search on its default page, with no text.
    virtual void ShowGlobalSearch() = 0;
    // The main window in a state for an element (or none).
    virtual void ShowMainFormPage(TDarvoMainStateKind aMainState, TDarvoSubStateKind aSubState, TBaseElement *aElement) = 0;
};

// nullptr for an empty address or one without parts.
std::unique_ptr<TDarvoInnerLinkParamsContainer> ParseDarvoInnerLink(const QString &aLink);
// 1: the address is a place of the main window (the outputs say which); 0: an address of
// the web-client host that the client cannot show; -1: no inner link (outputs cleared).
Integer GetInnerLinkState(const QString &aLink, TDarvoMainStateKind &aMainState, TDarvoSubStateKind &aSubState,
                          TBaseElement *&aElement);
// Opens the place of an inner link; false (nothing opened) for any address it cannot show,
// which the caller then opens as an ordinary web address.
bool OpenDarvoInnerLink(const QString &aLink);

// "https://<host>/<section>[/<tail>]" of a global section; empty for any other section.
void BuildInnerLink(const QString &aSection, const QString &aTail, QString &aLink);
// "https://<host>/<code>/<section>[/<tail>]" of an element page; empty without an element,
// for a section that is not an element's, or an element without a code.
void BuildElementInnerLink(const TBaseElement *aElement, const QString &aSection, const QString &aTail, QString &aLink);
void GetElementInfoInnerLink(const TBaseElement *aElement, const QString &aTail, QString &aLink);
// The address of a place of the main window; empty for a place without one.
void GetInnerLinkSectionPath(TDarvoMainStateKind aMainState, TDarvoSubStateKind aSubState, const TBaseElement *aElement,
                             QString &aLink);

#pragma once
// The one place where controls open an address a person clicked (a link label, a link in a
// view). Only http, https, mailto and the network's own link schemes are opened, and only
// through the desktop opener: anything else (a local file, a program, an unknown scheme) is
// refused and logged, never executed.
//
// The opener in use belongs to the installed foundation UI services; a test, or a later
// part of the program with richer handling of the network's links, puts its own in.
#include <QString>

#include <memory>

class TLinkOpener
{
public:
    virtual ~TLinkOpener() = default;
    // Opens an address that IsOpenableLink allowed; false when it could not be opened.
    virtual bool OpenLink(const QString &aUrl) = 0;
};

// Whether the address may be opened: http, https, mailto or an inner link scheme.
bool IsOpenableLink(const QString &aUrl);
// Opens the address through the installed opener (the desktop opener when none is set or
// no services are installed); false, with a log line, when it is refused or fails, and the
// user is told why in one line (TellLinkNotOpened).
bool OpenLink(const QString &aUrl);
// Tells the user in one line that a clicked link was not opened and why: through the
// installed services' OnLinkNotOpened, else in a message box that waits for nobody.
void TellLinkNotOpened(const QString &aWhy);
// Puts an opener in (owned by the installed services; nullptr gives the desktop opener
// back). Raises when no services are installed.
void SetLinkOpener(std::unique_ptr<TLinkOpener> aOpener);

// Whether long links are shown shortened in views: web addresses and network paths, each by
// the user's own choice (local paths always are). Kept by the installed foundation UI
// services; both off without them.
struct TLinkShortening
{
    bool WebLinks = false;
    bool NetworkPaths = false;
    bool operator==(const TLinkShortening &) const = default;
};
TLinkShortening LinkShortening();
// Nothing happens without installed services.
void SetLinkShortening(const TLinkShortening &aValue);

#pragma once
// The strip above a page with one green pill-shaped action button: subscribe to a
// channel, install or open a service, add a person to the contacts.
#include "SDK/RichView/RFControl.h"

// What the button offers; the page shown decides (obhNone hides the strip).
enum TRFOneButtonHeaderStyle { obhNone, obhSubscribe, obhInstallApp, obhOpenWebApp, obhAddToContacts };

// The button's caption and the tag its click is told by.
QString OneButtonHeaderCaption(TRFOneButtonHeaderStyle aStyle);
QString OneButtonHeaderTag(TRFOneButtonHeaderStyle aStyle);

class TRFOneButtonHeader : public TRFControl
{
public:
    explicit TRFOneButtonHeader(TComponent *aOwner);

    TRFOneButtonHeaderStyle ButtonStyle() const { return FButtonStyle; }
    // The same style again only shows or hides the strip; another one rebuilds the button.
    void SetButtonStyle(TRFOneButtonHeaderStyle aValue);

private:
    TRFOneButtonHeaderStyle FButtonStyle = obhNone;
};

#pragma once
// The system colour dialog: the colour chosen and the user's sixteen custom colours, which
// the program keeps between runs.
#include "platform/Colors.h"
#include "platform/Component.h"

#include <QStringList>

class TColorDialog : public TComponent
{
public:
    using TComponent::TComponent;

    TColor Color = clBlack;
    // Entries "ColorA=RRGGBB" to "ColorP=RRGGBB" (hexadecimal red, green, blue); other
    // entries and unreadable colours are ignored.
    QStringList CustomColors;

    // Shows the dialog modal; true (and Color set) when a colour was chosen. The custom
    // colours go in and come back as the user left them.
    bool Execute();
};

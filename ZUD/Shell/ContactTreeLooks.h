#pragma once
// Looks of the contacts tree and of the contacts filter: row colours, the count column, the
// unsent-draft line, the image size and the image cross-fade. Lengths are 96-dpi values.
#include "platform/Colors.h"
#include "platform/WinTypes.h"

namespace contacttreelooks {

// Backgrounds of a group row and of its users' rows, when the group sets none.
constexpr TColor GroupBackground = 0x00E5DAD6;
constexpr TColor UserBackground = 0x00FFF2EE;
// A user's name; black for someone the user does not know (no partner, no common company).
constexpr TColor UserText = 0x00C85346;
constexpr TColor StrangerText = clBlack;
constexpr TColor CountText = clGrayText;
// The line under a user with an unsent draft.
constexpr TColor DraftLine = 0x000000FF;
constexpr Integer ImageSize = 16;
constexpr Integer RowHeight = 20;
// Image cross-fade: one step per tick, the new image fully shown after the last step.
constexpr int AnimateIntervalMs = 170;
constexpr Integer AnimateSteps = 15;
// Group rows of the contacts filter.
constexpr Integer FilterGroupHeight = 28;

inline const char *GroupExpandedImage() { return "SVG_CONTACT_GROUP_DOWN"; }
inline const char *GroupCollapsedImage() { return "SVG_CONTACT_GROUP_RIGHT"; }
inline const char *TypingImage() { return "SVG_TYPING_PENCIL"; }

} // namespace contacttreelooks

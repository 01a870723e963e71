#pragma once
// The colours lists draw next to presence and message times: the four colours that mark how
// long ago something happened, and the background of every other row.
#include "platform/Colors.h"
#include "platform/DateTime.h"

// The colour marking how long ago a local date-time was, in whole tenths of an hour:
// under 1 hour red, under 2 hours pink, under 4 hours magenta, up to 8 hours 6 minutes
// lilac. False, with aColor untouched, when the time is further away.
bool GetTimeAgoColor(TDateTime aLocalTime, TColor &aColor);

// Background of every other row in lists: #E4E4E4 unless the settings replace it.
TColor GetAltRowColor();
void SetAltRowColor(TColor aColor);

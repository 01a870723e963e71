#pragma once
// The control classes over Qt widgets, one header each: TControl (Control.h),
// TGraphicControl, TWinControl, TCustomControl and the timer component. Code that uses
// several of them includes this one.
#include "platform/ui/Control.h"
#include "platform/ui/CustomControl.h"
#include "platform/ui/GraphicControl.h"
#include "platform/ui/Timer.h"
#include "platform/ui/WinControl.h"

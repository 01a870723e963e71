#pragma once
// Precompiled header of the user-interface libraries: the core one and
// the Qt Gui and Widgets headers they use most.
#ifdef __cplusplus
#include "kyt_pch_core.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#endif

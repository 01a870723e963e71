#pragma once
// Precompiled header of the user-interface libraries and their tests: the core one and
// the Qt Gui and Widgets headers they use most.
#ifdef __cplusplus
#include "cmake/kyt_pch_core.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#endif

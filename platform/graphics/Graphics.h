// The graphics layer in one include: colours, rectangles, surfaces, GDI-style
// objects and the canvas.
#pragma once

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Colors.h"
#include "platform/graphics/DrawingHost.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Surface.h"

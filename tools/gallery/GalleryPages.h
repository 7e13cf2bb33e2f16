#pragma once

#include "GalleryCanvas.h"

// Each writes the pictures of one group of components.
void shootPalette(GalleryCanvas& canvas);
void shootPrimitives(GalleryCanvas& canvas);
void shootButtons(GalleryCanvas& canvas);
void shootRows(GalleryCanvas& canvas);
void shootMeters(GalleryCanvas& canvas);
void shootPanels(GalleryCanvas& canvas);

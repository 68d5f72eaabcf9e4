#pragma once

#include "data/demodata.h"

#include <QString>

// Draws one picture of the demo data set and saves it as a JPEG file at path.
// Throws DbError when it cannot be written.
void DrawDemoImage(const DemoImage& image, const QString& path);

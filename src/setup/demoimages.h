#pragma once

#include "data/demodata.h"

#include <QString>

// Draws one picture of the demo data set and saves it as a JPEG file at path, through the
// picture module (picturemodule.h), loaded on the first call. Throws DbError when the
// module cannot be loaded or the picture cannot be written.
void DrawDemoImage(const DemoImage& image, const QString& path);

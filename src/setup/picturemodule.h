#pragma once

#include "data/demodata.h"

#include <QString>

// The picture drawing lives in a module of its own (src/setup/pictures, Qt Gui), which
// DrawDemoImage loads the first time a picture is drawn: the programs that draw nothing
// (orlevan-admin's classify, grade, …) start without Qt Gui.
//
// The module is installed into a private folder under the prefix's library folder
// (/usr/lib/x86_64-linux-gnu/orlevan/liborlevan-pictures.so in the package), and a build
// keeps it at the same place under the build folder, beside bin (the programs), tests and
// bench, each one folder down. Module and loader are built together from the same
// sources, so the C++ types may cross.

// The module's one entry point: draws the picture and saves it as a JPEG file at path;
// false when it cannot be written.
extern "C" bool OrlevanDrawDemoImage(const DemoImage* image, const QString* path);
using DrawDemoImageFunction = bool (*)(const DemoImage*, const QString*);
inline constexpr char DrawDemoImageSymbol[] = "OrlevanDrawDemoImage";

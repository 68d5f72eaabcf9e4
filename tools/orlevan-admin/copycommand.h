#pragma once

#include <QStringList>

// orlevan-admin copy SOURCE TARGET: every table of SOURCE into a new TARGET (a database
// file or a server location each); prints the rows of each table and where the images
// must go.
int RunCopy(const QStringList& args);

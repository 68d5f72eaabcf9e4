#pragma once

#include <QStringList>

// orlevan-admin import LOCATION TABLE FILE [--sheet NAME] [--encoding E] [--dry-run]: the
// rows of a CSV file or a workbook's sheet into one table, checked as the program's
// preview checks them; every refused cell is printed and then nothing is written.
int RunImportCommand(const QStringList& args);

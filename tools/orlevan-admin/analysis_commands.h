#pragma once

#include <QStringList>

// orlevan-admin classify PATH: the fabric classification over a database (a file or a
// server location); prints
// how many standard rows and fabrics went to each class.
int RunClassifyCommand(const QStringList& args);

// orlevan-admin grade PATH: the objective grade of every tbl线缝 row, stored as its
// 客观类别.
int RunGradeCommand(const QStringList& args);

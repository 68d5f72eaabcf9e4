#pragma once

#include "platform/progress.h"

#include <QSqlDatabase>
#include <QVariant>

class Recordset;
class clsCurrentDb;

// Objective seam-pucker grading of the current record of the seam window's recordset,
// against the standard samples of db:
// sets its 客观类别 as a pending change (not saved) and shows nothing: the window says
// GradingDoneMessage when this returns. Throws DbError on failure (no current record, a
// missing value, a view without rows, an out-of-range grade); nothing is set.
void GradeSeamPucker(clsCurrentDb& db, Recordset& seams);
inline const QString GradingDoneMessage = QStringLiteral("生成成功!");

// The formula alone, for the batch tool and the tests. features x1..x6 in the order
// 图像灰度标准差, 图像熵, 小波能量, 第5分析尺度水平细节系数标准差,
// 第5分析尺度水平对角系数标准差, 第4分析尺度水平细节系数标准差; a: the view's six
// values; n: the grade table's row count. Throws DbError on a 16-bit overflow.
double SeamPuckerGrade(bool doubleSeam, const double (&x)[6], const double (&a)[6], long long n);

// Rounds to the nearest integer, halves to the even neighbour, into −32768..32767.
// Throws DbError when the value is not a number or the result is out of range.
int RoundToInt16(double value);

// Grades every row of tbl线缝 with the formula and stores each 客观类别, all in one
// transaction. Returns the number of rows graded. Throws DbError on any failure (a row
// with a missing value, a view without rows, an overflow) and then writes nothing.
// progress, when given, hears the stages (grading, writing) and may stop the work by
// throwing WorkCancelled, which passes through; nothing is then written.
int GradeAllSeams(QSqlDatabase db, WorkProgress* progress = nullptr);

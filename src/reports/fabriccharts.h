#pragma once

#include "analysis/fabricfigures.h"

#include <QColor>
#include <QImage>
#include <QScatterSeries>
#include <QSize>
#include <QString>
#include <memory>

class QChart;
class QPainter;
class QRectF;

// The charts of a fabric, built from the figures' numbers; the chart windows and the
// data sheet draw the same charts. Texts in the program's Song face, so that a PDF keeps
// them as text.

// The fingerprint: the fabric's sixteen measurements on the common scale as one line over
// the shaded band of its class (or of the whole standard set), the values outside the
// band marked.
std::unique_ptr<QChart> NewFingerprintChart(const Fingerprint& f, const QString& fabricName);
// The band's name: the class's, or the whole standard set's.
QString BandCaption(const Fingerprint& f);
// What the fingerprint says in words: the class and how many values lie outside.
QString FingerprintSummary(const Fingerprint& f);

// The class map's look of a class (1..7; 0 for none): colours that stay apart in grey
// print as well, and a shape of its own for each class.
QColor ClassColour(int fabricClass);
QScatterSeries::MarkerShape ClassMarkerShape(int fabricClass);
QString ClassCaption(int fabricClass); // "类别 3", "未分类"

// A chart's title with a second, smaller line under it.
QString ChartTitle(const QString& title, const QString& line);
// The face charts and data sheets are set in.
QString ReportFontFamily();

// Draws the chart into target (a chart shown in a view is drawn as it stands; a chart
// of no view is laid out to the target's size first). Vectors and text stay so on a
// PDF painter.
void PaintChart(QChart& chart, QPainter& painter, const QRectF& target);
QImage RenderChart(QChart& chart, QSize size);

// Writes the chart to path as a PNG picture or an A4 landscape PDF page, by the file's
// suffix (.png, .pdf). Throws DbError with a message when the file cannot be written.
void WriteChartFile(QChart& chart, const QString& path, QSize pixelSize);
// Asks where to save (PNG or PDF, proposing the name given in the user's documents
// folder) and writes the file; a failure is told and the chart stays for another try.
void SaveChartAs(QChart& chart, const QString& proposedName, QSize pixelSize);

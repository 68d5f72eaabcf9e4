#pragma once

#include "analysis/fabricfigures.h"

#include <QColor>
#include <QFont>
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
// the shaded band of its class (or of the whole standard set) and the band's mean line,
// the values outside the band marked. Scores beyond ±FingerprintScoreLimit are drawn at
// the limit with a marker of their own (their real score in the chart's note and
// tooltip), so one wild value neither stalls the axis nor flattens the others.
inline constexpr double FingerprintScoreLimit = 6.0;
// A compact chart (for the data sheet, whose table names the measurements) labels the
// axis with the columns only.
std::unique_ptr<QChart> NewFingerprintChart(const Fingerprint& f, const QString& fabricName,
                                            bool compact = false);
// The band's name: the class's, or the whole standard set's.
QString BandCaption(const Fingerprint& f);
// What the fingerprint says in words: the class and how many values lie outside.
QString FingerprintSummary(const Fingerprint& f);
// The values drawn at the limit: "G 远超标准范围(标准分数 3021.4)", joined; empty for none.
QString FingerprintClipNote(const Fingerprint& f);
// All a reader of the chart is told: the summary, the clipped and unscaled values, and
// each value outside with how far (for a screen reader and the data sheet).
QString FingerprintDescription(const Fingerprint& f);
// The tooltip of measurement j: its name and unit, value, score, and how far outside.
QString FingerprintPointText(const Fingerprint& f, int j);
// How far a value lies from the band's mean, in the band's standard deviations: "+3.4".
QString DepartureText(double departure);
// What the band means, in one line.
QString BandMeaning(const Fingerprint& f);

// The class map's look of a class: 1..7 by number, 0 for none, anything else (such as
// "9") one look of its own. Colours from a palette colour-blind readers tell apart, each
// with a shape of its own, so every pair differs and reads in grey print too.
QColor ClassColour(int fabricClass);
// A marker of the class's shape and colour, size pixels square (with a dark outline).
QImage ClassMarker(int fabricClass, int size, bool standard);
// The class's number for its look: 1..7, 0 for none, 8 for any other class.
int ClassLook(const QString& classKey);
QString ClassCaption(const QString& classKey); // "类别 3", "类别 9", "未分类"

// A chart's title with more, smaller lines under it.
QString ChartTitle(const QString& title, const QString& line);
QString ChartTitle(const QString& title, const QStringList& lines);
// The face charts and data sheets are set in.
QString ReportFontFamily();
// The sans-serif face of axis and legend text (Latin first; Chinese from the Song face).
QFont ChartLabelFont(double pointSize, bool bold = false);
// Sets axis and legend text at pointSize (axis titles and the legend a little larger),
// in dark grey.
void SetChartTextSize(QChart& chart, double pointSize);
// The chart's title as plain text, its first line (for file titles).
QString ChartPlainTitle(const QChart& chart);

// Draws the chart into target (a chart shown in a view is drawn as it stands; a chart
// of no view is laid out to the target's size first). Vectors and text stay so on a
// PDF painter.
void PaintChart(QChart& chart, QPainter& painter, const QRectF& target);
QImage RenderChart(QChart& chart, QSize size);

// Writes the chart to path as a PNG picture or an A4 landscape PDF page, by the file's
// suffix (.png, .pdf); a PDF's title is the chart's plain title, its author the one given.
// Throws DbError with a message when the file cannot be written.
void WriteChartFile(QChart& chart, const QString& path, QSize pixelSize, const QString& author);
// Asks where to save (PNG or PDF, proposing the name given in the user's documents
// folder) and writes the file; a failure is told and the chart stays for another try.
void SaveChartAs(QChart& chart, const QString& proposedName, QSize pixelSize,
                 const QString& author);

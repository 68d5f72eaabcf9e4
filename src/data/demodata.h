#pragma once

#include <QSqlDatabase>
#include <QString>
#include <array>
#include <vector>

// The reference values and the demonstration data set. Everything here is
// deterministic: the same values on every run and every machine.

// The six features of a seam image, named after their tbl线缝 columns.
struct SeamFeatures {
    double detail4 = 0;   // 第4分析尺度水平细节系数标准差
    double diagonal5 = 0; // 第5分析尺度水平对角系数标准差
    double detail5 = 0;   // 第5分析尺度水平细节系数标准差
    double greyStd = 0;   // 图像灰度标准差
    double entropy = 0;   // 图像熵
    double energy = 0;    // 小波能量
};

// The features of the standard seam of a pucker grade (5 smooth … 1 severe pucker).
// Linear in the grade, so a fractional grade gives the features between two standards.
// Each step of one grade moves the grading score by about 6.
SeamFeatures StandardSeamFeatures(bool doubleSeam, double grade);

// One row of a performance table: the values of F-1 … W (positions 2..17) in column
// order, and the group the row was drawn from (1..7).
struct PerformanceRow {
    std::array<double, 16> values{};
    int group = 0;
};

// The standard fabric set: seven groups of six fabrics each, in group order.
std::vector<PerformanceRow> StandardFabricSet();
// A measured fabric near the centre of a group; variant picks its deviation.
PerformanceRow MeasuredFabric(int group, int variant);

// A picture that a demo row names, to be drawn into the image folder.
struct DemoImage {
    enum class Kind { Fabric, Seam, StandardSeams };
    Kind kind = Kind::Fabric;
    QString fileName;
    int weave = 0;           // Fabric: 0 plain, 1 twill, 2 satin
    unsigned warpColour = 0; // Fabric: 0xRRGGBB
    unsigned weftColour = 0;
    double pucker = 0;       // Seam: 0 smooth … 1 severe
    bool doubleSeam = false; // Seam and StandardSeams
};

// Fills the catalogue and engineering tables with the demonstration data (users
// excepted) in one transaction, and returns the pictures that its rows name.
std::vector<DemoImage> FillDemoData(QSqlDatabase db);
// The two standard seam images that the subjective grading shows.
std::vector<DemoImage> StandardSeamImages();

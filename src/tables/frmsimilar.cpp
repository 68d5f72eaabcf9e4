/*
 * Lists the fabrics nearest to a given one and reports the one the user chooses. The constructor
 * fills the table from m_similar, row r showing element r, and goTo relies on that match to turn a
 * row back into a rowid; sorting the table would break it. The button and a double click both end
 * in goTo, which emits fabricChosen and leaves the window open for another choice.
 */
#include "tables/frmsimilar.h"

#include "analysis/fabricfigures.h"
#include "controls/gridcopy.h"
#include "controls/inputguards.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// "G 剪切刚度 12.3 → 15.6 N/m": the fabric's value, then the neighbour's.
QString DifferencesText(const SimilarFabric& s) {
    // One line per difference. The fabric's own value is cut to six significant digits, 12.3456789
    // becoming 12.3457; no differences give an empty cell.
    QStringList parts;
    for (const MeasurementDifference& d : s.differences)
        parts << QStringLiteral("%1 %2 → %3")
                     .arg(MeasurementLabel(d.measurement), QString::number(d.own, 'g', 6),
                          MeasurementValueText(d.measurement, d.theirs));
    return parts.join(u'\n');
}

} // namespace

// Only the fabrics are moved out of similar, so the title must count m_similar, while
// typicalDistance can still be read from the parameter.
FrmSimilar::FrmSimilar(const QString& fabricName, SimilarFabrics similar, QWidget* parent)
    : QDialog(parent, Qt::Window), m_similar(std::move(similar.fabrics)) {
    setObjectName(QStringLiteral("frmSimilar"));
    setWindowTitle(QStringLiteral("相似面料"));
    // Closing destroys the window, so it has to be created with new, and a plain pointer to it is
    // invalid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    m_lblTitle = new QLabel(
        m_similar.empty()
            ? QStringLiteral("没有可以与“%1”比较的面料(其他面料的测量值不全或没有其他面料)")
                  .arg(fabricName)
            : QStringLiteral(
                  "与“%1”最相似的 %2 块面料(距离:各测量值除以标准面料的标准差后的欧氏距离)")
                  .arg(fabricName)
                  .arg(m_similar.size()),
        this);
    m_lblTitle->setWordWrap(true);
    layout->addWidget(m_lblTitle);
    // NaN stands for no reference distance and needs isnan, as it compares unequal even to itself.
    m_lblGuide = new QLabel(
        std::isnan(similar.typicalDistance)
            ? QStringLiteral("距离参考:标准面料中没有同一类别的两块面料,无法给出参考距离")
            : QStringLiteral("距离参考:同一类别的两块标准面料之间的距离,中位数为 %1;"
                             "距离比它小的面料与本面料的差别不比同类标准面料之间的大")
                  .arg(similar.typicalDistance, 0, 'f', 3),
        this);
    m_lblGuide->setObjectName(QStringLiteral("lblGuide"));
    m_lblGuide->setWordWrap(true);
    layout->addWidget(m_lblGuide);

    m_list = new QTableWidget(int(m_similar.size()), 5, this);
    m_list->setObjectName(QStringLiteral("lvwSimilar"));
    CopyCellsOnCopyKey(m_list);
    DiscardTypedCharacters(m_list);
    m_list->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("编号"),
                                       QStringLiteral("类别"), QStringLiteral("距离"),
                                       QStringLiteral("差别最大的测量值(本面料 → 该面料)")});
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->verticalHeader()->setVisible(false);
    m_list->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < int(m_similar.size()); ++r) {
        const SimilarFabric& s = m_similar[std::size_t(r)];
        // In the order of the header labels. A missing catalogue number and an empty class get a
        // text of their own, so neither cell looks unfilled.
        const QString texts[5] = {
            s.name, s.catalogueNumber.value_or(QStringLiteral("(不在面料目录中)")),
            s.fabricClass.isEmpty() ? QStringLiteral("未分类") : s.fabricClass,
            QString::number(s.distance, 'f', 3), DifferencesText(s)};
        for (int c = 0; c < 5; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            // Column 3 is the distance; with three decimals throughout, right alignment lines up
            // the decimal points.
            if (c == 3)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_list->setItem(r, c, item);
        }
    }
    // Both need the finished items: the last column can hold several lines, and the row heights
    // come from them.
    m_list->resizeColumnsToContents();
    m_list->resizeRowsToContents();
    // Makes the first row current, so 转到 has a target without a click in the list.
    if (!m_similar.empty())
        m_list->selectRow(0);
    layout->addWidget(m_list, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cmdGo = new QPushButton(QStringLiteral("转到"), this);
    m_cmdGo->setObjectName(QStringLiteral("cmdGo"));
    m_cmdGo->setEnabled(!m_similar.empty());
    m_cmdClose = new QPushButton(QStringLiteral("关闭"), this);
    m_cmdClose->setObjectName(QStringLiteral("cmdClose"));
    for (QPushButton* b : {m_cmdGo, m_cmdClose}) {
        // Otherwise Enter pressed in the list could trigger one of the buttons, as push buttons in
        // a dialog are auto-default.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(m_cmdGo, &QPushButton::clicked, this, &FrmSimilar::goToChosen);
    connect(m_cmdClose, &QPushButton::clicked, this, &QDialog::close);
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { goTo(row); });
    resize(900, 560);
}

FrmSimilar::~FrmSimilar() = default;

void FrmSimilar::goToChosen() {
    goTo(m_list->currentRow());
}

void FrmSimilar::goTo(int row) {
    // Also covers currentRow's -1, which goToChosen passes on when no row is current.
    if (row < 0 || row >= int(m_similar.size()))
        return;
    emit fabricChosen(m_similar[std::size_t(row)].rowid);
}

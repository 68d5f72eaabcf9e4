/*
 * Shows a ready-made list of similar fabrics in a read-only table and reports the one picked. The
 * constructor takes over the vector and fills one table row per entry in the same order, so a row
 * number is also an index into m_similar. The 转到 button and a double click both end in goTo, which
 * turns the row into a rowid and emits fabricChosen. The window moves no record itself and stays
 * open after a choice.
 */
#include "tables/frmsimilar.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

FrmSimilar::FrmSimilar(const QString& fabricName, std::vector<SimilarFabric> similar,
                       QWidget* parent)
    : QDialog(parent, Qt::Window), m_similar(std::move(similar)) {
    setObjectName(QStringLiteral("frmSimilar"));
    setWindowTitle(QStringLiteral("相似面料"));
    // Closing destroys the window, so it must be created with new, and a pointer kept to it has to
    // notice the deletion, as a QPointer does.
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

    m_list = new QTableWidget(int(m_similar.size()), 5, this);
    m_list->setObjectName(QStringLiteral("lvwSimilar"));
    m_list->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("编号"),
                                       QStringLiteral("名字"), QStringLiteral("类别"),
                                       QStringLiteral("距离")});
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->verticalHeader()->setVisible(false);
    m_list->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < int(m_similar.size()); ++r) {
        const SimilarFabric& s = m_similar[std::size_t(r)];
        // A fabric without a catalogue number gets a blank number cell and the not-in-catalogue
        // note in place of its name; the first column names it either way. A distance of 1.23456
        // shows as 1.235.
        const QString texts[5] = {s.name, s.catalogueNumber.value_or(QString()),
                                  s.catalogueNumber ? s.name : QStringLiteral("(不在面料目录中)"),
                                  s.fabricClass.isEmpty() ? QStringLiteral("未分类")
                                                          : s.fabricClass,
                                  QString::number(s.distance, 'f', 3)};
        for (int c = 0; c < 5; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            if (c == 4)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_list->setItem(r, c, item);
        }
    }
    m_list->resizeColumnsToContents();
    // Makes row 0 current, so 转到 works at once on the nearest fabric.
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
        // Push buttons in a QDialog are auto-default; without this, Enter could press one of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(m_cmdGo, &QPushButton::clicked, this, &FrmSimilar::goToChosen);
    connect(m_cmdClose, &QPushButton::clicked, this, &QDialog::close);
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { goTo(row); });
    resize(640, 380);
}

FrmSimilar::~FrmSimilar() = default;

void FrmSimilar::goToChosen() {
    goTo(m_list->currentRow());
}

void FrmSimilar::goTo(int row) {
    // currentRow() is -1 when no cell is current, which ends here without a signal.
    if (row < 0 || row >= int(m_similar.size()))
        return;
    emit fabricChosen(m_similar[std::size_t(row)].rowid);
}

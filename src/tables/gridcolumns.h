#pragma once

#include <QHeaderView>
#include <QTableView>

// Widens the grid's columns that are too narrow for their captions. Several column
// names differ only at their start (第4…, 第5…), which a centred, cut caption hides.
// Only the captions are measured, never the rows, so a large table costs nothing.
inline void FitColumnsToCaptions(QTableView* grid) {
    QHeaderView* header = grid->horizontalHeader();
    for (int i = 0; i < header->count(); ++i) {
        const int needed = header->sectionSizeHint(i);
        if (header->sectionSize(i) < needed)
            header->resizeSection(i, needed);
    }
}

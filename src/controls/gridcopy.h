#pragma once

#include <QModelIndexList>
#include <QString>
#include <functional>

class QAbstractItemView;

// Ctrl+C (the platform's copy key) in a grid puts the selected cells on the clipboard as
// tab-separated text with the column names in the first line, which a spreadsheet program
// pastes as a table. Every grid of the program copies this way.
void CopyCellsOnCopyKey(QAbstractItemView* view);

// The text the copy key puts on the clipboard for these cells of view's model: the
// columns and rows that hold a selected cell, in the model's order; a cell of that block
// that is not selected stays empty. Numbers are written in full (they read back exactly),
// in the same form in any locale; a text holding a tab, a line break or a quote is quoted
// as spreadsheet programs quote it.
QString CopiedCellsText(const QAbstractItemView* view, const QModelIndexList& cells);

// The platform's paste key (Ctrl+V) in a grid runs paste instead of anything the grid
// would do with it.
void OnPasteKey(QAbstractItemView* view, std::function<void()> paste);

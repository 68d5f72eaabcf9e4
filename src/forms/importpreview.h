#pragma once

#include "data/tableimport.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableView;
class QTableWidget;
class SheetModel;
class clsCurrentDb;

// Rows brought in from a spreadsheet, shown before anything is written: the sheet's cells,
// which column of the table each of the sheet's columns goes to (changeable, or 不导入),
// every refused cell marked with its reason, and 导入, which writes all rows in one
// transaction or none. A CSV file can be read again in another encoding or with another
// separator, a workbook from another sheet.
class ImportPreview : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportPreview)

public:
    // The rows are checked against and written to db.
    // Over text as a spreadsheet program puts it on the clipboard (tab-separated).
    ImportPreview(clsCurrentDb& db, const ImportTable& table, const QString& pastedText,
                  QWidget* parent);
    // Over a CSV file or a workbook.
    ImportPreview(clsCurrentDb& db, const ImportTable& table, const QString& file, bool isFile,
                  QWidget* parent);
    ~ImportPreview() override;

    qint64 rowsWritten() const { return m_written; }
    // What the last check of the rows found.
    const ImportCheck& lastCheck() const { return m_check; }

public slots:
    void importRows();

private:
    ImportPreview(clsCurrentDb& db, const ImportTable& table, QWidget* parent);
    void readSource();  // the file (or text) read again with the chosen options
    void fillMapping(); // the lists, from the sheet and the header setting
    void checkRows();   // the mapping read from the lists, every cell checked
    void showCell(int row);
    QComboBox* mappingOf(int sheetColumn) const; // the 导入到 list ("comMapping<n>")
    void fitMapping();                           // the mapping list as wide as its names
    bool eventFilter(QObject* watched, QEvent* event) override;

    clsCurrentDb& m_db;
    ImportTable m_table;
    QString m_text; // pasted text
    QString m_file;
    SheetData m_data;
    QString m_readError;
    ImportCheck m_check;
    qint64 m_written = 0;
    bool m_filling = false;

    QLabel* m_source = nullptr;
    QComboBox* m_encoding = nullptr;
    QComboBox* m_separator = nullptr;
    QComboBox* m_sheet = nullptr;
    QCheckBox* m_header = nullptr;
    QTableWidget* m_mapping = nullptr;
    QTableView* m_grid = nullptr;
    SheetModel* m_model = nullptr;
    QListWidget* m_refused = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_cmdImport = nullptr;
    QPushButton* m_cmdCancel = nullptr;
};

// What a window's 导入文件… and paste do: the preview over a file the user picks (through
// the dialog service) or over the clipboard's text, run modally. Returns the number of
// rows written (0 when cancelled, refused or nothing to bring in). A clipboard without
// text says so.
qint64 ImportFileInto(clsCurrentDb& db, QWidget* parent, const QString& table);
qint64 PasteInto(clsCurrentDb& db, QWidget* parent, const QString& table);

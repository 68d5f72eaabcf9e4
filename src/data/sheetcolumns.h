#pragma once

#include <QList>
#include <QString>

class Recordset;

// One column of a sheet made of a recordset's rows (the export's): which field, its name
// in the sheet's head, its type as the table declares it.
struct SheetColumn {
    int field = 0; // the recordset's field index
    QString name;  // the field's name, as the recordset gives it
    QString type;  // the table's declared type (as the database spells it); empty for a
                   // field that is no column of a table (a read-only statement's)
    bool operator==(const SheetColumn&) const = default;
};

// The columns of a sheet of rs: every field of the recordset, in its order (a server's
// hidden row key is none of them). Throws DbError when the table cannot be described.
QList<SheetColumn> SheetColumns(const Recordset& rs);

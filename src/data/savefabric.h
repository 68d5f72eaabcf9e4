#pragma once

#include <QString>

class Recordset;
class clsCurrentDb;

// A fabric of the catalogue (tblProduct) as the fabric entry window gives it: the texts of
// its boxes; material and weave by their names in tblClass and tblSubject.
struct FabricFields {
    QString number; // 编号
    QString name;   // 名字
    QString file;   // 文件, the photograph's file name
    QString note;   // 说明
    QString material;
    QString weave;
};

enum class FabricSaveOutcome {
    Saved,
    UnknownMaterial, // the material is empty or not in tblClass: nothing written
    NumberTaken,     // a new fabric's number is another's: nothing written
    NumberOfAnother, // an edited fabric's new number is another's: nothing written
    NoFabricChosen,  // an edit without a current row: nothing written
};

// Saves fields through rs (a recordset over tblProduct on db): as a new row when adding,
// else over its current row; the material and weave are looked up in db's lists. A new row's id is
// one more than the last row's in table order; the id, the check that no other fabric holds the
// number (in the rows held and in the database as it is now) and the write are one transaction,
// during which other desktops adding fabrics wait (data/newrow.h), so neither an id nor a number is
// given twice. An edit that keeps its number is not checked. A material or weave that is not in its
// list leaves the stored id as it is (a weave may be anything; the material is checked first). A
// refusal writes nothing and leaves rs as it was. Throws DbError; the pending values are then
// cancelled, and rs may hold rows that differ from the database (read them again).
FabricSaveOutcome SaveFabric(clsCurrentDb& db, Recordset& rs, const FabricFields& fields,
                             bool adding);

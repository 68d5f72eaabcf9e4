#include "data/savefabric.h"

#include "data/currentdb.h"
#include "data/lookup.h"
#include "data/newrow.h"
#include "data/recordset.h"
#include "data/transaction.h"
#include "platform/dberror.h"

namespace {

const QString Fabrics = QStringLiteral("tblProduct");
const QString ColId = QStringLiteral("id");
const QString ColNumber = QStringLiteral("编号");
const QString ColMaterial = QStringLiteral("ClassID");
const QString ColWeave = QStringLiteral("SubjectID");

void writeFields(clsCurrentDb& db, Recordset& rs, const FabricFields& f) {
    rs.setValue(ColNumber, f.number);
    rs.setValue(QStringLiteral("名字"), f.name);
    rs.setValue(QStringLiteral("文件"), f.file);
    rs.setValue(QStringLiteral("说明"), f.note);
    // An entry that is not in its list leaves the id as it is.
    const auto material =
        LookupValue(db, QStringLiteral("tblClass"), ColId, QStringLiteral("原料名称"), f.material);
    if (material && !material->toString().isEmpty())
        rs.setValue(ColMaterial, *material);
    const auto weave =
        LookupValue(db, QStringLiteral("tblSubject"), ColId, QStringLiteral("组织"), f.weave);
    if (weave && !weave->toString().isEmpty())
        rs.setValue(ColWeave, *weave);
}

// The pending values go when the write fails.
template <class Write> void writing(Recordset& rs, Write&& write) {
    try {
        write();
    } catch (...) {
        if (rs.editMode() != Recordset::EditMode::None)
            rs.CancelUpdate();
        throw;
    }
}

} // namespace

FabricSaveOutcome SaveFabric(clsCurrentDb& db, Recordset& rs, const FabricFields& fields,
                             bool adding) {
    // An empty box is no material, even where an old list holds a name of blanks.
    if (fields.material.trimmed().isEmpty() ||
        LookupText(db, QStringLiteral("tblClass"), ColId, QStringLiteral("原料名称"),
                   fields.material)
            .isEmpty())
        return FabricSaveOutcome::UnknownMaterial;
    const QString& number = fields.number;
    const int numberColumn = rs.fieldIndex(ColNumber);
    if (numberColumn < 0 || rs.fieldIndex(ColId) < 0)
        throw DbError(QStringLiteral("表 tblProduct 缺少字段 id 或 编号"));
    // Whether a held row (other than `except`) holds this number.
    const auto heldElsewhere = [&](int except) {
        for (int row = 0; row < rs.RecordCount(); ++row) {
            const QVariant v = rs.valueAt(row, numberColumn);
            if (row != except && !v.isNull() && v.toString() == number)
                return true;
        }
        return false;
    };
    // The write and its checks go through the recordset's own connection.
    QSqlDatabase connection = rs.database();

    if (adding) {
        if (heldElsewhere(-1))
            return FabricSaveOutcome::NumberTaken;
        Transaction tx(connection);
        const qlonglong id = NextIdForAdding(connection, Fabrics, ColId);
        if (TableHoldsValue(connection, Fabrics, ColNumber, number))
            return FabricSaveOutcome::NumberTaken;
        writing(rs, [&] {
            rs.AddNew();
            rs.setValue(ColId, id);
            writeFields(db, rs, fields);
            rs.UpdateBatch();
            tx.commit();
        });
        return FabricSaveOutcome::Saved;
    }

    // The row being edited is the one shown when 编辑 was pressed.
    if (!rs.hasCurrent())
        return FabricSaveOutcome::NoFabricChosen;
    const QVariant current = rs.value(ColNumber);
    const bool renumbered = current.isNull() || current.toString() != number;
    if (renumbered && heldElsewhere(rs.visibleRow()))
        return FabricSaveOutcome::NumberOfAnother;
    Transaction tx(connection);
    if (renumbered) {
        HoldTableForAdding(connection, Fabrics, ColId);
        if (TableHoldsValue(connection, Fabrics, ColNumber, number, rs.RowKey()))
            return FabricSaveOutcome::NumberOfAnother;
    }
    writing(rs, [&] {
        writeFields(db, rs, fields);
        rs.UpdateBatch();
        tx.commit();
    });
    return FabricSaveOutcome::Saved;
}

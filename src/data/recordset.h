#pragma once

#include "data/cellstore.h"
#include "data/history.h"

#include <QByteArrayView>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <optional>
#include <vector>

class WorkProgress;

// A client-side recordset: every row of a statement read when it opens, a current
// record, pending edits, and writes that address rows by their rowid with an
// optimistic check. Errors are thrown as DbError; a failed operation leaves the state
// as it was. Every write and delete records its values in the change history
// (data/history.h) in the same transaction: the caller's, or one of its own.
//
// The statement is a table name or a SELECT over one table ("select * from T where
// ..."), with '?' markers bound to params in order. Rows are read in rowid order (on a
// PostgreSQL server: in the order of the table's key, which names the rows there).
// A statement the recordset cannot write back to (a view, a join, count(*)) opens
// read-only: assigning a field then throws.
class Recordset : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Recordset)

public:
    enum class EditMode { None, Editing, Adding };
    // AbsolutePosition codes when no row is current.
    static constexpr int PosUnknown = -1;
    static constexpr int PosBOF = -2;
    static constexpr int PosEOF = -3;

    // Texts of the recordset's own errors (database errors carry the database's text).
    inline static const QString NoCurrentRecordText = QStringLiteral("没有当前记录");
    inline static const QString ConflictText =
        QStringLiteral("该行自读取后已被其他用户修改或删除,未写入任何更改");
    inline static const QString ReadOnlyText = QStringLiteral("此记录集是只读的,不能修改");

    // Runs the statement on db and reads every row. Throws DbError.
    Recordset(QSqlDatabase db, const QString& statement, const QVariantList& params = {},
              QObject* parent = nullptr);
    ~Recordset() override;

    // --- shape
    int fieldCount() const;
    QString fieldName(int index) const;
    QStringList fieldNames() const;
    int fieldIndex(const QString& name) const; // -1 when absent
    bool isUpdatable() const;
    QString tableName() const;     // the table written to; empty when read-only
    QSqlDatabase database() const; // the connection it reads and writes through

    // --- position
    int RecordCount() const;                // held rows, a row being added included
    int AbsolutePosition() const;           // 1..n, or PosBOF / PosEOF / PosUnknown
    void setAbsolutePosition(int position); // 1..RecordCount(); a move (saves on leave)
    bool isBOF() const;
    bool isEOF() const;
    bool hasCurrent() const; // on a row (not BOF/EOF)
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();
    qint64 Bookmark() const;           // throws with no current row
    void setBookmark(qint64 bookmark); // a move

    // --- fields of the current row (pending value when there is one)
    QVariant value(int index) const;
    QVariant value(const QString& name) const;
    void setValue(int index, const QVariant& v);
    void setValue(const QString& name, const QVariant& v);
    // The pending value of the field goes into the history under action (a grade the
    // program gave, a value restored) rather than as an edit. Does nothing without one.
    void setChangeAction(const QString& name, ChangeAction action);
    // The current row's identity (rowid on a file, key on a server), as the history names
    // it; 0 for a row not yet written.
    qint64 RowKey() const;

    // --- edits
    EditMode editMode() const;
    bool hasPendingChanges() const;
    void AddNew();
    void Update();
    void UpdateBatch();
    void CancelUpdate();
    void Delete();
    void Requery();

    // --- row access for item models (rows as displayed: deleted rows excluded)
    int visibleRow() const; // index of the current row among visible rows, -1 when none
    QVariant valueAt(int row, int column) const;
    // The same value's UTF-8 bytes, undecoded, when it is a text as read (no pending value)
    // that the rows keep so; nullopt otherwise (valueAt then gives it). For writers that
    // take UTF-8; valid until the rows change.
    std::optional<QByteArrayView> storedUtf8At(int row, int column) const;
    // The same value as the rows keep it (a number, a UTF-8 text, nothing), without a
    // QVariant; Other for any other value and for a pending one (valueAt then gives it).
    CellStore::Kept keptAt(int row, int column) const;
    void moveToRow(int row); // a move to the visible row

signals:
    void WillChangeRecord();
    void MoveComplete();
    // For views over the rows (the grid model).
    void rowsReset();
    void rowInserted(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    // Sent just before the matching change, so that item models can announce it.
    void aboutToReset();
    void rowAboutToBeInserted(int row);
    void rowAboutToBeRemoved(int row);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// While it lives, every read of all of a recordset's rows on this thread (an opening, a
// Requery) tells progress how many rows have come, and progress may stop it by throwing
// WorkCancelled: a server's statement is then cancelled rather than read to its end, and
// the recordset stays as it was before the read (an opening gives none). Scopes nest; the
// innermost one is heard.
class RecordsetReadProgress {
public:
    explicit RecordsetReadProgress(WorkProgress* progress);
    ~RecordsetReadProgress();
    RecordsetReadProgress(const RecordsetReadProgress&) = delete;
    RecordsetReadProgress& operator=(const RecordsetReadProgress&) = delete;

private:
    WorkProgress* m_outer;
};

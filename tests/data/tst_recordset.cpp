// The recordset on its own, over a temporary SQLite file with small tables made here.
#include "data/recordset.h"
#include "platform/dberror.h"
#include "support/errorof.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Runs one statement with its values bound by position. A failed QVERIFY2 records the failure and
// returns from this helper, not from the test that called it. The statement is added to the
// message so that the failing one can be told from its neighbours.
void exec(QSqlDatabase db, const QString& sql, const QVariantList& params = {}) {
    QSqlQuery q(db);
    QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text() + " / " + sql));
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params[i]);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text() + " / " + sql));
}

// Reads the first column of the first row, past the recordset, to see what the file really holds.
// On failure the database's error comes back as a marker text, so it shows up in the comparison
// that fails. The query ends with the call and leaves no read open on the connection.
QVariant scalar(QSqlDatabase db, const QString& sql, const QVariantList& params = {}) {
    QSqlQuery q(db);
    q.prepare(sql);
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params[i]);
    if (!q.exec() || !q.next())
        return QVariant(QStringLiteral("<no row: %1>").arg(q.lastError().text()));
    return q.value(0);
}

// Records the recordset's notifications in order.
struct Log {
    // One short word for each signal, in order of arrival. Row numbers are added as the signal
    // gives them, counted from 0, so "ins4" is a fifth row.
    QStringList events;
    // The lambdas hold this object's address and are connected without a context object, so the
    // connections last as long as the recordset. The Log must stay where it is, and the recordset
    // must send nothing once the Log is gone.
    explicit Log(Recordset& rs) {
        QObject::connect(&rs, &Recordset::WillChangeRecord, [this] { events << "will"; });
        QObject::connect(&rs, &Recordset::MoveComplete, [this] { events << "move"; });
        QObject::connect(&rs, &Recordset::rowsReset, [this] { events << "reset"; });
        QObject::connect(&rs, &Recordset::rowInserted,
                         [this](int r) { events << QStringLiteral("ins%1").arg(r); });
        QObject::connect(&rs, &Recordset::rowRemoved,
                         [this](int r) { events << QStringLiteral("rem%1").arg(r); });
        QObject::connect(&rs, &Recordset::rowChanged,
                         [this](int r) { events << QStringLiteral("chg%1").arg(r); });
    }
    // Hands over the events and clears them, so that each check sees only what came after the one
    // before.
    QString take() {
        const QString s = events.join(' ');
        events.clear();
        return s;
    }
};

} // namespace

// Each test, and each row of a test's data table, starts from a fresh file filled by init() and
// opens its own recordset on m_db. Changes by another user go through m_other, and scalar() then
// reads the file itself, so a test can tell a value held in the recordset from one already
// written.
class TstRecordset : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QSqlDatabase m_db;    // the recordset's connection
    QSqlDatabase m_other; // a second user of the same file
    // Goes into the connection names, since Qt keeps connections in one registry by name and
    // adding a name twice replaces the earlier connection.
    int m_round = 0;

    // The statement is run in the constructor, so a bad one throws from here and no recordset is
    // returned.
    std::unique_ptr<Recordset> open(const QString& statement, const QVariantList& params = {}) {
        return std::make_unique<Recordset>(m_db, statement, params);
    }
    // Walks the whole set and leaves it at EOF, which callers must expect. The count is checked
    // first because MoveFirst throws on an empty set.
    QStringList names(Recordset& rs) {
        QStringList out;
        if (rs.RecordCount() == 0)
            return out;
        rs.MoveFirst();
        while (!rs.isEOF()) {
            out << rs.value("name").toString();
            rs.MoveNext();
        }
        return out;
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString path = m_dir->filePath("rs.db");
        ++m_round;
        m_db = QSqlDatabase::addDatabase("QSQLITE", QStringLiteral("rs-a-%1").arg(m_round));
        m_db.setDatabaseName(path);
        QVERIFY(m_db.open());
        // The columns cover the kinds the type check tells apart, and "B-1" is a name that works
        // in SQL only when quoted. ID is an INTEGER PRIMARY KEY, which in SQLite is the rowid
        // itself, so the four rows inserted next get 1 to 4.
        exec(m_db, R"(CREATE TABLE t ("ID" INTEGER PRIMARY KEY, name TEXT, "B-1" DOUBLE,
                      n INTEGER, flag BOOLEAN, memo MEMO, price NUMERIC))");
        exec(m_db, R"(INSERT INTO t (name, "B-1", n, flag) VALUES ('a', 1.5, 10, 1),
                      ('b', NULL, 20, 0), ('c', 3, 30, NULL), ('d', 4, 40, 1))");
        exec(m_db, "CREATE TABLE dup (id INTEGER, name TEXT)");
        // Two rows share id 1, so a write that looked its row up by id would hit both.
        exec(m_db, "INSERT INTO dup VALUES (1, 'x'), (1, 'y'), (2, 'z')");
        exec(m_db, R"(CREATE TABLE "中文表" ("编号" TEXT, "名字" TEXT))");
        exec(m_db, R"(INSERT INTO "中文表" VALUES ('001', '棉'), ('002', '麻'))");
        exec(m_db, "CREATE TABLE empty (id INTEGER PRIMARY KEY, name TEXT)");
        // The view shows b, c and d, the rows with n of 20, 30 and 40. A view has no rowid to
        // write by.
        exec(m_db, "CREATE VIEW v AS SELECT name, n FROM t WHERE n >= 20");
        m_other = QSqlDatabase::addDatabase("QSQLITE", QStringLiteral("rs-b-%1").arg(m_round));
        m_other.setDatabaseName(path);
        QVERIFY(m_other.open());
    }

    void cleanup() {
        // The names are read first, because the handles no longer know them after being reset.
        const QString a = m_db.connectionName(), b = m_other.connectionName();
        m_db.close();
        m_other.close();
        // Both handles are let go before removeDatabase, which warns if a connection is still
        // referred to. The directory goes last, when no connection holds the file open; some
        // systems refuse to delete an open file.
        m_db = m_other = QSqlDatabase();
        QSqlDatabase::removeDatabase(a);
        QSqlDatabase::removeDatabase(b);
        m_dir.reset();
    }

    // A bare table name, or select * from one table with or without a where, gives a set that can
    // be written. Chosen columns, a count, a join, a view or an order by make it read-only. Letter
    // case, blanks and quotes around the name make no difference.
    void statementForms_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QVariantList>("params");
        QTest::addColumn<bool>("updatable");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("fields");
        QTest::newRow("table name") << "t" << QVariantList{} << true << 4 << 7;
        QTest::newRow("table name, other case") << "T" << QVariantList{} << true << 4 << 7;
        QTest::newRow("quoted table name") << "\"t\"" << QVariantList{} << true << 4 << 7;
        QTest::newRow("chinese bare") << "中文表" << QVariantList{} << true << 2 << 2;
        QTest::newRow("select star") << "select * from t" << QVariantList{} << true << 4 << 7;
        QTest::newRow("select star, blanks and case")
            << "  SeLeCt   *\n FROM   t  " << QVariantList{} << true << 4 << 7;
        QTest::newRow("select star chinese quoted") << "select * from \"中文表\" where \"编号\" = ?"
                                                    << QVariantList{"002"} << true << 1 << 2;
        // Of the n values 10, 20, 30 and 40, the first condition keeps 20, 30 and 40 and the
        // second drops c, which leaves two rows.
        QTest::newRow("where with params") << "SELECT * FROM t WHERE n > ? AND name <> ?"
                                           << QVariantList{15, "c"} << true << 2 << 7;
        QTest::newRow("where with subquery")
            << "select * from t where n in (select n from t where n > 25)" << QVariantList{} << true
            << 2 << 7;
        QTest::newRow("count") << "select count(*) from t" << QVariantList{} << false << 1 << 1;
        QTest::newRow("columns") << "select name, n from t" << QVariantList{} << false << 4 << 2;
        // The ids in dup are 1, 1 and 2, so row 1 of t is joined twice and row 2 once: three rows.
        QTest::newRow("join") << "select t.name, dup.name from t join dup on dup.id = t.ID"
                              << QVariantList{} << false << 3 << 2;
        QTest::newRow("view name") << "v" << QVariantList{} << false << 3 << 2;
        QTest::newRow("select star from view")
            << "select * from v where n < ?" << QVariantList{35} << false << 2 << 2;
        QTest::newRow("order by") << "select * from t order by name desc" << QVariantList{} << false
                                  << 4 << 7;
        QTest::newRow("where then order by")
            << "select * from t where n > 0 order by n" << QVariantList{} << false << 4 << 7;
        QTest::newRow("empty table") << "empty" << QVariantList{} << true << 0 << 2;
    }
    void statementForms() {
        QFETCH(QString, statement);
        QFETCH(QVariantList, params);
        QFETCH(bool, updatable);
        QFETCH(int, count);
        QFETCH(int, fields);
        auto rs = open(statement, params);
        QCOMPARE(rs->isUpdatable(), updatable);
        QCOMPARE(rs->RecordCount(), count);
        QCOMPARE(rs->fieldCount(), fields);
        // A writable set has to know each row's rowid, but that must not show up among the fields
        // the caller sees.
        QVERIFY(!rs->fieldNames().contains("rowid", Qt::CaseInsensitive));
        // The three ways to write are refused with one and the same text. Delete must be refused
        // before anything is removed, hence the count once more.
        if (!updatable && count > 0) {
            QCOMPARE(ErrorOf([&] { rs->setValue(0, "x"); }), Recordset::ReadOnlyText);
            QCOMPARE(ErrorOf([&] { rs->AddNew(); }), Recordset::ReadOnlyText);
            QCOMPARE(ErrorOf([&] { rs->Delete(); }), Recordset::ReadOnlyText);
            QCOMPARE(rs->RecordCount(), count);
        }
    }

    void badStatementThrowsDatabaseText() {
        // The database's own message has to reach the caller, since it names the table or column
        // that is wrong.
        QVERIFY(ErrorOf([&] { open("nosuchtable"); }).contains("no such table"));
        QVERIFY(
            ErrorOf([&] { open("select * from t where nosuch = 1"); }).contains("no such column"));
    }

    void readsInRowidOrder() {
        // An index would hand rows out in name order; the recordset keeps rowid order.
        exec(m_db, "CREATE INDEX t_name ON t(name DESC)");
        exec(m_db, "UPDATE t SET name = 'z' WHERE ID = 1");
        // The condition on name invites SQLite to use the index, which would give z, d, c, b. In
        // rowid order the renamed first row stays first: z, b, c, d.
        auto rs = open("select * from t where name > ''");
        QCOMPARE(names(*rs), QStringList({"z", "b", "c", "d"}));
        QCOMPARE(rs->fieldNames(),
                 QStringList({"ID", "name", "B-1", "n", "flag", "memo", "price"}));
    }

    // Walks off both ends and back. AbsolutePosition counts from 1 and visibleRow from 0, so
    // position 3 is row 2. BOF and EOF are real places just outside the rows: one step back from
    // them returns to the nearest row, and one step further out throws.
    void positionsAndMoves() {
        auto rs = open("t");
        QCOMPARE(rs->AbsolutePosition(), 1);
        QVERIFY(!rs->isBOF() && !rs->isEOF() && rs->hasCurrent());
        QCOMPARE(rs->value("name").toString(), "a");
        QCOMPARE(rs->value(1).toString(), "a");
        rs->MoveLast();
        QCOMPARE(rs->AbsolutePosition(), 4);
        rs->MoveNext();
        QVERIFY(rs->isEOF() && !rs->isBOF() && !rs->hasCurrent());
        QCOMPARE(rs->AbsolutePosition(), Recordset::PosEOF);
        QCOMPARE(ErrorOf([&] { rs->MoveNext(); }), Recordset::NoCurrentRecordText);
        QCOMPARE(ErrorOf([&] { rs->value("name"); }), Recordset::NoCurrentRecordText);
        QCOMPARE(ErrorOf([&] { rs->Bookmark(); }), Recordset::NoCurrentRecordText);
        QCOMPARE(ErrorOf([&] { rs->setValue(1, "q"); }), Recordset::NoCurrentRecordText);
        rs->MovePrevious();
        QCOMPARE(rs->value("name").toString(), "d");
        rs->MoveFirst();
        rs->MovePrevious();
        QVERIFY(rs->isBOF() && !rs->isEOF());
        QCOMPARE(rs->AbsolutePosition(), Recordset::PosBOF);
        QCOMPARE(ErrorOf([&] { rs->MovePrevious(); }), Recordset::NoCurrentRecordText);
        QCOMPARE(ErrorOf([&] { rs->value(0); }), Recordset::NoCurrentRecordText);
        rs->MoveNext();
        QCOMPARE(rs->AbsolutePosition(), 1);
        rs->setAbsolutePosition(3);
        QCOMPARE(rs->value("name").toString(), "c");
        QCOMPARE(rs->visibleRow(), 2);
        // With four rows, 5 and 0 are both outside the range. The checks leave the wording open,
        // but the failed calls must not move the position from 3.
        QVERIFY(!ErrorOf([&] { rs->setAbsolutePosition(5); }).startsWith("<no"));
        QVERIFY(!ErrorOf([&] { rs->setAbsolutePosition(0); }).startsWith("<no"));
        QCOMPARE(rs->AbsolutePosition(), 3);
        QVERIFY(!ErrorOf([&] { rs->value("nosuch"); }).startsWith("<no"));
        // The seven fields are numbered 0 to 6, so 7 is the first number out of range.
        QVERIFY(!ErrorOf([&] { rs->value(7); }).startsWith("<no"));
        // Field names are matched without regard to case. An unknown name gives -1 here, whereas
        // value() throws for it.
        QCOMPARE(rs->fieldIndex("NAME"), 1);
        QCOMPARE(rs->fieldIndex("nosuch"), -1);
    }

    void emptyRecordset() {
        auto rs = open("empty");
        // Only a set without rows is at BOF and EOF at once. Its position is unknown, which is
        // neither of the two end values.
        QVERIFY(rs->isBOF() && rs->isEOF());
        QCOMPARE(rs->AbsolutePosition(), Recordset::PosUnknown);
        QCOMPARE(rs->RecordCount(), 0);
        QCOMPARE(rs->visibleRow(), -1);
        Log log(*rs);
        // The four moves fail alike on an empty set, and the log stays empty: a failed move must
        // not tell the views that the position changed.
        for (auto move : {&Recordset::MoveFirst, &Recordset::MoveLast, &Recordset::MoveNext,
                          &Recordset::MovePrevious})
            QCOMPARE(ErrorOf([&] { (rs.get()->*move)(); }), Recordset::NoCurrentRecordText);
        QCOMPARE(log.take(), QString());
        QVERIFY(rs->isBOF() && rs->isEOF());
    }

    void bookmarks() {
        auto rs = open("t");
        QList<qint64> marks;
        for (rs->MoveFirst(); !rs->isEOF(); rs->MoveNext())
            marks << rs->Bookmark();
        // Bookmarks are distinct and greater than 0. They name a row, not its place in the list,
        // which the deletion below puts to the test.
        QCOMPARE(QSet<qint64>(marks.begin(), marks.end()).size(), 4);
        for (qint64 m : marks)
            QVERIFY(m > 0);
        QSignalSpy moves(rs.get(), &Recordset::MoveComplete);
        rs->setBookmark(marks[2]);
        QCOMPARE(rs->value("name").toString(), "c");
        QCOMPARE(moves.count(), 1);
        // Deleting a row leaves the others' bookmarks naming them.
        rs->setBookmark(marks[1]);
        rs->Delete();
        rs->setBookmark(marks[3]);
        QCOMPARE(rs->value("name").toString(), "d");
        rs->setBookmark(marks[0]);
        QCOMPARE(rs->value("name").toString(), "a");
        // The bookmark of a deleted row is refused, and the recordset stays on the row it was on.
        QVERIFY(!ErrorOf([&] { rs->setBookmark(marks[1]); }).startsWith("<no"));
        QCOMPARE(rs->value("name").toString(), "a");
        // A new row gets a fresh bookmark; requery keeps the bookmarks of rows read again.
        rs->AddNew();
        // A new row has its bookmark before it is written, and the same bookmark must still find
        // it after Update and Requery, once the database has given the row its key.
        const qint64 added = rs->Bookmark();
        QVERIFY(!marks.contains(added));
        rs->setValue("name", "e");
        rs->Update();
        rs->Requery();
        rs->setBookmark(marks[3]);
        QCOMPARE(rs->value("name").toString(), "d");
        rs->setBookmark(added);
        QCOMPARE(rs->value("name").toString(), "e");
    }

    void editAndUpdate() {
        auto rs = open("t");
        rs->MoveNext();
        QCOMPARE(rs->editMode(), Recordset::EditMode::None);
        rs->setValue("name", "B!");
        QCOMPARE(rs->editMode(), Recordset::EditMode::Editing);
        QVERIFY(rs->hasPendingChanges());
        // A pending value is seen both through the current row and through valueAt, which takes
        // row and column from 0, while the file still holds b. Views can therefore show an edit
        // before it is saved.
        QCOMPARE(rs->value("name").toString(), "B!");
        QCOMPARE(rs->valueAt(1, 1).toString(), "B!");
        QCOMPARE(scalar(m_db, "select name from t where ID = 2").toString(), "b");
        rs->Update();
        QCOMPARE(rs->editMode(), Recordset::EditMode::None);
        QVERIFY(!rs->hasPendingChanges());
        QCOMPARE(scalar(m_db, "select name from t where ID = 2").toString(), "B!");
        QCOMPARE(rs->AbsolutePosition(), 2);
        // Update with nothing pending writes nothing.
        exec(m_other, "UPDATE t SET name = 'other' WHERE ID = 2");
        // Had this Update written the values it holds, B! would have replaced the other user's
        // text.
        rs->Update();
        rs->UpdateBatch();
        QCOMPARE(scalar(m_db, "select name from t where ID = 2").toString(), "other");
        // A cancelled edit is forgotten.
        rs->MoveFirst();
        rs->setValue("n", 99);
        rs->CancelUpdate();
        QCOMPARE(rs->value("n").toLongLong(), 10);
        QCOMPARE(rs->editMode(), Recordset::EditMode::None);
        // Leaving a row saves what is pending. After the cancel nothing is, so n must still be 10
        // in the file.
        rs->MoveNext();
        QCOMPARE(scalar(m_db, "select n from t where ID = 1").toLongLong(), 10);
    }

    // Each row names one call that leaves the current row. They must share one rule: pending
    // changes are saved first, and the call goes ahead only if that worked.
    void saveOnLeave_data() {
        QTest::addColumn<QString>("move");
        QTest::newRow("next") << "next";
        QTest::newRow("previous") << "previous";
        QTest::newRow("first") << "first";
        QTest::newRow("last") << "last";
        QTest::newRow("bookmark") << "bookmark";
        QTest::newRow("row") << "row";
        QTest::newRow("position") << "position";
        QTest::newRow("addnew") << "addnew";
        QTest::newRow("requery") << "requery";
    }
    void saveOnLeave() {
        QFETCH(QString, move);
        auto rs = open("t");
        rs->MoveFirst();
        // The bookmark of row 1 is taken before the edit begins, because the "bookmark" case needs
        // a target and fetching one later would mean leaving the edited row.
        const qint64 first = rs->Bookmark();
        rs->setAbsolutePosition(2);
        // Starting from position 2, the calls that name a place aim at another row: moveToRow(3)
        // counts from 0 and means the fourth row, and setAbsolutePosition(1) the first.
        auto doMove = [&] {
            if (move == "next")
                rs->MoveNext();
            else if (move == "previous")
                rs->MovePrevious();
            else if (move == "first")
                rs->MoveFirst();
            else if (move == "last")
                rs->MoveLast();
            else if (move == "bookmark")
                rs->setBookmark(first);
            else if (move == "row")
                rs->moveToRow(3);
            else if (move == "position")
                rs->setAbsolutePosition(1);
            else if (move == "addnew")
                rs->AddNew();
            else
                rs->Requery();
        };

        // The failing case first: another user changed the row; the move does not happen.
        rs->setValue("name", "mine");
        exec(m_other, "UPDATE t SET name = 'theirs' WHERE ID = 2");
        QSignalSpy moves(rs.get(), &Recordset::MoveComplete);
        // A refused save must leave things as they were: no move signal, the same position and row
        // count, and the typed text still pending so that the user does not lose it. For "addnew"
        // the count of 4 also shows that no new row was added.
        QCOMPARE(ErrorOf(doMove), Recordset::ConflictText);
        QCOMPARE(moves.count(), 0);
        QCOMPARE(rs->AbsolutePosition(), 2);
        QCOMPARE(rs->RecordCount(), 4);
        QCOMPARE(rs->editMode(), Recordset::EditMode::Editing);
        QCOMPARE(rs->value("name").toString(), "mine");
        QCOMPARE(scalar(m_db, "select name from t where ID = 2").toString(), "theirs");

        // After a requery of that row's state the same move saves and then moves.
        rs->CancelUpdate();
        // The Requery is needed because the row still remembers b as the name it read. Only once
        // it has read "theirs" can the check against the file succeed.
        rs->Requery();
        rs->setAbsolutePosition(2);
        rs->setValue("name", "mine");
        doMove();
        QCOMPARE(scalar(m_db, "select name from t where ID = 2").toString(), "mine");
        QVERIFY(!rs->hasPendingChanges());
        QVERIFY(moves.count() >= 1);
    }

    void optimisticCheck() {
        auto rs = open("t");
        // Another user changed a column this edit does not touch: no conflict.
        exec(m_other, "UPDATE t SET n = 11 WHERE ID = 1");
        rs->setValue("name", "A");
        rs->Update();
        // Only the columns being changed are compared with what was read. The name goes from a to
        // A, the other user's 11 in n is kept, and together they read A11.
        QCOMPARE(scalar(m_db, "select name || n from t where ID = 1").toString(), "A11");
        QCOMPARE(rs->value("n").toLongLong(), 11); // the row was read back

        // Null read, still null: the null-safe check passes.
        rs->MoveNext();
        // Row 2 was read with NULL in this column. In SQL, = NULL is not true even for a NULL, so
        // a plain comparison would find no row and report a conflict that does not exist.
        rs->setValue("B-1", 2.5);
        rs->Update();
        QCOMPARE(scalar(m_db, R"(select "B-1" from t where ID = 2)").toDouble(), 2.5);

        // Changed by another user: refused, nothing written, state as before.
        rs->MoveNext();
        exec(m_other, R"(UPDATE t SET "B-1" = 7 WHERE ID = 3)");
        rs->setValue("B-1", 8);
        rs->setValue("name", "C");
        // The recordset read 3, the file now holds 7, and the edit wants 8. The name typed
        // alongside must not be written either, so the file still reads c/7.0 while the edit stays
        // pending.
        QCOMPARE(ErrorOf([&] { rs->Update(); }), Recordset::ConflictText);
        QCOMPARE(scalar(m_db, R"(select name || '/' || "B-1" from t where ID = 3)").toString(),
                 "c/7.0");
        QCOMPARE(rs->editMode(), Recordset::EditMode::Editing);
        QCOMPARE(rs->value("name").toString(), "C");
        QCOMPARE(rs->AbsolutePosition(), 3);

        // Deleted by another user: refused likewise, for an update and for a delete.
        rs->CancelUpdate();
        rs->MoveNext();
        exec(m_other, "DELETE FROM t WHERE ID = 4");
        rs->setValue("name", "D");
        // A row that is gone looks the same as one that was changed: the write finds nothing that
        // matches and reports a conflict.
        QCOMPARE(ErrorOf([&] { rs->Update(); }), Recordset::ConflictText);
        rs->CancelUpdate();
        // The refused Delete keeps the row in the set, so the count stays at 4 and there is still
        // a current row to act on.
        QCOMPARE(ErrorOf([&] { rs->Delete(); }), Recordset::ConflictText);
        QCOMPARE(rs->RecordCount(), 4);
        QVERIFY(rs->hasCurrent());
    }

    void duplicateIdsWriteByRowid() {
        auto rs = open("dup");
        rs->MoveNext();
        QCOMPARE(rs->value("name").toString(), "y");
        rs->setValue("name", "Y");
        // Moving on saves Y. The check then shows that only the second of the two rows with id 1
        // was changed.
        rs->MoveNext();
        QCOMPARE(scalar(m_db, "select group_concat(name, ',') from (select name from dup order "
                              "by rowid)")
                     .toString(),
                 "x,Y,z");
        rs->MoveFirst();
        // The same for deleting: x goes and Y stays, although both have id 1.
        rs->Delete();
        QCOMPARE(scalar(m_db, "select group_concat(name, ',') from (select name from dup order "
                              "by rowid)")
                     .toString(),
                 "Y,z");
    }

    // A user column named rowid hides SQLite's own rowid under that name, and both rows hold the
    // same text in it. Writing by that column would change p and q alike, so the row has to be
    // reached by another name, such as the _rowid_ used in the check below.
    void rowidColumnShadowed() {
        exec(m_db, R"(CREATE TABLE r ("rowid" TEXT, x TEXT))");
        exec(m_db, "INSERT INTO r VALUES ('same', 'p'), ('same', 'q')");
        auto rs = open("r");
        QVERIFY(rs->isUpdatable());
        QCOMPARE(rs->fieldNames(), QStringList({"rowid", "x"}));
        rs->MoveLast();
        rs->setValue("x", "Q");
        rs->Update();
        QCOMPARE(scalar(m_db, "select group_concat(x, ',') from (select x from r order by "
                              "_rowid_)")
                     .toString(),
                 "p,Q");
    }

    // ID is the rowid, so setting it from 1 to 40 changes the very key by which the recordset
    // finds the row. It must go on with the new key once the write is done, while the bookmark
    // stays the same.
    void changingTheKeyMovesTheRowIdentity() {
        auto rs = open("t");
        rs->setValue("ID", 40);
        rs->Update();
        QCOMPARE(rs->value("ID").toLongLong(), 40);
        rs->setValue("name", "again"); // the next write finds the row under its new key
        rs->Update();
        QCOMPARE(scalar(m_db, "select name from t where ID = 40").toString(), "again");
        QCOMPARE(scalar(m_db, "select count(*) from t").toInt(), 4);
        // Read again, the row stands last (rowid order) and keeps its bookmark.
        const qint64 mark = rs->Bookmark();
        rs->MoveFirst();
        // The comma expression moves first and then takes the bookmark, so it names row b, now at
        // position 2.
        const qint64 second = (rs->MoveNext(), rs->Bookmark());
        rs->Requery();
        QCOMPARE(rs->RecordCount(), 4);
        rs->MoveLast();
        QCOMPARE(rs->Bookmark(), mark);
        rs->setBookmark(second);
        QCOMPARE(rs->value("name").toString(), "b");
        rs->setBookmark(mark);
        QCOMPARE(rs->value("ID").toLongLong(), 40);
        rs->Delete();
        QCOMPARE(scalar(m_db, "select count(*) from t where ID = 40").toInt(), 0);
        rs->setBookmark(second);
        QCOMPARE(rs->value("name").toString(), "b");
        // After the deletion the old bookmark must fail and not lead to some other row.
        QVERIFY(!ErrorOf([&] { rs->setBookmark(mark); }).startsWith("<no"));
    }

    // A generated column is read and shown like the others, but SQLite refuses to write it. It
    // stands between a and b here, so that a mix-up in matching columns to their types would show.
    void generatedColumnsAreShownNotWritten() {
        exec(m_db, "CREATE TABLE g (a INTEGER, twice INTEGER GENERATED ALWAYS AS (a * 2), b "
                   "DOUBLE)");
        exec(m_db, "INSERT INTO g (a, b) VALUES (2, 1)");
        auto rs = open("g");
        QCOMPARE(rs->fieldNames(), QStringList({"a", "twice", "b"}));
        QCOMPARE(ErrorOf([&] { rs->setValue("b", "x"); }), QStringLiteral("字段“b”只能输入数字"));
        rs->setValue("a", "5");
        rs->Update();
        QCOMPARE(rs->value("twice").toLongLong(), 10); // read back after the write
        // The assignment itself is accepted; the refusal comes from the database when Update tries
        // to write.
        rs->setValue("twice", 1);
        QVERIFY(ErrorOf([&] { rs->Update(); }).contains("generated"));
    }

    void addNewAndUpdate() {
        auto rs = open("t");
        rs->setAbsolutePosition(2);
        Log log(*rs);
        rs->AddNew();
        // The new row is added at the end, index 4, wherever the position was, and becomes the
        // current one at position 5. The insertion is told before the move, so a view already
        // knows the row when it is asked to show it.
        QCOMPARE(log.take(), "ins4 move");
        QCOMPARE(rs->editMode(), Recordset::EditMode::Adding);
        QCOMPARE(rs->RecordCount(), 5);
        QCOMPARE(rs->AbsolutePosition(), 5);
        for (int i = 0; i < rs->fieldCount(); ++i)
            QVERIFY(rs->value(i).isNull());
        rs->setValue("name", "new");
        rs->setValue("n", "50");
        // Until Update the new row exists only in the recordset; the file still has four.
        QCOMPARE(scalar(m_db, "select count(*) from t").toInt(), 4);
        rs->Update();
        QCOMPARE(rs->editMode(), Recordset::EditMode::None);
        QCOMPARE(rs->value("ID").toLongLong(), 5); // the auto number read back
        QCOMPARE(scalar(m_db, "select name from t where ID = 5").toString(), "new");
        QCOMPARE(rs->AbsolutePosition(), 5);
        // Written once: a later edit of the new row updates it.
        rs->setValue("name", "newer");
        rs->MoveFirst();
        QCOMPARE(scalar(m_db, "select count(*) from t").toInt(), 5);
        QCOMPARE(scalar(m_db, "select name from t where ID = 5").toString(), "newer");

        // Update of a new row with nothing typed writes a row of defaults.
        rs->AddNew();
        // An explicit Update writes even an untouched new row, and it gets ID 6. Merely leaving
        // such a row drops it, as addNewAndLeave-style moves in the next test show.
        rs->Update();
        QCOMPARE(scalar(m_db, "select count(*) from t").toInt(), 6);
        QCOMPARE(rs->value("ID").toLongLong(), 6);
    }

    void addNewOnEmptyAndLeaveEmptyRow() {
        auto rs = open("empty");
        rs->AddNew();
        QVERIFY(!rs->isBOF() && !rs->isEOF());
        QCOMPARE(rs->RecordCount(), 1);
        // Cancelling takes the only row away again, so the set must go back to being at both ends
        // at once.
        rs->CancelUpdate();
        QVERIFY(rs->isBOF() && rs->isEOF());
        QCOMPARE(rs->RecordCount(), 0);

        // A new row left without any value is dropped, not written.
        auto t = open("t");
        t->setAbsolutePosition(3);
        t->AddNew();
        t->MoveFirst();
        QCOMPARE(t->RecordCount(), 4);
        QCOMPARE(scalar(m_db, "select count(*) from t").toInt(), 4);
        t->AddNew();
        // The new row stood last. Once it is dropped nothing follows, so MoveNext ends at EOF and
        // not on a row.
        t->MoveNext();
        QVERIFY(t->isEOF());
        QCOMPARE(t->RecordCount(), 4);
    }

    void cancelAfterAddNew_data() {
        QTest::addColumn<int>("from"); // position before AddNew; 0 = EOF, -1 = BOF
        QTest::newRow("from row 2") << 2;
        QTest::newRow("from last") << 4;
        QTest::newRow("from EOF") << 0;
        QTest::newRow("from BOF") << -1;
    }
    void cancelAfterAddNew() {
        QFETCH(int, from);
        auto rs = open("t");
        if (from > 0) {
            rs->setAbsolutePosition(from);
        } else if (from == 0) {
            // EOF is reached by one step past the last row, and BOF in the branch below by one
            // step back from row 1, where a newly opened set stands.
            rs->MoveLast();
            rs->MoveNext();
        } else {
            rs->MovePrevious();
        }
        const int before = rs->AbsolutePosition();
        Log log(*rs);
        rs->AddNew();
        rs->setValue("name", "gone");
        // AddNew while adding keeps the first return point.
        rs->CancelUpdate();
        // AddNew gives "ins4 move", the assignment "will chg4" and the cancel "rem4 move". The
        // closing move tells the views that the position is back where it was.
        QCOMPARE(log.take(), "ins4 move will chg4 rem4 move");
        QCOMPARE(rs->AbsolutePosition(), before);
        QCOMPARE(rs->RecordCount(), 4);
        QCOMPARE(rs->editMode(), Recordset::EditMode::None);
        QCOMPARE(scalar(m_db, "select count(*) from t").toInt(), 4);
        rs->AddNew();
        rs->AddNew(); // the first, empty new row is dropped
        QCOMPARE(rs->RecordCount(), 5);
        rs->CancelUpdate();
        // The return point is the place before the first AddNew. The dropped row in between must
        // not become the place to go back to, since it no longer exists.
        QCOMPARE(rs->AbsolutePosition(), before);
        QCOMPARE(rs->RecordCount(), 4);
    }

    void deleteThenMoves() {
        auto rs = open("t");
        rs->setAbsolutePosition(2);
        Log log(*rs);
        rs->setValue("name", "pending"); // dropped with the row
        log.take();
        rs->Delete();
        // Deleting row index 1 announces the change and the removal but no move, because the
        // position is not on any row until the caller moves.
        QCOMPARE(log.take(), "will rem1");
        QCOMPARE(rs->RecordCount(), 3);
        // After a Delete there is no current row, yet the set is at neither end. Reading or
        // deleting again fails until a move has picked a row.
        QVERIFY(!rs->hasCurrent() && !rs->isBOF() && !rs->isEOF());
        QCOMPARE(ErrorOf([&] { rs->value("name"); }), Recordset::NoCurrentRecordText);
        QCOMPARE(ErrorOf([&] { rs->Delete(); }), Recordset::NoCurrentRecordText);
        QCOMPARE(scalar(m_db, "select count(*) from t where ID = 2").toInt(), 0);
        // The rows behind the deleted one have closed up, so the next row, c, now stands at
        // position 2. MoveNext must land on it and not skip to d.
        rs->MoveNext();
        QCOMPARE(log.take(), "move");
        QCOMPARE(rs->value("name").toString(), "c");
        QCOMPARE(rs->AbsolutePosition(), 2);

        // MovePrevious from a deleted row goes to the row before it.
        rs->Delete();
        // With a and d left and the gap between them, one step back leads to a.
        rs->MovePrevious();
        QCOMPARE(rs->value("name").toString(), "a");

        // Deleting the last row: the next move is to EOF.
        rs->MoveLast();
        rs->Delete();
        rs->MoveNext();
        QVERIFY(rs->isEOF());
        QCOMPARE(rs->RecordCount(), 1);

        // Deleting the only row leaves an empty recordset; MoveLast then fails.
        rs->MoveFirst();
        rs->Delete();
        rs->MoveNext();
        // With its only row deleted the set is truly empty, and after the move it reports both
        // ends like one opened without rows.
        QVERIFY(rs->isEOF() && rs->isBOF());
        QCOMPARE(ErrorOf([&] { rs->MoveLast(); }), Recordset::NoCurrentRecordText);
        QCOMPARE(scalar(m_db, "select count(*) from t").toInt(), 0);

        // Deleting a row being added only drops it.
        auto e = open("empty");
        e->AddNew();
        e->setValue("name", "x");
        // The row was never written, so Delete only has to take it out of the recordset; the file
        // must not be touched.
        e->Delete();
        QCOMPARE(e->RecordCount(), 0);
        QCOMPARE(scalar(m_db, "select count(*) from empty").toInt(), 0);
    }

    void viewsAskingDuringRemovalSeeAConsistentState() {
        auto rs = open("t");
        QStringList seen;
        // The handler questions the recordset in the middle of a removal, as an attached view
        // would. Each entry holds the removed row, the position and the current name, or a dash if
        // there is no current row.
        connect(rs.get(), &Recordset::rowRemoved, this, [&](int row) {
            seen << QStringLiteral("%1:%2:%3")
                        .arg(row)
                        .arg(rs->AbsolutePosition())
                        .arg(rs->hasCurrent() ? rs->value("name").toString() : QStringLiteral("-"));
        });
        rs->MoveLast();
        // The removed row had index 3 and only indexes 0 to 2 are left. The state must already say
        // "no current row", or a read from the handler would reach past the end.
        rs->Delete(); // the last row: no row stands at its index any more
        rs->MoveFirst();
        rs->AddNew();
        rs->setValue("name", "n");
        rs->CancelUpdate(); // back to the first row while the new one goes
        rs->AddNew();
        rs->MovePrevious(); // the empty new row is dropped on the way
        // On the delete and on the dropped new row the handler finds no current row and position
        // -1. On the cancel the position is already back on row 1, so it reads a.
        QCOMPARE(seen, QStringList({"3:-1:-", "3:1:a", "3:-1:-"}));
        QCOMPARE(rs->value("name").toString(), "c");
    }

    void deleteFirstThenMovePrevious() {
        auto rs = open("t");
        rs->Delete();
        // Nothing stands before the deleted first row, so the step back ends at BOF. From there
        // MoveNext finds b, which has become the first row.
        rs->MovePrevious();
        QVERIFY(rs->isBOF());
        rs->MoveNext();
        QCOMPARE(rs->value("name").toString(), "b");
    }

    void requeryWithParams() {
        auto rs = open("select * from t where n >= ?", {20});
        QCOMPARE(rs->RecordCount(), 3);
        rs->MoveLast();
        exec(m_other, "INSERT INTO t (name, n) VALUES ('late', 25), ('low', 5)");
        exec(m_other, "UPDATE t SET name = 'B' WHERE ID = 2");
        Log log(*rs);
        // The statement runs again with the same value, 20. The late row with n of 25 joins b, c
        // and d, and the one with 5 stays out, so there are four rows. The position starts over at
        // row 1, though it was on the last.
        rs->Requery();
        QCOMPARE(log.take(), "reset move");
        QCOMPARE(rs->RecordCount(), 4);
        QCOMPARE(rs->AbsolutePosition(), 1);
        QCOMPARE(names(*rs), QStringList({"B", "c", "d", "late"}));

        // Requery to no rows.
        exec(m_other, "DELETE FROM t");
        // The set must also cope with shrinking to nothing while it has a current row.
        rs->Requery();
        QVERIFY(rs->isBOF() && rs->isEOF());
    }

    void assignmentTypeCheck_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("error");   // empty: accepted
        QTest::addColumn<QString>("typeOf");  // SQLite's storage class afterwards
        QTest::addColumn<QVariant>("stored"); // as read back
        const QString numbers = QStringLiteral("字段“B-1”只能输入数字");
        QTest::newRow("letters into double")
            << "B-1" << QVariant("abc") << numbers << "" << QVariant();
        QTest::newRow("number with letters")
            << "B-1" << QVariant("12x") << numbers << "" << QVariant();
        QTest::newRow("text number into double") << "B-1" << QVariant(" 12.5 ") << ""
                                                 << "real" << QVariant(12.5);
        // The check turns text into the column's own kind, so 3 is stored as a real in a DOUBLE
        // column. Empty or blank text in a number column becomes NULL, not 0.
        QTest::newRow("integer text into double") << "B-1" << QVariant("3") << ""
                                                  << "real" << QVariant(3.0);
        QTest::newRow("exponent") << "B-1" << QVariant("1e3") << ""
                                  << "real" << QVariant(1000.0);
        QTest::newRow("empty text into double") << "B-1" << QVariant("") << ""
                                                << "null" << QVariant();
        QTest::newRow("blank text into integer") << "n" << QVariant("  ") << ""
                                                 << "null" << QVariant();
        QTest::newRow("text into integer") << "n" << QVariant("9") << ""
                                           << "integer" << QVariant(qlonglong(9));
        QTest::newRow("whole real into integer") << "n" << QVariant("9.0") << ""
                                                 << "integer" << QVariant(qlonglong(9));
        // An ordinary INTEGER column in SQLite can hold a fraction, so 9.5 is kept as a real,
        // while 9.0 in the row above becomes the integer 9.
        QTest::newRow("fraction into integer") << "n" << QVariant("9.5") << ""
                                               << "real" << QVariant(9.5);
        QTest::newRow("letters into integer")
            << "n" << QVariant("nine") << QStringLiteral("字段“n”只能输入数字") << "" << QVariant();
        // A number beyond what the column holds is out of range, not "not a number".
        const QString tooLarge =
            QStringLiteral("字段“price”的数值超出可以存放的范围,请输入一个较小的数");
        QTest::newRow("1e999 into numeric")
            << "price" << QVariant("1e999") << tooLarge << "" << QVariant();
        QTest::newRow("-1e999 into numeric")
            << "price" << QVariant(" -1E999 ") << tooLarge << "" << QVariant();
        QTest::newRow("+1e999 into numeric")
            << "price" << QVariant("+1e999") << tooLarge << "" << QVariant();
        // A number too close to zero to be held counts as out of range too, and is not quietly
        // stored as 0.
        QTest::newRow("1e-999 into numeric")
            << "price" << QVariant("1e-999") << tooLarge << "" << QVariant();
        QTest::newRow("1e999 into a double column")
            << "B-1" << QVariant("1e999")
            << QStringLiteral("字段“B-1”的数值超出可以存放的范围,请输入一个较小的数") << ""
            << QVariant();
        // Whether the text is a number at all comes first: letters at the end give the "numbers
        // only" message although the part before them is out of range.
        QTest::newRow("1e999 with letters after it")
            << "price" << QVariant("1e999x") << QStringLiteral("字段“price”只能输入数字") << ""
            << QVariant();
        QTest::newRow("infinity spelt out")
            << "price" << QVariant("inf") << QStringLiteral("字段“price”只能输入数字") << ""
            << QVariant();
        QTest::newRow("letters into numeric")
            << "price" << QVariant("cheap") << QStringLiteral("字段“price”只能输入数字") << ""
            << QVariant();
        QTest::newRow("int into numeric") << "price" << QVariant(7) << ""
                                          << "integer" << QVariant(qlonglong(7));
        QTest::newRow("bool true") << "flag" << QVariant(true) << ""
                                   << "integer" << QVariant(qlonglong(1));
        QTest::newRow("bool text False") << "flag" << QVariant("False") << ""
                                         << "integer" << QVariant(qlonglong(0));
        // Both 1 and -1 stand for true in a yes/no column, and -1 is stored as 1. Other numbers,
        // such as 2, are refused.
        QTest::newRow("bool -1") << "flag" << QVariant(-1) << ""
                                 << "integer" << QVariant(qlonglong(1));
        QTest::newRow("bool 2") << "flag" << QVariant(2)
                                << QStringLiteral("字段“flag”只能输入是或否(True/False)") << ""
                                << QVariant();
        QTest::newRow("bool word")
            << "flag" << QVariant("maybe") << QStringLiteral("字段“flag”只能输入是或否(True/False)")
            << "" << QVariant();
        QTest::newRow("number into text") << "name" << QVariant(12) << ""
                                          << "text" << QVariant("12");
        QTest::newRow("anything into memo") << "memo" << QVariant("长文本 abc") << ""
                                            << "text" << QVariant("长文本 abc");
        QTest::newRow("null into double") << "B-1" << QVariant() << ""
                                          << "null" << QVariant();
        // Unlike n, an INTEGER PRIMARY KEY can hold nothing but whole numbers, so a fraction gets
        // a message of its own. The text 1.0 is still accepted, as the integer 1.
        QTest::newRow("fraction into key")
            << "ID" << QVariant("1.5") << QStringLiteral("字段“ID”只能输入整数") << ""
            << QVariant();
        QTest::newRow("letters into key")
            << "ID" << QVariant("x") << QStringLiteral("字段“ID”只能输入数字") << "" << QVariant();
        QTest::newRow("whole number into key") << "ID" << QVariant("1.0") << ""
                                               << "integer" << QVariant(qlonglong(1));
    }
    void assignmentTypeCheck() {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(QString, error);
        QFETCH(QString, typeOf);
        QFETCH(QVariant, stored);
        auto rs = open("t");
        if (!error.isEmpty()) {
            // A refused value must leave no trace: no signal, no edit begun and nothing pending.
            // Otherwise leaving the row would try to save it.
            Log log(*rs);
            QCOMPARE(ErrorOf([&] { rs->setValue(column, value); }), error);
            QCOMPARE(log.take(), QString());
            QCOMPARE(rs->editMode(), Recordset::EditMode::None);
            QVERIFY(!rs->hasPendingChanges());
            return;
        }
        rs->setValue(column, value);
        rs->Update();
        // The storage class is asked of SQLite itself, because a value read back through the
        // driver could look right while being stored as text.
        QCOMPARE(
            scalar(m_db, QStringLiteral(R"(select typeof("%1") from t where ID = 1)").arg(column))
                .toString(),
            typeOf);
        const QVariant got = rs->value(column);
        QCOMPARE(got.isNull(), stored.isNull());
        if (!stored.isNull())
            QCOMPARE(got, stored);
    }

    // MoveNext saves each value, and the last one ends at EOF. Stored as text, the values would
    // sort as 100, 25, 3, 9.
    void numbersTypedAsTextCompareAsNumbers() {
        auto rs = open("t");
        const QStringList typed{"100", "9", "25", "3"};
        for (const QString& s : typed) {
            rs->setValue("n", s);
            rs->MoveNext();
        }
        QCOMPARE(scalar(m_db, "select group_concat(n, ',') from (select n from t order by n)")
                     .toString(),
                 "3,9,25,100");
    }

    void failedInsertKeepsState() {
        exec(m_db, "CREATE TABLE u (id INTEGER PRIMARY KEY, code TEXT UNIQUE NOT NULL)");
        exec(m_db, "INSERT INTO u (code) VALUES ('A')");
        auto rs = open("u");
        rs->AddNew();
        rs->setValue("code", "A");
        const QString e = ErrorOf([&] { rs->Update(); });
        QVERIFY2(e.contains("UNIQUE"), qPrintable(e));
        // After the failed insert the row is still a new one with its typed code. It counts in the
        // recordset, which makes two rows, but not in the file.
        QCOMPARE(rs->editMode(), Recordset::EditMode::Adding);
        QCOMPARE(rs->RecordCount(), 2);
        QCOMPARE(rs->value("code").toString(), "A");
        QCOMPARE(ErrorOf([&] { rs->MoveFirst(); }), e); // save on leave fails the same way
        QCOMPARE(rs->AbsolutePosition(), 2);
        // Once the code is corrected the same row can be saved by moving away. It is inserted only
        // now and gets id 2, the next number after A's.
        rs->setValue("code", "B");
        rs->MoveFirst();
        QCOMPARE(scalar(m_db, "select count(*) from u").toInt(), 2);
        rs->MoveLast();
        QCOMPARE(rs->value("id").toLongLong(), 2);
    }

    void notifications() {
        auto rs = open("t");
        Log log(*rs);
        rs->MoveNext();
        QCOMPARE(log.take(), "move");
        rs->setValue("name", "x");
        rs->setValue("n", 1);
        // The announcement comes once, when the edit begins; each assignment then reports its own
        // change to row index 1.
        QCOMPARE(log.take(), "will chg1 chg1");
        rs->MoveNext(); // saves, then moves
        // The save announces and reports the row before the move is told, so a listener sees the
        // written values while it is still on that row.
        QCOMPARE(log.take(), "will chg1 move");
        rs->moveToRow(0);
        // Going to the row one is already on counts as a move and is told like the others.
        rs->setBookmark(rs->Bookmark());
        rs->setAbsolutePosition(4);
        QCOMPARE(log.take(), "move move move");
        rs->setValue("name", "y");
        rs->Update();
        // The first pair belongs to the assignment and the second to Update, which reads the row
        // back and so reports it again.
        QCOMPARE(log.take(), "will chg3 will chg3");
        rs->setValue("name", "z");
        rs->CancelUpdate();
        // The cancel adds only a second "chg3", since the shown value goes back. There is no new
        // announcement, because nothing is written.
        QCOMPARE(log.take(), "will chg3 chg3");
        rs->Delete();
        rs->MoveNext();
        QCOMPARE(log.take(), "will rem3 move");
        rs->Requery();
        QCOMPARE(log.take(), "reset move");
        // Requery has put the position on row 1, so the first step back reaches BOF and is told.
        // The second one fails and must stay silent, which leaves a single "move" in the log.
        rs->MovePrevious(); // from row 1 to BOF
        QCOMPARE(ErrorOf([&] { rs->MovePrevious(); }), Recordset::NoCurrentRecordText);
        QCOMPARE(log.take(), "move");
    }
};

QTEST_GUILESS_MAIN(TstRecordset)
#include "tst_recordset.moc"

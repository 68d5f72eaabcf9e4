#pragma once

#include "support/programdb.h"

// A new database with the program's layout (no rows), on a connection of its own: a
// SQLite file in a temporary folder, or a new database of the test server when the back
// end in use (support/backends.h) is the server.
class SchemaDb : public ProgramDb {
public:
    explicit SchemaDb(Backend backend = BackendInUse())
        : ProgramDb(Setup{layoutOnly(), false, false, backend}) {}

    // A trigger that refuses every update of table (of the rows where when, an SQL
    // condition on NEW, holds) with the text "refused by test".
    void refuseUpdates(const QString& table, const QString& when = {}) const {
        const QString quoted = QString(table).replace(u'"', QStringLiteral("\"\""));
        if (!onServer()) {
            exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON \"%1\" %2 BEGIN SELECT "
                                "RAISE(ABORT, 'refused by test'); END")
                     .arg(quoted, when.isEmpty() ? QString() : QStringLiteral("WHEN ") + when));
            return;
        }
        exec(QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                            "IF %1 THEN RAISE EXCEPTION 'refused by test'; END IF; RETURN NEW; "
                            "END$$")
                 .arg(when.isEmpty() ? QStringLiteral("true") : when));
        exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON \"%1\" FOR EACH ROW EXECUTE "
                            "FUNCTION refuse()")
                 .arg(quoted));
    }

private:
    static DatabaseOptions layoutOnly() {
        DatabaseOptions options;
        options.referenceData = false;
        return options;
    }
};

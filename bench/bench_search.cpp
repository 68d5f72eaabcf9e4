// 查找 right after 全部 in the fabric search window over many fabrics, against the same
// query in bare SQLite C in the same run (its rows read and kept). The search releases
// the previous result (every fabric) before it shows the new one.
//
//   bench_search [fabrics] [--rounds R]     (default 100000 fabrics, 7 rounds)

#include "benchsupport.h"
#include "catalogue/frmfind.h"
#include "controls/usrtext.h"
#include "data/currentdb.h"
#include "data/ini.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "platform/dialogs.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Fabric i: 编号 B0000i, 名字 面料(i mod 1000), so every name is shared by one fabric in a
// thousand.
void Fill(const QString& path, int fabrics) {
    bench::Sqlite db(path);
    db.exec("BEGIN");
    sqlite3_stmt* s = db.prepare(
        "INSERT INTO \"tblProduct\" (\"id\", \"编号\", \"名字\", \"文件\", \"说明\", \"ClassID\", "
        "\"SubjectID\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    for (int i = 0; i < fabrics; ++i) {
        const std::string code = "B" + std::to_string(100000 + i);
        const std::string name = "面料" + std::to_string(i % 1000);
        const std::string file = "tu/" + code + ".jpg";
        const std::string note = "平纹 棉 " + std::to_string(i % 37) + " 号";
        sqlite3_bind_int(s, 1, i + 1);
        sqlite3_bind_text(s, 2, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, file.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 5, note.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 6, 1 + i % 5);
        sqlite3_bind_int(s, 7, 1 + i % 3);
        if (sqlite3_step(s) != SQLITE_DONE)
            db.fail();
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    db.exec("COMMIT");
}

// The query the search runs, in bare C, every value of the found rows kept.
void BareQuery(const QString& path, const char* name) {
    bench::Sqlite db(path);
    sqlite3_stmt* s =
        db.prepare("SELECT rowid, * FROM \"tblProduct\" WHERE \"名字\" = ?1 ORDER BY rowid");
    sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC);
    std::vector<std::string> texts;
    std::vector<sqlite3_int64> numbers;
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            if (sqlite3_column_type(s, i) == SQLITE_TEXT)
                texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
            else
                numbers.push_back(sqlite3_column_int64(s, i));
        }
    }
    sqlite3_finalize(s);
    if (texts.empty())
        throw std::runtime_error("the bare query found nothing");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetDialogs(nullptr);
    QStringList args = QApplication::arguments();
    int rounds = 7;
    if (const int at = int(args.indexOf(QStringLiteral("--rounds")));
        at >= 0 && at + 1 < args.size()) {
        rounds = std::max(1, args[at + 1].toInt());
        args.remove(at, 2);
    }
    const int fabrics = args.size() > 1 ? args[1].toInt() : 100000;
    try {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Data.db"));
        DatabaseOptions options;
        options.referenceData = false;
        CreateDatabase(path, options);
        Fill(path, fabrics);
        SetAppDirForTesting(dir.path());
        SetCurrentDb(std::make_unique<clsCurrentDb>(path));

        FrmFind window;
        window.resize(1000, 700);
        window.show();
        QApplication::processEvents();
        window.findChild<QRadioButton*>(QStringLiteral("OptOp1"))->setChecked(true); // 名字
        window.UsrText1()->setText(QStringLiteral("面料7"));
        bench::Runs find;
        const std::vector<bench::Runs> runs = bench::Interleaved(
            rounds, {[&] { BareQuery(path, "面料7"); },
                     [&] {
                         window.cmdAll()->click(); // untimed: the result to be let go
                         find.seconds.push_back(bench::Seconds([&] { window.cmdFind()->click(); }));
                         QApplication::processEvents();
                     }});
        std::printf("fabrics: %d; 查找 finds %d of them\n", fabrics,
                    window.dg()->model()->rowCount());
        std::printf("%d interleaved rounds:\n", rounds);
        bench::PrintRuns("bare C query, found rows kept (floor)", runs[0]);
        bench::PrintRuns("查找 right after 全部", find, &runs[0]);
        SetCurrentDb(nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_search: %s\n", e.what());
        return 1;
    }
    return 0;
}

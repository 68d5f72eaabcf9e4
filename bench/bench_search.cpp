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
#include "data/workspace.h"
#include "support/parts.h"
#include "support/scripteddialogs.h"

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
    SetDialogs(std::make_unique<ScriptedDialogs>()); // nothing blocks
    QStringList args = QApplication::arguments();
    const int rounds = bench::TakeRounds(args, 7);
    const int fabrics = args.size() > 1 ? args[1].toInt() : 100000;
    try {
        QTemporaryDir dir;
        const QString path = bench::NewCatalogueDb(dir, fabrics, 1000); // a name: 1 in 1000
        SetAppDirForTesting(dir.path());
        Workspace workspace(std::make_unique<clsCurrentDb>(path));

        auto owned = std::make_unique<FrmFind>(workspace);
        FrmFind& window = *owned;
        window.resize(1000, 700);
        window.show();
        QApplication::processEvents();
        window.findChild<QRadioButton*>(QStringLiteral("OptOp1"))->setChecked(true); // 名字
        PartOf<UsrText>(&window, "UsrText1")->setText(QStringLiteral("面料7"));
        bench::Runs find;
        const std::vector<bench::Runs> runs =
            bench::Interleaved(rounds, {[&] { BareQuery(path, "面料7"); },
                                        [&] {
                                            PartOf<QPushButton>(&window, "cmdAll")
                                                ->click(); // untimed: the result to be let go
                                            find.seconds.push_back(bench::Seconds([&] {
                                                PartOf<QPushButton>(&window, "cmdFind")->click();
                                            }));
                                            QApplication::processEvents();
                                        }});
        std::printf("fabrics: %d; 查找 finds %d of them\n", fabrics,
                    PartOf<QTableView>(&window, "dg")->model()->rowCount());
        std::printf("%d interleaved rounds:\n", rounds);
        bench::PrintRuns("bare C query, found rows kept (floor)", runs[0]);
        bench::PrintRuns("查找 right after 全部", find, &runs[0]);
        owned.reset(); // the window lets go of its rows before the connection goes
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_search: %s\n", e.what());
        return 1;
    }
    return 0;
}

// The report list's filter on both engines: the typed text is found in any column whatever the
// letter case, Polish letters included, and "%" or "_" stand for themselves.
#include "app/ui/report_list_model.h"

#include <QTest>
#include <memory>

#include "storage/sql.h"
#include "support/postgres_server.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace vk {

class ReportListModelTest : public QObject {
  Q_OBJECT

  static void AddReports(TSqlConnection& conn) {
    TSqlQuery q(conn);
    // Only the second note holds a percent sign, and none holds an underscore or a backslash.
    for (const char* note : {"Zażółć gęślą jaźń", "rabat 50% ŁUCJA", "remanent", ""}) {
      q.ExecSQL(
          "insert into reports (id_user, date, count_type, isSN, amount, direction, note, "
          "currency) values (NULL, '2026-12-20 10:11:12', 'Nominał', 0, 120.0, 0, :note, 'PLN')",
          {std::string(note)});
    }
  }

  static void CheckFilters(TSqlConnection& conn) {
    TReportListModel model;
    model.Open(conn);
    QCOMPARE(model.rowCount(), 4);
    // The counts tell literal text from patterns: as a wildcard "%" would match all 4 rows, not 1,
    // and "0_" would match the "0%" of "50%". "tryb w tle" stands in no note, yet is expected in
    // all 4 rows, so it must come from another column.
    const struct {
      const char* typed;
      int rows;
    } cases[] = {
        {"GĘŚLĄ", 1}, {"zażółć", 1}, {"łucja", 1}, {"Łucja", 1}, {"REMANENT", 1},   {"50%", 1},
        {"%", 1},     {"0_", 0},     {"_", 0},     {"ś%", 0},    {"tryb w tle", 4}, {"\\", 0},
    };
    // One model serves all the cases, so each filter must replace the one before: "tryb w tle"
    // finds 4 rows right after two filters that found none.
    for (const auto& c : cases) {
      model.SetView(-1, Qt::DescendingOrder, QString::fromUtf8(c.typed));
      // The typed text is the failure message, which names the case that broke.
      QVERIFY2(model.rowCount() == c.rows, c.typed);
    }
  }

 private slots:
  void filterOnSqlite() {
    test::TempDir dir;
    TSqlConnection conn;
    test::OpenNewDatabase(conn, dir.path() / "data.dbs");
    AddReports(conn);
    CheckFilters(conn);
  }

  void filterOnPostgres() {
    test::TPostgresServer& server = test::TPostgresServer::Shared();
    // An unavailable server skips the test, while one that is available but not running fails it
    // with its error.
    if (!server.Available()) QSKIP(server.SkipReason().c_str());
    QVERIFY2(server.Running(), server.Error().c_str());
    TSqlConnection conn;
    try {
      test::OpenNewPostgresDatabase(conn, server.CreateDatabase("list_filter"));
      AddReports(conn);
      CheckFilters(conn);
    } catch (const std::exception& e) {
      // Turns a database exception into a failure of this test that carries its message.
      QFAIL(e.what());
    }
  }
};

}  // namespace vk

QTEST_MAIN(vk::ReportListModelTest)
#include "report_list_model_test.moc"

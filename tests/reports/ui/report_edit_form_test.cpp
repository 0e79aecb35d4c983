/*
 * Drives the report editor through its real controls: a zero-delay timer is set first, then the
 * modal window is opened, and the timer's function clicks and types while the window's own event
 * loop runs. Values seen in the open window are mostly copied to locals and checked after it has
 * closed, together with the result code, the report, the list of change lines and the recorded
 * message boxes. Controls are found by object name, so those names are part of what is tested.
 * Each test function gets a new editor and log capture, while several tests show one editor
 * repeatedly to prove that nothing of the previous report remains. The later tests add the suspect
 * check, the store callback, the export of serial numbers and a real database.
 */
#include "reports/ui/report_edit_form.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_ui.h"
#include "base/log.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "support/fake_dialogs.h"
#include "support/log_capture.h"
#include "support/report_builders.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace vk {

namespace {

// A banknote report: 100 x 5 and 50 x 2 (1 rejected), 600 in all.
TCalculating Report(int32_t id = 0, int32_t direction = kDirectionUnknown) {
  // An id of 0 stands for a report not stored yet, and the editor then speaks of adding; any other
  // id used here makes it an edit. The amounts cover the accepted notes: 2 x 50 = 100, and the
  // rejected note adds nothing.
  TCalculating r;
  r.id = id;
  r.direction = direction;
  r.title.title = "Varnel KX-30";
  r.header.machineId = "M17";
  r.header.user = "3";
  r.header.date = "05-03-2026";
  r.header.time = "14:07";
  r.data.mode = "Nominał";
  r.data.currency = "PLN";
  // Counts and amounts are kept as text, in the order denomination, accepted, rejected, amount.
  // The grid shows these four in columns 0 to 3.
  r.data.items = {test::DenomItem("100", "5", "0", "500"), test::DenomItem("50", "2", "1", "100")};
  r.note = "pierwsza uwaga";
  return r;
}

QString Amount(const char* money) {
  // Money as the list and the grid show it, whatever the system's locale.
  return QStringLiteral("Kwota operacji: ") + QString::fromUtf8(money);
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. The helpers stand in the plain private part so that they are not taken
// for tests.
class ReportEditFormTest : public QObject {
  Q_OBJECT

 private:
  // Declared before the form, which holds a pointer to it, so it is destroyed after the form.
  test::TFakeDialogs dialogs_;
  std::unique_ptr<TfrmReportEdit> form_;
  std::optional<test::TLogCapture> log_;

  template <class T>
  T* W(const char* name) {
    T* w = form_->findChild<T*>(QLatin1String(name));
    // A missing control ends the whole run at once, so callers may use the returned pointer
    // without a check.
    if (!w) qFatal("no control %s", name);
    return w;
  }
  QTableWidget* Denoms() { return W<QTableWidget>("gdDenoms"); }
  QString Cell(QTableWidget* grid, int row, int col) {
    // A cell without an item gives an empty text, the same as an item with no text.
    const QTableWidgetItem* item = grid->item(row, col);
    return item ? item->text() : QString();
  }

  // Opens the editor, runs whileOpen inside its modal loop and returns its result; a window
  // that whileOpen left open is closed (result 2), so a failing check never hangs the test.
  int Run(TCalculating* report, bool readOnly, std::vector<std::string>* changes,
          const std::function<void()>& whileOpen) {
    bool ran = false;
    // The timer has to be set before the window is shown, because ShowReportDetails does not
    // return until the window closes. Its function is then the first thing the window's event loop
    // gets to run.
    QTimer::singleShot(0, form_.get(), [&] {
      ran = true;
      // A failed QVERIFY inside whileOpen leaves just that function, so the line after this one
      // still runs and closes the window.
      if (whileOpen) whileOpen();
      if (form_->isVisible()) form_->done(TfrmReportEdit::mrCancel);
    });
    const int result = form_->ShowReportDetails(report, readOnly, changes);
    // mrNone is the result of a report that could not be prepared and was not shown, so a timer
    // that has not fired is expected in that case.
    if (result != TfrmReportEdit::mrNone && !ran) qWarning("the editor was never shown");
    return result;
  }

  // Types into a count cell as the cashier does: open the cell's editor, clear it, type, Enter.
  void Type(int row, int col, const QString& keys) {
    QTableWidget* grid = Denoms();
    grid->setCurrentCell(row, col);
    grid->editItem(grid->item(row, col));
    // While a cell is being edited, the view returns its editor as the cell's widget. A null here
    // means that no editor was opened, for instance in a read-only window.
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(row, col)));
    // On failure this leaves Type alone; the caller goes on, and its later comparisons fail too.
    QVERIFY(editor);
    // The old count is removed first, otherwise the keys would be added to it: "6" typed into "5"
    // would give 56 or 65.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, keys);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits the editor's text on its next turn of the event loop.
    QTRY_VERIFY(!grid->indexWidget(grid->model()->index(row, col)));
  }

  void ClickOk() { W<QPushButton>("btOk")->click(); }

 private slots:
  // Runs before each test function and before each data row. The log capture comes last, so what
  // the form's construction logs is not counted.
  void init() {
    dialogs_.shown.clear();
    form_ = std::make_unique<TfrmReportEdit>(&dialogs_);
    log_.emplace();
  }
  void cleanup() {
    log_.reset();
    form_.reset();
  }

  void titleWithMode_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("KX-36") << "Varnel KX-36"
                           << "BRAK"
                           << "Varnel KX-36 / BRAK";
    // The mode is left out when the title already contains it in whatever letter case. The next
    // row shows that this also holds for letters outside ASCII, where a plain byte comparison
    // would miss the match.
    QTest::newRow("mode in title, other case") << "KX-60 SODEXO"
                                               << "Sodexo"
                                               << "KX-60 SODEXO";
    QTest::newRow("Polish letters, other case") << "Liczenie NOMINAŁ"
                                                << "nominał"
                                                << "Liczenie NOMINAŁ";
    // With one part empty the other stands alone, without the separator.
    QTest::newRow("no title") << ""
                              << "Nominał"
                              << "Nominał";
    QTest::newRow("no mode") << "Varnel KX-9"
                             << ""
                             << "Varnel KX-9";
  }
  void titleWithMode() {
    QFETCH(QString, title);
    QFETCH(QString, mode);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(
                 TfrmReportEdit::TitleWithMode(title.toStdString(), mode.toStdString())),
             expected);
  }

  void newReportNeedsADirectionAndGivesOnlyItsCreationLine() {
    // With an id of 0 and no direction, neither button is pressed at the start, which the first OK
    // below needs in order to be refused.
    TCalculating report = Report();
    report.title.title = "Varnel KX-36";
    report.data.mode = "BRAK";
    std::vector<std::string> changes;
    QStringList titleLines;
    bool bothReleased = false, refusedStaysOpen = false, releasedAgain = false;
    const int result = Run(&report, false, &changes, [&] {
      titleLines = W<QLabel>("lbTitle")->text().split('\n');
      QCOMPARE(form_->windowTitle(), QStringLiteral("Dodawanie nowego raportu"));
      QVERIFY(!W<QLabel>("lbReadOnlyInfo")->isVisible());
      QCOMPARE(W<QLineEdit>("edDevId")->text(), QStringLiteral("M17"));
      QCOMPARE(W<QLabel>("lbSummary")->text(), Amount("600,00"));
      auto* in = W<QPushButton>("btPayIn");
      auto* off = W<QPushButton>("btPayOff");
      bothReleased = !in->isChecked() && !off->isChecked();
      // No direction is chosen yet, so OK shows a message and leaves the window open.
      ClickOk();
      refusedStaysOpen = form_->isVisible();
      in->click();
      QVERIFY(in->isChecked());
      // The direction reaches the report at the click itself and does not wait for OK.
      QCOMPARE(report.direction, kDirectionPayIn);
      in->click();  // releasing leaves both released and the direction as it was
      releasedAgain = !in->isChecked() && !off->isChecked() && report.direction == kDirectionPayIn;
      // Refused again although the report still holds the cash-in direction: what counts is
      // whether a button is pressed, not the value left in the report.
      ClickOk();
      QVERIFY(form_->isVisible());
      // Pressing one button releases the other, so the two are not pressed together.
      off->click();
      QVERIFY(!in->isChecked());
      Type(0, 2, "3");  // corrections of a new report are not itemised
      W<QPlainTextEdit>("mmNote")->setPlainText("nowa");
      ClickOk();
    });
    QCOMPARE(result, TfrmReportEdit::mrOk);
    QVERIFY(bothReleased);
    QVERIFY(refusedStaysOpen);
    QVERIFY(releasedAgain);
    const std::pair<TMsgKind, std::string> refusal{TMsgKind::Information,
                                                   "Zaznacz typ operacji - wpłata lub wypłata."};
    // One message for each of the two refused clicks on OK and none for the third.
    QCOMPARE(dialogs_.shown.size(), size_t(2));
    QVERIFY(dialogs_.KindsAndTexts()[0] == refusal && dialogs_.KindsAndTexts()[1] == refusal);
    QVERIFY(dialogs_.shown[0].buttons == TMsgButtons::Yes);  // its one button is "Tak"
    QCOMPARE(report.direction, kDirectionPayOut);
    QCOMPARE(report.note, std::string("nowa"));
    // The count and the remark were changed as well, yet a new report gets its creation line and
    // nothing else.
    QCOMPARE(changes, std::vector<std::string>{"Utworzenie raportu"});
    QCOMPARE(titleLines.size(), 3);
    QCOMPARE(titleLines[0], QStringLiteral("RAPORT"));
    QCOMPARE(titleLines[1], QStringLiteral("Varnel KX-36 / BRAK"));
    QVERIFY(titleLines[2].startsWith(QStringLiteral("Data komputera: ")));
    // The label with its space has 16 characters and a date with time such as 05-03-2026 14:07:09
    // has 19. The length is checked and not the value, as the clock runs on during the test.
    QCOMPARE(titleLines[2].size(), 16 + 19);
  }

  void correctingAFitCountRecomputesAndDescribesIt() {
    TCalculating report = Report(7, kDirectionPayIn);
    // The list comes in with a line of its own, to show that the editor adds to it and does not
    // clear it.
    std::vector<std::string> changes{"earlier line"};
    QString kwota, label;
    const int result = Run(&report, false, &changes, [&] {
      QCOMPARE(form_->windowTitle(), QStringLiteral("Edycja raportu"));
      QVERIFY(W<QPushButton>("btPayIn")->isChecked());
      // Six notes of 100 make the row 600, and with the 100 of the second row the total goes from
      // 600 to 700.
      Type(0, 1, "6");
      QVERIFY(form_->isVisible());  // Enter in a cell ends the cell, not the window
      kwota = Cell(Denoms(), 0, 3);
      label = W<QLabel>("lbSummary")->text();
      ClickOk();
    });
    QCOMPARE(result, TfrmReportEdit::mrOk);
    QCOMPARE(kwota, QStringLiteral("600,00"));  // shown as money, stored as the count gives it
    QCOMPARE(label, Amount("700,00"));
    QCOMPARE(report.data.items[0].fit, std::string("6"));
    QCOMPARE(report.data.items[0].unfit, std::string("0"));
    QCOMPARE(report.data.items[0].amount, std::string("600"));
    // The change line gives the denomination and the old and new count; the new amount is not
    // described, since it follows from the count.
    QCOMPARE(changes, (std::vector<std::string>{
                          "earlier line", "zmiana ilości nominału 100 przeliczone z 5 na 6"}));
  }

  void aCountNeverHoldsLetters() {
    TCalculating report = Report(7, kDirectionPayIn);
    report.data.items.push_back(
        test::DenomItem("20", "1", "", "20"));  // a row without a rejected count
    std::vector<std::string> changes;
    QString typed, pasted, voucherFit;
    const int result = Run(&report, false, &changes, [&] {
      Type(1, 2, "abc");  // the validator takes no letter: the cell is left empty
      typed = Cell(Denoms(), 1, 2);
      // Sets the text on the item itself and so goes past the editor and its validator; the
      // handling of a changed cell has to turn it into a number.
      Denoms()->item(1, 1)->setText("x9");  // what came in without the editor
      pasted = Cell(Denoms(), 1, 1);
      // Both replaced texts became 0 without a message. The one warning counted further down
      // therefore comes from the third row.
      QVERIFY(dialogs_.shown.empty());
      Type(2, 1, "4");
      voucherFit = Cell(Denoms(), 2, 1);
      ClickOk();
    });
    QCOMPARE(result, TfrmReportEdit::mrOk);
    QCOMPARE(typed, QStringLiteral("0"));
    QCOMPARE(pasted, QStringLiteral("0"));
    QCOMPARE(report.data.items[1].unfit, std::string("0"));
    QCOMPARE(report.data.items[1].fit, std::string("0"));
    QCOMPARE(report.data.items[1].amount, std::string("0"));
    // Refused (the row's "BON" is no number): the cell shows the count kept again.
    QCOMPARE(voucherFit, QStringLiteral("1"));
    QCOMPARE(report.data.items[2].fit, std::string("1"));
    QCOMPARE(dialogs_.shown.size(), size_t(1));
    QVERIFY(dialogs_.KindsAndTexts()[0] ==
            std::make_pair(TMsgKind::Warning, std::string("Sprawdź poprawność wprowadzonych "
                                                          "wartości")));
    // Both counts of the note of 50 are joined in one line, although they were edited one after
    // the other. The refused edit of the third row leaves no line.
    QCOMPARE(changes, std::vector<std::string>{
                          "zmiana ilości nominału 50 przeliczone z 2 na 0 oraz odrzuty z 1 na 0"});
  }

  void changeLinesOfAStoredReport_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("remark only") << 0 << "note" << QStringList{"uwagi"};
    // A remark that differs in letter case alone counts as unchanged.
    QTest::newRow("remark in other letter case") << 0 << "noteCase" << QStringList{};
    QTest::newRow("cash-in to cash-out")
        << 0 << "payOff" << QStringList{"typ operacji: z wpłata na wypłata"};
    QTest::newRow("no direction to cash-in")
        << -1 << "payIn" << QStringList{"typ operacji: z nieznana na wpłata"};
    // Lines come from comparing the report at OK with the report at opening, not from recording
    // each edit: 5 to 7 and back to 5 leaves nothing to describe.
    QTest::newRow("count changed and back") << 1 << "fitBack" << QStringList{};
    QTest::newRow("nothing") << 1 << "" << QStringList{};
  }
  void changeLinesOfAStoredReport() {
    QFETCH(int, direction);
    QFETCH(QString, action);
    QFETCH(QStringList, expected);
    // The id is not 0, so no creation line is added and the expected list holds real differences
    // or nothing.
    TCalculating report = Report(3, direction);
    std::vector<std::string> changes;
    const int result = Run(&report, false, &changes, [&] {
      auto* note = W<QPlainTextEdit>("mmNote");
      // The action names what to do in the window; the empty one matches no branch, so that case
      // is just opening and confirming.
      if (action == "note") note->setPlainText("inna uwaga");
      if (action == "noteCase") note->setPlainText("PIERWSZA Uwaga");
      if (action == "payOff") W<QPushButton>("btPayOff")->click();
      if (action == "payIn") W<QPushButton>("btPayIn")->click();
      if (action == "fitBack") {
        Type(0, 1, "7");
        Type(0, 1, "5");
      }
      ClickOk();
    });
    QCOMPARE(result, TfrmReportEdit::mrOk);
    QStringList got;
    for (const auto& line : changes) got << QString::fromStdString(line);
    QCOMPARE(got, expected);
  }

  void readOnlyShowsTheNoticeAndSavesNothing() {
    TCalculating report = Report(4, kDirectionPayIn);
    std::vector<std::string> changes;
    bool noticeShown = false, okEnabled = true;
    const int result = Run(&report, true, &changes, [&] {
      noticeShown = W<QLabel>("lbReadOnlyInfo")->isVisible();
      okEnabled = W<QPushButton>("btOk")->isEnabled();
      // Setting the text from code works even in a read-only text field. The control now differs
      // from the report, and the checks below prove that the difference is not saved.
      W<QPlainTextEdit>("mmNote")->setPlainText("zmieniona");
      // A click on a disabled button has no effect, and Enter in the grid must not confirm either,
      // though it does in an editable window. Escape is what closes this one.
      ClickOk();
      QTest::keyClick(Denoms(), Qt::Key_Return);
      QVERIFY(form_->isVisible());
      QTest::keyClick(form_.get(), Qt::Key_Escape);
    });
    QCOMPARE(result, TfrmReportEdit::mrCancel);
    QVERIFY(noticeShown);
    QVERIFY(!okEnabled);
    QVERIFY(changes.empty());
    QCOMPARE(report.note, std::string("pierwsza uwaga"));

    // The same window, editable again for the next report.
    TCalculating next = Report(5, kDirectionPayIn);
    // The same form object is shown again, so the read-only state has to be taken back: the notice
    // hidden and OK enabled.
    const int again = Run(&next, false, &changes, [&] {
      noticeShown = W<QLabel>("lbReadOnlyInfo")->isVisible();
      okEnabled = W<QPushButton>("btOk")->isEnabled();
      QTest::keyClick(Denoms(), Qt::Key_Return);  // Enter confirms
    });
    QCOMPARE(again, TfrmReportEdit::mrOk);
    QVERIFY(!noticeShown);
    QVERIFY(okEnabled);
  }

  void readOnlyRefusesEveryEdit() {
    TCalculating report = Report(4, kDirectionPayIn);
    // The fields stand in the order serial number, denomination, currency, while the grid shows
    // the serial number in its column 2.
    report.serialNo.push_back({"AB123", "100", "PLN"});
    std::vector<std::string> changes;
    bool notice = false, payOffEnabled = true, noteReadOnly = false;
    QString fitAfter, noteAfter, label, snAfter;
    const QString labelBefore = Amount("600,00");
    Run(&report, true, &changes, [&] {
      notice = W<QLabel>("lbReadOnlyInfo")->isVisible();
      // Typing into a count opens no editor.
      QTableWidget* grid = Denoms();
      grid->setCurrentCell(0, 1);
      // F2, typing and a double click are the usual ways to start editing in an item view; each is
      // tried on the count of 5.
      QTest::keyClick(grid->viewport(), Qt::Key_F2);
      QTest::keyClicks(grid, "9");
      QTest::keyClick(grid, Qt::Key_Return);
      QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                         grid->visualItemRect(grid->item(0, 1)).center());
      // Lets pending events run first, so that an edit which did get through would be visible in
      // the cell read next.
      QCoreApplication::processEvents();
      fitAfter = Cell(grid, 0, 1);
      auto* sn = W<QTableWidget>("gdSerialNo");
      sn->setCurrentCell(0, 2);
      QTest::keyClicks(sn, "X");
      snAfter = Cell(sn, 0, 2);
      auto* payOff = W<QPushButton>("btPayOff");
      payOffEnabled = payOff->isEnabled();
      payOff->click();
      auto* note = W<QPlainTextEdit>("mmNote");
      noteReadOnly = note->isReadOnly();
      note->setFocus();
      // Real key presses, unlike text set from code, respect the read-only state of the text
      // field.
      QTest::keyClicks(note, "dopisek");
      noteAfter = note->toPlainText();
      label = W<QLabel>("lbSummary")->text();
    });
    QVERIFY(notice);
    QCOMPARE(fitAfter, QStringLiteral("5"));
    QCOMPARE(snAfter, QStringLiteral("AB123"));
    QVERIFY(!payOffEnabled);
    QVERIFY(noteReadOnly);
    QCOMPARE(noteAfter, QStringLiteral("pierwsza uwaga"));
    QCOMPARE(label, labelBefore);
    QCOMPARE(report.direction, kDirectionPayIn);
    QCOMPARE(report.data.items[0].fit, std::string("5"));
  }

  void aRemarkStoredWithCrLfIsUnchanged() {
    TCalculating report = Report(3, kDirectionPayIn);
    // A text field gives its lines back with a bare '\n', so a direct comparison with the stored
    // CR LF would report a changed remark on every OK.
    report.note = "linia pierwsza\r\nlinia druga";
    std::vector<std::string> changes;
    const int result = Run(&report, false, &changes, [&] { ClickOk(); });
    QCOMPARE(result, TfrmReportEdit::mrOk);
    QVERIFY(changes.empty());
  }

  void historyChangeColumnShowsFromTheFirstShow() {
    TCalculating report = Report(3, kDirectionPayIn);
    // The rows are handed over before the window is shown, as date, person and change. The tab
    // that holds them is not the one open at the start, so its columns get no layout until it is
    // chosen.
    form_->SetHistoryRows({{"2026-12-20 10:11:12", "Jan Kos", "uwagi"},
                           {"2026-12-20 10:00:00", "Jan Kos", "Utworzenie raportu"}});
    std::vector<std::string> changes;
    int changeWidth = -1, dateWidth = -1, rowHeight = 0, afterResize = -1, before = 0;
    Run(&report, false, &changes, [&] {
      W<QTabWidget>("pcTabs")->setCurrentIndex(2);
      auto* history = W<QTableWidget>("dbgHistory");
      QCoreApplication::processEvents();
      changeWidth = history->columnWidth(2);
      dateWidth = history->columnWidth(0);
      // Not a height but a flag: 2 when the grid wraps words and 1 when it does not.
      rowHeight = history->wordWrap() ? 2 : 1;
      before = history->columnWidth(2);
      // The window grows by 100 pixels, and all of them are expected in the column with the change
      // text.
      form_->resize(form_->width() + 100, form_->height());
      QCoreApplication::processEvents();
      afterResize = history->columnWidth(2);
    });
    QVERIFY(changeWidth > 100);
    // The date on one line: as wide as its text.
    QVERIFY(dateWidth >= QFontMetrics(form_->font()).horizontalAdvance("2026-12-20 10:11:12"));
    QCOMPARE(rowHeight, 1);  // no wrapping
    QCOMPARE(afterResize, before + 100);
  }

  void amountsInTheGridAreMoney() {
    TCalculating report = Report(3, kDirectionPayIn);
    report.data.items.push_back(test::DenomItem("BON", "2", "0", "600.00"));
    report.data.mode = "Pluxee";
    // A voucher row stored with a decimal point and a note row stored without decimals: 20 x 200 =
    // 4000. Both are shown with a comma and two decimals, the larger one with its thousands set
    // apart.
    report.data.items = {test::DenomItem("BON", "2", "0", "600.00"),
                         test::DenomItem("200", "20", "0", "4000")};
    QString voucher, notes;
    int alignment = 0;
    std::vector<std::string> changes;
    Run(&report, false, &changes, [&] {
      voucher = Cell(Denoms(), 0, 3);
      notes = Cell(Denoms(), 1, 3);
      alignment = Denoms()->item(1, 3)->textAlignment();
    });
    QCOMPARE(voucher, QStringLiteral("600,00"));
    QCOMPARE(notes, QStringLiteral("4 000,00"));
    QCOMPARE(alignment, int(Qt::AlignRight | Qt::AlignVCenter));
    // The formatting is for display and must not flow back into the report, where the amount keeps
    // its stored form.
    QCOMPARE(report.data.items[0].amount, std::string("600.00"));  // the document is untouched
  }

  void theFrameFitsLowScreens_data() {
    QTest::addColumn<QRect>("available");
    QTest::newRow("1366x768 with a panel") << QRect(0, 0, 1366, 740);
    QTest::newRow("1280x720") << QRect(0, 0, 1280, 720);
    QTest::newRow("1280x800 panel on top") << QRect(0, 28, 1280, 772);
    // Logical pixels of laptops scaled by Windows, above a 40-pixel taskbar.
    QTest::newRow("1280x800 at 125 %") << QRect(0, 0, 1024, 608);
    // The figures follow from the scaling: 1366 / 1.25 is about 1093 wide, and 768 / 1.25 = 614
    // less 40 / 1.25 = 32 for the taskbar leaves 582.
    QTest::newRow("1366x768 at 125 %") << QRect(0, 0, 1093, 582);
    QTest::newRow("1920x1080 at 150 %") << QRect(0, 0, 1280, 693);
  }
  void theFrameFitsLowScreens() {
    QFETCH(QRect, available);
    // Called without showing the window, so the size and position are checked as planned, before a
    // window manager has a say.
    form_->FitInto(available);
    // The frame as a window manager adds it: a title bar and borders.
    const QRect frame(form_->pos(), form_->size() + QSize(8, 36));
    QVERIFY2(available.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                       .arg(frame.x())
                                                       .arg(frame.y())
                                                       .arg(frame.width())
                                                       .arg(frame.height())));
    // Everything still has room: the window is not squeezed below what its layout needs.
    QVERIFY(form_->height() >= form_->minimumSizeHint().height());
    // The form is not shown here, so isVisible would be false; isVisibleTo asks whether the button
    // would be seen once the form is.
    QVERIFY(W<QPushButton>("btOk")->isVisibleTo(form_.get()));
  }

  // The eight banknotes of a currency are seen without scrolling on the cash desks' screens,
  // also with the read-only notice above the counts.
  void eightDenominationsShowAtLowScreens_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("1366x768 with a panel") << QRect(0, 0, 1366, 740) << false;
    QTest::newRow("1366x768 read-only") << QRect(0, 0, 1366, 740) << true;
    QTest::newRow("1280x800 panel on top") << QRect(0, 28, 1280, 772) << false;
  }
  void eightDenominationsShowAtLowScreens() {
    QFETCH(QRect, available);
    QFETCH(bool, readOnly);
    TCalculating report = Report(3, kDirectionPayIn);
    report.data.items.clear();
    // One note of each kind, so the amount of a row equals its denomination and the same text
    // serves for both.
    for (const char* denom : {"500", "200", "100", "50", "20", "10", "5", "2"})
      report.data.items.push_back(test::DenomItem(denom, "1", "0", denom));
    std::vector<std::string> changes;
    bool allShown = false;
    Run(&report, readOnly, &changes, [&] {
      form_->FitInto(available);
      QTableWidget* grid = Denoms();
      // The layout settles on the event loop's next turns.
      QTRY_VERIFY(form_->height() <= available.height());
      const int last = grid->rowCount() - 1;
      // The last row fits when its top edge plus its height is within the visible part of the
      // grid. The assignment is repeated on each try, so allShown keeps the latest answer for the
      // check after the window has closed.
      QTRY_VERIFY((allShown = grid->rowViewportPosition(last) + grid->rowHeight(last) <=
                              grid->viewport()->height()));
    });
    // Checked again out here, because a failed try above leaves just the inner function.
    QVERIFY(allShown);
  }

  // Tab and Shift+Tab leave the counts for the next control, from the grid and from a cell
  // being typed in (the typed count is kept); inside the grid the arrows move.
  void tabLeavesTheDenominationGrid() {
    TCalculating report = Report(0, kDirectionUnknown);
    std::vector<std::string> changes;
    QWidget* afterGrid = nullptr;
    QWidget* afterEditor = nullptr;
    QWidget* back = nullptr;
    QString typed;
    Run(&report, false, &changes, [&] {
      // Focus moves as expected only in an active window, so the test waits for that before it
      // looks at the focus widget.
      QVERIFY(QTest::qWaitForWindowActive(form_.get()));
      QTableWidget* grid = Denoms();
      grid->setFocus();
      QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
      QTest::keyClick(grid, Qt::Key_Tab);
      QTRY_VERIFY(QApplication::focusWidget() != grid);
      afterGrid = QApplication::focusWidget();

      grid->setFocus();
      grid->setCurrentCell(1, 1);
      grid->editItem(grid->item(1, 1));
      auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(1, 1)));
      QVERIFY(editor);
      editor->selectAll();
      QTest::keyClicks(editor, "7");
      QTest::keyClick(editor, Qt::Key_Tab);
      // The focus must have left the grid altogether: neither the grid itself nor a widget inside
      // it, such as an editor opened in the next cell.
      QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != grid &&
                  !grid->isAncestorOf(QApplication::focusWidget()));
      afterEditor = QApplication::focusWidget();
      typed = Cell(grid, 1, 1);
      QTest::keyClick(afterEditor, Qt::Key_Backtab);
      QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
      back = QApplication::focusWidget();
    });
    QVERIFY(afterGrid && afterGrid != Denoms());
    // Leaving from the grid and leaving from a cell's editor must lead to the same control.
    QCOMPARE(afterEditor, afterGrid);
    QCOMPARE(typed, QStringLiteral("7"));
    // The count is in the report although OK was not pressed and Run ends the window with cancel.
    // A caller must therefore not store the report object after a cancelled edit.
    QCOMPARE(report.data.items[1].fit, std::string("7"));
    QCOMPARE(back, static_cast<QWidget*>(Denoms()));
  }

  // A report opens at its first row, wherever the grid was left for the previous one.
  void eachReportOpensAtItsFirstRow() {
    TCalculating report = Report(5, kDirectionPayIn);
    // With the two rows of the builder this gives 42, enough for the grid to need its scroll bar.
    for (int i = 0; i < 40; ++i) report.data.items.push_back(test::DenomItem("1", "1", "0", "1"));
    std::vector<std::string> changes;
    int leftAt = 0;
    Run(&report, false, &changes, [&] {
      Denoms()->scrollToBottom();
      Denoms()->setCurrentCell(Denoms()->rowCount() - 1, 1);
      // Waits until the grid has really scrolled; otherwise the start at 0 in the second showing
      // would prove nothing.
      QTRY_VERIFY((leftAt = Denoms()->verticalScrollBar()->value()) > 0);
    });
    QVERIFY(leftAt > 0);
    int startsAt = -1, currentRow = -1;
    // The same form and the same report again: both the scroll position and the current row have
    // to go back to the first row.
    Run(&report, false, &changes, [&] {
      startsAt = Denoms()->verticalScrollBar()->value();
      currentRow = Denoms()->currentRow();
    });
    QCOMPARE(startsAt, 0);
    QCOMPARE(currentRow, 0);
  }

  // The direction buttons name what is counted: cash, or vouchers.
  void directionButtonsNameCashOrVouchers() {
    const struct {
      TCalculating report;
      const char* payIn;
      const char* payOff;
    } cases[] = {
        {test::VoucherReport(0, "Pluxee", "40.00"), "Wpłata bonów", "Wypłata bonów"},
        {Report(2, kDirectionPayIn), "Wpłata gotówki", "Wypłata gotówki"},
    };
    for (const auto& c : cases) {
      // The cases are constant and the editor takes a pointer to a report it may change, so each
      // showing works on a copy.
      TCalculating report = c.report;
      std::vector<std::string> changes;
      QString payIn, payOff;
      Run(&report, false, &changes, [&] {
        payIn = W<QPushButton>("btPayIn")->text();
        payOff = W<QPushButton>("btPayOff")->text();
      });
      QCOMPARE(payIn, QString::fromUtf8(c.payIn));
      QCOMPARE(payOff, QString::fromUtf8(c.payOff));
    }
  }

  // A stored report shows when it was received, not the moment it is looked at again.
  void aStoredReportShowsTheComputerTimeItWasReceived() {
    TCalculating report = Report(9, kDirectionPayIn);
    // The seconds tell the sources apart: the report's own heading has just 14:07, so the :09 in
    // the title must come from this field. The fraction is dropped.
    report.time = "2026-03-05T14:07:09.120Z";
    std::vector<std::string> changes;
    QString title;
    Run(&report, true, &changes, [&] { title = W<QLabel>("lbTitle")->text(); });
    QVERIFY2(title.endsWith("\nData komputera: 05-03-2026 14:07:09"), qPrintable(title));
  }

  void aLowScreenStillShowsFiveDenominationsWhole() {
    TCalculating report = Report(4, kDirectionPayIn);
    report.data.items = {
        test::DenomItem("10", "5", "1", "50"), test::DenomItem("20", "12", "0", "240"),
        test::DenomItem("50", "8", "2", "400"), test::DenomItem("100", "15", "0", "1500"),
        test::DenomItem("200", "3", "1", "600")};
    form_->FitInto(QRect(0, 0, 1093, 582));
    QVERIFY(form_->Compact());
    int hidden = -1;
    // A null list of change lines is accepted when the caller does not want them. The initial -1
    // in hidden would show that this function did not run.
    Run(&report, false, nullptr, [&] {
      QTableWidget* grid = Denoms();
      const int last = grid->rowCount() - 1;
      // bottom() is the last pixel row inside the cell, so a value equal to the height of the
      // visible part already lies outside it.
      hidden = grid->visualItemRect(grid->item(last, 0)).bottom() >= grid->viewport()->height();
    });
    QCOMPARE(hidden, 0);
    // A roomy screen gets the full headings back.
    form_->FitInto(QRect(0, 0, 1920, 1040));
    QVERIFY(!form_->Compact());
  }

  void cancellingKeepsTheChangeListAndShowsTheCountsTabNextTime() {
    TCalculating report = Report(4, kDirectionPayIn);
    std::vector<std::string> changes;
    int result = Run(&report, false, &changes, [&] {
      // The count would give a change line on OK; with cancel the list has to stay empty.
      Type(0, 1, "9");
      W<QTabWidget>("pcTabs")->setCurrentIndex(2);
      W<QPushButton>("btCancel")->click();
    });
    QCOMPARE(result, TfrmReportEdit::mrCancel);
    QVERIFY(changes.empty());
    int tab = -1;
    result = Run(&report, false, &changes, [&] {
      // The window was left on its third tab, and the next showing has to start on the first.
      tab = W<QTabWidget>("pcTabs")->currentIndex();
      form_->close();  // the window frame counts as cancel
    });
    QCOMPARE(result, TfrmReportEdit::mrCancel);
    QCOMPARE(tab, 0);
    QVERIFY(changes.empty());
  }

  void preparingFailsWithoutShowing() {
    TCalculating report = Report();
    // A row without a numeric denomination has no total in this mode, so preparing the report
    // fails before the window is shown.
    report.data.items.push_back(
        test::DenomItem("BON", "1", "0", "50.00"));  // no total outside voucher mode
    std::vector<std::string> changes;
    bool shown = false;
    // Run is not used, since the window's event loop does not start here. The timer waits until
    // the events are processed below and then looks whether a window is open.
    QTimer::singleShot(0, form_.get(), [&] {
      shown = form_->isVisible();
      if (shown) form_->done(TfrmReportEdit::mrCancel);
    });
    QCOMPARE(form_->ShowReportDetails(&report, false, &changes), TfrmReportEdit::mrNone);
    QCOMPARE(form_->ShowReportDetails(nullptr, false, &changes), TfrmReportEdit::mrNone);
    // Without this turn of the event loop the timer would not fire, and shown would be false
    // without having been tested.
    QCoreApplication::processEvents();
    QVERIFY(!shown);
    const std::vector<std::string> errors = log_->Errors();
    // The report that cannot be totalled and the null pointer each leave one line in the log.
    QCOMPARE(errors.size(), size_t(2));
    QVERIFY(QString::fromStdString(errors[0]).startsWith("TfrmReportEdit.ShowReportDetails - "));
  }

  void suspectNotesAreRedWithTheBanner() {
    TCalculating report = Report();
    report.serialNo = {
        {"AB1234567", "100", "PLN"}, {"CD7654321", "100", "PLN"}, {"EF0000001", "50", "PLN"}};
    std::vector<std::string> checked;
    // The check gets the whole list at once and answers with one mark per serial number in the
    // same order. Here all but the second are marked, so rows 0 and 2 turn red and the banner says
    // 2.
    form_->SetSuspectCheck([&](const std::vector<TCalculatingSerialNo>& serials) {
      std::vector<bool> marks;
      for (const auto& s : serials) {
        checked.push_back(s.serialNo);
        marks.push_back(s.serialNo != "CD7654321");
      }
      return marks;
    });
    std::vector<std::string> changes;
    QString banner;
    bool bannerShown = false;
    QList<bool> red;
    Run(&report, false, &changes, [&] {
      auto* label = W<QLabel>("lbSuspects");
      bannerShown = label->isVisible();
      banner = label->text();
      QTableWidget* grid = W<QTableWidget>("gdSerialNo");
      for (int row = 0; row < grid->rowCount(); ++row)
        red << (grid->item(row, 2)->background().color() == QColor(0xFF, 0xCD, 0xD2));
    });
    QVERIFY(bannerShown);
    QCOMPARE(banner, QString("Uwaga: 2 banknot(y) z listy zastrzeżonych"));
    QCOMPARE(red, (QList<bool>{true, false, true}));
    QCOMPARE(form_->SuspectRowCount(), 2);
    // Three entries mean that each serial number was asked about once in this showing.
    QCOMPARE(checked.size(), size_t{3});
    // Colouring a cell changes its item, and the grid signals that like typed text; the editor has
    // to tell the two apart, or OK would treat the list as edited.
    QVERIFY2(!form_->serialNoEdited(), "marking is not an edit");

    // The next report without suspect notes shows neither.
    TCalculating clean = Report();
    clean.serialNo = {{"CD7654321", "100", "PLN"}};
    Run(&clean, false, &changes, [&] {
      bannerShown = W<QLabel>("lbSuspects")->isVisible();
      // A cell that was not marked has no background brush at all, so the check is on the brush
      // and not on a colour.
      red = {W<QTableWidget>("gdSerialNo")->item(0, 2)->background().style() != Qt::NoBrush};
    });
    QVERIFY(!bannerShown);
    QCOMPARE(red, (QList<bool>{false}));
  }

  // A store that fails keeps the editor open with its message; the next OK stores it, with the
  // change lines of one confirmation only.
  void failedStoreKeepsTheEditorOpenForAnotherOk() {
    dialogs_.shown.clear();
    TCalculating report = Report();
    std::vector<std::string> changes;
    const std::string refusal =
        "Nie udało się zapisać raportu: database is locked. Raport jest zachowany i zostanie "
        "zapisany automatycznie.";
    std::vector<std::vector<std::string>> linesAtConfirm;
    int confirms = 0;
    bool stayedOpen = false, labelShown = false;
    // Done without Run, because ShowReportDetails gets a fourth argument here: the function that
    // stores the report when OK is pressed.
    QTimer::singleShot(0, form_.get(), [&] {
      W<QPushButton>("btPayIn")->click();
      ClickOk();
      stayedOpen = form_->isVisible();
      labelShown = W<QLabel>("lbStoreError")->isVisible() &&
                   W<QLabel>("lbStoreError")->text() == QString::fromStdString(refusal);
      ClickOk();
      if (form_->isVisible()) form_->done(TfrmReportEdit::mrCancel);
    });
    // An empty answer means stored and lets the window close; any other text is the message to
    // show while the window stays open. The first call refuses and the second succeeds.
    const int result = form_->ShowReportDetails(&report, false, &changes, [&]() -> std::string {
      // The change lines must be complete when this function is called, as it is the place where a
      // caller stores them.
      linesAtConfirm.push_back(changes);
      return ++confirms == 1 ? refusal : std::string();
    });
    QCOMPARE(result, TfrmReportEdit::mrOk);
    QVERIFY(stayedOpen);
    QVERIFY(labelShown);
    QCOMPARE(confirms, 2);
    QCOMPARE(dialogs_.shown.size(), size_t(1));
    QVERIFY(dialogs_.KindsAndTexts()[0] == std::make_pair(TMsgKind::Warning, refusal));
    const std::vector<std::string> once{"Utworzenie raportu"};
    // Both calls see exactly one creation line, so the lines of the refused OK were taken back
    // before the second one added its own.
    QVERIFY(linesAtConfirm[0] == once && linesAtConfirm[1] == once);
    QVERIFY(changes == once);
    // The next report starts without the old message.
    bool cleared = false;
    Run(&report, false, &changes, [&] { cleared = !W<QLabel>("lbStoreError")->isVisible(); });
    QVERIFY(cleared);
  }

  void serialNumberGridEditsAreSavedOnOk() {
    TCalculating report = Report(4, kDirectionPayIn);
    TCalculatingSerialNo a, b;
    a.currency = "PLN", a.denom = "100", a.serialNo = "AA1";
    b.currency = "PLN", b.denom = "50", b.serialNo = "BB2";
    report.serialNo = {a, b};
    std::vector<std::string> changes;

    // Opened and confirmed without touching the grid: the list stays as it was.
    QCOMPARE(Run(&report, false, &changes, [&] { ClickOk(); }), TfrmReportEdit::mrOk);
    QVERIFY(!form_->serialNoEdited());
    QCOMPARE(report.serialNo.size(), size_t(2));

    const int result = Run(&report, false, &changes, [&] {
      auto* grid = W<QTableWidget>("gdSerialNo");
      QCOMPARE(grid->rowCount(), 2);
      QCOMPARE(Cell(grid, 1, 2), QStringLiteral("BB2"));
      // Changing the item counts as an edit by the user: the flag goes up, and on OK the report
      // receives the grid's rows.
      grid->item(1, 2)->setText("BB3");
      ClickOk();
    });
    QCOMPARE(result, TfrmReportEdit::mrOk);
    QVERIFY(form_->serialNoEdited());
    QCOMPARE(report.serialNo.size(), size_t(2));
    // Compared as a whole: saving the grid must not alter the fields of a row that was not edited.
    QCOMPARE(report.serialNo[0], a);
    QCOMPARE(report.serialNo[1].serialNo, std::string("BB3"));
    QCOMPARE(report.serialNo[1].denom, std::string("50"));
  }

  void exportingSerialNumbers() {
    test::TempDir dir;
    std::vector<TSaveFileRequest> asked;
    TSerialExportEnv env;
    // The fixed moment 14:07:09 on 5 March 2026 appears in the proposed file names as
    // 20260305140709.
    env.clock = [] {
      using namespace std::chrono;
      return local_days{year{2026} / 3 / 5} + hours{14} + minutes{7} + seconds{9};
    };
    // Takes the place of the file dialog: keeps the request and accepts the proposed name inside
    // the temporary folder.
    env.askFileName = [&](const TSaveFileRequest& r) -> std::optional<std::filesystem::path> {
      asked.push_back(r);
      return dir.path() / r.proposedFileName;
    };
    form_->SetSerialExportEnv(env);

    // Without serial numbers there is nothing to export.
    TCalculating plain = Report(4, kDirectionPayIn);
    std::vector<std::string> changes;
    Run(&plain, true, &changes, [&] { W<QPushButton>("btExportSerialNo")->click(); });
    // The missing serial numbers are noticed before a file name is asked for, so the user gets a
    // message and no file dialog.
    QVERIFY(asked.empty());
    QCOMPARE(dialogs_.shown.size(), size_t(1));
    QCOMPARE(dialogs_.shown[0].text,
             std::string("Ten raport nie posiada numerów seryjnych banknotów."));

    // A voucher report, exported from a read-only window: voucher format, its change line.
    TCalculating vouchers = Report(4, kDirectionPayIn);
    vouchers.data.mode = "pluxee";
    vouchers.data.items = {test::DenomItem("BON", "2", "", "40.00")};
    TCalculatingSerialNo v1, v2;
    v1.serialNo = "P-001";
    v2.serialNo = "P-002";
    vouchers.serialNo = {v1, v2};
    dialogs_.shown.clear();
    // Export is allowed in a read-only window, because it does not change the report itself.
    const int result = Run(&vouchers, true, &changes, [&] {
      QCOMPARE(W<QLabel>("lbSummary")->text(), Amount("40,00"));
      W<QPushButton>("btExportSerialNo")->click();
    });
    QCOMPARE(result, TfrmReportEdit::mrCancel);
    QCOMPARE(asked.size(), size_t(1));
    QCOMPARE(asked[0].proposedFileName, std::string("raport_pluxee_sn_20260305140709.csv"));
    // Vouchers are written one serial number to a line, without a heading line and without
    // currency or denomination.
    QCOMPARE(test::ReadFileBytes(dir.path() / asked[0].proposedFileName),
             std::string("P-001\r\nP-002\r\n"));
    QCOMPARE(dialogs_.shown.size(), size_t(1));
    QCOMPARE(dialogs_.shown[0].text, std::string("Numery seryjne zostały zapisane do pliku."));
    // The line is there although the window ended with cancel: the file has been written whatever
    // becomes of the edit.
    QCOMPARE(changes, std::vector<std::string>{"Wyeksportowano do pliku numery seryjne"});

    // Banknotes with OK: the export line stands before the edit's own lines.
    TCalculating notes = Report(0, kDirectionPayIn);
    TCalculatingSerialNo n;
    n.currency = "PLN", n.denom = "100", n.serialNo = "ŁK1";
    notes.serialNo = {n};
    changes.clear();
    QCOMPARE(Run(&notes, false, &changes,
                 [&] {
                   W<QPushButton>("btExportSerialNo")->click();
                   ClickOk();
                 }),
             TfrmReportEdit::mrOk);
    QCOMPARE(asked.back().proposedFileName, std::string("raport_numeryseryjne_20260305140709.csv"));
    // The banknote format has a heading line and semicolons. The letter Ł is one byte, A3, and not
    // its two bytes of UTF-8.
    QCOMPARE(test::ReadFileBytes(dir.path() / asked.back().proposedFileName),
             std::string("waluta;nominal;numer_seryjny\r\nPLN;100;\xA3K1\r\n"));
    QCOMPARE(changes, (std::vector<std::string>{"Wyeksportowano do pliku numery seryjne",
                                                "Utworzenie raportu"}));
  }

  // The main window's road: a new report edited and stored, opened again from the database,
  // corrected and stored again under the same id; a cancelled editor stores nothing.
  void storedReportKeepsItsIdAcrossEdits() {
    // Declared before the connection, so the database is closed before its folder is removed.
    test::TempDir dir;
    TSqlConnection conn;
    test::OpenNewDatabase(conn, dir.path() / kDatabaseFileName);
    TSqlQuery query(conn);
    test::AddUserRow(conn, 1, "Jan", "Kos");
    // Read right after the user is added, since a later insert on this connection would change the
    // value.
    const int32_t user = static_cast<int32_t>(conn.LastInsertRowId());
    TReportStore store(query);
    // A query of its own, so counting does not disturb the one shared with the store.
    auto count = [&](const char* table) {
      TSqlQuery q(conn);
      q.Open(std::string("select count(*) from ") + table);
      return q.AsInteger(0);
    };

    TCalculating fresh = Report();
    std::vector<std::string> changes;
    QCOMPARE(Run(&fresh, false, &changes,
                 [&] {
                   W<QPushButton>("btPayIn")->click();
                   ClickOk();
                 }),
             TfrmReportEdit::mrOk);
    store.StoreReport(&fresh, &changes, user, "TfrrMain.EditAndSaveReport");
    // StoreReport writes the new id into the report object; every later step uses it to find the
    // same row.
    const int32_t id = fresh.id;
    QVERIFY(id > 0);

    std::unique_ptr<TCalculating> stored = TDBAdapter::ReportAsObject(query, id);
    QVERIFY(stored);
    QCOMPARE(stored->id, id);
    // The history has to be loaded before the window is shown, as the window displays the rows it
    // was given.
    form_->LoadHistory(query, id);
    // The list still holds the creation line, which would be stored a second time with the edit.
    changes.clear();
    int historyRows = 0;
    QString historyChange;
    QCOMPARE(Run(stored.get(), false, &changes,
                 [&] {
                   auto* history = W<QTableWidget>("dbgHistory");
                   historyRows = history->rowCount();
                   historyChange = Cell(history, 0, 2);
                   // Three notes of 50 instead of two raise that row from 100 to 150 and the total
                   // from 600 to 650.
                   Type(1, 1, "3");
                   W<QPushButton>("btPayOff")->click();
                   ClickOk();
                 }),
             TfrmReportEdit::mrOk);
    form_->ClearHistory();
    QCOMPARE(historyRows, 1);
    QCOMPARE(historyChange, QStringLiteral("Utworzenie raportu"));
    store.StoreReport(stored.get(), &changes, user, "TfrrMain.EditAndSaveReport");
    QCOMPARE(stored->id, id);
    QCOMPARE(count("reports"), int64_t{1});
    QCOMPARE(count("report_changes"), int64_t{2});
    // Two stores give two change records. The three items are the creation line from the first
    // store, then one for the count and one for the direction from the second.
    QCOMPARE(count("report_change_items"), int64_t{3});

    std::unique_ptr<TCalculating> again = TDBAdapter::ReportAsObject(query, id);
    QVERIFY(again);
    QCOMPARE(again->direction, kDirectionPayOut);
    QCOMPARE(again->data.items[1].fit, std::string("3"));
    QCOMPARE(again->data.items[1].amount, std::string("150"));
    {
      TSqlQuery q(conn);
      q.Open("select amount, direction from reports where id = " + std::to_string(id));
      // The amount column stays positive for a cash-out; the direction beside it, 1, is what says
      // that the money went out.
      QCOMPARE(q.AsFloat(0), 650.0);
      QCOMPARE(q.AsInteger(1), int64_t{1});
    }

    // Cancelled: the caller stores nothing, the stored document stays as it was.
    const std::string before = ReportToJson(*again);
    changes.clear();
    QCOMPARE(Run(again.get(), false, &changes,
                 [&] {
                   Type(0, 1, "1");
                   W<QPlainTextEdit>("mmNote")->setPlainText("porzucona");
                   W<QPushButton>("btCancel")->click();
                 }),
             TfrmReportEdit::mrCancel);
    QVERIFY(changes.empty());
    // Read from the database again, because the object that was edited may hold the abandoned
    // count.
    std::unique_ptr<TCalculating> unchanged = TDBAdapter::ReportAsObject(query, id);
    QVERIFY(unchanged);
    QCOMPARE(ReportToJson(*unchanged), before);
    QCOMPARE(count("report_changes"), int64_t{2});
  }
};

}  // namespace vk

// Creates the application object that the widgets need and runs the test slots. The class with
// Q_OBJECT stands in this source file, so its generated code has to be included below.
QTEST_MAIN(vk::ReportEditFormTest)
#include "report_edit_form_test.moc"

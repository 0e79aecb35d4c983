// The stored-report list as a table model that knows its length from one COUNT query and reads
// only the pages of rows that are shown, so the scroll bar, Page Down and Ctrl+End reach any row
// of a database of any size at once. Amounts are shown as money ("3 290,00", right-aligned).
// Reports still waiting in the outbox stand above the stored ones, marked in the date column.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace vk {

class TSqlConnection;

class TReportListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kPageRows = 128;
  // Pages kept in memory; older ones are read again when they come back into view.
  static constexpr int kCachedPages = 32;
  // The column whose numbers are money.
  static constexpr int kAmountColumn = 1;

  explicit TReportListModel(QObject* parent = nullptr);
  ~TReportListModel() override;

  // Counts the reports and reads the first page. Raises on a database error (the model is then
  // empty). The connection must stay open until Close (or the next Open).
  void Open(TSqlConnection& connection);
  void Close();
  bool IsOpen() const { return FConnection != nullptr; }
  // The rows of reports not stored yet (in the stored list's columns), shown first, newest at
  // the top; given oldest first. They stay until the next call, also while the database cannot
  // be read.
  void SetPendingRows(const std::vector<std::vector<std::string>>& rows);
  int PendingRowCount() const { return static_cast<int>(FPending.size()); }
  bool IsPendingRow(int row) const { return row >= 0 && row < PendingRowCount(); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // The text of a cell as the database holds it (the amount unformatted); the page is read
  // when it is not in memory. Empty outside the list or when reading fails (logged).
  QString CellText(int row, int column) const;
  // A report holding notes of the suspect list (a count in "Zastrzeżone"); shown in red.
  bool IsSuspectRow(int row) const;
  // The list sorted by a column (-1: newest report first, as it opens) and narrowed to the rows
  // holding text (letter case ignored) in any column; kept through Open. The order of the
  // matching rows is read once (their ids, in memory), the pages as they are shown. Raises on a
  // database error (the list then shows no stored rows).
  void SetView(int sortColumn, Qt::SortOrder order, const QString& filter);
  bool HasView() const { return FSortColumn >= 0 || !FFilter.isEmpty(); }

  // How many pages were read from the database since Open or SetView (for tests of the paging).
  int PagesRead() const { return FPagesRead; }

 private:
  using TPage = std::vector<QStringList>;
  const TPage* Page(int page) const;
  // headers, when given, receives the column captions.
  TPage ReadPage(int page, QStringList* headers = nullptr) const;
  // The page of the sorted or filtered list: its rows by their ids.
  TPage ReadViewPage(int page) const;
  void ReadViewIds();
  // The WHERE condition of the filter and the value it is bound to.
  std::string FilterCondition() const;
  std::string FilterParameter() const;
  void Remember(int page, TPage rows) const;

  // The stored row at list position row, past the pending ones.
  QString StoredCellText(int row, int column) const;

  TSqlConnection* FConnection = nullptr;
  std::vector<QStringList> FPending;
  int FCount = 0;
  QStringList FHeaders;
  // The page cache, most recently used last.
  mutable std::unordered_map<int, TPage> FPages;
  mutable std::list<int> FPageOrder;
  // Report ids at list positions already read: a page is read counting from the nearest one,
  // so a step through the list never counts past the rows before it.
  mutable std::map<int, int64_t> FAnchors;
  mutable int FPagesRead = 0;
  int FSuspectColumn = -1;
  // The sorted or filtered list: the ids of its rows in order.
  int FSortColumn = -1;
  Qt::SortOrder FSortOrder = Qt::DescendingOrder;
  QString FFilter;
  std::vector<int64_t> FViewIds;
};

}  // namespace vk

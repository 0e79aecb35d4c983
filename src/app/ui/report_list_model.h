// The stored-report list as a table model over the report list query, read as the view scrolls:
// opening reads one batch, so a database of any size opens at once. The query stays open on the
// connection until Close (or the next Open).
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

namespace vk {

class TSqlConnection;
class TSqlQuery;

class TReportListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kBatch = 256;

  explicit TReportListModel(QObject* parent = nullptr);
  ~TReportListModel() override;

  // Runs sql on connection; the first batch is read at once. Raises on a database error (the
  // model is then empty).
  void Open(TSqlConnection& connection, const std::string& sql);
  void Close();
  bool IsOpen() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // The text of a cell; empty outside the rows read so far.
  QString CellText(int row, int column) const;
  // A report holding notes of the suspect list (a count in "Zastrzeżone"); shown in red.
  bool IsSuspectRow(int row) const;

 private:
  void ReadBatch(std::vector<QStringList>& into);

  std::unique_ptr<TSqlQuery> FQuery;
  QStringList FHeaders;
  std::vector<QStringList> FRows;
  int FSuspectColumn = -1;
};

}  // namespace vk

#include "app/ui/report_list_model.h"

#include <QColor>
#include <stdexcept>

#include "base/log.h"
#include "storage/sql.h"

namespace vk {

TReportListModel::TReportListModel(QObject* parent) : QAbstractTableModel(parent) {}

TReportListModel::~TReportListModel() = default;

void TReportListModel::Open(TSqlConnection& connection, const std::string& sql) {
  beginResetModel();
  FQuery.reset();
  FHeaders.clear();
  FRows.clear();
  try {
    auto query = std::make_unique<TSqlQuery>(connection);
    query->Open(sql);
    for (int i = 0; i < query->FieldCount(); ++i)
      FHeaders << QString::fromStdString(query->FieldName(i));
    FSuspectColumn = static_cast<int>(FHeaders.indexOf(QStringLiteral("Zastrzeżone")));
    FQuery = std::move(query);
    ReadBatch(FRows);
  } catch (...) {
    FQuery.reset();
    FHeaders.clear();
    FRows.clear();
    endResetModel();
    throw;
  }
  endResetModel();
}

void TReportListModel::Close() {
  beginResetModel();
  FQuery.reset();
  FRows.clear();
  endResetModel();
}

bool TReportListModel::IsOpen() const {
  return FQuery && FQuery->Active();
}

void TReportListModel::ReadBatch(std::vector<QStringList>& into) {
  const int columns = FQuery->FieldCount();
  for (int n = 0; n < kBatch && !FQuery->Eof(); ++n, FQuery->Next()) {
    QStringList row;
    row.reserve(columns);
    for (int c = 0; c < columns; ++c) row << QString::fromStdString(FQuery->AsString(c));
    into.push_back(std::move(row));
  }
  // Done reading: the statement lets go of the database.
  if (FQuery->Eof()) FQuery->Close();
}

int TReportListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TReportListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FHeaders.size());
}

QVariant TReportListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::ForegroundRole && IsSuspectRow(index.row())) return QColor(0xB7, 0x1C, 0x1C);
  if (role != Qt::DisplayRole) return {};
  return CellText(index.row(), index.column());
}

QVariant TReportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal)
    return section >= 0 && section < FHeaders.size() ? FHeaders[section] : QVariant();
  return {};
}

bool TReportListModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && FQuery && FQuery->Active() && !FQuery->Eof();
}

void TReportListModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  std::vector<QStringList> more;
  try {
    ReadBatch(more);
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.dbgReport", e.what());
    FQuery->Close();
  }
  if (more.empty()) return;
  const int first = static_cast<int>(FRows.size());
  beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
  for (auto& r : more) FRows.push_back(std::move(r));
  endInsertRows();
}

bool TReportListModel::IsSuspectRow(int row) const {
  return FSuspectColumn >= 0 && !CellText(row, FSuspectColumn).isEmpty();
}

QString TReportListModel::CellText(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(FRows.size())) return {};
  const QStringList& r = FRows[row];
  return column >= 0 && column < r.size() ? r[column] : QString();
}

}  // namespace vk

#include "app/ui/report_list_model.h"

#include <QColor>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>

#include "base/log.h"
#include "base/text_utf.h"
#include "model/amount.h"
#include "storage/dao.h"
#include "storage/dao_postgres.h"
#include "storage/dao_sqlite.h"
#include "storage/sql.h"

namespace vk {

TReportListModel::TReportListModel(QObject* parent) : QAbstractTableModel(parent) {}

TReportListModel::~TReportListModel() = default;

void TReportListModel::Open(TSqlConnection& connection) {
  beginResetModel();
  FConnection = nullptr;
  FCount = 0;
  FHeaders.clear();
  FPages.clear();
  FPageOrder.clear();
  FAnchors.clear();
  FPagesRead = 0;
  try {
    TSqlQuery count(connection);
    count.Open(TDaoSqlite::reportListCount());
    FCount = static_cast<int>(std::clamp<int64_t>(count.AsInteger(0), 0, INT32_MAX));
    count.Close();
    FConnection = &connection;
    // The column captions come from the page query itself, even for an empty list.
    Remember(0, ReadPage(0, &FHeaders));
    FSuspectColumn = static_cast<int>(FHeaders.indexOf(QStringLiteral("Zastrzeżone")));
    // A sorted or filtered list stays so through a refresh; its rows are read by their ids.
    if (HasView()) {
      FPages.clear();
      FPageOrder.clear();
      FAnchors.clear();
      ReadViewIds();
    }
  } catch (...) {
    FConnection = nullptr;
    FCount = 0;
    FHeaders.clear();
    endResetModel();
    throw;
  }
  endResetModel();
}

void TReportListModel::SetPendingRows(const std::vector<std::vector<std::string>>& rows) {
  beginResetModel();
  FPending.clear();
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    QStringList row;
    for (const std::string& cell : *it) row << QString::fromStdString(cell);
    FPending.push_back(std::move(row));
  }
  endResetModel();
}

// Captions and pending rows are left in place, so the table keeps its columns while no database is
// open.
void TReportListModel::Close() {
  beginResetModel();
  FConnection = nullptr;
  FCount = 0;
  FPages.clear();
  FPageOrder.clear();
  FAnchors.clear();
  endResetModel();
}

int TReportListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : PendingRowCount() + FCount;
}

int TReportListModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // Without the database's captions the waiting rows still show, under the same columns.
  if (FHeaders.isEmpty() && !FPending.empty()) return static_cast<int>(FPending.front().size());
  return static_cast<int>(FHeaders.size());
}

QVariant TReportListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // Pending is tested first, so a waiting row with suspect notes is shown grey, not red.
  if (role == Qt::ForegroundRole && IsPendingRow(index.row())) return QColor(0x5F, 0x63, 0x68);
  if (role == Qt::ForegroundRole && IsSuspectRow(index.row())) return QColor(0xB7, 0x1C, 0x1C);
  if (role == Qt::TextAlignmentRole && index.column() == kAmountColumn)
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  const QString text = CellText(index.row(), index.column());
  if (index.column() == kAmountColumn)
    return QString::fromStdString(FormatMoneyText(text.toStdString()));
  return text;
}

QVariant TReportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal)
    return section >= 0 && section < FHeaders.size() ? FHeaders[section] : QVariant();
  return {};
}

bool TReportListModel::IsSuspectRow(int row) const {
  // indexOf gives -1 when the query has no such column, and then no row is suspect. Asking for the
  // cell may read a page from the database.
  return FSuspectColumn >= 0 && !CellText(row, FSuspectColumn).isEmpty();
}

QString TReportListModel::CellText(int row, int column) const {
  if (IsPendingRow(row)) {
    const QStringList& r = FPending[static_cast<size_t>(row)];
    return column >= 0 && column < r.size() ? r[column] : QString();
  }
  // With 2 pending rows, table row 5 is stored row 3.
  return StoredCellText(row - PendingRowCount(), column);
}

QString TReportListModel::StoredCellText(int row, int column) const {
  if (row < 0 || row >= FCount) return {};
  // Row 300 lies on page 2 (300 / 128) at place 44 (300 % 128).
  const TPage* page = Page(row / kPageRows);
  if (!page) return {};
  const size_t at = static_cast<size_t>(row % kPageRows);
  // A page can come back shorter than FCount promised, for instance when reports were deleted
  // after the count.
  if (at >= page->size()) return {};
  const QStringList& r = (*page)[at];
  return column >= 0 && column < r.size() ? r[column] : QString();
}

// The pointer is valid only until that page is evicted or the cache is cleared, so callers use it
// at once and do not keep it.
const TReportListModel::TPage* TReportListModel::Page(int page) const {
  auto found = FPages.find(page);
  if (found != FPages.end()) {
    FPageOrder.remove(page);
    FPageOrder.push_back(page);
    return &found->second;
  }
  if (!FConnection) return nullptr;
  try {
    Remember(page, ReadPage(page));
  } catch (const std::exception& e) {
    // The page stays unread and is tried again when it is painted next.
    AddToLog(llError, "TfrrMain.dbgReport", e.what());
    return nullptr;
  }
  // The new page stands at the back of FPageOrder, so the eviction in Remember cannot have removed
  // it.
  return &FPages[page];
}

TReportListModel::TPage TReportListModel::ReadPage(int page, QStringList* headers) const {
  if (HasView() && !headers) return ReadViewPage(page);
  const int first = page * kPageRows;
  const int rows = std::max(0, std::min(kPageRows, FCount - first));
  const int last = first + rows - 1;
  // Count either from the nearest known row at or before the page, reading towards older
  // reports, or from the nearest one at or after it, reading towards newer ones; whichever
  // skips fewer rows. The list's two ends are known rows without an id.
  int fromPos = -1;
  int64_t fromId = 0;
  auto before = FAnchors.upper_bound(first);
  if (before != FAnchors.begin()) std::tie(fromPos, fromId) = *std::prev(before);
  int toPos = FCount;
  int64_t toId = 0;
  auto after = FAnchors.lower_bound(last);
  if (after != FAnchors.end()) std::tie(toPos, toId) = *after;
  // A known row is itself included by its bound (<= or >=), so it is skipped like the others.
  const int skipForward = fromPos < 0 ? first : first - fromPos;
  const int skipBackward = toPos >= FCount ? FCount - 1 - last : toPos - last;
  const bool fromNewest = skipForward <= skipBackward;
  const bool bounded = fromNewest ? fromPos >= 0 : toPos < FCount;

  std::vector<TSqlValue> params;
  if (bounded) params.emplace_back(fromNewest ? fromId : toId);
  params.emplace_back(int64_t{rows});
  params.emplace_back(int64_t{fromNewest ? skipForward : skipBackward});
  TSqlQuery query(*FConnection);
  query.Open(TDao(query).reportListPage(fromNewest, bounded), params);
  TPage out;
  out.reserve(static_cast<size_t>(rows));
  const int columns = query.FieldCount();
  if (headers)
    for (int c = 0; c < columns; ++c) *headers << QString::fromStdString(query.FieldName(c));
  for (; !query.Eof(); query.Next()) {
    QStringList row;
    row.reserve(columns);
    for (int c = 0; c < columns; ++c) row << QString::fromStdString(query.AsString(c));
    out.push_back(std::move(row));
  }
  query.Close();
  if (!fromNewest) std::reverse(out.begin(), out.end());
  ++FPagesRead;
  // Only a page that came back whole says for certain where its rows stand.
  if (static_cast<int>(out.size()) == rows && rows > 0) {
    bool ok = false;
    const qlonglong firstId = out.front().value(0).toLongLong(&ok);
    if (ok) FAnchors[first] = firstId;
    const qlonglong lastId = out.back().value(0).toLongLong(&ok);
    if (ok) FAnchors[last] = lastId;
  }
  return out;
}

// Call this only for a page not in the cache: FPageOrder then names each page once, and its front
// is the page unused for longest.
void TReportListModel::Remember(int page, TPage rows) const {
  FPages[page] = std::move(rows);
  FPageOrder.push_back(page);
  while (static_cast<int>(FPageOrder.size()) > kCachedPages) {
    FPages.erase(FPageOrder.front());
    FPageOrder.pop_front();
  }
}

namespace {

// A caption as an SQL name: the captions are the program's own, double quotes doubled anyway.
std::string Quoted(const QString& caption) {
  std::string quoted(1, '"');
  quoted += caption.toStdString();
  quoted += '"';
  return quoted;
}

}  // namespace

void TReportListModel::SetView(int sortColumn, Qt::SortOrder order, const QString& filter) {
  beginResetModel();
  FSortColumn = sortColumn >= 0 && sortColumn < FHeaders.size() ? sortColumn : -1;
  FSortOrder = order;
  FFilter = filter.trimmed();
  FPages.clear();
  FPageOrder.clear();
  FAnchors.clear();
  FViewIds.clear();
  FPagesRead = 0;
  try {
    if (FConnection && HasView()) ReadViewIds();
    if (FConnection && !HasView()) {
      TSqlQuery count(*FConnection);
      count.Open(TDaoSqlite::reportListCount());
      FCount = static_cast<int>(std::clamp<int64_t>(count.AsInteger(0), 0, INT32_MAX));
    }
  } catch (...) {
    FCount = 0;
    endResetModel();
    throw;
  }
  endResetModel();
}

// The typed text is looked for as it stands (no wildcards), letter case set aside: SQLite's
// LIKE and the server's ILIKE on its "C" columns fold ASCII letters only, so the program's own
// folding compares on both engines.
std::string TReportListModel::FilterCondition() const {
  const bool postgres = FConnection->Engine() == TSqlEngine::Postgres;
  std::string condition = postgres ? "" : std::string(kContainsFoldedFunction) + "(:filter";
  for (const QString& caption : FHeaders) {
    const std::string text = "CAST(l." + Quoted(caption) + " AS TEXT)";
    if (postgres) {
      if (!condition.empty()) condition += " OR ";
      condition += std::string("strpos(") + kFoldFunction + "(" + text + "), :filter) > 0";
    } else {
      condition += ", " + text;
    }
  }
  return postgres ? condition : condition + ")";
}

std::string TReportListModel::FilterParameter() const {
  return FoldCase(FFilter.toStdString());
}

void TReportListModel::ReadViewIds() {
  TSqlQuery query(*FConnection);
  const std::string id = Quoted(FHeaders.value(0));
  std::string sql = "SELECT l." + id + " FROM (" + TDao(query).reportListSelect() + ") l";
  std::vector<TSqlValue> params;
  if (!FFilter.isEmpty()) {
    sql += " WHERE " + FilterCondition();
    params.emplace_back(FilterParameter());
  }
  const char* direction = FSortOrder == Qt::AscendingOrder ? " ASC" : " DESC";
  sql += " ORDER BY ";
  if (FSortColumn >= 0) sql += "l." + Quoted(FHeaders[FSortColumn]) + direction + ", ";
  sql += "l." + id + " DESC";
  FViewIds.clear();
  for (query.Open(sql, params); !query.Eof(); query.Next()) FViewIds.push_back(query.AsInteger(0));
  query.Close();
  FCount = static_cast<int>(std::min<size_t>(FViewIds.size(), INT32_MAX));
}

TReportListModel::TPage TReportListModel::ReadViewPage(int page) const {
  const size_t first = static_cast<size_t>(page) * kPageRows;
  const size_t last = std::min(FViewIds.size(), first + kPageRows);
  TPage out;
  if (first >= last) return out;
  // The ids come from the database itself; a page names at most kPageRows of them.
  std::string ids;
  for (size_t i = first; i < last; ++i) {
    if (!ids.empty()) ids += ',';
    ids += std::to_string(FViewIds[i]);
  }
  TSqlQuery query(*FConnection);
  query.Open("SELECT * FROM (" + TDao(query).reportListSelect() + ") l WHERE l." +
             Quoted(FHeaders.value(0)) + " IN (" + ids + ")");
  std::unordered_map<int64_t, QStringList> byId;
  const int columns = query.FieldCount();
  for (; !query.Eof(); query.Next()) {
    QStringList row;
    row.reserve(columns);
    for (int c = 0; c < columns; ++c) row << QString::fromStdString(query.AsString(c));
    byId.emplace(query.AsInteger(0), std::move(row));
  }
  query.Close();
  ++FPagesRead;
  out.reserve(last - first);
  for (size_t i = first; i < last; ++i) {
    auto found = byId.find(FViewIds[i]);
    out.push_back(found != byId.end() ? found->second : QStringList());
  }
  return out;
}

}  // namespace vk

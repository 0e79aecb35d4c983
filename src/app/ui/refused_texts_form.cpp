#include "app/ui/refused_texts_form.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/app_ui.h"
#include "base/ui/qt_text.h"
#include "device/dev_controller.h"

namespace vk {

namespace {

QString ModelName(int deviceType) {
  if (deviceType <= 0 || deviceType > 255) return QStringLiteral("nieznane");
  return Q(TDevController::DeviceNameByType(static_cast<uint8_t>(deviceType)));
}

QTableWidgetItem* Cell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

TfrmRefusedTexts::TfrmRefusedTexts(IAppDialogs& dialogs, TActions actions, QWidget* parent)
    : QDialog(parent), FDialogs(dialogs), FActions(std::move(actions)) {
  setObjectName("frmRefusedTexts");
  BuildLayout();
  Refresh();
}

void TfrmRefusedTexts::BuildLayout() {
  setWindowTitle(QStringLiteral("Odrzucone teksty"));
  resize(900, 560);
  auto* layout = new QVBoxLayout(this);
  lbCount = new QLabel(this);
  lbCount->setObjectName("lbCount");
  lbCount->setWordWrap(true);
  layout->addWidget(lbCount);

  auto* split = new QSplitter(Qt::Vertical, this);
  gdTexts = new QTableWidget(0, 3, split);
  gdTexts->setObjectName("gdTexts");
  gdTexts->setHorizontalHeaderLabels(
      {QStringLiteral("Odebrano"), QStringLiteral("Urządzenie"), QStringLiteral("Powód")});
  gdTexts->setSelectionBehavior(QAbstractItemView::SelectRows);
  gdTexts->setSelectionMode(QAbstractItemView::SingleSelection);
  gdTexts->verticalHeader()->setVisible(false);
  gdTexts->horizontalHeader()->setStretchLastSection(true);
  gdTexts->setColumnWidth(0, 150);
  gdTexts->setColumnWidth(1, 150);
  connect(gdTexts, &QTableWidget::itemSelectionChanged, this, &TfrmRefusedTexts::ShowSelected);
  // The text as it came: the cashier sees what the machine sent before deciding.
  memText = new QPlainTextEdit(split);
  memText->setObjectName("memText");
  memText->setReadOnly(true);
  memText->setLineWrapMode(QPlainTextEdit::NoWrap);
  memText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  split->addWidget(gdTexts);
  split->addWidget(memText);
  layout->addWidget(split, 1);

  auto* buttons = new QHBoxLayout;
  btParseAgain = new QPushButton(QStringLiteral("&Odczytaj ponownie"), this);
  btParseAgain->setObjectName("btParseAgain");
  btParseAgain->setToolTip(
      QStringLiteral("Odczytuje tekst jeszcze raz według obecnych ustawień; raport trafia dalej "
                     "jak nowo odebrany"));
  connect(btParseAgain, &QPushButton::clicked, this, [this] { ParseSelectedAgain(); });
  btDelete = new QPushButton(QStringLiteral("&Usuń"), this);
  btDelete->setObjectName("btDelete");
  connect(btDelete, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  btClose = new QPushButton(QStringLiteral("&Zamknij"), this);
  btClose->setObjectName("btClose");
  connect(btClose, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(btParseAgain);
  buttons->addWidget(btDelete);
  buttons->addStretch(1);
  buttons->addWidget(btClose);
  layout->addLayout(buttons);
}

void TfrmRefusedTexts::Refresh() {
  const TSpoolEntry* selected = Selected();
  const std::string keep = selected ? selected->key : std::string();
  FEntries = FActions.list ? FActions.list() : std::vector<TSpoolEntry>();
  gdTexts->setRowCount(0);
  gdTexts->setRowCount(static_cast<int>(FEntries.size()));
  int select = FEntries.empty() ? -1 : 0;
  for (int row = 0; row < static_cast<int>(FEntries.size()); ++row) {
    const TSpoolEntry& e = FEntries[static_cast<size_t>(row)];
    gdTexts->setItem(row, 0, Cell(Q(e.received)));
    gdTexts->setItem(row, 1, Cell(ModelName(e.deviceType)));
    gdTexts->setItem(row, 2, Cell(Q(e.refusal)));
    gdTexts->item(row, 2)->setToolTip(Q(e.refusal));
    if (!keep.empty() && e.key == keep) select = row;
  }
  lbCount->setText(FEntries.empty()
                       ? QStringLiteral("Brak odrzuconych tekstów.")
                       : QStringLiteral("Teksty odebrane z urządzenia, z których nie udało się "
                                        "odczytać raportu: %1")
                             .arg(FEntries.size()));
  if (select >= 0) gdTexts->selectRow(select);
  ShowSelected();
}

const TSpoolEntry* TfrmRefusedTexts::Selected() const {
  const QList<QTableWidgetItem*> items = gdTexts->selectedItems();
  if (items.isEmpty()) return nullptr;
  const int row = items.front()->row();
  return row >= 0 && row < static_cast<int>(FEntries.size()) ? &FEntries[static_cast<size_t>(row)]
                                                             : nullptr;
}

void TfrmRefusedTexts::ShowSelected() {
  const TSpoolEntry* e = Selected();
  memText->setPlainText(e ? Q(e->rawText) : QString());
  btParseAgain->setEnabled(e && !e->rawText.empty());
  btDelete->setEnabled(e && FActions.mayDelete);
}

bool TfrmRefusedTexts::ParseSelectedAgain() {
  const TSpoolEntry* e = Selected();
  if (!e || !FActions.parseAgain) return false;
  // A copy: the list is read again while the report it gives is in the editor.
  const std::string key = e->key;
  const std::string message = FActions.parseAgain(key);
  if (!message.empty())
    FDialogs.ShowMessage(TMsgKind::Warning, message, TMsgButtons::Ok, TMsgAnswer::Ok);
  Refresh();
  return message.empty();
}

bool TfrmRefusedTexts::DeleteSelected() {
  const TSpoolEntry* e = Selected();
  if (!e || !FActions.mayDelete || !FActions.remove) return false;
  // A copy: a text set aside while the question is open reads the list again.
  const std::string key = e->key;
  if (FDialogs.ShowMessage(TMsgKind::Confirmation, kDeleteRefusedQuestion, TMsgButtons::YesNo,
                           TMsgAnswer::No) != TMsgAnswer::Yes)
    return false;
  const bool removed = FActions.remove(key);
  Refresh();
  return removed;
}

}  // namespace vk

// The import page: an item list from a CSV, text or PDF file becomes new items
// in one step. The file is read and checked off the UI thread; the owner
// corrects the guessed column fields, sees the good rows and every failed row,
// and imports the good rows with a running count. The item-list template is
// shared from the program's private temporary folder.
#pragma once

#include "domain/intake/csv_import.h"
#include "ui/kit/bar_page.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <memory>
#include <optional>

class QGridLayout;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace tavo {

class BusyBar;
class InfoBanner;
class SectionTitle;
class ImportFailuresModel;

/// What reading an item-list file gives: its table with the guessed mapping and
/// the check of every row, or the translation key of why it could not be read.
struct ImportFile {
  QList<QStringList> table;
  QList<ImportField> mapping;
  ImportCheck check;
  DecimalMark mark = DecimalMark::point;  ///< how the file writes its numbers' fractions
  /// "pdf_" + code, "import_file_too_big", "import_file_too_many_rows",
  /// "import_file_too_many_columns" or "import_file_unreadable"
  QString errorKey;
};

/// The largest item-list file the page reads, and the most rows after the header
/// and the most columns of its table: beyond these the page refuses the file
/// before building anything for it.
inline constexpr qint64 kMaxImportFileBytes = 32LL * 1024 * 1024;
inline constexpr qsizetype kMaxImportRows = 200'000;
inline constexpr qsizetype kMaxImportColumns = 200;

/// Reads the file at `path`: a name ending in ".pdf" (any case) through the PDF
/// reader, anything else as CSV text in the encoding decodeTextFile finds. Control
/// characters are removed from every cell. Safe to run off the UI thread.
ImportFile readImportFile(const QString& path);

/// The bytes of "tavo-items-template.csv".
QByteArray itemListTemplate();

class ImportScreen : public BarPage {
  Q_OBJECT
 public:
  explicit ImportScreen(ProviderContainer& container, QWidget* parent = nullptr);
  ~ImportScreen() override;

 protected:
  void retranslate() override;
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<> pick();
  QCoro::Task<> shareTemplate();
  QCoro::Task<> runImport();
  void load(ImportFile file);
  void recheck();
  void rebuildColumns();
  void showCheck();
  void showProgress();

  // state
  std::optional<QList<QStringList>> _table;
  QList<ImportField> _mapping;
  DecimalMark _mark = DecimalMark::point;
  std::optional<ImportCheck> _check;
  bool _busy = false;
  bool _reading = false;
  std::optional<int> _imported;
  std::optional<QString> _failure;  ///< the text of the last failed import
  std::shared_ptr<std::atomic<int>> _progress;
  int _progressTotal = 0;

  // widgets
  BusyBar* _busyBar;
  InfoBanner* _how;
  QPushButton* _templateButton;
  QPushButton* _pickButton;
  QWidget* _loaded;
  SectionTitle* _matchTitle;
  QLabel* _matchHint;
  QWidget* _columns;
  QGridLayout* _columnsLayout;
  SectionTitle* _previewTitle;
  QWidget* _preview;
  QVBoxLayout* _previewLayout;
  SectionTitle* _failedTitle;
  QListView* _failedList;
  ImportFailuresModel* _failuresModel;
  QPushButton* _importButton;
  QProgressBar* _progressBar;
  QLabel* _progressText;
  InfoBanner* _errorBanner;
  InfoBanner* _doneBanner;
  QTimer* _poll;
};

/// The home destinations' factory of the "import" row.
QWidget* makeImportScreen(ProviderContainer& container, const QVariant& arg);

}  // namespace tavo

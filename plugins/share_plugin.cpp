#include "plugins/share_plugin.h"

#include "plugins/file_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace tavo {

QString freeCopyPath(const QString& folder, const QString& fileName) {
  const QDir dir(folder);
  QString candidate = dir.filePath(fileName);
  const QFileInfo info(fileName);
  const QString base = info.completeBaseName();
  const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
  for (int n = 2; QFileInfo::exists(candidate); ++n) {
    candidate = dir.filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix));
  }
  return candidate;
}

namespace {

class ShareDialog : public QDialog {
 public:
  ShareDialog(QWidget* parent, const QString& subject, const QStringList& paths, const QString& text)
      : QDialog(parent), _paths(paths), _text(text) {
    setWindowTitle(subject.isEmpty() ? QStringLiteral("Share") : subject);
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    if (!paths.isEmpty()) {
      QStringList names;
      for (const QString& p : paths) names << QFileInfo(p).fileName();
      auto* label = new QLabel(names.join(QLatin1Char('\n')), this);
      label->setTextFormat(Qt::PlainText);
      layout->addWidget(label);
    }
    if (!text.isEmpty()) {
      auto* view = new QPlainTextEdit(text, this);
      view->setReadOnly(true);
      layout->addWidget(view);
    }
    auto* buttons = new QDialogButtonBox(this);
    if (!paths.isEmpty()) {
      connect(buttons->addButton(QStringLiteral("Save a copy…"), QDialogButtonBox::ActionRole), &QPushButton::clicked,
              this, [this] { saveCopy(); });
      connect(buttons->addButton(QStringLiteral("Open"), QDialogButtonBox::ActionRole), &QPushButton::clicked, this,
              [this] { openFiles(); });
    }
    connect(buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole), &QPushButton::clicked, this,
            [this] { copyToClipboard(); });
    buttons->addButton(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
  }

 private:
  void saveCopy() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (_paths.size() == 1) {
      const QString source = _paths.first();
      const QStringList chosen = runFileDialog(this, {.title = windowTitle(),
                                                      .start = QDir(documents).filePath(QFileInfo(source).fileName()),
                                                      .mode = QFileDialog::AnyFile,
                                                      .accept = QFileDialog::AcceptSave});
      if (chosen.isEmpty()) return;
      const QString target = chosen.first();
      if (QFileInfo(target).canonicalFilePath() == QFileInfo(source).canonicalFilePath()) {
        accept();
        return;
      }
      // Copy beside the target first so that a failed copy leaves the old file alone.
      const QString temp = freeCopyPath(QFileInfo(target).absolutePath(), QFileInfo(target).fileName() + ".part");
      if (!QFile::copy(source, temp)) return;
      QFile::remove(target);
      if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        return;
      }
      accept();
      return;
    }
    const QStringList chosen =
        runFileDialog(this, {.title = windowTitle(), .start = documents, .mode = QFileDialog::Directory});
    if (chosen.isEmpty()) return;
    const QString folder = chosen.first();
    for (const QString& source : _paths) QFile::copy(source, freeCopyPath(folder, QFileInfo(source).fileName()));
    accept();
  }

  void openFiles() {
    for (const QString& p : _paths) QDesktopServices::openUrl(QUrl::fromLocalFile(p));
    accept();
  }

  void copyToClipboard() {
    auto* data = new QMimeData;
    if (!_paths.isEmpty()) {
      QList<QUrl> urls;
      for (const QString& p : _paths) urls << QUrl::fromLocalFile(p);
      data->setUrls(urls);
    }
    data->setText(_text.isEmpty() ? _paths.join(QLatin1Char('\n')) : _text);
    QApplication::clipboard()->setMimeData(data);
    accept();
  }

  QStringList _paths;
  QString _text;
};

}  // namespace

void sharePluginRegister(PluginRegistrar* registrar) {
  QPointer<QWidget> view = registrar->view();
  registrar->channels().setHandler(QString::fromLatin1(kShareChannel), [view](const MethodCall& call,
                                                                              MethodReply reply) {
    QStringList paths;
    if (call.method == QLatin1String("shareFiles")) {
      paths = call.args.value(QStringLiteral("paths")).toStringList();
      if (paths.isEmpty()) {
        reply.error(QStringLiteral("no_files"), QStringLiteral("no files to share"));
        return;
      }
    } else if (call.method != QLatin1String("shareText")) {
      reply.notImplemented();
      return;
    }
    ShareDialog dialog(view ? view->window() : nullptr, call.args.value(QStringLiteral("subject")).toString(), paths,
                       call.args.value(QStringLiteral("text")).toString());
    const bool done = dialog.exec() == QDialog::Accepted;
    reply.success(done ? QStringLiteral("success") : QStringLiteral("dismissed"));
  });
}

}  // namespace tavo

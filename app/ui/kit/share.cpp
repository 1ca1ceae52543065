#include "ui/kit/share.h"

#include "engine/channels.h"
#include "ui/state/state.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QFuture>

#include <cerrno>
#include <stdexcept>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavo {

namespace {

const QString kShareChannel = QStringLiteral("tavo/share");

}  // namespace

QString shareFolder() {
  const QString temp = QDir::tempPath();
  if (temp.isEmpty()) throw std::runtime_error("no temporary folder");
#ifdef _WIN32
  const QString path = QDir(temp).filePath(QStringLiteral("tavo"));
  if (!QDir().mkpath(path)) throw std::runtime_error("cannot make the share folder");
  return path;
#else
  const QString path = QDir(temp).filePath(QStringLiteral("tavo-%1").arg(::getuid()));
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) throw std::runtime_error("cannot make the share folder");
  // The temporary folder is shared with every user: only a real folder of our
  // own, closed to everybody else, is used.
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    throw std::runtime_error("the share folder is not this user's");
  if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
    throw std::runtime_error("cannot close the share folder");
  return path;
#endif
}

QString shareFileName(const QString& fileName) {
  QString name;
  name.reserve(fileName.size());
  for (const QChar c : fileName) {
    const bool bad = c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F || c == u':';
    name += bad ? QChar(u'-') : c;
  }
  if (name.startsWith(u'.')) name[0] = u'-';
  return name.isEmpty() ? QStringLiteral("file") : name;
}

QFuture<void> shareBytes(ProviderContainer& container, const QString& fileName, const QByteArray& bytes,
                         const QString& mimeType) {
  try {
    const QString path = QDir(shareFolder()).filePath(shareFileName(fileName));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
      throw std::runtime_error("cannot write the file to share");
    ChannelRegistry* channels = container.read(channelsProvider);
    return channels
        ->invoke(kShareChannel, QStringLiteral("shareFiles"),
                 {{QStringLiteral("paths"), QStringList{path}}, {QStringLiteral("mimeTypes"), QStringList{mimeType}}})
        .then([](const QVariant&) {});
  } catch (...) {
    return QtFuture::makeExceptionalFuture(std::current_exception());
  }
}

QFuture<void> shareText(ProviderContainer& container, const QString& text, const QString& subject) {
  QVariantMap args{{QStringLiteral("text"), text}};
  if (!subject.isEmpty()) args.insert(QStringLiteral("subject"), subject);
  return container.read(channelsProvider)->invoke(kShareChannel, QStringLiteral("shareText"), args).then([](const QVariant&) {});
}

}  // namespace tavo

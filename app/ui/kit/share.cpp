/*
 * Puts files and text in the platform share sheet through the tavo/share channel of the
 * ChannelRegistry, and keeps documents in the documents folder. Bytes to share are first written
 * to a per-user folder inside the system temporary folder, under a name cleaned by shareFileName.
 * saveDocument instead writes once into the documents folder under a free name, shows a toast
 * saying where it went with an action to open it, and then shares that same file. Failures are
 * thrown as std::runtime_error, which shareBytes hands back inside its future.
 */
#include "ui/kit/share.h"

#include "engine/channels.h"
#include "ui/kit/links.h"
#include "ui/kit/widgets.h"
#include "ui/state/state.h"

#include <QCoro/QCoroFuture>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QFuture>
#include <QUrl>
#include <QWidget>

#include <cerrno>
#include <stdexcept>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavo {

namespace {

const QString kShareChannel = QStringLiteral("tavo/share");

/// Shares the one file at `path` with its MIME type, and a text when given.
QFuture<void> shareFile(ProviderContainer& container, const QString& path, const QString& mimeType,
                        const QString& text = {}) {
    QVariantMap args{{QStringLiteral("paths"), QStringList{path}},
                     {QStringLiteral("mimeTypes"), QStringList{mimeType}}};
    if (!text.isEmpty()) args.insert(QStringLiteral("text"), text);
    ChannelRegistry* channels = container.read(channelsProvider);
    // The channel's reply value is dropped, so the call becomes a QFuture<void> that only reports
    // completion or failure.
    return channels->invoke(kShareChannel, QStringLiteral("shareFiles"), args).then([](const QVariant&) {});
}

}  // namespace

QString shareFolder() {
    const QString temp = QDir::tempPath();
    // An empty temporary path would put the folder relative to the working directory, so it is
    // refused.
    if (temp.isEmpty()) throw std::runtime_error("no temporary folder");
#ifdef _WIN32
    const QString path = QDir(temp).filePath(QStringLiteral("tavo"));
    if (!QDir().mkpath(path)) throw std::runtime_error("cannot make the share folder");
    return path;
#else
    // One folder per user id, such as tavo-1000, so no two users write into the same one.
    const QString path = QDir(temp).filePath(QStringLiteral("tavo-%1").arg(::getuid()));
    const QByteArray native = QFile::encodeName(path);
    // A folder that already exists (EEXIST) is accepted here and checked below. Mode 0700 applies
    // only when the folder is made now.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make the share folder");
    // The temporary folder is shared with every user: only a real folder of our
    // own, closed to everybody else, is used.
    struct stat st {};
    // lstat does not follow links, so a symbolic link standing in for the folder fails S_ISDIR. A
    // folder owned by another user fails the uid check.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw std::runtime_error("the share folder is not this user's");
    // Any group or other permission bit (mask 077) on an existing folder of this user is taken
    // away.
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        throw std::runtime_error("cannot close the share folder");
    return path;
#endif
}

QString shareFileName(const QString& fileName) {
    QString name;
    name.reserve(fileName.size());
    for (const QChar c : fileName) {
        // Separators, colons, control characters and DEL become '-'. For example, "../x" becomes
        // "..-x", and the leading-dot rule then makes it "-.-x".
        const bool bad = c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F || c == u':';
        name += bad ? QChar(u'-') : c;
    }
    if (name.startsWith(u'.')) name[0] = u'-';
    // A leading dot would make a hidden file, and an empty name falls back to "file".
    return name.isEmpty() ? QStringLiteral("file") : name;
}

QFuture<void> shareBytes(ProviderContainer& container, const QString& fileName, const QByteArray& bytes,
                         const QString& mimeType) {
    try {
        // A file of the same name already in the share folder is replaced. QSaveFile writes to a
        // separate file, and commit() puts the whole file in place only when every byte was
        // written.
        const QString path = QDir(shareFolder()).filePath(shareFileName(fileName));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw std::runtime_error("cannot write the file to share");
        return shareFile(container, path, mimeType);
    } catch (...) {
        // Every failure, including those from shareFolder, reaches the caller as a failed future
        // rather than a throw.
        return QtFuture::makeExceptionalFuture(std::current_exception());
    }
}

QFuture<void> shareText(ProviderContainer& container, const QString& text, const QString& subject) {
    QVariantMap args{{QStringLiteral("text"), text}};
    if (!subject.isEmpty()) args.insert(QStringLiteral("subject"), subject);
    return container.read(channelsProvider)
        ->invoke(kShareChannel, QStringLiteral("shareText"), args)
        .then([](const QVariant&) {});
}

QString keepDocument(const QString& folder, const QString& fileName, const QByteArray& bytes) {
    if (folder.isEmpty() || !QDir().mkpath(folder)) throw std::runtime_error("cannot make the documents folder");
    const QDir dir(folder);
    const QFileInfo name(shareFileName(fileName));
    const QString base = name.completeBaseName();
    const QString suffix = name.suffix().isEmpty() ? QString() : QStringLiteral(".") + name.suffix();
    // Names are tried in order: "report.pdf", then "report (2).pdf", up to "report (999).pdf".
    // completeBaseName keeps everything but the last suffix, so "a.tar.gz" gives "a.tar (2).gz".
    for (int n = 1; n < 1000; ++n) {
        const QString path =
            dir.filePath(n == 1 ? name.fileName() : QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix));
        QFile file(path);
        // NewOnly: a file of that name, made meanwhile by anyone, is never replaced.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // A failed open on a name that exists means the name is taken, so the next one is
            // tried. A failed open on a free name is a real error.
            if (QFileInfo::exists(path)) continue;
            throw std::runtime_error("cannot make the document");
        }
        // A short or unflushed write removes the partial file, so no broken document is left under
        // that name.
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            file.close();
            file.remove();
            throw std::runtime_error("cannot write the document");
        }
        file.close();
        // close() can still fail to write the last bytes, so its error is checked afterwards.
        if (file.error() != QFileDevice::NoError) {
            file.remove();
            throw std::runtime_error("cannot write the document");
        }
        return path;
    }
    throw std::runtime_error("no free name for the document");
}

QString keptPlace(const QString& path) {
    const QFileInfo file(path);
    // Shows only the last folder and the file name: "/home/u/Documents/report.pdf" shows as
    // "Documents/report.pdf", with a backslash on Windows.
    return QDir::toNativeSeparators(file.absoluteDir().dirName() + u'/' + file.fileName());
}

QCoro::Task<> saveDocument(QWidget* page, ProviderContainer& container, QString fileName, QByteArray bytes,
                           QString mimeType, QString text) {
    // keepDocument throws before any toast when the document cannot be written, and the error
    // leaves the task.
    const QString path = keepDocument(container.read(documentsFolderProvider), fileName, bytes);
    const Tr tr = container.read(trProvider);
    // The container is captured by pointer, and the owner check inside the action guards its use.
    ProviderContainer* state = &container;
    QPointer<QWidget> owner(page);
    toast(page, tr("saved_to", {{QStringLiteral("place"), keptPlace(path)}}), tr("open_file"), [owner, state, path] {
        // The page holds the container: once it is gone, so is the way to the opener.
        if (!owner) return;
        QFuture<void> opening = openUrl(*state, QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
        Q_UNUSED(opening);  // the opener's answer is not used
    });
    // The kept file itself goes to the share sheet: no second copy is made.
    QFuture<void> sharing = shareFile(container, path, mimeType, text);
    // Awaiting lets a share failure surface from the task; the toast has already been shown by
    // then.
    co_await sharing;
}

}  // namespace tavo

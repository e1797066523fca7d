#include "safefile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace {

QString cannotRead(const QString &path, const QString &reason)
{
    return QCoreApplication::translate("SafeFile", "Cannot read %1: %2").arg(path, reason);
}

QString cannotWrite(const QString &path, const QString &reason)
{
    return QCoreApplication::translate("SafeFile", "Cannot write %1: %2").arg(path, reason);
}

QString notARegularFile()
{
    return QCoreApplication::translate("SafeFile", "it is not a regular file");
}

bool fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
    return false;
}

// Writes all of `bytes`. A short write is retried: only the attempt after it tells why the
// system took less (a full disk, say).
bool writeAll(QSaveFile &file, const QByteArray &bytes, QString *reason)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            *reason = file.errorString();
            return false;
        }
        done += written;
    }
    return true;
}

// QSaveFile::commit() ignores a failed sync, although the disk may still refuse blocks then.
bool syncToDisk([[maybe_unused]] QSaveFile &file, [[maybe_unused]] QString *reason)
{
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0) {
        *reason = qt_error_string(errno);
        return false;
    }
#endif
    return true;
}

// A name beside `path` that no file has yet.
QString damagedCopyName(const QString &path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    const QString stem =
        info.dir().filePath(info.completeBaseName() + QStringLiteral("-damaged-") +
                            QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"));
    QString name = stem + suffix;
    for (int n = 2; QFileInfo(name).exists() || QFileInfo(name).isSymLink(); ++n)
        name = stem + u'-' + QString::number(n) + suffix;
    return name;
}

} // namespace

std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxSize, QString *errorText)
{
    const auto refuse = [&](const QString &reason) -> std::optional<QByteArray> {
        fail(errorText, cannotRead(path, reason));
        return std::nullopt;
    };
    const auto tooLarge = [&] {
        return QCoreApplication::translate("SafeFile", "it is larger than %1")
            .arg(QLocale().formattedDataSize(maxSize, 0, QLocale::DataSizeTraditionalFormat));
    };

    const QFileInfo info(path);
    if (!info.exists())
        return QByteArray();
    if (!info.isFile())
        return refuse(notARegularFile());
    if (info.size() > maxSize)
        return refuse(tooLarge());

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    // One byte more than allowed shows a file that grew since it was looked at.
    QByteArray bytes = file.read(maxSize + 1);
    if (file.error() != QFileDevice::NoError)
        return refuse(file.errorString());
    if (bytes.size() > maxSize)
        return refuse(tooLarge());
    return bytes;
}

bool replaceFile(const QString &path, const QByteArray &bytes, QString *errorText,
                 std::optional<QFileDevice::Permissions> permissions)
{
    const QFileInfo info(path);
    // QSaveFile would put a regular file in the place of a pipe, or of a device a link
    // points to.
    if (info.exists() && !info.isFile())
        return fail(errorText, cannotWrite(path, notARegularFile()));

    // Unbuffered, so that a failed write is seen where it happens: QSaveFile::commit() would
    // rename the new file into place even when data still in its buffer could not be written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(errorText, cannotWrite(path, file.errorString()));
    if (permissions && !file.setPermissions(*permissions))
        return fail(errorText, cannotWrite(path, file.errorString()));
    // Every return without commit() drops the new file and leaves the old one alone.
    QString reason;
    if (!writeAll(file, bytes, &reason) || !syncToDisk(file, &reason))
        return fail(errorText, cannotWrite(path, reason));
    if (!file.commit())
        return fail(errorText, cannotWrite(path, file.errorString()));
    return true;
}

std::optional<QString> keepDamagedCopy(const QString &path, QString *errorText)
{
    const auto failed = [errorText](const QString &text) -> std::optional<QString> {
        fail(errorText, text);
        return std::nullopt;
    };
    const QFileInfo info(path);
    if (!info.isFile())
        return failed(cannotRead(path, notARegularFile()));
    // What a link leads to outside the file's own folder may be anybody's file: it is never
    // copied in beside the settings.
    if (info.isSymLink()) {
        const QString folder = info.dir().canonicalPath();
        const QString target = info.canonicalFilePath();
        if (!target.startsWith(folder + u'/')) {
            return failed(
                QCoreApplication::translate(
                    "SafeFile", "Cannot keep a copy of %1: it is a link to %2, outside %3")
                    .arg(path, target, folder));
        }
    }
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return failed(cannotRead(path, source.errorString()));

    const QString copyPath = damagedCopyName(path);
    QSaveFile copy(copyPath);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(cannotWrite(copyPath, copy.errorString()));
    // Readable by no one the original is not readable by, before a byte of it is written.
    if (!copy.setPermissions(source.permissions()))
        return failed(cannotWrite(copyPath, copy.errorString()));
    // In blocks, since the file may be far larger than any the program reads whole.
    constexpr qint64 BlockSize = 64 * 1024;
    QString reason;
    for (;;) {
        const QByteArray block = source.read(BlockSize);
        if (source.error() != QFileDevice::NoError)
            return failed(cannotRead(path, source.errorString()));
        if (block.isEmpty())
            break;
        if (!writeAll(copy, block, &reason))
            return failed(cannotWrite(copyPath, reason));
    }
    if (!syncToDisk(copy, &reason))
        return failed(cannotWrite(copyPath, reason));
    if (!copy.commit())
        return failed(cannotWrite(copyPath, copy.errorString()));
    return copyPath;
}

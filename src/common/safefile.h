#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

// Whole-file reads and writes for the program's own small files.

// The content of the regular file at `path`, read only when it is at most `maxSize` bytes:
// a folder, a pipe or a device (also behind a link) is never opened, since reading it could
// block or never end. A missing file reads as empty. On failure `errorText` names the file
// and tells why.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxSize, QString *errorText);

// Replaces the file at `path` by `bytes` in one step, and only once every byte has reached
// the disk: on any failure (full disk, no right to write, something other than a regular file
// in the way) the old file stays as it was and `errorText` names the file and tells why. A link
// is followed and its target replaced. With `permissions` the new file gets exactly those.
bool replaceFile(const QString &path, const QByteArray &bytes, QString *errorText,
                 std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Copies the regular file at `path`, whatever its size, to a new file beside it named
// "<name>-damaged-<date>-<time>.<suffix>" (numbered when that name is taken) with the same
// permissions, once every byte of the copy has reached the disk. A link to a file outside the
// folder of `path` is not copied. Returns the copy's path; on failure nothing, with `errorText`
// naming the file and telling why.
std::optional<QString> keepDamagedCopy(const QString &path, QString *errorText);

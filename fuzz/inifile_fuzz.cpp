// The settings reader and writer on arbitrary files: reading never fails, a written value
// reads back, and every other line of the file is kept.
#include "fuzzcheck.h"
#include "inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Every write is committed to disk; in memory that costs nothing.
QTemporaryDir &folder()
{
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/corvalen-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/corvalen-fuzz-XXXXXX"));
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = folder().filePath(QStringLiteral("velm.conf"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    IniFile ini(path);
    (void)ini.readString(QStringLiteral("SETTINGS"), QStringLiteral("DOVIK Host IP"), {});
    (void)ini.readInteger(QStringLiteral("AQUA"), QStringLiteral("TYPE"), 0);
    const QString before = ini.readString(QStringLiteral("VELM"), QStringLiteral("COM"), {});

    FUZZ_CHECK(ini.writeString(QStringLiteral("SETTINGS"), QStringLiteral("Language Name"),
                               QStringLiteral("Japanese")));
    IniFile reread(path);
    FUZZ_CHECK(reread.readString(QStringLiteral("SETTINGS"), QStringLiteral("Language Name"), {}) ==
               QStringLiteral("Japanese"));
    FUZZ_CHECK(reread.readString(QStringLiteral("VELM"), QStringLiteral("COM"), {}) == before);
    return 0;
}

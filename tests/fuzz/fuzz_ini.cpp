// The INI reader on any file: the section (first line) and key (second line)
// are read, then a value is written there and must read back, then deleted.
#include "FuzzSupport.h"

#include "support/IniFile.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillon;
    // The writer syncs the file to disk; in memory (/dev/shm) that costs nothing.
    static const QString dir =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static const QString path = dir + QStringLiteral("/quillon-fuzz-ini-%1.ini").arg(qint64(::getpid()));
    const QList<QByteArray> in = fuzz::SplitInput(data, size, 3);
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(in[2]);
    }
    const QString section = QString::fromUtf8(in[0]);
    const QString key = QString::fromUtf8(in[1]);
    const QString def = QStringLiteral("\x01none");
    const QString before = IniReadString(path, section, key, def);
    FUZZ_CHECK(before.size() <= 2047);
    IniReadString(path, QStringLiteral("Setting"), QStringLiteral("UserName"), def);

    // Names a line can carry: no line break, no "=" in a key, no "]" in a
    // section, no blanks around either, not empty.
    const bool plainNames =
        !section.isEmpty() && !key.isEmpty() && section.trimmed() == section && key.trimmed() == key &&
        !section.contains(QLatin1Char(']')) && !key.contains(QLatin1Char('=')) &&
        !key.startsWith(QLatin1Char('[')) && !key.startsWith(QLatin1Char(';')) &&
        !(section + key).contains(QLatin1Char('\n')) && !(section + key).contains(QLatin1Char('\r'));
    if (plainNames) {
        try {
            IniWriteString(path, section, key, QStringLiteral("written value"));
            FUZZ_CHECK(IniReadString(path, section, key, def) == QStringLiteral("written value"));
            IniDeleteKey(path, section, key);
        } catch (const IniWriteError&) {
        }
    }
    QFile::remove(path);
    return 0;
}

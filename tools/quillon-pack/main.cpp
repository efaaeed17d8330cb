// quillon-pack: writes and reads the tunnel client package.
//
//   quillon-pack build OUT --item /DIR/NAME=FILE [--item ...] [--block-size N]
//   quillon-pack ls PACKAGE [DBPATH]
//   quillon-pack cat PACKAGE DBPATH ITEM
//
// ls and cat read with the same reader as the client. On failure they print
// nothing on standard output and "status <code>" (the package status code)
// or "status unwrap" (the wrapper did not inflate to its announced size) on
// standard error, and exit 1. Usage errors exit 2.
#include "package/ClientPackage.h"
#include "package/ObjectDataManager.h"
#include "package/ObjectDataWriter.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <cstdio>
#include <cstring>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

using namespace quillon;

namespace {

// Prints the three command forms on standard error and returns 2, the exit code every malformed
// command line ends with.
int Usage()
{
    std::fputs("usage: quillon-pack build OUT --item /DIR/NAME=FILE [--item ...] [--block-size N]\n"
               "       quillon-pack ls PACKAGE [DBPATH]\n"
               "       quillon-pack cat PACKAGE DBPATH ITEM\n",
               stderr);
    return 2;
}

int Status(qint64 code)
{
    std::fprintf(stderr, "status %lld\n", static_cast<long long>(code));
    return 1;
}

int StatusUnwrap()
{
    std::fputs("status unwrap\n", stderr);
    return 1;
}

// Returns false when the file cannot be opened or a read fails; an empty file returns true with
// empty out.
bool ReadWhole(const QString& path, QByteArray& out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    out = f.readAll();
    return f.error() == QFileDevice::NoError;
}

// Options start at argv[3]. A --block-size is stored and applied to every item only after parsing,
// so the last one given wins and 0 is used when none is given.
int Build(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const QString out = QString::fromLocal8Bit(argv[2]);
    struct Entry
    {
        QString dir, name, file;
    };
    std::vector<Entry> entries;
    qint64 blockSize = 0;
    for (int i = 3; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // An option given as the last argument, with no value after it, falls to the else branch
        // and is a usage error.
        if ((arg == u"--item" || arg == u"--block-size") && i + 1 < argc) {
            const QString value = QString::fromLocal8Bit(argv[++i]);
            if (arg == u"--block-size") {
                bool ok = false;
                blockSize = value.toLongLong(&ok);
                if (!ok || blockSize < 0)
                    return Usage();
                continue;
            }
            // The value splits at its first '=' into a database path and a file, and the path
            // splits at its last '/'. "/docs/readme=r.txt" gives dir "/docs", name "readme" and
            // file "r.txt", while "/readme=x" gives an empty dir. A value with no '=', one
            // starting with '=', a path without '/' or a path ending in '/' is rejected.
            const qsizetype eq = value.indexOf(u'=');
            if (eq <= 0)
                return Usage();
            const QString dbPath = value.left(eq);
            const qsizetype slash = dbPath.lastIndexOf(u'/');
            if (slash < 0 || slash == dbPath.size() - 1)
                return Usage();
            entries.push_back({dbPath.left(slash), dbPath.mid(slash + 1), value.mid(eq + 1)});
        } else {
            return Usage();
        }
    }
    if (entries.empty())
        return Usage();

    ObjectDataWriter writer;
    for (const Entry& e : entries) {
        QByteArray data;
        if (!ReadWhole(e.file, data)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(e.file));
            return 1;
        }
        writer.AddItem(e.dir, e.name, data, blockSize);
    }
    // QSaveFile writes to a temporary file and replaces OUT only on commit, so a failed build
    // leaves an existing OUT untouched.
    QSaveFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(writer.Wrapped()) < 0 || !file.commit()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}

// Unwraps and opens PACKAGE; returns 0 and sets package, or the exit code.
int OpenPackage(const char* path, std::unique_ptr<TObjectDataManagerOfCache>& package)
{
    QByteArray wrapped;
    if (!ReadWhole(QString::fromLocal8Bit(path), wrapped)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    bool unwrapped = false;
    package = OpenClientPackage(wrapped, &unwrapped);
    // The unwrap result is checked before package is used at all, so "status unwrap" wins over any
    // package status.
    if (!unwrapped)
        return StatusUnwrap();
    if (!package->IsOpened())
        return Status(package->ErrorNo());
    return 0;
}

// Prints one tab-separated line per header, "field NAME" or "item NAME SIZE", and skips headers of
// any other ID. DBPATH defaults to "/".
int List(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
        return Usage();
    std::unique_ptr<TObjectDataManagerOfCache> package;
    if (int rc = OpenPackage(argv[2], package))
        return rc;
    const QString dbPath = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("/");
    std::vector<THeader> headers;
    if (!package->GetFieldHeaders(dbPath, headers))
        return Status(package->ErrorNo());
    QByteArray text;
    for (const THeader& h : headers) {
        if (h.ID == objectdata::kFieldID) {
            text += "field\t" + h.Name.toUtf8() + '\n';
        } else if (h.ID == objectdata::kItemID) {
            TItem item;
            if (!package->GetItemAt(h.CurrentHeader, item))
                return Status(package->ErrorNo());
            text += "item\t" + h.Name.toUtf8() + '\t' + QByteArray::number(item.Size) + '\n';
        }
    }
    // The text is written only after every item has been read, so a failure part-way leaves
    // standard output empty.
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    return 0;
}

int Cat(int argc, char** argv)
{
    if (argc != 5)
        return Usage();
    std::unique_ptr<TObjectDataManagerOfCache> package;
    if (int rc = OpenPackage(argv[2], package))
        return rc;
    TTMDBItemHandle handle;
    if (!package->ItemOpen(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]), handle))
        return Status(package->ErrorNo());
    const qint64 size = package->ItemGetSize(handle);
    // The size is checked against the container before the buffer is allocated, so a damaged size
    // can never request more memory than the package holds. Such a size is reported as NoData.
    if (size < 0 || size > package->ContainerSize())
        return Status(status::NoData);
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    // An empty item skips both the read and the write; it prints nothing and exits 0 if the flush
    // succeeds.
    if (size > 0 && !package->ItemRead(handle, data.data(), size))
        return Status(package->ErrorNo());
    if (size > 0 && std::fwrite(data.constData(), 1, size_t(size), stdout) != size_t(size))
        return 1;
    // The flush makes a failure to deliver buffered output show up in the exit code.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    // cat writes an item's bytes as they are: no CR before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc < 2)
        return Usage();
    const char* verb = argv[1];
    if (std::strcmp(verb, "build") == 0)
        return Build(argc, argv);
    if (std::strcmp(verb, "ls") == 0)
        return List(argc, argv);
    if (std::strcmp(verb, "cat") == 0)
        return Cat(argc, argv);
    // Any verb other than build, ls or cat is a usage error.
    return Usage();
}

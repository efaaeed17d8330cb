// quillon-pack: what build writes, and the outputs and exit codes of ls and cat.
#include "PackageFixture.h"

#include "package/DecompressSizedStream.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quillon;
using namespace packagetest;

// Each test starts the quillon-pack program as a child process, so what is checked is only what it
// prints to stdout and stderr, its exit code and the files it leaves behind. initTestCase builds
// the shared package "pkg" and three damaged copies of it in a temporary directory, which the rows
// of run then read.
class TestPackageTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void run_data();
    void run();
    void buildRefusesBadArguments_data();
    void buildRefusesBadArguments();

private:
    // The exit code stays -1 when the child is not given a normal finish, and a code of -1 is
    // expected by no row.
    struct Result
    {
        int exitCode = -1;
        QByteArray out, err;
    };
    // Waits at most 60000 ms. On a timeout or a crash it returns the default Result, so the
    // caller's exit-code comparison fails instead of the test hanging.
    Result Pack(const QStringList& args) const;
    // Maps a bare name into the temporary directory. run and buildRefusesBadArguments pass the
    // package name through it as args[1].
    QString In(const QString& name) const { return m_dir.filePath(name); }
    // A QVERIFY failure here is recorded but returns only from Write, so the calling function goes
    // on running.
    void Write(const QString& name, const QByteArray& bytes) const;

    QTemporaryDir m_dir;
    // The sizes show up again in the expected output: "ls dir" reports 150000 for /frp86/frpc.exe.
    QByteArray m_data64 = RandomBytes(300000, 64), m_data86 = RandomBytes(150000, 86);
};

TestPackageTool::Result TestPackageTool::Pack(const QStringList& args) const
{
    QProcess p;
    p.start(QStringLiteral(QUILLON_PACK), args);
    Result r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

void TestPackageTool::Write(const QString& name, const QByteArray& bytes) const
{
    QFile f(In(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

void TestPackageTool::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Write("a64", m_data64);
    Write("a86", m_data86);
    Write("none", QByteArray());
    // Three items in two directories, one of them zero bytes long. A successful build must also
    // print nothing on stdout.
    const Result r = Pack({"build", In("pkg"), "--item", "/frp64/frpc.exe=" + In("a64"), "--item",
                           "/frp86/frpc.exe=" + In("a86"), "--item", "/frp86/empty.dat=" + In("none")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.isEmpty());
    QFile pkg(In("pkg"));
    QVERIFY(pkg.open(QIODevice::ReadOnly));
    const QByteArray wrapped = pkg.readAll();
    // The wrapper: 8-byte size, then a zlib stream of exactly that size.
    TMemoryStream64 src(wrapped), container;
    QVERIFY(DecompressSizedStream(src, container));
    // The decompressed container must be exactly as long as the first 8 bytes of the wrapper say,
    // read as little-endian.
    QCOMPARE(container.Size(), qFromLittleEndian<qint64>(wrapped.constData()));

    // Dropping the last 10 bytes cuts the zlib stream short, while the size field stays intact.
    Write("cut.pkg", wrapped.left(wrapped.size() - 10));
    // Only the size field is zeroed and the stream is unchanged. Both damaged files must fail
    // while unwrapping, which is the "status unwrap" rows.
    Write("zero.pkg", QByteArray(8, '\0') + wrapped.mid(8));
    QByteArray foreign = container.Bytes();
    foreign[14] = '1'; // "ObjectDataV2.1"
    // The wrapper is rebuilt over the altered container, so unwrapping succeeds and the failure
    // can come only from reading the container (-461).
    Write("foreign.pkg", CompressSizedStream(foreign));
}

void TestPackageTool::run_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out"); // "@64" / "@86": the packed files
    QTest::addColumn<QByteArray>("err");

    const QByteArray none;
    QTest::newRow("cat 64") << QStringList{"cat", "pkg", "/frp64", "frpc.exe"} << 0 << QByteArray("@64")
                            << none;
    // Backslashes, upper case and a trailing "*" in the name still select /frp86/frpc.exe.
    QTest::newRow("cat 86 loosely named")
        << QStringList{"cat", "pkg", "\\FRP86\\", "FRPC*"} << 0 << QByteArray("@86") << none;
    QTest::newRow("cat empty item") << QStringList{"cat", "pkg", "/frp86", "empty.dat"} << 0 << none << none;
    QTest::newRow("cat no extension")
        << QStringList{"cat", "pkg", "/frp64", "frpc"} << 1 << none << QByteArray("status -451\n");
    QTest::newRow("cat unknown dir") << QStringList{"cat", "pkg", "/frp32", "frpc.exe"} << 1 << none
                                     << QByteArray("status -320\n");
    QTest::newRow("cat blank dir") << QStringList{"cat", "pkg", "/  ", "frpc.exe"} << 1 << none
                                   << QByteArray("status -440\n");
    QTest::newRow("cat truncated package")
        << QStringList{"cat", "cut.pkg", "/frp64", "frpc.exe"} << 1 << none << QByteArray("status unwrap\n");
    QTest::newRow("cat size zero") << QStringList{"cat", "zero.pkg", "/frp64", "frpc.exe"} << 1 << none
                                   << QByteArray("status unwrap\n");
    QTest::newRow("cat foreign container") << QStringList{"cat", "foreign.pkg", "/frp64", "frpc.exe"} << 1
                                           << none << QByteArray("status -461\n");
    QTest::newRow("ls root") << QStringList{"ls", "pkg"} << 0 << QByteArray("field\tfrp64\nfield\tfrp86\n")
                             << none;
    QTest::newRow("ls dir") << QStringList{"ls", "pkg", "/frp86"} << 0
                            << QByteArray("item\tfrpc.exe\t150000\nitem\tempty.dat\t0\n") << none;
    QTest::newRow("ls unknown dir") << QStringList{"ls", "pkg", "/nope"} << 1 << none
                                    << QByteArray("status -320\n");
    QTest::newRow("ls truncated package")
        << QStringList{"ls", "cut.pkg"} << 1 << none << QByteArray("status unwrap\n");
    // "*" in the err column stands for any usage text. Exit code 2 marks a bad command line, while
    // 1 marks a package or lookup failure.
    QTest::newRow("cat missing argument")
        << QStringList{"cat", "pkg", "/frp64"} << 2 << none << QByteArray("*");
    QTest::newRow("unknown verb") << QStringList{"rm", "pkg"} << 2 << none << QByteArray("*");
}

void TestPackageTool::run()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    // Only the second argument is a file on disk. Paths inside the package, such as "/frp64", are
    // passed as written.
    if (args.size() > 1)
        args[1] = In(args[1]);
    const Result r = Pack(args);
    QCOMPARE(r.exitCode, exitCode);
    // The placeholders keep the large random payloads out of the row table. They are swapped for
    // the member data here.
    if (out == "@64")
        out = m_data64;
    else if (out == "@86")
        out = m_data86;
    // Comparing the sizes first means a mismatch reports two numbers rather than two arrays of
    // hundreds of kilobytes.
    QCOMPARE(r.out.size(), out.size());
    QVERIFY(r.out == out);
    // Messages are text: on Windows each line ends in CR LF.
    if (err != "*")
        QCOMPARE(QByteArray(r.err).replace("\r\n", "\n"), err);
    else
        QVERIFY(r.err.startsWith("usage:"));
}

void TestPackageTool::buildRefusesBadArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    // Malformed --item values give exit code 2. A file named by the item that is not there gives
    // 1.
    QTest::newRow("no item") << QStringList{"build", "x.pkg"} << 2;
    QTest::newRow("no file") << QStringList{"build", "x.pkg", "--item", "/frp64/frpc.exe"} << 2;
    QTest::newRow("no item name") << QStringList{"build", "x.pkg", "--item", "/frp64/=a64"} << 2;
    // The test never writes "nothing-here", so reading it fails after the arguments have parsed.
    QTest::newRow("missing file") << QStringList{"build", "x.pkg", "--item", "/frp64/frpc.exe=nothing-here"}
                                  << 1;
}

void TestPackageTool::buildRefusesBadArguments()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    args[1] = In(args[1]);
    const Result r = Pack(args);
    QCOMPARE(r.exitCode, exitCode);
    // Even when build fails, it must leave no package file behind.
    QVERIFY(!QFile::exists(args[1]));
}

QTEST_GUILESS_MAIN(TestPackageTool)
#include "test_package_tool.moc"

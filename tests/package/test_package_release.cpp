// Reading the client for a tunnel start keeps nothing of the package: the
// pages of the embedded resource go back to the system, and only pages whose
// contents come back unchanged from the file are dropped.
#include "package/ClientPackage.h"

#include <QResource>
#include <QTemporaryFile>
#include <QTest>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace quillon;

namespace {

#ifdef Q_OS_LINUX
const quintptr Page = quintptr(::sysconf(_SC_PAGESIZE));

// Whether the page holding address is mapped into this process right now
// (bit 63 of its /proc/self/pagemap entry).
bool PagePresent(const void* address)
{
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    quint64 entry = 0;
    const ssize_t n = ::pread(fd, &entry, sizeof entry, off_t(quintptr(address) / Page * sizeof entry));
    ::close(fd);
    return n != ssize_t(sizeof entry) || (entry >> 63) != 0;
}

// The number of pages in [first, last) that are present.
int PresentPages(quintptr first, quintptr last)
{
    int present = 0;
    for (quintptr p = first; p < last; p += Page)
        present += PagePresent(reinterpret_cast<const void*>(p)) ? 1 : 0;
    return present;
}
#endif

} // namespace

class TestPackageRelease : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void onlyWholeUnchangedFilePagesAreDropped();
    void heapMemoryIsLeftAlone();
    void readingTheClientGivesTheResourcePagesBack();
};

void TestPackageRelease::initTestCase()
{
#ifndef Q_OS_LINUX
    QSKIP("pages are given back on Linux only");
#else
    // The pages' presence is read from /proc/self/pagemap.
    QVERIFY(QFile::exists(QStringLiteral("/proc/self/pagemap")));
#endif
}

void TestPackageRelease::onlyWholeUnchangedFilePagesAreDropped()
{
#ifdef Q_OS_LINUX
    constexpr int Pages = 16;
    constexpr int Written = 5;
    QTemporaryFile file;
    QVERIFY(file.open());
    for (int i = 0; i < Pages; ++i)
        QVERIFY(file.write(QByteArray(qsizetype(Page), char('a' + i))) == qint64(Page));
    QVERIFY(file.flush());
    // A private mapping one may write to: a written page becomes this
    // process's own copy, which the file no longer holds.
    auto* base = static_cast<char*>(
        ::mmap(nullptr, Pages * Page, PROT_READ | PROT_WRITE, MAP_PRIVATE, file.handle(), 0));
    QVERIFY(base != MAP_FAILED);
    for (int i = 0; i < Pages; ++i)
        QCOMPARE(base[i * Page + 7], char('a' + i));
    base[Written * Page + 7] = '!';
    QCOMPARE(PresentPages(quintptr(base), quintptr(base) + Pages * Page), Pages);

    // A range that starts and ends inside a page: those two pages are shared
    // with whatever lies beside the range and stay.
    const qint64 released = ReleaseMappedPages(base + 100, qint64(Pages * Page) - 200);
    QCOMPARE(released, qint64((Pages - 3) * Page));
    for (int i = 0; i < Pages; ++i) {
        const bool kept = i == 0 || i == Pages - 1 || i == Written;
        QVERIFY2(PagePresent(base + i * Page) == kept, qPrintable(QString::number(i)));
    }
    // Read again, every page holds what it held.
    for (int i = 0; i < Pages; ++i)
        QCOMPARE(base[i * Page + 7], i == Written ? '!' : char('a' + i));
    ::munmap(base, Pages * Page);
#endif
}

void TestPackageRelease::heapMemoryIsLeftAlone()
{
#ifdef Q_OS_LINUX
    // A package read into memory (a compressed resource, one registered from
    // a file that could not be mapped) lives on the heap: dropping its pages
    // would turn it into zeros.
    const QByteArray heap(qsizetype(64 * Page), 'h');
    QCOMPARE(ReleaseMappedPages(heap.constData(), heap.size()), qint64(0));
    QCOMPARE(heap.count('h'), heap.size());
#endif
}

void TestPackageRelease::readingTheClientGivesTheResourcePagesBack()
{
#ifdef Q_OS_LINUX
    const QResource res(QString::fromLatin1(kClientPackageResource));
    QVERIFY(res.isValid());
    QCOMPARE(res.compressionAlgorithm(), QResource::NoCompression);
    const quintptr first = (quintptr(res.data()) + Page - 1) & ~(Page - 1);
    const quintptr last = (quintptr(res.data()) + quintptr(res.size())) & ~(Page - 1);
    if (last <= first)
        QSKIP("the embedded package spans no whole page");
    const int wholePages = int((last - first) / Page);

    // Reading the package maps every page of it.
    QByteArray expected64;
    QByteArray expected86;
    {
        const auto package = OpenEmbeddedClientPackage();
        QVERIFY(package->IsOpened());
        expected64 = ExtractClient(*package, true);
        expected86 = ExtractClient(*package, false);
    }
    QVERIFY(!expected64.isEmpty());
    QCOMPARE(PresentPages(first, last), wholePages);

    QCOMPARE(ReadClientAndRelease(true), expected64);
    QCOMPARE(PresentPages(first, last), 0);
    // The pages come back from the file for the next start.
    QCOMPARE(ReadClientAndRelease(false), expected86);
    QCOMPARE(PresentPages(first, last), 0);
#endif
}

QTEST_GUILESS_MAIN(TestPackageRelease)
#include "test_package_release.moc"

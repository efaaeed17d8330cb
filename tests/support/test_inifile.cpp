#include "support/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quillon;

namespace {
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("setting.ini"));
    }
    void cleanup() { QFile::remove(m_file); }

    void read_data();
    void read();
    void missingFileGivesDefault();
    void writeCreatesAndReplaces();
    void writeKeepsOtherContent();
    void valueIsCappedOnRead();
    void unwritableFileRaises_data();
    void unwritableFileRaises();

private:
    QTemporaryDir m_dir;
    QString m_file;
};

void TestIniFile::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    const QByteArray base = "[QUILLON_C]\r\ncbautologin=1\r\n";
    QTest::newRow("plain") << base << "cbautologin"
                           << "1";
    QTest::newRow("missing key") << base << "edUSERNAME"
                                 << "dflt";
    QTest::newRow("key case") << base << "CBAUTOLOGIN"
                              << "1";
    QTest::newRow("section case") << QByteArray("[quillon_c]\nk=v\n") << "k"
                                  << "v";
    QTest::newRow("blanks around =") << QByteArray("[QUILLON_C]\n  k  =  v w  \n") << "k"
                                     << "v w";
    QTest::newRow("quoted value") << QByteArray("[QUILLON_C]\nk=\" v \"\n") << "k"
                                  << " v ";
    QTest::newRow("duplicate key, first wins") << QByteArray("[QUILLON_C]\nk=1\nk=2\n") << "k"
                                               << "1";
    QTest::newRow("duplicate section, first wins")
        << QByteArray("[QUILLON_C]\nk=1\n[QUILLON_C]\nk=2\nj=3\n") << "j"
        << "dflt";
    QTest::newRow("key without =") << QByteArray("[QUILLON_C]\nk\nk=x\n") << "k"
                                   << "x";
    QTest::newRow("other section") << QByteArray("[OTHER]\nk=1\n") << "k"
                                   << "dflt";
    QTest::newRow("empty file") << QByteArray() << "k"
                                << "dflt";
    QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe[\x01=\x02\n\x80\x81", 10) << "k"
                                    << "dflt";
    QTest::newRow("utf-8 bom and chinese") << QByteArray("\xEF\xBB\xBF[QUILLON_C]\nk=中文\n") << "k"
                                           << "中文";
}

void TestIniFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    writeFile(m_file, content);
    QCOMPARE(IniReadString(m_file, QStringLiteral("QUILLON_C"), key, QStringLiteral("dflt")), expected);
}

void TestIniFile::missingFileGivesDefault()
{
    QCOMPARE(IniReadString(m_dir.filePath(QStringLiteral("none.ini")), QStringLiteral("QUILLON_C"),
                           QStringLiteral("UPDATEDATE"), QStringLiteral("03/31/2018")),
             QStringLiteral("03/31/2018"));
}

void TestIniFile::writeCreatesAndReplaces()
{
    const QString s = QStringLiteral("QUILLON_C");
    IniWriteString(m_file, s, QStringLiteral("edUSERNAME"), QStringLiteral("V1ZkS2FnPT0="));
    IniWriteString(m_file, s, QStringLiteral("cbautologin"), QStringLiteral("1"));
    IniWriteString(m_file, s, QStringLiteral("cbautologin"), QStringLiteral("0"));
    QCOMPARE(readFile(m_file), QByteArray("[QUILLON_C]\r\nedUSERNAME=V1ZkS2FnPT0=\r\ncbautologin=0\r\n"));
    QCOMPARE(IniReadString(m_file, s, QStringLiteral("cbautologin"), QString()), QStringLiteral("0"));
}

void TestIniFile::writeKeepsOtherContent()
{
    writeFile(m_file,
              "; comment\n[QUILLON_SERVICES]\nNatData=HostName=x\n\n[QUILLON_C]\nK=old\n\n[LAST]\nz=1\n");
    IniWriteString(m_file, QStringLiteral("QUILLON_C"), QStringLiteral("k"), QStringLiteral("new"));
    IniWriteString(m_file, QStringLiteral("QUILLON_C"), QStringLiteral("added"), QStringLiteral("2"));
    QCOMPARE(readFile(m_file),
             QByteArray("; comment\r\n[QUILLON_SERVICES]\r\nNatData=HostName=x\r\n\r\n[QUILLON_C]\r\n"
                        "k=new\r\nadded=2\r\n\r\n[LAST]\r\nz=1\r\n"));
#ifndef Q_OS_WIN
    // A file others could read before is its owner's alone once written.
    QCOMPARE(QFile::permissions(m_file) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
#endif
}

void TestIniFile::valueIsCappedOnRead()
{
    IniWriteString(m_file, QStringLiteral("S"), QStringLiteral("k"), QString(3000, QLatin1Char('a')));
    QCOMPARE(IniReadString(m_file, QStringLiteral("S"), QStringLiteral("k"), QString()).size(), 2047);
}

void TestIniFile::unwritableFileRaises_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("read-only file") << "readonly";
    QTest::newRow("folder missing") << "nofolder";
    QTest::newRow("path is a folder") << "folder";
}

void TestIniFile::unwritableFileRaises()
{
    QFETCH(QString, kind);
    QString target = m_file;
    if (kind == QLatin1String("readonly")) {
        writeFile(m_file, "[QUILLON_C]\r\nk=v\r\n");
        QFile::setPermissions(m_file, QFile::ReadOwner | QFile::ReadUser);
    } else if (kind == QLatin1String("nofolder")) {
        target = m_dir.filePath(QStringLiteral("missing/setting.ini"));
    } else {
        target = m_dir.path();
    }
    try {
        IniWriteString(target, QStringLiteral("QUILLON_C"), QStringLiteral("k"), QStringLiteral("new"));
        QFAIL("no error raised");
    } catch (const IniWriteError& e) {
        QCOMPARE(e.Message(), QStringLiteral("Unable to write to %1").arg(target));
    }
    if (kind == QLatin1String("readonly")) {
        QCOMPARE(IniReadString(m_file, QStringLiteral("QUILLON_C"), QStringLiteral("k"), QString()),
                 QStringLiteral("v"));
        QFile::setPermissions(m_file, QFile::ReadOwner | QFile::WriteOwner);
    }
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "test_inifile.moc"

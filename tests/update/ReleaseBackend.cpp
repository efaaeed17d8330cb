#include "ReleaseBackend.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace quillon::test {

ReleaseBackend::ReleaseBackend()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("files"));
}

ReleaseBackend::~ReleaseBackend()
{
    stop();
}

bool ReleaseBackend::start()
{
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->start(QStringLiteral(QUILLON_BACKEND),
                    {QStringLiteral("serve"), QStringLiteral("--db"),
                     m_dir.filePath(QStringLiteral("db.sqlite")), QStringLiteral("--listen"),
                     QStringLiteral("127.0.0.1:0"), QStringLiteral("--files"), filesFolder()});
    if (!m_server->waitForStarted(10000))
        return false;
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray out;
    while (m_server->waitForReadyRead(10000)) {
        out += m_server->readAllStandardOutput();
        const auto m = listening.match(QString::fromUtf8(out));
        if (m.hasMatch()) {
            m_port = quint16(m.captured(1).toUInt());
            return true;
        }
    }
    m_lastError = QString::fromUtf8(m_server->readAllStandardError());
    return false;
}

void ReleaseBackend::stop()
{
    if (!m_server)
        return;
    m_server->terminate();
    if (!m_server->waitForFinished(5000))
        m_server->kill();
    m_server->waitForFinished(5000);
    m_server.reset();
}

QString ReleaseBackend::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

int ReleaseBackend::runVerb(const QStringList& args, QString* output)
{
    QProcess p;
    p.start(QStringLiteral(QUILLON_BACKEND), args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        m_lastError = QStringLiteral("timed out");
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput());
    m_lastError = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString ReleaseBackend::genKey()
{
    const QString keyFile = m_dir.filePath(QStringLiteral("key%1.hex").arg(++m_keys));
    QString out;
    if (runVerb({QStringLiteral("gen-key"), QStringLiteral("--out"), keyFile}, &out) != 0)
        return {};
    static const QRegularExpression line(QStringLiteral("public-key ([0-9a-f]{64})"));
    return line.match(out).captured(1);
}

bool ReleaseBackend::putFile(const QString& name, const QByteArray& content)
{
    QFile f(QDir(filesFolder()).filePath(name));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

bool ReleaseBackend::signRelease(const QString& versionDate, const QString& baseUrl)
{
    QStringList args{QStringLiteral("sign-release"),
                     QStringLiteral("--key"),
                     m_dir.filePath(QStringLiteral("key%1.hex").arg(m_keys)),
                     QStringLiteral("--dir"),
                     filesFolder(),
                     QStringLiteral("--version-date"),
                     versionDate};
    if (!baseUrl.isEmpty())
        args << QStringLiteral("--base-url") << baseUrl;
    return runVerb(args) == 0;
}

bool ReleaseBackend::setUpdateAddress(const QString& url)
{
    return runVerb({QStringLiteral("set-update-address"), QStringLiteral("--db"),
                    m_dir.filePath(QStringLiteral("db.sqlite")), QStringLiteral("--url"), url}) == 0;
}

bool ReleaseBackend::setAdvert(const QString& text, const QString& link, const QByteArray& picture)
{
    const QString pictureFile = m_dir.filePath(QStringLiteral("advert.png"));
    QFile f(pictureFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(picture) != picture.size())
        return false;
    f.close();
    return runVerb({QStringLiteral("set-advert"), QStringLiteral("--db"),
                    m_dir.filePath(QStringLiteral("db.sqlite")), QStringLiteral("--text"), text,
                    QStringLiteral("--link"), link, QStringLiteral("--picture"), pictureFile}) == 0;
}

QString ReleaseBackend::servicesSection(const QString& publicKeyHex) const
{
    const QString set = QStringLiteral("CommunicationProtocol=http;HostName=127.0.0.1;Port=%1").arg(m_port);
    return QStringLiteral("[QUILLON_SERVICES]\r\nNatData=%1\r\nControl=%1\r\nPlatform=%1\r\n"
                          "PublicIpUrl=%2\r\nConnectivityUrl=%2\r\nUpdatePublicKey=%3\r\n")
        .arg(set, baseUrl(), publicKeyHex);
}

} // namespace quillon::test

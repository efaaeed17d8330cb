// A real quillon-backend for the update tests: private database, a release
// folder served under /files/, 127.0.0.1 with a port the system picks, and
// the admin verbs that publish signed releases.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace quillon::test {

class ReleaseBackend
{
public:
    ReleaseBackend();
    ~ReleaseBackend();

    bool start();
    void stop();
    quint16 port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:PORT/"
    QString filesFolder() const { return m_dir.filePath(QStringLiteral("files")); }
    QString infoUrl() const { return baseUrl() + QStringLiteral("files/info.json"); }

    // A new signing key (written to the temporary folder); returns the public
    // key as hexadecimal text. Later signRelease calls use the newest key.
    QString genKey();
    // Writes name into the release folder.
    bool putFile(const QString& name, const QByteArray& content);
    // Signs the release folder (all files but info.json) as versionDate.
    bool signRelease(const QString& versionDate, const QString& baseUrl = {});
    bool setUpdateAddress(const QString& url);
    bool setAdvert(const QString& text, const QString& link, const QByteArray& picture);

    // QUILLON_SERVICES lines pointing every service and the connectivity
    // check at this server.
    QString servicesSection(const QString& publicKeyHex) const;

    int runVerb(const QStringList& args, QString* output = nullptr);
    QString lastError() const { return m_lastError; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    quint16 m_port = 0;
    int m_keys = 0;
    QString m_lastError;
};

} // namespace quillon::test

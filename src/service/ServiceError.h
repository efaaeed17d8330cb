// The one error type of the service layer. The proxies and the transport throw
// it; the session operations catch it and turn it into a false result.
#pragma once

#include <QString>
#include <stdexcept>

namespace quillon {

class ServiceError : public std::runtime_error
{
public:
    enum class Kind {
        Settings,  // a connection set that cannot be used
        Transport, // no connection, timeout, an answer outside the wire format
        Server,    // the server method raised an error ({"error": text})
    };

    ServiceError(Kind kind, const QString& message) : std::runtime_error(message.toStdString()), m_kind(kind)
    {
    }

    Kind ErrorKind() const { return m_kind; }
    QString Message() const { return QString::fromStdString(what()); }

private:
    Kind m_kind;
};

} // namespace quillon

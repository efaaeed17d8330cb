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

    // httpStatus: the answer's status (0: no answer); retryAfterSeconds: its
    // Retry-After (0: none).
    ServiceError(Kind kind, const QString& message, long httpStatus = 0, long retryAfterSeconds = 0)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_httpStatus(httpStatus),
          m_retryAfterSeconds(retryAfterSeconds)
    {
    }

    Kind ErrorKind() const { return m_kind; }
    QString Message() const { return QString::fromStdString(what()); }
    long HttpStatus() const { return m_httpStatus; }
    long RetryAfterSeconds() const { return m_retryAfterSeconds; }
    // The service was not reached, or answered that it cannot serve now: no
    // connection, a time-out, a 5xx or 429, an answer that cannot be read.
    // A rejected service login (401, 403) is not: it needs new settings. Trying
    // again later may succeed, unlike a refusal or unusable settings.
    bool Unreachable() const
    {
        switch (m_kind) {
        case Kind::Transport:
            return m_httpStatus != 401 && m_httpStatus != 403;
        case Kind::Server:
            return m_httpStatus >= 500;
        case Kind::Settings:
            break;
        }
        return false;
    }

private:
    Kind m_kind;
    long m_httpStatus;
    long m_retryAfterSeconds;
};

// Why an operation failed, for a caller that retries: filled only when the
// service could not be reached (see ServiceError::Unreachable).
struct CallFault
{
    bool unreachable = false;
    long retryAfterSeconds = 0;
};

} // namespace quillon

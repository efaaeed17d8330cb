// One blocking HTTP(S) GET with libcurl, streaming the body to a sink, with a
// byte ceiling, progress reports and cancellation.
#pragma once

#include <QString>
#include <functional>

namespace quillon {

struct DownloadResult
{
    enum class Status {
        Ok,              // HTTP 200 and the whole body arrived
        HostUnreachable, // no connection could be made
        NotFound,        // HTTP 404 or 410
        HttpError,       // any other status
        ConnLost,        // the transfer broke off (short body, reset, stall)
        TooLarge,        // more bytes than allowed
        Cancelled,       // the progress hook or the thread's cancel flag said stop
        WriteError,      // the sink refused the data
    };
    Status status = Status::Ok;
    long httpCode = 0;
    QString message;
    bool Ok() const { return status == Status::Ok; }
};

// sink receives the body of a 200 answer in pieces and returns false to stop.
// progress (optional) gets the bytes received so far and returns false to
// cancel; so does the cancel flag of the calling thread (CancelScope).
// Redirects are followed (HTTP and HTTPS only).
DownloadResult HttpDownload(const QString& url,
                            const std::function<bool(const char* data, size_t size)>& sink, qint64 maxBytes,
                            const std::function<bool(qint64 received)>& progress = {});

} // namespace quillon

// The back end's request dispatcher: path, Authorization header and body of
// one request in, status and JSON body out.
#include "BackendFixture.h"
#include "FuzzSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillon;
    using namespace quillon::backend;
    static fuzz::BackendFixture backend;
    const QList<QByteArray> in = fuzz::SplitInput(data, size, 3);
    const RestDispatcher::Answer answer = backend.Dispatcher().Dispatch(
        in[0].toStdString(), in[1].toStdString(), in[2].toStdString(), fuzz::kPeer);
    // Every answer, refusals included, is a JSON object.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(answer.Body()), &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && doc.isObject());
    FUZZ_CHECK(answer.status >= 200 && answer.status < 600);
    if (answer.status == 200)
        FUZZ_CHECK(doc.object().value(QStringLiteral("result")).isArray());
    else
        FUZZ_CHECK(doc.object().value(QStringLiteral("error")).isString());
    return 0;
}

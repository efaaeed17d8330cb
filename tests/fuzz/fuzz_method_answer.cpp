// The client's decoding of a remote call's answer: the HTTP status (first
// line, decimal) and the body, then the result checked and stored into the
// parameter list of every method the client calls.
#include "FuzzSupport.h"

#include "contract/RemoteContract.h"
#include "service/ServerMethodCommand.h"
#include "service/ServiceConnection.h"
#include "service/ServiceError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillon;
    static ServiceConnection connection{ConnectionParams{}};
    const QList<QByteArray> in = fuzz::SplitInput(data, size, 2);
    QJsonArray result;
    try {
        result = DecodeMethodAnswer(in[0].toLong(), in[1]);
    } catch (const ServiceError&) {
        return 0;
    }
    for (const RemoteMethod& m : RemoteMethods()) {
        ServerMethodCommand command(connection);
        command.Text = m.CommandText();
        try {
            command.StoreResults(result);
            for (int i = 0; i < int(m.params.size()); ++i) {
                const DSParameterValue& v = command.Parameter(i);
                switch (v.Type()) {
                case DSType::Text:
                    v.GetWideString();
                    break;
                case DSType::Boolean:
                    v.GetBoolean();
                    break;
                case DSType::JsonArray:
                    JsonArrayToBytes(v.GetJSONValue());
                    break;
                case DSType::Int32:
                    break;
                }
            }
        } catch (const ServiceError&) {
        }
    }
    return 0;
}

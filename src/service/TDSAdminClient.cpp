/*
 * Holds the connection that the service proxies share and creates each method's prepared command
 * lazily, in a slot owned by the subclass. It also runs calls whose parameters are texts in, texts
 * out and a Boolean result, checking each parameter's direction before using it.
 */
#include "service/TDSAdminClient.h"

#include "service/ServiceConnection.h"
#include "service/ServiceError.h"

namespace quillon {

TDSAdminClient::TDSAdminClient(ServiceConnection* ADBXConnection) : FDBXConnection(ADBXConnection)
{
    if (!FDBXConnection || !FDBXConnection->Connected())
        throw ServiceError(
            ServiceError::Kind::Transport,
            QStringLiteral("Connection cannot be nil.  Make sure the connection has been opened."));
}

TDSAdminClient::~TDSAdminClient() = default;

ServerMethodCommand& TDSAdminClient::Command(std::unique_ptr<ServerMethodCommand>& slot,
                                             RemoteMethodId method)
{
    // A filled slot is reused, so its text is set and Prepare runs only once per slot.
    if (!slot) {
        auto created = std::make_unique<ServerMethodCommand>(*FDBXConnection);
        created->Text = RemoteMethodOf(method).CommandText();
        created->Prepare();
        slot = std::move(created);
    }
    return *slot;
}

bool TDSAdminClient::CallTextMethod(std::unique_ptr<ServerMethodCommand>& slot, RemoteMethodId method,
                                    std::initializer_list<QString> inputs,
                                    std::initializer_list<QString*> outputs)
{
    // The outputs are emptied before anything can throw, so a failed call leaves them empty, never
    // stale.
    for (QString* out : outputs)
        out->clear();
    ServerMethodCommand& c = Command(slot, method);
    const auto expect = [&c](int ordinal, DSDirection direction) {
        if (c.ParameterInfo(ordinal).direction != direction)
            throw ServiceError(
                ServiceError::Kind::Transport,
                QStringLiteral("Parameter %1 of %2 has another direction").arg(ordinal).arg(c.Text));
    };
    // k runs across the inputs and then the outputs: with 2 inputs and 1 output, ordinals 0 and 1
    // must be In, 2 must be Out and 3 must be Return.
    int k = 0;
    for (const QString& value : inputs) {
        expect(k, DSDirection::In);
        c.Parameter(k++).SetWideString(value);
    }
    c.ExecuteUpdate();
    for (QString* out : outputs) {
        expect(k, DSDirection::Out);
        *out = c.Parameter(k++).GetWideString();
    }
    expect(k, DSDirection::Return);
    return c.Parameter(k).GetBoolean();
}

} // namespace quillon

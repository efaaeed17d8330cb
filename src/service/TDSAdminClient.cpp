#include "service/TDSAdminClient.h"

#include "service/ServiceConnection.h"
#include "service/ServiceError.h"

namespace quillon {

TDSAdminClient::TDSAdminClient(ServiceConnection* ADBXConnection) : FDBXConnection(ADBXConnection)
{
    if (!FDBXConnection || !FDBXConnection->connected())
        throw ServiceError(
            ServiceError::Kind::Transport,
            QStringLiteral("Connection cannot be nil.  Make sure the connection has been opened."));
}

TDSAdminClient::~TDSAdminClient() = default;

ServerMethodCommand& TDSAdminClient::command(std::unique_ptr<ServerMethodCommand>& slot,
                                             const char* serverClass, const char* method)
{
    if (!slot) {
        auto created = std::make_unique<ServerMethodCommand>(*FDBXConnection);
        created->CommandType = QString::fromLatin1(ServerMethodCommand::ServerMethodCommandType);
        created->Text = QLatin1String(serverClass) + QLatin1Char('.') + QLatin1String(method);
        created->Prepare();
        slot = std::move(created);
    }
    return *slot;
}

} // namespace quillon

// Base of the generated-style proxies: the connection the commands run on and
// the creation of a prepared command for one method slot.
#pragma once

#include "service/ServerMethodCommand.h"

#include <initializer_list>
#include <memory>

namespace quillon {

class ServiceConnection;

class TDSAdminClient
{
public:
    // Throws ServiceError "Connection cannot be nil.  Make sure the connection
    // has been opened." when given no open connection.
    explicit TDSAdminClient(ServiceConnection* ADBXConnection);
    virtual ~TDSAdminClient();
    TDSAdminClient(const TDSAdminClient&) = delete;
    TDSAdminClient& operator=(const TDSAdminClient&) = delete;

protected:
    // The command of a method slot: created, given the method's command text
    // and prepared on first use, then reused.
    ServerMethodCommand& Command(std::unique_ptr<ServerMethodCommand>& slot, RemoteMethodId method);

    // One call of a method whose parameters are texts in, then texts out,
    // then the Boolean result: empties the outputs first, sets the inputs by
    // ascending ordinal, runs the command of slot, reads the outputs by
    // ascending ordinal and returns the result. A list that does not match
    // the method's parameters throws ServiceError.
    bool CallTextMethod(std::unique_ptr<ServerMethodCommand>& slot, RemoteMethodId method,
                        std::initializer_list<QString> inputs, std::initializer_list<QString*> outputs);

    ServiceConnection* FDBXConnection; // the connection every command runs on (kept name)
};

} // namespace quillon

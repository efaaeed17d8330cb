// The sign-in chain the login dialog and the automatic sign-in share: log in,
// fetch the relay details, check the relay's port, open a TCP connection to
// the relay, fetch the mapping list (handed back in the result), keep the
// credentials in the session. The
// first step that fails ends the chain; the result names it and carries the
// hints the service returned, and each caller reacts to each failure its own
// way.
#pragma once

#include "model/Mapping.h"
#include "service/TunnelProxy.h"

#include <QString>
#include <functional>

namespace quillon {

class SessionOperations;
class SessionState;
struct CallFault;

// TCP reachability test of the relay, through proxy when it is set.
using ReachabilityCheck = std::function<RelayReach(const QString& host, int port, const TunnelProxy& proxy)>;

class SignInSequence
{
public:
    enum class Step {
        Done,         // every step passed; the session holds the credentials, the result the mappings
        Login,        // the service refused the login or could not be reached
        RelayDetails, // no relay details
        RelayPort,    // the relay's listen port is not a whole number
        RelayProbe,   // no TCP connection to the relay
        MappingList,  // no mapping list
    };
    struct Result
    {
        Step failed = Step::Done;
        // The step failed because the service or the relay could not be
        // reached (not because it refused): trying again later may pass.
        bool unreachable = false;
        // The service asked to be left alone this long (Retry-After; 0: no).
        long retryAfterSeconds = 0;
        // RelayProbe: the proxy on the way would not connect to the relay.
        bool proxyRefused = false;
        // The hint of the login call, and of the relay-details call.
        QString loginHint;
        QString relayHint;
        // The fetched mapping list (empty unless Ok()). The sequence does not
        // store it: the caller hands it to the session on the main thread.
        MappingTable mappings;
        bool Ok() const { return failed == Step::Done; }
    };

    // checkReachable empty: CheckRelayReachable, through the tunnel's proxy.
    SignInSequence(SessionOperations& operations, SessionState& session,
                   ReachabilityCheck checkReachable = {});

    // Every step, from the login on.
    Result Run(const QString& userName, const QString& password);
    // The login alone, for a caller that handles a failed login itself (and
    // then goes on with AfterLogin).
    bool Login(const QString& userName, const QString& password, QString& hint, CallFault* fault = nullptr);
    // The steps after a successful login.
    Result AfterLogin(const QString& userName, const QString& password);

private:
    SessionOperations& m_operations;
    SessionState& m_session;
    ReachabilityCheck m_checkReachable;
};

} // namespace quillon

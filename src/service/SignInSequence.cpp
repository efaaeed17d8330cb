/*
 * Runs the sign-in chain over SessionOperations and SessionState. Run calls Login, then
 * AfterLogin, which reads the relay's port and address back from the session after the
 * relay-details call, resolves and stores the relay proxy, probes the relay and fetches the
 * mapping list into the result. Failed turns a CallFault into a Result naming the step that
 * failed, and the user name and password reach the session only when every step has passed.
 */
#include "service/SignInSequence.h"

#include "service/ServiceError.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/StrToInt.h"

namespace quillon {

SignInSequence::SignInSequence(SessionOperations& operations, SessionState& session,
                               ReachabilityCheck checkReachable)
    : m_operations(operations), m_session(session), m_checkReachable(std::move(checkReachable))
{
    // An empty check falls back to CheckRelayReachable, so m_checkReachable is always callable in
    // AfterLogin.
    if (!m_checkReachable)
        m_checkReachable = CheckRelayReachable;
}

bool SignInSequence::Login(const QString& userName, const QString& password, QString& hint, CallFault* fault)
{
    return m_operations.NAT_DATA_UserLogin_CLIENT(userName, password, hint, fault);
}

namespace {

// Copies only the step, the unreachable flag and the Retry-After seconds, so hints and mappings
// start empty and callers must put back the hints they already hold.
SignInSequence::Result Failed(SignInSequence::Step step, const CallFault& fault)
{
    SignInSequence::Result result;
    result.failed = step;
    result.unreachable = fault.unreachable;
    result.retryAfterSeconds = fault.retryAfterSeconds;
    return result;
}

} // namespace

SignInSequence::Result SignInSequence::Run(const QString& userName, const QString& password)
{
    QString loginHint;
    CallFault fault;
    if (!Login(userName, password, loginHint, &fault)) {
        Result result = Failed(Step::Login, fault);
        // The hint is kept on a failed login as well, so the caller can show what the service
        // answered.
        result.loginHint = loginHint;
        return result;
    }
    // AfterLogin builds its own Result, so the login hint is copied in afterwards, on success and
    // on failure alike.
    Result result = AfterLogin(userName, password);
    result.loginHint = loginHint;
    return result;
}

SignInSequence::Result SignInSequence::AfterLogin(const QString& userName, const QString& password)
{
    Result result;
    CallFault fault;
    // The call writes its hint into result.relayHint, and Failed returns a fresh Result, so the
    // hint is saved first and then restored.
    if (!m_operations.NAT_DATA_GetCloudDetail_CLIENT(m_session.SessionCloudId(), result.relayHint, &fault)) {
        QString hint = result.relayHint;
        result = Failed(Step::RelayDetails, fault);
        result.relayHint = hint;
        return result;
    }
    int port = 0;
    // The port arrives as text; a value TryStrToInt rejects ends the chain at RelayPort with
    // unreachable left false.
    if (!TryStrToInt(m_session.RelayListenPort(), port)) {
        result.failed = Step::RelayPort;
        return result;
    }
    const QString host = m_session.RelayIPv4();
    const TunnelProxy proxy = ResolveTunnelProxy(m_operations.Settings(), host);
    // The proxy is stored before the probe, so it stays in the session even when the probe fails.
    m_session.SetRelayProxy(proxy);
    const RelayReach reach = m_checkReachable(host, port, proxy);
    // Any answer but Reached fails as unreachable, and ProxyRefused also sets proxyRefused.
    if (reach != RelayReach::Reached) {
        result.failed = Step::RelayProbe;
        result.unreachable = true;
        result.proxyRefused = reach == RelayReach::ProxyRefused;
        return result;
    }
    QString listHint;
    if (!m_operations.NAT_DATA_GetUserNatList_CLIENT(m_session.SessionCloudId(), m_session.SessionUserId(),
                                                     listHint, result.mappings, &fault)) {
        QString hint = result.relayHint;
        result = Failed(Step::MappingList, fault);
        result.relayHint = hint;
        return result;
    }
    // The credentials are written only here, so a failed attempt leaves the previous ones in
    // place.
    m_session.SetSessionUserName(userName);
    m_session.SetSessionPassword(password);
    return result;
}

} // namespace quillon

// The wire format of the remote calls (DataSnap REST dialect):
//   POST {any prefix}/rest/{ServerClass}/%22{Method}%22/
//   body {"_parameters":[in-parameters in ordinal order]}
//   200  {"result":[out-parameters in ordinal order..., return value]}
//   else {"error":"text"}: 400 malformed body or parameters, 401 missing or
//        wrong Basic login (with WWW-Authenticate), 404 unknown path, class or
//        method, 405 other HTTP methods, 413 body over the limit, 500 a fault
//        inside a method, 503 the database out of reach for the moment.
// Each method is registered by its name in the wire contract, which the client
// shares: the dispatcher checks the parameter count and each parameter's JSON
// type against the contract before a handler runs, so handlers only see
// well-formed calls, and checks each handler's answer against it after, so a
// client never receives an answer its parameter list cannot hold.
#pragma once

#include "contract/RemoteContract.h"

#include <QJsonArray>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon::backend {

class RestDispatcher
{
public:
    // The in-parameters of one call, already checked against the declaration.
    class CallArgs
    {
    public:
        CallArgs(QJsonArray values, std::string peer) : m_values(std::move(values)), m_peer(std::move(peer))
        {
        }
        std::string Text(int index) const;
        int Int32(int index) const;
        // Address of the caller as the connection shows it.
        const std::string& Peer() const { return m_peer; }
        // Asks for the answer to be held back this long before it goes out:
        // a refused guesser waits, holding no thread, and so guesses slower.
        void HoldAnswer(std::chrono::milliseconds pause) const { m_hold = pause; }
        std::chrono::milliseconds Hold() const { return m_hold; }

    private:
        QJsonArray m_values;
        std::string m_peer;
        mutable std::chrono::milliseconds m_hold{0};
    };

    // Thrown by a handler (or the dispatcher) to answer {"error":text} with status.
    class CallError : public std::runtime_error
    {
    public:
        CallError(int status, const std::string& text) : std::runtime_error(text), m_status(status) {}
        int Status() const { return m_status; }

    private:
        int m_status;
    };

    // Returns the out-parameters followed by the return value.
    using Handler = std::function<QJsonArray(const CallArgs&)>;
    // Returns the whole answer body, built beforehand and shared by every
    // answer that sends it (large answers served from memory).
    using PreparedHandler = std::function<std::shared_ptr<const std::string>(const CallArgs&)>;

    // What a method costs to serve; the HTTP front runs the expensive kind on
    // threads of its own, so they never hold up the cheap calls.
    enum class Cost { Cheap, PasswordKey };

    struct Answer
    {
        int status = 200;
        std::string body;
        bool askForLogin = false;                    // add WWW-Authenticate
        std::shared_ptr<const std::string> prepared; // when set, the body instead of `body`
        std::chrono::milliseconds hold{0};           // see CallArgs::HoldAnswer

        const std::string& Body() const { return prepared ? *prepared : body; }
    };

    static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
    static constexpr std::size_t kMaxTextUnits = 64 * 1024; // UTF-16 code units per text parameter

    // The contract's in-parameters must be texts or 32-bit integers, the only
    // kinds a call may send; anything else throws std::logic_error.
    void Register(RemoteMethodId method, Handler handler, Cost cost = Cost::Cheap);
    void RegisterPrepared(RemoteMethodId method, PreparedHandler handler);
    // Whether a handler is registered for method.
    bool Handles(RemoteMethodId method) const;
    // Counts the calls that met a database out of reach or a failing statement.
    void CountStoreErrorsIn(std::atomic<std::uint64_t>* counter) { m_storeErrors = counter; }
    // Requires HTTP Basic login user:password for every method of serverClass.
    void RequireLogin(const std::string& serverClass, const std::string& user, const std::string& password);

    // path is the decoded request path; the HTTP front stays out of here.
    Answer Dispatch(const std::string& path, const std::string& authorization, const std::string& body,
                    const std::string& peer) const;

    // The cost of the method a decoded path names; Cheap for anything unknown.
    Cost CostOf(const std::string& path) const;

    static std::string ErrorBody(const std::string& text);
    // {"result":[...]}: the body of a call that went through.
    static std::string ResultBody(const QJsonArray& result);

private:
    struct Method
    {
        std::vector<DSType> inputs;
        std::vector<DSType> results;
        Handler handler;
        PreparedHandler prepared; // instead of handler when set
        Cost cost = Cost::Cheap;
    };
    void Add(RemoteMethodId id, Method method);
    struct Call
    {
        std::string serverClass, method;
    };
    // .../rest/{ServerClass}/%22{Method}%22/ (the trailing slash is optional).
    static std::optional<Call> CallOf(const std::string& path);

    struct Login
    {
        std::string user, password;
    };
    std::map<std::string, std::map<std::string, Method>> m_classes;
    std::map<std::string, Login> m_logins;
    std::atomic<std::uint64_t>* m_storeErrors = nullptr;
};

} // namespace quillon::backend

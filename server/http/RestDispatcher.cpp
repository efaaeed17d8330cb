/*
 * Validates and runs remote calls. Registration copies each method's parameter and result types
 * from the shared contract into a map keyed by server class and method name, and Dispatch walks a
 * decoded path through that map. A call is checked in a fixed order before its handler runs: path,
 * class, Basic login for a guarded class, method, JSON body, then parameter count and types. A
 * plain handler's result is checked against the contract again afterwards. Each failure becomes a
 * status with an {"error":...} body, and exceptions from a handler map to its own status, 503 or
 * 500.
 */
#include "http/RestDispatcher.h"

#include "storage/SqlConnection.h"
#include "storage/TemporaryFailure.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cctype>
#include <cstdio>

namespace quillon::backend {

namespace {

std::string JsonText(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Equal-time comparison for login secrets.
bool SameText(const std::string& a, const std::string& b)
{
    // The loop runs over all of a, whatever b holds, so its length alone sets the count of steps.
    // The index wraps at b.size() + 1, reading b's terminating NUL, and a length mismatch has
    // already set diff. Example: "abc" against "ab" starts at 1 and stays nonzero.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i % (b.size() + 1)]);
    return diff == 0;
}

std::string StripQuotes(const std::string& segment)
{
    // The quotes may still be escaped as %22 or already decoded to '"'. A segment too short to
    // hold both, such as a lone "%22", is kept whole, and "%22%22" gives an empty name.
    if (segment.size() >= 6 && segment.compare(0, 3, "%22") == 0 &&
        segment.compare(segment.size() - 3, 3, "%22") == 0)
        return segment.substr(3, segment.size() - 6);
    if (segment.size() >= 2 && segment.front() == '"' && segment.back() == '"')
        return segment.substr(1, segment.size() - 2);
    return segment;
}

// The credentials of an HTTP Basic authorization: the scheme's name in any
// case, then blanks, then the base64 text.
std::optional<std::string> BasicCredentials(const std::string& authorization)
{
    static const char kScheme[] = "basic";
    const std::size_t schemeLength = sizeof kScheme - 1;
    if (authorization.size() <= schemeLength)
        return std::nullopt;
    for (std::size_t i = 0; i < schemeLength; ++i)
        if (std::tolower(static_cast<unsigned char>(authorization[i])) != kScheme[i])
            return std::nullopt;
    const std::size_t start = authorization.find_first_not_of(" \t", schemeLength);
    // start == schemeLength means no blank follows the scheme name, so "Basicxyz" is refused. npos
    // means nothing but blanks follows.
    if (start == schemeLength || start == std::string::npos)
        return std::nullopt;
    return authorization.substr(start);
}

// Names short and plain enough to repeat in an error answer; anything else a
// caller sent is not echoed back.
bool IsPlainName(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

} // namespace

std::string RestDispatcher::CallArgs::Text(int index) const
{
    return m_values.at(index).toString().toStdString();
}

int RestDispatcher::CallArgs::Int32(int index) const
{
    // Reached only after Dispatch has checked each value with FitsWireType against its declared
    // type.
    return static_cast<int>(m_values.at(index).toDouble());
}

std::string RestDispatcher::ErrorBody(const std::string& text)
{
    return JsonText(QJsonObject{{"error", QString::fromStdString(text)}});
}

std::string RestDispatcher::ResultBody(const QJsonArray& result)
{
    return JsonText(QJsonObject{{"result", result}});
}

void RestDispatcher::Add(RemoteMethodId id, Method method)
{
    // The types come from the contract, never from the registrant, so a handler cannot take a
    // signature the client does not share. Registering the same method again replaces the earlier
    // one.
    const RemoteMethod& declared = RemoteMethodOf(id);
    method.inputs = declared.InputTypes();
    method.results = declared.ResultTypes();
    for (DSType type : method.inputs) {
        // Thrown before the map is touched, so a refused method leaves no entry behind.
        if (type != DSType::Text && type != DSType::Int32)
            throw std::logic_error(std::string(declared.method) + ": a call sends only texts and integers");
    }
    m_classes[declared.serverClass][declared.method] = std::move(method);
}

void RestDispatcher::Register(RemoteMethodId method, Handler handler, Cost cost)
{
    Add(method, Method{{}, {}, std::move(handler), {}, cost});
}

void RestDispatcher::RegisterPrepared(RemoteMethodId method, PreparedHandler handler)
{
    Add(method, Method{{}, {}, {}, std::move(handler), Cost::Cheap});
}

bool RestDispatcher::Handles(RemoteMethodId method) const
{
    const RemoteMethod& declared = RemoteMethodOf(method);
    const auto cls = m_classes.find(declared.serverClass);
    return cls != m_classes.end() && cls->second.count(declared.method) != 0;
}

std::optional<RestDispatcher::Call> RestDispatcher::CallOf(const std::string& path)
{
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        // Empty segments are skipped, so doubled and trailing slashes change nothing, and only the
        // last three segments count: "/api/rest/Users/\"Get\"/" gives class Users, method Get.
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            segments.push_back(path.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (segments.size() < 3 || segments[segments.size() - 3] != "rest")
        return std::nullopt;
    return Call{segments[segments.size() - 2], StripQuotes(segments.back())};
}

RestDispatcher::Cost RestDispatcher::CostOf(const std::string& path) const
{
    const auto call = CallOf(path);
    if (!call)
        return Cost::Cheap;
    const auto cls = m_classes.find(call->serverClass);
    if (cls == m_classes.end())
        return Cost::Cheap;
    const auto m = cls->second.find(call->method);
    return m == cls->second.end() ? Cost::Cheap : m->second.cost;
}

void RestDispatcher::RequireLogin(const std::string& serverClass, const std::string& user,
                                  const std::string& password)
{
    // A second call for the same class replaces its login. Dispatch checks the login only for a
    // class that has methods registered, and an unknown class gets 404 before any login is asked.
    m_logins[serverClass] = Login{user, password};
}

RestDispatcher::Answer RestDispatcher::Dispatch(const std::string& path, const std::string& authorization,
                                                const std::string& body, const std::string& peer) const
{
    auto error = [](int status, const std::string& text) {
        // askForLogin is set only for 401, so only that refusal carries WWW-Authenticate.
        return Answer{status, ErrorBody(text), status == 401, {}};
    };

    const auto call = CallOf(path);
    if (!call)
        return error(404, "unknown path");
    const std::string& serverClass = call->serverClass;
    const std::string& method = call->method;

    const auto cls = m_classes.find(serverClass);
    if (cls == m_classes.end())
        return error(404, "unknown server class");
    if (const auto login = m_logins.find(serverClass); login != m_logins.end()) {
        bool ok = false;
        if (const auto credentials = BasicCredentials(authorization)) {
            // AbortOnBase64DecodingErrors makes an invalid character fail the decoding instead of
            // being skipped.
            const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(*credentials),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (decoded) {
                const std::string pair = decoded.decoded.toStdString();
                // The pair is split at the first colon, so the user name cannot contain one but
                // the password may.
                const std::size_t colon = pair.find(':');
                if (colon != std::string::npos) {
                    // Both comparisons run before they are combined, so a wrong user name does not
                    // skip the password's comparison.
                    const bool userOk = SameText(pair.substr(0, colon), login->second.user);
                    const bool passwordOk = SameText(pair.substr(colon + 1), login->second.password);
                    ok = userOk && passwordOk;
                }
            }
        }
        if (!ok)
            return error(401, "authentication required");
    }
    // Looked up after the login, so a guarded class does not tell strangers its methods.
    const auto m = cls->second.find(method);
    if (m == cls->second.end())
        return error(404, IsPlainName(serverClass) && IsPlainName(method)
                              ? "unknown method " + serverClass + "." + method
                              : std::string("unknown method"));

    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return error(400, "body is not a JSON object");
    const QJsonValue params = doc.object().value(QStringLiteral("_parameters"));
    if (!params.isArray())
        return error(400, "missing _parameters array");
    const QJsonArray values = params.toArray();
    const auto& inputs = m->second.inputs;
    // Extra or missing parameters are refused here, so a handler may read every index below the
    // declared count.
    if (values.size() != static_cast<qsizetype>(inputs.size()))
        return error(400, "expected " + std::to_string(inputs.size()) + " parameters, got " +
                              std::to_string(values.size()));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const QJsonValue v = values.at(static_cast<qsizetype>(i));
        const bool text = inputs[i] == DSType::Text;
        // A text's length is counted in UTF-16 code units, as QString::size gives it.
        const bool ok = FitsWireType(v, inputs[i]) &&
                        (!text || v.toString().size() <= static_cast<qsizetype>(kMaxTextUnits));
        if (!ok)
            return error(400, "parameter " + std::to_string(i) + " must be " +
                                  (text ? "a string" : "a 32-bit integer"));
    }

    try {
        const CallArgs args(values, peer);
        Answer answer{200, {}, false, {}};
        // A prepared body is not checked against the result types, unlike a plain handler's result
        // below.
        if (m->second.prepared) {
            answer.prepared = m->second.prepared(args);
        } else {
            const QJsonArray result = m->second.handler(args);
            if (!FitsWireTypes(result, m->second.results))
                throw std::logic_error("the answer does not fit the method's out-parameters");
            answer.body = ResultBody(result);
        }
        // Read after the handler, which may have called HoldAnswer on its const args. A refusal
        // thrown from the handler carries no hold.
        answer.hold = args.Hold();
        return answer;
    } catch (const CallError& e) {
        return error(e.Status(), e.what());
    } catch (const TemporaryFailure& e) {
        if (m_storeErrors)
            ++*m_storeErrors;
        // Nothing was done; the client's usual retry succeeds once the database is back.
        std::fprintf(stderr, "%s.%s: %s\n", serverClass.c_str(), method.c_str(), e.what());
        return error(503, "service temporarily unavailable");
    } catch (const std::exception& e) {
        // Only a DatabaseError is counted here. Other faults answer 500 without touching the
        // counter.
        if (m_storeErrors && dynamic_cast<const DatabaseError*>(&e))
            ++*m_storeErrors;
        // The message names the failing step only; parameters (passwords) are never logged.
        std::fprintf(stderr, "%s.%s failed: %s\n", serverClass.c_str(), method.c_str(), e.what());
        return error(500, "internal error");
    }
}

} // namespace quillon::backend

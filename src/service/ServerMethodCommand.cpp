/*
 * Holds a server-method call's parameters as typed values and turns them into the JSON request and
 * back. Prepare looks Text up in the contract and builds one DSParameter per declared parameter.
 * ExecuteUpdate, preparing if needed, sends the In values in list order through the connection and
 * passes the answer to StoreResults, which matches each Out and Return entry by position. Typed
 * getters and setters throw ServiceError of kind Transport on a type mismatch, as do unknown
 * methods, bad ordinals and answers that do not fit.
 */
#include "service/ServerMethodCommand.h"

#include "service/ServiceConnection.h"
#include "service/ServiceError.h"

namespace quillon {

namespace {

[[noreturn]] void WrongType(const QString& what)
{
    // Type mismatches are reported with the Transport kind, the same kind every other failure here
    // uses.
    throw ServiceError(ServiceError::Kind::Transport, what);
}

} // namespace

void DSParameterValue::SetWideString(const QString& value)
{
    if (m_type != DSType::Text)
        WrongType(QStringLiteral("Parameter is not a text"));
    m_text = value;
}

void DSParameterValue::SetInt32(qint32 value)
{
    if (m_type != DSType::Int32)
        WrongType(QStringLiteral("Parameter is not an integer"));
    m_int = value;
}

QString DSParameterValue::GetWideString() const
{
    if (m_type != DSType::Text)
        WrongType(QStringLiteral("Parameter is not a text"));
    return m_text;
}

bool DSParameterValue::GetBoolean() const
{
    if (m_type != DSType::Boolean)
        WrongType(QStringLiteral("Parameter is not a Boolean"));
    return m_bool;
}

const QJsonArray& DSParameterValue::GetJSONValue() const
{
    if (m_type != DSType::JsonArray)
        WrongType(QStringLiteral("Parameter is not a JSON array"));
    return m_array;
}

// The ordinal only names the value in the error text; StoreResults passes the position within the
// answer, not within the parameter list.
void DSParameterValue::AssignReceived(const QJsonValue& value, int ordinal)
{
    if (!FitsWireType(value, m_type))
        WrongType(QStringLiteral("Result %1 has the wrong type").arg(ordinal));
    switch (m_type) {
    case DSType::Text:
        m_text = value.toString();
        break;
    case DSType::Int32:
        // JSON numbers arrive as doubles and are converted to qint32 here.
        m_int = qint32(value.toDouble());
        break;
    case DSType::Boolean:
        m_bool = value.toBool();
        break;
    case DSType::JsonArray:
        m_array = value.toArray();
        break;
    }
}

QJsonValue DSParameterValue::ToJson() const
{
    switch (m_type) {
    case DSType::Text:
        return m_text;
    case DSType::Int32:
        return m_int;
    case DSType::Boolean:
        return m_bool;
    case DSType::JsonArray:
        return m_array;
    }
    // Gives an undefined JSON value for a type value outside the listed ones.
    return {};
}

ServerMethodCommand::ServerMethodCommand(ServiceConnection& connection) : m_connection(connection)
{
    // Tells the connection about each command made from it.
    m_connection.NoteCommandCreated();
}

void ServerMethodCommand::Prepare()
{
    // Each Prepare resets every value to its default, so inputs must be set after preparing, and
    // Text changed before it.
    m_method = FindRemoteMethod(Text);
    if (!m_method)
        throw ServiceError(ServiceError::Kind::Transport,
                           QStringLiteral("Unknown server method %1").arg(Text));
    m_params.clear();
    for (const DSParameterDecl& d : m_method->params)
        m_params.push_back({QString::fromLatin1(d.name), d.direction, DSParameterValue(d.type)});
    m_prepared = true;
}

DSParameterValue& ServerMethodCommand::Parameter(int ordinal)
{
    if (ordinal < 0 || ordinal >= int(m_params.size()))
        throw ServiceError(ServiceError::Kind::Transport, QStringLiteral("No parameter %1").arg(ordinal));
    return m_params[std::size_t(ordinal)].value;
}

const DSParameter& ServerMethodCommand::ParameterInfo(int ordinal) const
{
    if (ordinal < 0 || ordinal >= int(m_params.size()))
        throw ServiceError(ServiceError::Kind::Transport, QStringLiteral("No parameter %1").arg(ordinal));
    return m_params[std::size_t(ordinal)];
}

void ServerMethodCommand::ExecuteUpdate()
{
    // Lazily prepared, so a command with only Text set can run without an explicit Prepare; its
    // inputs are then all defaults.
    if (!m_prepared)
        Prepare();
    QJsonArray in;
    for (const DSParameter& p : m_params) {
        // Out and Return entries are not sent: with declarations In a, Out b, In c, Return r, the
        // request holds [a, c].
        if (p.direction == DSDirection::In)
            in.append(p.value.ToJson());
    }
    StoreResults(m_connection.CallServerMethod(QString::fromLatin1(m_method->serverClass),
                                               QString::fromLatin1(m_method->method), in));
}

void ServerMethodCommand::StoreResults(const QJsonArray& result)
{
    if (!m_prepared)
        Prepare();
    // For that example expected is 2, and the answer [b, r] must have exactly two entries.
    int expected = 0;
    for (const DSParameter& p : m_params) {
        if (p.direction != DSDirection::In)
            ++expected;
    }
    if (result.size() != expected)
        throw ServiceError(
            ServiceError::Kind::Transport,
            QStringLiteral("Expected %1 results, received %2").arg(expected).arg(result.size()));
    // Check every value before storing any, so a bad answer leaves no half
    // filled outputs behind.
    std::vector<DSParameterValue> received;
    int k = 0;
    for (const DSParameter& p : m_params) {
        if (p.direction == DSDirection::In)
            continue;
        // Fresh values of the declared types take the answer, so the stored values stay untouched
        // until every entry fits.
        DSParameterValue v(p.value.Type());
        v.AssignReceived(result.at(k), k);
        received.push_back(std::move(v));
        ++k;
    }
    k = 0;
    // The second pass writes back in the same order the first pass read, so received[k] lands on
    // the k-th non-In parameter.
    for (DSParameter& p : m_params) {
        if (p.direction != DSDirection::In)
            p.value = std::move(received[std::size_t(k++)]);
    }
}

QByteArray JsonArrayToBytes(const QJsonArray& array)
{
    QByteArray bytes;
    // One byte per element, so reserving array.size() avoids reallocations.
    bytes.reserve(array.size());
    for (const QJsonValue& v : array) {
        // Elements such as 0 or 255 pass; -1, 256 or a string throw, and no bytes are returned.
        if (!FitsWireType(v, DSType::Int32) || v.toInt() < 0 || v.toInt() > 255)
            throw ServiceError(ServiceError::Kind::Transport,
                               QStringLiteral("Byte array holds a value outside 0..255"));
        bytes.append(char(v.toInt()));
    }
    return bytes;
}

} // namespace quillon

// One prepared server-method command: the command text "ServerClass.Method",
// its parameter list in ordinal order and their values. A proxy keeps one per
// method and reuses it for later calls.
#pragma once

#include "contract/RemoteContract.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <vector>

namespace quillon {

class ServiceConnection;

// The value of one parameter. Reading a value of another type than the
// parameter's throws ServiceError (Transport).
class DSParameterValue
{
public:
    explicit DSParameterValue(DSType type = DSType::Text) : m_type(type) {}

    DSType Type() const { return m_type; }
    void SetWideString(const QString& value);
    void SetInt32(qint32 value);
    QString GetWideString() const;
    bool GetBoolean() const;
    // The JSON array of a JsonArray parameter; it belongs to the command.
    const QJsonArray& GetJSONValue() const;

    // Takes a value as received; throws ServiceError (Transport) when its JSON
    // type does not fit the parameter's type.
    void AssignReceived(const QJsonValue& value, int ordinal);
    QJsonValue ToJson() const;

private:
    DSType m_type;
    QString m_text;
    qint32 m_int = 0;
    bool m_bool = false;
    QJsonArray m_array;
};

struct DSParameter
{
    QString name;
    DSDirection direction;
    DSParameterValue value;
};

class ServerMethodCommand
{
public:
    explicit ServerMethodCommand(ServiceConnection& connection);

    QString Text;

    // Makes the parameter list of the method named by Text available. Throws
    // ServiceError (Transport) for a method the client does not know.
    void Prepare();

    DSParameterValue& Parameter(int ordinal);
    const DSParameter& ParameterInfo(int ordinal) const;

    // Sends the in-parameters in ascending ordinal order and stores the
    // out-parameters and the return value from the answer. Throws
    // ServiceError when the call fails or the answer does not fit the
    // parameter list (count or types).
    void ExecuteUpdate();
    // The second half of ExecuteUpdate: checks the received out-parameters
    // and return value against the parameter list and stores them. Throws
    // ServiceError (Transport) for a wrong count or type, storing nothing.
    void StoreResults(const QJsonArray& result);

private:
    ServiceConnection& m_connection;
    const RemoteMethod* m_method = nullptr;
    std::vector<DSParameter> m_params;
    bool m_prepared = false;
};

// The bytes of a JSON byte array (numbers 0..255); throws ServiceError
// (Transport) for anything else in it.
QByteArray JsonArrayToBytes(const QJsonArray& array);

} // namespace quillon

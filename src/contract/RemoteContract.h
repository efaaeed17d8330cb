// The wire contract of the remote calls, stated once for both ends: the ten
// server methods with their server class, method name and every parameter in
// ordinal order with its type and direction. The client's commands take their
// parameter lists from here when they are prepared; the back end's dispatcher
// takes each method's in-parameters (what it accepts) and out-parameters (what
// its handler must answer) from here when a handler is registered.
#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <vector>

namespace quillon {

enum class DSType {
    Text,
    Int32,
    Boolean,   // only as the return value
    JsonArray, // byte array as JSON numbers 0..255
};

enum class DSDirection {
    In,
    Out,
    Return, // always the last ordinal
};

struct DSParameterDecl
{
    const char* name;
    DSType type;
    DSDirection direction;
};

// The ten methods by what they do, in the table's order.
enum class RemoteMethodId {
    UserLogin,
    UserLogout,
    MappingList,
    RelayDetails,
    EditMapping,
    HeartBeat,
    ChangePassword,
    UserAvailable,
    Advert,
    UpdateAddress,
};

struct RemoteMethod
{
    RemoteMethodId id;
    const char* serverClass;
    const char* method;
    std::vector<DSParameterDecl> params;

    // "ServerClass.Method", as a command names its method.
    QString CommandText() const;
    // The types of what a call sends: the in-parameters in ordinal order.
    std::vector<DSType> InputTypes() const;
    // The types of what an answer carries: the out-parameters in ordinal
    // order, then the return value.
    std::vector<DSType> ResultTypes() const;
};

inline constexpr const char* NatDataServerClass = "TQZ_Tessel_ServerMethods";
inline constexpr const char* ControlServerClass = "TQZ_CTRL_SRV_Methods";
inline constexpr const char* PlatformServerClass = "TUSERVER_ServerMethods";

// Every method of the three services, in RemoteMethodId order.
const std::vector<RemoteMethod>& RemoteMethods();
const RemoteMethod& RemoteMethodOf(RemoteMethodId id);

// The method whose command text ("ServerClass.Method") is text; nullptr when
// the client knows no such method.
const RemoteMethod* FindRemoteMethod(const QString& commandText);

// Whether a JSON value carries a value of type: a string, a whole number in
// the 32-bit range, a Boolean or an array (its elements are not looked at).
bool FitsWireType(const QJsonValue& value, DSType type);
// Whether values are exactly types, one value per type in order.
bool FitsWireTypes(const QJsonArray& values, const std::vector<DSType>& types);

} // namespace quillon

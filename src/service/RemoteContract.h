// The server methods the client calls: server class, method name and every
// parameter in ordinal order with its type and direction. Commands take their
// parameter list from here when they are prepared.
#pragma once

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

struct RemoteMethod
{
    const char* serverClass;
    const char* method;
    std::vector<DSParameterDecl> params;
};

inline constexpr const char* NatDataServerClass = "TQZ_Tessel_ServerMethods";
inline constexpr const char* ControlServerClass = "TQZ_CTRL_SRV_Methods";
inline constexpr const char* PlatformServerClass = "TUSERVER_ServerMethods";

// Every method of the three services that the client calls.
const std::vector<RemoteMethod>& RemoteMethods();

// The method whose command text ("ServerClass.Method") is text; nullptr when
// the client knows no such method.
const RemoteMethod* FindRemoteMethod(const QString& commandText);

} // namespace quillon

/*
 * Holds the one table of remote methods, built on first use and kept for the program's life, and
 * answers lookups by id or by command text. Each method's parameter list splits into what a call
 * sends (in-parameters) and what an answer carries (out-parameters, then the return value).
 * FitsWireTypes checks a JSON array against either list value by value, so a payload whose count
 * or kinds differ from the declaration can be turned away.
 */
#include "contract/RemoteContract.h"

#include <cmath>
#include <limits>

namespace quillon {

namespace {

// One-letter aliases keep each table row to a single short line; they exist only in this file.
constexpr DSType T = DSType::Text;
constexpr DSType I = DSType::Int32;
constexpr DSType B = DSType::Boolean;
constexpr DSType J = DSType::JsonArray;
constexpr DSDirection In = DSDirection::In;
constexpr DSDirection Out = DSDirection::Out;
constexpr DSDirection Ret = DSDirection::Return;

// Entries must stay in RemoteMethodId order, because RemoteMethodOf uses the enum's value as the
// vector index. Inside an entry the parameters are in ordinal order with the Return entry last,
// which puts the Boolean at the end of ResultTypes.
std::vector<RemoteMethod> BuildMethods()
{
    return {
        {RemoteMethodId::UserLogin,
         NatDataServerClass,
         "Orvel_Tessel_UserLogin_CLIENT",
         {{"SUSERNAME", T, In},
          {"SPWD", T, In},
          {"SMAC", T, In},
          {"SCOMPUTERNAME", T, In},
          {"SDRIVERSERIAL", T, In},
          {"SVERSION", T, In},
          {"SWEBIP", T, In},
          {"OUT_SCLOUDID", T, Out},
          {"OUT_SUSERID", T, Out},
          {"OUT_SISFREE", T, Out},
          {"OUT_SEXPIRYDATE", T, Out},
          // Named like an output, but the server declares it as an input.
          {"OUT_DAYS", I, In},
          {"OUT_HINT", T, Out},
          {"Result", B, Ret}}},
        {RemoteMethodId::UserLogout,
         NatDataServerClass,
         "Orvel_Tessel_UserLogout_Client",
         {{"SUSERID", T, In},
          {"SMAC", T, In},
          {"SCOMPUTERNAME", T, In},
          {"SDRIVERSERIAL", T, In},
          {"SWEBIP", T, In},
          {"Result", B, Ret}}},
        {RemoteMethodId::MappingList,
         NatDataServerClass,
         "Orvel_Tessel_GetUserNatList_CLIENT_20180321",
         {{"SUSERNAME", T, In},
          {"SPWD", T, In},
          {"SMAC", T, In},
          {"SCOMPUTERNAME", T, In},
          {"SDRIVERSERIAL", T, In},
          {"SCLOUDID", T, In},
          {"SUSERID", T, In},
          {"OUT_SIDS", T, Out},
          {"OUT_SNATNAME_SRV", T, Out},
          {"OUT_SNATNAME_CS", T, Out},
          {"OUT_SNATPORTS", T, Out},
          {"OUT_SNATTYPES", T, Out},
          {"OUT_SLocalIPv4", T, Out},
          {"OUT_SLocalIPv6", T, Out},
          {"OUT_SLocalPort", T, Out},
          {"OUT_WebAddress", T, Out},
          {"OUT_Subdomain", T, Out},
          {"OUT_MEMO", T, Out},
          {"OUT_HINT", T, Out},
          {"Result", B, Ret}}},
        {RemoteMethodId::RelayDetails,
         NatDataServerClass,
         "Orvel_Tessel_GetCloudDetail_CLIENT",
         {{"SUSERNAME", T, In},
          {"SPWD", T, In},
          {"SMAC", T, In},
          {"SCOMPUTERNAME", T, In},
          {"SDRIVERSERIAL", T, In},
          {"SCLOUDID", T, In},
          {"OUT_CloudName", T, Out},
          {"OUT_CloudIPv4", T, Out},
          {"OUT_CloudIPv6", T, Out},
          {"OUT_ListenPort", T, Out},
          {"OUT_DashBoardPort", T, Out},
          {"OUT_PrivilegeToken", T, Out},
          {"OUT_DESCRIPTION", T, Out},
          {"OUT_MEMO", T, Out},
          {"OUT_HINT", T, Out},
          {"Result", B, Ret}}},
        {RemoteMethodId::EditMapping,
         NatDataServerClass,
         "Orvel_Tessel_ModUserNat_Client_20180312",
         {{"SUSERNAME", T, In},
          {"SPWD", T, In},
          {"SMAC", T, In},
          {"SCOMPUTERNAME", T, In},
          {"SDRIVERSERIAL", T, In},
          {"SID", T, In},
          {"SUSERID", T, In},
          {"SNatName_CS", T, In},
          {"SCSLocalIPv4", T, In},
          {"SCSLocalIPv6", T, In},
          {"SCSLocalPort", T, In},
          {"SWEBADDRESS", T, In},
          {"OUT_HINT", T, Out},
          {"Result", B, Ret}}},
        {RemoteMethodId::HeartBeat,
         NatDataServerClass,
         "Orvel_Tessel_HeartBeat_Client",
         {{"SUSERID", T, In},
          {"SMAC", T, In},
          {"SCOMPUTERNAME", T, In},
          {"SDRIVERSERIAL", T, In},
          {"SWEBIP", T, In},
          {"Result", B, Ret}}},
        {RemoteMethodId::ChangePassword,
         NatDataServerClass,
         "Orvel_Tessel_ModUserPWD_Client",
         {{"SUSERID", T, In},
          {"SUSERNAME", T, In},
          {"SPWD_OLD", T, In},
          {"SPWD_NEW", T, In},
          {"SMAC", T, In},
          {"SCOMPUTERNAME", T, In},
          {"SDRIVERSERIAL", T, In},
          {"SWEBIP", T, In},
          {"OUT_HINT", T, Out},
          {"Result", B, Ret}}},
        {RemoteMethodId::UserAvailable,
         NatDataServerClass,
         "Orvel_Tessel_UserAvailable",
         {{"SUSERID", T, In}, {"Result", B, Ret}}},
        {RemoteMethodId::Advert,
         ControlServerClass,
         "SERVER_GET_ADVER_TESSEL_JSON",
         {{"SUSERNAME", T, In},
          {"SADVTEXT", T, Out},
          {"SHYPERLINK", T, Out},
          {"fJA_AdvPHOTO", J, Out},
          {"Result", B, Ret}}},
        {RemoteMethodId::UpdateAddress,
         PlatformServerClass,
         "GetUpdateAddress_20171020",
         {{"FSOFTNAME", T, In},
          {"FCSNAME", T, In},
          {"FMAC", T, In},
          {"FADDRESS", T, Out},
          {"Result", B, Ret}}},
    };
}

} // namespace

const std::vector<RemoteMethod>& RemoteMethods()
{
    // A function-local static is built once, on the first call, with initialization the language
    // makes thread-safe, and lives to the program's end, so the references and pointers handed out
    // below stay valid.
    static const std::vector<RemoteMethod> methods = BuildMethods();
    return methods;
}

const RemoteMethod& RemoteMethodOf(RemoteMethodId id)
{
    // The enum's value is the index; at() throws std::out_of_range for a value past the table
    // instead of reading beyond it.
    return RemoteMethods().at(static_cast<std::size_t>(id));
}

const RemoteMethod* FindRemoteMethod(const QString& commandText)
{
    // A linear scan that rebuilds each method's command text on every call; the comparison is
    // exact and case-sensitive, and the first match wins.
    for (const RemoteMethod& m : RemoteMethods()) {
        if (commandText == m.CommandText())
            return &m;
    }
    return nullptr;
}

QString RemoteMethod::CommandText() const
{
    // For UserAvailable this gives "TQZ_Tessel_ServerMethods.Orvel_Tessel_UserAvailable".
    return QLatin1String(serverClass) + QLatin1Char('.') + QLatin1String(method);
}

std::vector<DSType> RemoteMethod::InputTypes() const
{
    // For MappingList this yields seven Text types, and for UserAvailable a single Text.
    std::vector<DSType> types;
    for (const DSParameterDecl& p : params) {
        if (p.direction == DSDirection::In)
            types.push_back(p.type);
    }
    return types;
}

std::vector<DSType> RemoteMethod::ResultTypes() const
{
    // Out and Return entries both count: for Advert this gives Text, Text, JsonArray, then the
    // Boolean return, and for MappingList twelve Text outputs followed by the Boolean.
    std::vector<DSType> types;
    for (const DSParameterDecl& p : params) {
        if (p.direction != DSDirection::In)
            types.push_back(p.type);
    }
    return types;
}

bool FitsWireType(const QJsonValue& value, DSType type)
{
    switch (type) {
    case DSType::Text:
        return value.isString();
    // Every JSON number is checked as a double, so it must be finite, whole and inside qint32: 7.0
    // passes, 7.5 fails the floor test, 2147483648 fails the upper bound, and NaN or infinity
    // fails isfinite.
    case DSType::Int32: {
        if (!value.isDouble())
            return false;
        const double d = value.toDouble();
        return std::isfinite(d) && std::floor(d) == d && d >= std::numeric_limits<qint32>::min() &&
               d <= std::numeric_limits<qint32>::max();
    }
    case DSType::Boolean:
        return value.isBool();
    case DSType::JsonArray:
        return value.isArray();
    }
    // Reached only for a DSType value outside the four enumerators.
    return false;
}

bool FitsWireTypes(const QJsonArray& values, const std::vector<DSType>& types)
{
    // A count mismatch fails before any element is looked at: three values against two types is
    // false even when the first two fit.
    if (values.size() != static_cast<qsizetype>(types.size()))
        return false;
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (!FitsWireType(values.at(static_cast<qsizetype>(i)), types[i]))
            return false;
    }
    return true;
}

} // namespace quillon

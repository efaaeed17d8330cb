// Remote calls to a back end on 127.0.0.1 in the wire format the client
// uses, for the back-end tests.
#pragma once

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <string>

namespace quillon::test {

// The NAT data service and its methods.
inline const QString kNat = QStringLiteral("TQZ_Tessel_ServerMethods");
inline const QString kLogin = QStringLiteral("Orvel_Tessel_UserLogin_CLIENT");
inline const QString kLogout = QStringLiteral("Orvel_Tessel_UserLogout_Client");
inline const QString kList = QStringLiteral("Orvel_Tessel_GetUserNatList_CLIENT_20180321");
inline const QString kDetails = QStringLiteral("Orvel_Tessel_GetCloudDetail_CLIENT");
inline const QString kEdit = QStringLiteral("Orvel_Tessel_ModUserNat_Client_20180312");
inline const QString kHeartBeat = QStringLiteral("Orvel_Tessel_HeartBeat_Client");
inline const QString kPassword = QStringLiteral("Orvel_Tessel_ModUserPWD_Client");
inline const QString kAvailable = QStringLiteral("Orvel_Tessel_UserAvailable");

struct Reply
{
    int status = 0;
    QJsonObject body;
    std::string raw;
};

// What an answer said; an empty Reply when none came.
inline Reply ReplyOf(const httplib::Result& res)
{
    Reply r;
    if (!res)
        return r;
    r.status = res->status;
    r.raw = res->body;
    r.body = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
    return r;
}

inline Reply Post(quint16 port, const std::string& path, const std::string& body,
                  const httplib::Headers& headers = {})
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    return ReplyOf(client.Post(path.c_str(), headers, body, "text/plain;charset=UTF-8"));
}

// A GET of path, with the answer's Content-Type in contentType.
inline Reply Get(quint16 port, const std::string& path, std::string* contentType = nullptr,
                 const httplib::Headers& headers = {})
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    const auto res = client.Get(path.c_str(), headers);
    if (res && contentType)
        *contentType = res->get_header_value("Content-Type");
    return ReplyOf(res);
}

// The value of one sample (name with its labels, as written) on a
// /metrics page; -1 when it is not there.
inline double MetricValue(const std::string& page, const std::string& sample)
{
    std::size_t at = 0;
    while ((at = page.find(sample + " ", at)) != std::string::npos) {
        if (at == 0 || page[at - 1] == '\n')
            return std::stod(page.substr(at + sample.size() + 1));
        at += sample.size();
    }
    return -1;
}

inline std::string MethodPath(const QString& serverClass, const QString& method)
{
    return ("/datasnap/rest/" + serverClass + "/%22" + method + "%22/").toStdString();
}

inline Reply Call(quint16 port, const QString& serverClass, const QString& method, const QJsonArray& params,
                  const httplib::Headers& headers = {})
{
    const QJsonObject body{{QStringLiteral("_parameters"), params}};
    return Post(port, MethodPath(serverClass, method), QJsonDocument(body).toJson().toStdString(), headers);
}

inline QJsonArray Texts(const QStringList& values)
{
    QJsonArray out;
    for (const auto& v : values)
        out.append(v);
    return out;
}

} // namespace quillon::test

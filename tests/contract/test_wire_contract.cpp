// The wire contract seen from both ends. The table: one entry per method id,
// in id order, its return value last. The back end: a real quillon-backend on
// loopback answers a call of every method that goes through with a result of
// the method's out-parameter types. The client: a proxy call exists for every
// method, sends the method's in-parameters to the method's address and
// accepts an answer of its out-parameter types.
#include "MiniHttpServer.h"
#include "common/BackendProcess.h"
#include "contract/RemoteContract.h"
#include "service/ServiceConnection.h"
#include "service/ServiceError.h"
#include "service/TQZ_CTRL_SRV_MethodsClient.h"
#include "service/TQZ_Tessel_ServerMethodsClient.h"
#include "service/TUSERVER_ServerMethodsClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <functional>
#include <map>

using namespace quillon;
using test::BackendProcess;
using test::MiniHttpServer;

Q_DECLARE_METATYPE(quillon::RemoteMethodId)

namespace {

using Id = RemoteMethodId;

// A value of each type other than its default, so that it is seen to arrive.
QJsonValue SampleOf(DSType type)
{
    switch (type) {
    case DSType::Text:
        return QStringLiteral("x");
    case DSType::Int32:
        return 7;
    case DSType::Boolean:
        return true;
    case DSType::JsonArray:
        return QJsonArray{1, 2};
    }
    // A type that the switch does not list gives an undefined JSON value.
    return {};
}

QJsonArray SamplesOf(const std::vector<DSType>& types)
{
    QJsonArray values;
    for (DSType type : types)
        values.append(SampleOf(type));
    return values;
}

// The client's call of each method, with empty texts; true when the proxy
// read a true return value.
const std::map<Id, std::function<bool(ServiceConnection&)>>& ClientCalls()
{
    // The one empty string passed for every text in-parameter. It is static so the capture-less
    // lambdas can name it. The map is built on first use and shared by all rows.
    static const QString e;
    static const std::map<Id, std::function<bool(ServiceConnection&)>> calls = {
        {Id::UserLogin,
         [](ServiceConnection& c) {
             // The proxy fills these out-parameters. Only the call's true return is checked, not
             // their values.
             QString o[5];
             return TQZ_Tessel_ServerMethodsClient(&c).Orvel_Tessel_UserLogin_CLIENT(
                 e, e, e, e, e, e, e, o[0], o[1], o[2], o[3], 0, o[4]);
         }},
        {Id::UserLogout,
         [](ServiceConnection& c) {
             return TQZ_Tessel_ServerMethodsClient(&c).Orvel_Tessel_UserLogout_Client(e, e, e, e, e);
         }},
        {Id::MappingList,
         [](ServiceConnection& c) {
             // Twelve out-parameters. Like the other entries, this lambda only forwards to the
             // proxy and reports its boolean result.
             QString o[12];
             return TQZ_Tessel_ServerMethodsClient(&c).Orvel_Tessel_GetUserNatList_CLIENT_20180321(
                 e, e, e, e, e, e, e, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9], o[10],
                 o[11]);
         }},
        {Id::RelayDetails,
         [](ServiceConnection& c) {
             QString o[9];
             return TQZ_Tessel_ServerMethodsClient(&c).Orvel_Tessel_GetCloudDetail_CLIENT(
                 e, e, e, e, e, e, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]);
         }},
        {Id::EditMapping,
         [](ServiceConnection& c) {
             QString hint;
             return TQZ_Tessel_ServerMethodsClient(&c).Orvel_Tessel_ModUserNat_Client_20180312(
                 e, e, e, e, e, e, e, e, e, e, e, e, hint);
         }},
        {Id::HeartBeat,
         [](ServiceConnection& c) {
             return TQZ_Tessel_ServerMethodsClient(&c).Orvel_Tessel_HeartBeat_Client(e, e, e, e, e);
         }},
        {Id::ChangePassword,
         [](ServiceConnection& c) {
             QString hint;
             return TQZ_Tessel_ServerMethodsClient(&c).Orvel_Tessel_ModUserPWD_Client(e, e, e, e, e, e, e, e,
                                                                                      hint);
         }},
        {Id::UserAvailable,
         [](ServiceConnection& c) {
             return TQZ_Tessel_ServerMethodsClient(&c).Orvel_Tessel_UserAvailable(e);
         }},
        {Id::Advert,
         [](ServiceConnection& c) {
             // This method is on a different proxy class, and its picture out-parameter is binary
             // (QByteArray) rather than text.
             QString text, link;
             QByteArray picture;
             return TQZ_CTRL_SRV_MethodsClient(&c).SERVER_GET_ADVER_TESSEL_JSON(e, text, link, picture);
         }},
        {Id::UpdateAddress,
         [](ServiceConnection& c) {
             QString address;
             return TUSERVER_ServerMethodsClient(&c).GetUpdateAddress_20171020(e, e, e, address);
         }},
    };
    return calls;
}

ConnectionParams LoopbackParams(quint16 port)
{
    ConnectionParams params;
    params.driverName = QStringLiteral("DataSnap");
    params.hostName = QStringLiteral("127.0.0.1");
    params.port = port;
    return params;
}

} // namespace

// Data-driven Qt test. initTestCase seeds one back end before any row runs, and the two call tests
// get one row per RemoteMethods() entry from addMethodRows.
class TestWireContract : public QObject
{
    Q_OBJECT

    BackendProcess m_backend{QStringLiteral(QUILLON_BACKEND)};
    // The in-parameter values of calls that go through on the seeded back
    // end, by parameter name; every other text is "x".
    QHash<QString, QString> m_values;

    static void addMethodRows()
    {
        QTest::addColumn<Id>("id");
        // Each row is named by its method, so a failure report names the method. The id is the
        // only column.
        for (const RemoteMethod& m : RemoteMethods())
            QTest::newRow(m.method) << m.id;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        // Every seeding step stops the test case on failure and prints the back end's last error.
        // The user and mapping ids it returns are fed into m_values below.
        QVERIFY2(m_backend.addRelay(QStringLiteral("r1"), QStringLiteral("relay"),
                                    QStringLiteral("127.0.0.1"), 7000, QStringLiteral("tok")),
                 qPrintable(m_backend.lastError()));
        const QString user =
            m_backend.addAccount(QStringLiteral("alice"), QStringLiteral("secret1"), QStringLiteral("r1"));
        QVERIFY2(!user.isEmpty(), qPrintable(m_backend.lastError()));
        BackendProcess::Mapping mapping;
        mapping.account = QStringLiteral("alice");
        mapping.nameSrv = QStringLiteral("srv");
        mapping.nameCs = QStringLiteral("desk");
        mapping.remotePort = 6001;
        mapping.localPort = 3389;
        const QString mappingId = m_backend.addMapping(mapping);
        QVERIFY2(!mappingId.isEmpty(), qPrintable(m_backend.lastError()));
        QVERIFY(m_backend.setAdvert(QStringLiteral("ad"), QStringLiteral("http://example.com/"), "png"));
        QVERIFY(m_backend.setUpdateAddress(QStringLiteral("http://example.com/update.inf")));
        // Keys are parameter names from the table. The old and new passwords both equal the
        // account's, so a password change leaves the password other rows log in with as it was.
        m_values = {{QStringLiteral("SUSERNAME"), QStringLiteral("alice")},
                    {QStringLiteral("SPWD"), QStringLiteral("secret1")},
                    {QStringLiteral("SPWD_OLD"), QStringLiteral("secret1")},
                    {QStringLiteral("SPWD_NEW"), QStringLiteral("secret1")},
                    {QStringLiteral("SUSERID"), user},
                    {QStringLiteral("SCLOUDID"), QStringLiteral("r1")},
                    {QStringLiteral("SID"), mappingId},
                    {QStringLiteral("SNatName_CS"), QStringLiteral("desk two")},
                    {QStringLiteral("SCSLocalIPv4"), QStringLiteral("192.168.1.9")},
                    {QStringLiteral("SCSLocalPort"), QStringLiteral("3390")}};
    }

    void tableIsConsistent()
    {
        QSet<QString> commands;
        for (const RemoteMethod& m : RemoteMethods()) {
            const QString command = m.CommandText();
            // Both lookups, by id and by command text, must return this very table entry: the
            // pointers are compared, not the contents.
            QCOMPARE(&RemoteMethodOf(m.id), &m);
            QCOMPARE(FindRemoteMethod(command), &m);
            QVERIFY2(!commands.contains(command), qPrintable(command));
            // The command text must be unique across the table; a duplicate fails with that text
            // printed.
            commands.insert(command);
            // The return value closes the list and nothing else is one.
            QVERIFY(!m.params.empty());
            QCOMPARE(m.params.back().direction, DSDirection::Return);
            // ResultTypes must end with the type of the return value.
            QCOMPARE(m.ResultTypes().back(), m.params.back().type);
            QSet<QString> names;
            for (std::size_t i = 0; i < m.params.size(); ++i) {
                const DSParameterDecl& p = m.params[i];
                // A Return direction is allowed only at the last index; with four parameters, only
                // i == 3 may be Return.
                QVERIFY2(p.direction != DSDirection::Return || i + 1 == m.params.size(), p.name);
                QVERIFY2(!names.contains(QLatin1String(p.name)), p.name);
                names.insert(QLatin1String(p.name));
            }
            // The input count plus the result count must equal the parameter count.
            QCOMPARE(m.InputTypes().size() + m.ResultTypes().size(), m.params.size());
        }
        // Ten distinct commands, matching the ten entries of ClientCalls.
        QCOMPARE(commands.size(), 10);
    }

    void backendAnswersInContractTypes_data() { addMethodRows(); }
    void backendAnswersInContractTypes()
    {
        QFETCH(Id, id);
        const RemoteMethod& m = RemoteMethodOf(id);
        QJsonArray inputs;
        for (const DSParameterDecl& p : m.params) {
            // Only In parameters are sent. Int32 ones get 0, and text ones get the seeded value
            // for their name: SUSERNAME becomes "alice", and a name missing from m_values becomes
            // "x".
            if (p.direction != DSDirection::In)
                continue;
            inputs.append(p.type == DSType::Int32
                              ? QJsonValue(0)
                              : QJsonValue(m_values.value(QLatin1String(p.name), QStringLiteral("x"))));
        }
        ServiceConnection connection(LoopbackParams(m_backend.port()));
        QJsonArray result;
        // A ServiceError fails only this row, with its message, instead of escaping the test
        // function.
        try {
            result =
                connection.CallServerMethod(QLatin1String(m.serverClass), QLatin1String(m.method), inputs);
        } catch (const ServiceError& e) {
            QFAIL(qPrintable(e.Message()));
        }
        // The answer array must match the method's result types in order; on failure the JSON is
        // printed.
        QVERIFY2(FitsWireTypes(result, m.ResultTypes()), QJsonDocument(result).toJson().constData());
        // A call that went through: its answer is the one with every output.
        QCOMPARE(result.last(), QJsonValue(true));
    }

    void clientCallsEveryMethod_data() { addMethodRows(); }
    void clientCallsEveryMethod()
    {
        QFETCH(Id, id);
        const RemoteMethod& m = RemoteMethodOf(id);
        const auto call = ClientCalls().find(id);
        // A method in the table with no entry in ClientCalls fails here, so a new table method
        // also needs a client call.
        QVERIFY2(call != ClientCalls().end(), "the client has no call of this method");

        const QByteArray answer =
            QJsonDocument(QJsonObject{{QStringLiteral("result"), SamplesOf(m.ResultTypes())}}).toJson();
        MiniHttpServer server(
            [&answer](const MiniHttpServer::Request&) { return MiniHttpServer::answer(200, answer); });
        ServiceConnection connection(LoopbackParams(server.port()));
        bool result = false;
        try {
            result = call->second(connection);
        } catch (const ServiceError& e) {
            QFAIL(qPrintable(e.Message()));
        }
        QVERIFY(result);

        const auto requests = server.requests();
        // One proxy call must make exactly one HTTP request.
        QCOMPARE(requests.size(), std::size_t(1));
        // The expected end of the path: the server class, then the method name between
        // percent-encoded double quotes, e.g. /rest/CLASS/%22METHOD%22/.
        const QByteArray address = QByteArray("/rest/") + m.serverClass + "/%22" + m.method + "%22/";
        QVERIFY2(requests[0].target.endsWith(address), requests[0].target.constData());
        const QJsonArray sent =
            QJsonDocument::fromJson(requests[0].body).object().value(QStringLiteral("_parameters")).toArray();
        // The in-parameters travel as the _parameters array of the JSON body and must match
        // InputTypes; on failure the body is printed.
        QVERIFY2(FitsWireTypes(sent, m.InputTypes()), requests[0].body.constData());
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestWireContract)
#include "test_wire_contract.moc"

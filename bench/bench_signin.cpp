// One full sign-in sequence (login, relay details, TCP probe of the relay,
// mapping list) through the client's session operations against a local
// quillon-backend, next to the same exchange made with plain libcurl (three
// POSTs on fresh connections and the same TCP probe). Goal: median under
// 10 ms on loopback and within 1.5x of the plain libcurl run.
#include "common/BackendProcess.h"
#include "platform/TcpProbe.h"
#include "service/ServiceConnection.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "service/SignInSequence.h"
#include "support/IniFile.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillon;

namespace {

// Stands in for the relay: accepts every connection and closes it.
class RelayListener
{
public:
    // The address has port 0, so the system picks a free loopback port, which getsockname reads
    // back into m_port.
    RelayListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 128);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Each connection is closed at once; the TCP probe only needs the connect to succeed.
        m_thread = std::thread([this] {
            for (;;) {
                const int c = ::accept(m_fd, nullptr, nullptr);
                // accept fails after the destructor shuts the socket down, which ends the thread.
                if (c < 0)
                    return;
                ::close(c);
            }
        });
    }
    // shutdown comes before close so the accept blocked in the thread returns and join does not
    // hang.
    ~RelayListener()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Starts the back end with the service credentials natuser/natpw and registers relay r1 at this
// process's RelayListener port. It adds account bench on r1 with ten mappings, then loads
// ServiceSettings through a setting.ini written from the back end's values. ready is set only when
// every step got through.
struct Fixture
{
    test::BackendProcess backend{QStringLiteral(QUILLON_BACKEND)};
    RelayListener relay;
    ServiceSettings settings;
    QTemporaryDir dir;
    bool ready = false;

    Fixture()
    {
        // On failure ready stays false, and main exits with 1.
        if (!backend.start(QStringLiteral("natuser"), QStringLiteral("natpw")))
            return;
        backend.addRelay(QStringLiteral("r1"), QStringLiteral("relay"), QStringLiteral("127.0.0.1"),
                         relay.port(), QStringLiteral("tok"));
        backend.addAccount(QStringLiteral("bench"), QStringLiteral("secret1"), QStringLiteral("r1"));
        test::BackendProcess::Mapping m;
        m.account = QStringLiteral("bench");
        m.localPort = 22;
        // The mappings are map_0 to map_9 on remote ports 6000 to 6009. BM_SignInSequence relies
        // on exactly ten being listed.
        for (int i = 0; i < 10; ++i) {
            m.nameSrv = QStringLiteral("map_%1").arg(i);
            m.nameCs = QStringLiteral("mapping %1").arg(i);
            m.remotePort = 6000 + i;
            m.memo = QStringLiteral("memo %1").arg(i);
            backend.addMapping(m);
        }
        // The settings go through an INI file under QUILLON_SERVICES and ServiceSettings::Load,
        // the same way the client reads them.
        const QString ini = dir.filePath(QStringLiteral("setting.ini"));
        for (const auto& [key, value] : backend.serviceSettings())
            IniWriteString(ini, QStringLiteral("QUILLON_SERVICES"), key, value);
        settings = ServiceSettings::Load(ini);
        ready = true;
    }
};

// Set in main before any benchmark runs; both benchmarks dereference it.
Fixture* g_fixture = nullptr;

// The reachability mark and the machine identity are set up once outside the timed loop; each
// iteration then runs the whole sequence and stops at the first failure or list count other than
// 10.
void BM_SignInSequence(benchmark::State& state)
{
    SessionState session;
    SessionOperations ops(session, g_fixture->settings);
    session.MarkServicesReachable();
    ops.InitMachineIdentity();
    SignInSequence sequence(ops, session);
    for (auto _ : state) {
        const SignInSequence::Result result =
            sequence.Run(QStringLiteral("bench"), QStringLiteral("secret1"));
        if (!result.Ok() || result.mappings.ListedCount() != 10) {
            state.SkipWithError("sign-in failed");
            break;
        }
    }
}

// libcurl write callback: it appends size*count bytes to the std::string and returns that count,
// since any other return makes libcurl abort the transfer.
size_t keep(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One POST on a fresh connection with plain libcurl; the parsed result.
QJsonArray plainPost(const std::string& url, const QJsonArray& params)
{
    // A new easy handle per call means each POST opens a fresh connection. The body is
    // {"_parameters": params}, and the "result" array of the JSON answer is returned.
    CURL* c = curl_easy_init();
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("_parameters"), params}}).toJson(QJsonDocument::Compact);
    std::string answer;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/plain;charset=UTF-8");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    // Basic authentication with the same credentials the back end was started with.
    curl_easy_setopt(c, CURLOPT_USERPWD, "natuser:natpw");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    // An empty proxy string makes libcurl use no proxy, even if the environment names one.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    // A transfer error yields an empty array.
    if (rc != CURLE_OK)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer))
        .object()
        .value(QStringLiteral("result"))
        .toArray();
}

void BM_PlainLibcurl(benchmark::State& state)
{
    // Each method name is wrapped in %22, a percent-encoded double quote, in the URL path.
    const std::string base = g_fixture->backend.restUrl().toStdString() + "TQZ_Tessel_ServerMethods/%22";
    const QString mac = QStringLiteral("AA-BB-CC-DD-EE-FF"), pc = QStringLiteral("bench"),
                  serial = QStringLiteral("-1");
    for (auto _ : state) {
        const QJsonArray login = plainPost(base + "Orvel_Tessel_UserLogin_CLIENT%22/",
                                           {QStringLiteral("bench"), QStringLiteral("secret1"), mac, pc,
                                            serial, QStringLiteral("2019.623"), QString(), 0});
        // login[0] and login[1] feed the later calls. The relay answer's fields 1 and 3 give the
        // host and port probed within 500 ms.
        const QString cloud = login.at(0).toString(), user = login.at(1).toString();
        const QJsonArray relay = plainPost(base + "Orvel_Tessel_GetCloudDetail_CLIENT%22/",
                                           {QString(), QString(), mac, pc, serial, cloud});
        const bool reachable = platform::TcpConnectWithin(relay.at(1).toString().toStdString(),
                                                          relay.at(3).toString().toInt(), 500);
        const QJsonArray list = plainPost(base + "Orvel_Tessel_GetUserNatList_CLIENT_20180321%22/",
                                          {QString(), QString(), mac, pc, serial, cloud, user});
        // Success is read from the last element of each result array.
        if (!login.last().toBool() || !reachable || !list.last().toBool()) {
            state.SkipWithError("plain sign-in failed");
            break;
        }
    }
}

// Ten repetitions with aggregates only give the median the goal is stated in.
BENCHMARK(BM_SignInSequence)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainLibcurl)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Built before Initialize so the back end starts once and outlives every benchmark.
    Fixture fixture;
    if (!fixture.ready) {
        std::fprintf(stderr, "cannot start quillon-backend\n");
        return 1;
    }
    g_fixture = &fixture;
    // The two runs alternate, so a change in the machine's load (other
    // programs share its two cores) does not fall on one of them only.
    std::vector<char*> args(argv, argv + argc);
    // Inserted right after the program name so Initialize parses it like a command-line flag;
    // count is passed because the vector carries no terminating null.
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

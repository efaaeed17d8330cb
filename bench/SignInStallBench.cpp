// The login dialog signing in against a slow server: how long the GUI thread
// stops serving its events while the sign-in runs. The server is a real
// quillon-backend on 127.0.0.1 behind a small proxy that holds every
// connection for 5 s before it relays it, so each service call of the
// sign-in takes a little over 5 s. Reported:
// - max_gap_ms: the largest gap between two ticks of a 10 ms timer on the
//   dialog's thread, from the click on the sign-in button until the sign-in
//   has ended (goal: under 50 ms; a dialog that waits for the calls on its
//   own thread shows the whole sign-in here);
// - signin_ms: from the click until the sign-in has ended;
// - signed_in: 1 when the dialog ended the sign-in accepted.
#include "common/FakeCredentialStore.h"
#include "common/RecordingPrompter.h"
#include "core/ClientCore.h"
#include "dialogs/DialogTestBackend.h"
#include "dialogs/TfrmLogin.h"
#include "service/ServiceSettings.h"
#include "service/SessionState.h"

#include "common/LoopbackListener.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillon;
using namespace quillon::test;

namespace {

// A TCP proxy on 127.0.0.1 (port chosen by the system) in front of a server
// on 127.0.0.1:targetPort: each accepted connection is held for delay, then
// connected through and relayed both ways until both sides are done.
class SlowPeer
{
public:
    SlowPeer(int targetPort, std::chrono::milliseconds delay) : m_targetPort(targetPort), m_delay(delay)
    {
        quint16 port = 0;
        m_listen = ListenOnLoopback(port, 64, false);
        if (m_listen < 0)
            return;
        m_port = port;
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~SlowPeer()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_acceptor.joinable())
            m_acceptor.join();
        for (std::thread& t : m_workers)
            t.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    SlowPeer(const SlowPeer&) = delete;
    SlowPeer& operator=(const SlowPeer&) = delete;

    int port() const { return m_port; }
    int connections() const { return m_connections; }

private:
    bool stopping()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stop;
    }

    void acceptLoop()
    {
        while (!stopping()) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                continue;
            ++m_connections;
            // Only this thread adds workers; the destructor joins them after
            // this thread has ended.
            m_workers.emplace_back([this, client] { serve(client); });
        }
    }

    void serve(int client)
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_wake.wait_for(lock, m_delay, [this] { return m_stop; })) {
                ::close(client);
                return;
            }
        }
        const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(quint16(m_targetPort));
        if (upstream >= 0 && ::connect(upstream, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            relay(client, upstream);
        if (upstream >= 0)
            ::close(upstream);
        ::close(client);
    }

    static bool writeAll(int fd, const char* data, ssize_t size)
    {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    }

    // Copies a -> b and b -> a; an end of input on one side is passed on as
    // a shutdown for writing on the other.
    void relay(int a, int b)
    {
        const int from[2] = {a, b};
        const int to[2] = {b, a};
        bool open[2] = {true, true};
        char buffer[16384];
        while ((open[0] || open[1]) && !stopping()) {
            pollfd p[2] = {{open[0] ? from[0] : -1, POLLIN, 0}, {open[1] ? from[1] : -1, POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!open[i] || p[i].revents == 0)
                    continue;
                const ssize_t n = ::recv(from[i], buffer, sizeof buffer, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n > 0 && writeAll(to[i], buffer, n))
                    continue;
                if (n < 0 || n > 0) // a side went away: nothing more to relay
                    return;
                open[i] = false;
                ::shutdown(to[i], SHUT_WR);
            }
        }
    }

    const int m_targetPort;
    const std::chrono::milliseconds m_delay;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<int> m_connections{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;
};

// What the dialog works with: a core on the given services (its session
// marked reachable, the remembered login in a folder of its own with an
// in-memory secret store) and a prompter that records.
struct SignInDeps
{
    SignInDeps(const QString& folder, const ServiceSettings& services)
        : core(std::make_unique<ClientCore>(AppPaths::ForFolder(folder), services, &store))
    {
        ClientCoreParts::Session(*core).MarkServicesReachable();
    }
    RecordingPrompter prompter;
    FakeCredentialStore store;
    std::unique_ptr<ClientCore> core; // goes before the store
};

// ---------------------------------------------------------------------------
// THE DIALOG UNDER TEST: the one place to adapt when the dialog's constructor
// or the way its sign-in reports its end changes.
// Builds and shows the dialog; onEnded must be called once the sign-in has
// ended, with true when it succeeded. It may be called during the click (a
// dialog that signs in within the click accepts before the click returns) or
// later from the event loop. A message box also ends the sign-in (a failure
// tells the user and leaves the dialog open).
std::unique_ptr<TfrmLogin> OpenDialogUnderTest(SignInDeps& deps, std::function<void(bool)> onEnded)
{
    auto dialog = std::make_unique<TfrmLogin>(*deps.core, deps.prompter);
    QObject::connect(dialog.get(), &QDialog::finished, dialog.get(),
                     [onEnded](int result) { onEnded(result == QDialog::Accepted); });
    deps.prompter.onMessage = [onEnded](const RecordingPrompter::Message&) { onEnded(false); };
    dialog->show();
    return dialog;
}
// ---------------------------------------------------------------------------

constexpr int PeerDelayMs = 5000;
constexpr qint64 SignInLimitMs = 60000;

void SignInStall(benchmark::State& state)
{
    QTemporaryDir dir;
    LoopbackListener relay;
    DialogTestBackend backend(dir.path());
    if (!dir.isValid() || relay.port() <= 0 || backend.startSeeded(relay.port()).isEmpty()) {
        state.SkipWithError("could not start and seed the back end");
        return;
    }
    SlowPeer peer(backend.port(), std::chrono::milliseconds(PeerDelayMs));
    if (peer.port() <= 0) {
        state.SkipWithError("could not open the slow peer's port");
        return;
    }
    backend.pointClientAt(peer.port());

    for (auto _ : state) {
        SignInDeps deps(dir.path(), backend.serviceSettings());
        bool ended = false;
        bool succeeded = false;
        auto dialog = OpenDialogUnderTest(deps, [&](bool ok) {
            if (ended)
                return;
            ended = true;
            succeeded = ok;
        });
        dialog->edUSERNAME->setText(QStringLiteral("alice"));
        dialog->edPASSWORD->setText(QStringLiteral("secret-1"));
        // Let the dialog settle before measuring.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

        QElapsedTimer sinceTick;
        qint64 maxGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] { maxGap = std::max(maxGap, sinceTick.restart()); });

        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        ticker.start();
        // The click comes from the event loop, as a user's would.
        QTimer::singleShot(0, dialog.get(), [&] { dialog->btnYES->click(); });
        // An event loop that sleeps between events (processEvents with a time
        // limit returns at once when nothing is queued, which would spin).
        QEventLoop untilEnded;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &untilEnded, [&] {
            if (ended || clock.elapsed() >= SignInLimitMs)
                untilEnded.quit();
        });
        poll.start(20);
        untilEnded.exec();
        const qint64 signInMs = clock.elapsed();
        // The tick that was due while the thread was held comes now.
        settle.restart();
        while (settle.elapsed() < 50)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ticker.stop();
        maxGap = std::max(maxGap, sinceTick.elapsed());

        state.counters["max_gap_ms"] = double(maxGap);
        state.counters["signin_ms"] = double(signInMs);
        state.counters["signed_in"] = succeeded ? 1 : 0;
        state.counters["peer_connections"] = peer.connections();
        if (!ended) {
            state.SkipWithError("the sign-in did not end within 60 s");
        } else if (!succeeded) {
            const std::string text = deps.prompter.texts().join(QLatin1Char('|')).toStdString();
            state.SkipWithError(("the sign-in failed: " + text).c_str());
        }
        dialog->close();
    }
}

} // namespace

BENCHMARK(SignInStall)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Brings the tunnel back by itself after a fault has passed: a sign-in that
// could not reach the service (or whose relay did not answer) is tried again
// after 5 s, doubling to 60 s; a client that ended on its own is started again
// without a new sign-in after 2 s, doubling to 30 s. A network that comes up
// or a resume from sleep shortens the wait. A refused sign-in is never tried
// again from here. This class only keeps the schedule and says when a try is
// due; the supervisor makes the tries.
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace quillon {

// The waits of one kind of try: first, doubling to cap, each spread by
// ±jitter (a share of the wait) so that many clients that lost the same
// service do not come back in step. At the cap the spread only lengthens the
// wait: one try per cap at most in steady state.
class RecoveryBackoff
{
public:
    // random: uniform in [0, 1); empty: the system's generator.
    RecoveryBackoff(int firstMs, int capMs, double jitter, std::function<double()> random = {});
    // The wait before the next try, in ms; a Retry-After of the service
    // (seconds, bounded to MaxRetryAfterS) lengthens it.
    int Next(long retryAfterSeconds = 0);
    void Reset() { m_tries = 0; }
    int Tries() const { return m_tries; }

    static constexpr long MaxRetryAfterS = 600;

private:
    int m_firstMs;
    int m_capMs;
    double m_jitter;
    std::function<double()> m_random;
    int m_tries = 0;
};

// Tells a resume from sleep, or a stop of the whole program, from the
// supervision's ticks: between two ticks the wall clock ran on while the
// steady clock did not (a suspended machine), or no tick came for far longer
// than its interval (a stopped process).
class WakeWatch
{
public:
    static constexpr qint64 ClockJumpMs = 10000;
    static constexpr qint64 StallMs = 30000;
    // True when this tick comes after such a gap. The first tick only sets
    // the reference.
    bool Tick(qint64 wallMs, qint64 steadyMs);

private:
    qint64 m_wallMs = -1;
    qint64 m_steadyMs = -1;
};

class TunnelRecovery : public QObject
{
    Q_OBJECT
public:
    static constexpr int SignInFirstMs = 5000;
    static constexpr int SignInCapMs = 60000;
    static constexpr int RestartFirstMs = 2000;
    static constexpr int RestartCapMs = 30000;
    static constexpr double SignInJitter = 0.2;
    // A network that came up, or a resume, lets the system settle this long.
    static constexpr int SettleMs = 2000;

    enum class Trouble {
        None,
        ServiceUnreachable, // a sign-in did not reach the service
        RelayUnreachable,   // the relay did not accept a connection
        ProxyRefused,       // the proxy would not connect to the relay
        ClientEnded,        // the client ended on its own
        ClientFileBlocked,  // the client's file was taken or refused (security software)
    };

    // enabled false: nothing is ever scheduled (the behaviour without
    // recovery). random as for RecoveryBackoff.
    explicit TunnelRecovery(bool enabled, std::function<double()> random = {}, QObject* parent = nullptr);

    bool Enabled() const { return m_enabled; }
    // A sign-in (automatic, re-sign-in or recovery) could not reach the
    // service or the relay: sign in again after the next wait.
    void SignInUnreachable(Trouble trouble, long retryAfterSeconds);
    // The client ended on its own while signed in (fileBlocked: its file was
    // taken or refused): start it again, the file written anew.
    void ClientEnded(bool fileBlocked = false);
    // A sign-in got through: its back-off starts afresh; a wait for a
    // sign-in or a restart is over.
    void SignedIn();
    // Every mapping of the client is up: the restarts' back-off starts
    // afresh; Recovered when a trouble had been reported since the last time.
    void Healthy();
    // The network came up, or the machine woke: a wait under way ends after
    // SettleMs instead.
    void ShortenWait();
    // The client must start again now (its connection is likely dead after
    // a sleep): RestartDue at once.
    void RestartNow();
    // Nothing waits any more, the back-offs start afresh.
    void Stop();

    // A wait is under way, or a try is (until SignedIn, Healthy, a new wait
    // or Stop).
    bool Active() const { return m_trouble != Trouble::None; }
    Trouble CurrentTrouble() const { return m_trouble; }
    // Whole seconds until the next try (rounded up); 0 while a try is under way.
    int SecondsLeft() const;
    bool Waiting() const { return m_waiting; }

    // For tests that are their own clock: held, a wait never ends by itself,
    // only through FireNow.
    void HoldTimer(bool held) { m_held = held; }
    // The try that is waited for, now (nothing when none is).
    void FireNow();

Q_SIGNALS:
    // The next try is due: sign in again (SignInDue) or start the client
    // from the current session (RestartDue).
    void SignInDue();
    void RestartDue();
    // A try has been scheduled after trouble (the first of a series, or
    // another one).
    void Scheduled(quillon::TunnelRecovery::Trouble trouble, int waitMs);
    // All mappings are up again after trouble.
    void Recovered();

private:
    void Schedule(Trouble trouble, int waitMs, bool restart);
    void Wait(int waitMs);
    void EndWait();

    bool m_enabled;
    RecoveryBackoff m_signIn;
    RecoveryBackoff m_restart;
    QTimer m_timer;
    QDeadlineTimer m_due;
    Trouble m_trouble = Trouble::None;
    bool m_waiting = false;
    bool m_held = false;
    bool m_restartDue = false;      // what the wait ends in: a restart, else a sign-in
    bool m_troubleReported = false; // since the last Recovered
};

} // namespace quillon

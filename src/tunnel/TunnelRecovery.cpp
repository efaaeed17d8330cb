/*
 * Turns faults reported by the supervisor into timed retries. SignInUnreachable and ClientEnded
 * each pick a wait from their own RecoveryBackoff and arm a single-shot timer through Schedule.
 * When the timer fires, FireNow emits SignInDue or RestartDue, depending on which kind of try was
 * scheduled. SignedIn, Healthy and Stop reset the back-offs and clear the trouble. WakeWatch
 * compares wall-clock and steady-clock gaps to detect a sleep.
 */
#include "tunnel/TunnelRecovery.h"

#include <QRandomGenerator>
#include <algorithm>

namespace quillon {

RecoveryBackoff::RecoveryBackoff(int firstMs, int capMs, double jitter, std::function<double()> random)
    : m_firstMs(firstMs), m_capMs(capMs), m_jitter(jitter), m_random(std::move(random))
{
    if (!m_random)
        m_random = [] { return QRandomGenerator::global()->generateDouble(); };
}

int RecoveryBackoff::Next(long retryAfterSeconds)
{
    qint64 base = m_firstMs;
    // The loop stops once the cap is reached, so it cannot overflow; e.g. first 5000 and cap 60000
    // with 3 tries give 40000, and 4 tries give 80000, which is cut to 60000.
    for (int i = 0; i < m_tries && base < m_capMs; ++i)
        base *= 2;
    base = std::min<qint64>(base, m_capMs);
    ++m_tries;
    // Example below the cap: r 0.75 and jitter 0.2 give a spread of 0.1, so a base of 10000
    // becomes 11000.
    const double r = m_random();
    // Below the cap the wait is spread both ways; at the cap only upwards, so
    // that steady state never tries more often than once per cap.
    const double spread = base < m_capMs ? (2 * r - 1) * m_jitter : r * m_jitter;
    qint64 wait = qint64(double(base) * (1 + spread));
    if (retryAfterSeconds > 0)
        wait = std::max<qint64>(wait, std::min(retryAfterSeconds, MaxRetryAfterS) * 1000);
    return int(wait);
}

bool WakeWatch::Tick(qint64 wallMs, qint64 steadyMs)
{
    // Both references start at -1, so the first call only records the times.
    const bool first = m_steadyMs < 0;
    const qint64 steady = steadyMs - m_steadyMs;
    const qint64 wall = wallMs - m_wallMs;
    m_wallMs = wallMs;
    m_steadyMs = steadyMs;
    if (first)
        return false;
    // A wall clock that ran more than 10 s ahead of the steady clock means a suspend; a steady gap
    // over 30 s means the process stalled.
    return wall - steady > ClockJumpMs || steady > StallMs;
}

TunnelRecovery::TunnelRecovery(bool enabled, std::function<double()> random, QObject* parent)
    : QObject(parent), m_enabled(enabled), m_signIn(SignInFirstMs, SignInCapMs, SignInJitter, random),
      m_restart(RestartFirstMs, RestartCapMs, 0, random)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TunnelRecovery::FireNow);
}

void TunnelRecovery::Wait(int waitMs)
{
    m_waiting = true;
    // The deadline is kept even while held, so SecondsLeft and ShortenWait still work.
    m_due.setRemainingTime(waitMs);
    if (!m_held)
        m_timer.start(waitMs);
}

void TunnelRecovery::EndWait()
{
    m_waiting = false;
    m_timer.stop();
}

void TunnelRecovery::FireNow()
{
    if (!m_waiting)
        return;
    // The wait ends before the emit, so a slot that schedules a new wait is not undone.
    EndWait();
    if (m_restartDue)
        Q_EMIT RestartDue();
    else
        Q_EMIT SignInDue();
}

void TunnelRecovery::Schedule(Trouble trouble, int waitMs, bool restart)
{
    if (!m_enabled)
        return;
    m_trouble = trouble;
    m_restartDue = restart;
    m_troubleReported = true;
    Wait(waitMs);
    Q_EMIT Scheduled(trouble, waitMs);
}

void TunnelRecovery::SignInUnreachable(Trouble trouble, long retryAfterSeconds)
{
    Schedule(trouble, m_signIn.Next(retryAfterSeconds), false);
}

void TunnelRecovery::ClientEnded(bool fileBlocked)
{
    Schedule(fileBlocked ? Trouble::ClientFileBlocked : Trouble::ClientEnded, m_restart.Next(), true);
}

void TunnelRecovery::SignedIn()
{
    m_signIn.Reset();
    EndWait();
    m_trouble = Trouble::None;
}

void TunnelRecovery::Healthy()
{
    m_restart.Reset();
    // A restart trouble clears only once no further restart is waiting.
    if ((m_trouble == Trouble::ClientEnded || m_trouble == Trouble::ClientFileBlocked) && !m_waiting)
        m_trouble = Trouble::None;
    if (m_troubleReported && m_trouble == Trouble::None) {
        m_troubleReported = false;
        Q_EMIT Recovered();
    }
}

void TunnelRecovery::ShortenWait()
{
    // Only shortens a wait, never lengthens one.
    if (!m_waiting || m_due.remainingTime() <= SettleMs)
        return;
    Wait(SettleMs);
}

void TunnelRecovery::RestartNow()
{
    if (!m_enabled)
        return;
    EndWait();
    m_trouble = Trouble::ClientEnded;
    m_troubleReported = true;
    Q_EMIT RestartDue();
}

void TunnelRecovery::Stop()
{
    EndWait();
    m_signIn.Reset();
    m_restart.Reset();
    m_trouble = Trouble::None;
    m_troubleReported = false;
}

int TunnelRecovery::SecondsLeft() const
{
    if (!m_waiting)
        return 0;
    // Rounds up, so 1001 ms shows as 2 s.
    return int((m_due.remainingTime() + 999) / 1000);
}

} // namespace quillon

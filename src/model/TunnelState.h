// What the tunnel engine and its supervisor tell the screen, as values: the
// state of the tunnel, and why a start did not get through. Each screen says
// them in its own words.
#pragma once

#include <QString>

namespace quillon {

struct TunnelState
{
    enum class Phase {
        Down,       // no client: nobody signed in as far as the tunnel goes
        SigningIn,  // an automatic sign-in is under way
        Up,         // the client runs for user
        Recovering, // no client; the tunnel is being brought back by itself
    };
    // Recovering: what went wrong.
    enum class Trouble {
        ServiceUnreachable, // the service did not answer a sign-in
        RelayUnreachable,   // the relay did not accept a connection
        ProxyRefused,       // the proxy on the way would not connect to the relay
        ClientEnded,        // the client ended on its own
        ClientFileBlocked,  // security software took the client's file, or keeps it from running
    };
    TunnelState() = default;
    TunnelState(Phase p, QString u = {}, int m = 0) : phase(p), user(std::move(u)), mappings(m) {}

    Phase phase = Phase::Down;
    QString user;     // Up: the signed-in account; Recovering: the account still signed in, if any
    int mappings = 0; // Up: how many mappings the account lists
    Trouble trouble = Trouble::ServiceUnreachable;
    int retryInSeconds = 0; // Recovering: until the next try; 0: a try is under way
    friend bool operator==(const TunnelState&, const TunnelState&) = default;
};

struct TunnelFailure
{
    enum class Kind {
        LoginRefused,            // detail: the service's hint
        RelayPortNotANumber,     // detail: the relay's listen port as sent
        RelayUnreachable,        // detail: the relay-details call's hint
        MappingListDamaged,      // detail: the first index without a whole mapping
        ConfigurationRefused,    // detail: the value that would inject lines
        ConfigurationUnwritable, // detail: the configuration file
        PasswordUnreadable, // no remembered password to sign in with; detail "store": the secret store is out
                            // of reach
    };
    TunnelFailure() = default;
    TunnelFailure(Kind k, QString d = {}, QString r = {}) : kind(k), detail(std::move(d)), relay(std::move(r))
    {
    }

    Kind kind = Kind::LoginRefused;
    QString detail;
    // RelayUnreachable: the relay's address and port, for a screen that says
    // more than the service's hint.
    QString relay;
    // From a try of the recovery: said where the user reads the status, never
    // in a box that waits for a click.
    bool quiet = false;
};

// How an automatic sign-in (at the start, by a timer or by the recovery)
// ended.
enum class AutoLoginOutcome {
    SignedIn,     // signed in and the client started
    Off,          // automatic login is not chosen: no sign-in
    Stopped,      // the timers were stopped before the sign-in: none was made
    SignInFailed, // the sign-in was refused (or failed for good)
    NotStarted,   // signed in, but the client could not be started
    Unreachable,  // the service or the relay could not be reached
};

} // namespace quillon

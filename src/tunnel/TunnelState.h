// What the tunnel engine and its supervisor tell the screen, as values: the
// state of the tunnel, and why a start did not get through. Each screen says
// them in its own words.
#pragma once

#include <QString>

namespace quillon {

struct TunnelState
{
    enum class Phase {
        Down,      // no client: nobody signed in as far as the tunnel goes
        SigningIn, // an automatic sign-in is under way
        Up,        // the client runs for user
    };
    Phase phase = Phase::Down;
    QString user;     // Up: the signed-in account
    int mappings = 0; // Up: how many mappings the account lists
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
    };
    Kind kind = Kind::LoginRefused;
    QString detail;
};

} // namespace quillon

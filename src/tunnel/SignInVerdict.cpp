/*
 * Maps the step at which a sign-in stopped to a verdict: Done means signed in, and three steps
 * carry a TunnelFailure with the matching kind and hint.
 */
#include "tunnel/SignInVerdict.h"

namespace quillon {

SignInVerdict JudgeSignIn(const SignInSequence::Result& result, const QString& relayIPv4,
                          const QString& relayPort)
{
    SignInVerdict verdict;
    switch (result.failed) {
    case SignInSequence::Step::Done:
        verdict.signedIn = true;
        break;
    case SignInSequence::Step::Login:
        verdict.failure = TunnelFailure{TunnelFailure::Kind::LoginRefused, result.loginHint};
        break;
    case SignInSequence::Step::RelayPort:
        // The listen port is not a whole number: the attempt ends before the
        // reachability test.
        verdict.failure = TunnelFailure{TunnelFailure::Kind::RelayPortNotANumber, relayPort};
        break;
    case SignInSequence::Step::RelayProbe:
        // The failure also names the relay as its address and port joined by a colon.
        verdict.failure = TunnelFailure{TunnelFailure::Kind::RelayUnreachable, result.relayHint,
                                        relayIPv4 + QLatin1Char(':') + relayPort};
        break;
    // These steps give neither success nor a failure: signedIn stays false and failure stays
    // empty.
    case SignInSequence::Step::RelayDetails:
    case SignInSequence::Step::MappingList:
        break;
    }
    return verdict;
}

} // namespace quillon

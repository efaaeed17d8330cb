// What a finished sign-in means for the user: signed in, or the failure to
// tell (none for a step that fails without a word). The automatic sign-in
// and the dialog's both judge their result here, so the two never disagree
// on what failed.
#pragma once

#include "model/TunnelState.h"
#include "service/SignInSequence.h"

#include <optional>

namespace quillon {

struct SignInVerdict
{
    bool signedIn = false;
    std::optional<TunnelFailure> failure;
};

// relayIPv4 and relayPort: the relay the sign-in put into the session, named
// by a failure to reach it.
SignInVerdict JudgeSignIn(const SignInSequence::Result& result, const QString& relayIPv4,
                          const QString& relayPort);

} // namespace quillon

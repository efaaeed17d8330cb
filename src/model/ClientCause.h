// Why a mapping or the tunnel client is in trouble, in words a user can act
// on. The frp client speaks in its own terms ("start error: port already
// used", "dial tcp ...: connect: connection refused"); CauseOfClientWords
// reads them, CauseText says them in plain words, and CauseKey names them in
// files that other programs read (quillond's state file).
#pragma once

#include "model/Wording.h"

#include <QString>
#include <QStringView>

namespace quillon {

enum class ClientCause {
    None,
    RemotePortInUse,      // the relay's port is taken by another mapping or program
    RemotePortNotAllowed, // the relay does not open that port (or no more ports) for this client
    WebAddressInUse,      // another web mapping already answers the same web address
    TokenRefused,         // the relay refused the client's token
    ClockOff,             // the relay refused the sign-in because this computer's clock is off
    RelayRefused,         // the relay's address refused the connection
    RelayTimedOut,        // the relay did not answer in time
    RelayNameNotFound,    // the relay's name could not be resolved
    LocalServiceDown,     // the local service of the mapping does not answer
    ClientFileMissing,    // the frp client's file is gone (deleted before or while it ran)
    ClientFileBlocked,    // the frp client's file is emptied, changed or may not be run
};

// The cause the client's words tell of (a whole output line or the reason of
// a mapping's mark); None when they tell of none this program knows.
ClientCause CauseOfClientWords(QStringView words);

// The cause in plain words, for the hint, the status, the tray and quillond
// (Wording::Source for the status log); empty for None.
QString CauseText(ClientCause cause, Wording wording = Wording::Translated);

// The cause of a client file that security software took (either file
// cause), with the file and its folder to allow and where that is done.
QString ClientFileCauseText(const QString& file, Wording wording = Wording::Translated);

// One line for a mapping's cause: "映射 NAME: the cause".
QString CauseStatusText(const QString& mapping, ClientCause cause, Wording wording = Wording::Translated);

// A stable name ("remote-port-in-use"); empty for None. CauseFromKey reads it
// back, None for a name it does not know (a file of a newer program).
QString CauseKey(ClientCause cause);
ClientCause CauseFromKey(QStringView key);

} // namespace quillon

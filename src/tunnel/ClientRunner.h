// How the engine runs the tunnel client. A runner thread (TExecThread) stays
// with one ClientChild: it starts it, reads its output until the output ends
// and collects its exit code; a ClientRunner creates those runners and ends
// every client by name. The program runs real processes (ProcessRunner); a
// test can put in a runner whose children only play a client, so the
// supervision can be driven step by step without any process.
#pragma once

#include "tunnel/ClientFile.h"

#include <QtGlobal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillon {

class RunnerHost;
class TExecThread;

// The child of one runner. The runner calls Start, then Read until the output
// ends, then WaitEnded and Finish, all on its own thread. Kill may come from
// any thread, but only between a successful Start and the return of
// WaitEnded, and never twice at once (the runner serializes it).
class ClientChild
{
public:
    virtual ~ClientChild() = default;
    // Starts the child for the argument vector (executable, then its
    // arguments); false, with *error set, when it could not.
    virtual bool Start(const std::vector<std::string>& arguments, std::string* error) = 0;
    // At most size bytes of its output, waiting until some arrive: the number
    // of bytes, 0 at the end of the output, -1 on an error.
    virtual long Read(char* buffer, std::size_t size) = 0;
    // Returns once the child has ended. Its process id stays reserved until
    // Finish, so a Kill racing with the end never reaches another process.
    virtual void WaitEnded() = 0;
    // Ends the child; false when it could not be signalled.
    virtual bool Kill() = 0;
    // The process id a stop waits for (platform::WaitForProcessEnd); 0 when
    // there is no process to wait for.
    virtual std::int64_t Pid() const = 0;
    // After WaitEnded: releases what is left of the child and returns its exit
    // code (a killed child reports 0).
    virtual quint32 Finish() = 0;
    // After Finish: the signal that ended the child, 0 when it exited (or
    // where there are no signals).
    virtual int EndSignal() const { return 0; }
};

// How a client is started.
struct ClientStartOptions
{
    // What the executable must hold; with a known digest it is started only
    // when it holds exactly those bytes, and as it was checked
    // (platform::HeldFile); otherwise the start fails with
    // ClientFileStateWords.
    ClientFileDigest expected;
    // Started without the proxy variables of this program's environment
    // (http_proxy and the like), which the frp client would otherwise use
    // when its configuration names no proxy.
    bool withoutProxyEnvironment = false;
};

// The names of the proxy variables withoutProxyEnvironment leaves out.
const std::vector<std::string>& ProxyEnvironmentNames();

// A real process whose standard output and standard error share one pipe.
std::shared_ptr<ClientChild> MakeProcessChild(const ClientStartOptions& options = {});

class ClientRunner
{
public:
    virtual ~ClientRunner() = default;
    // GUI thread. Creates a runner for the argument vector, lets it run and
    // returns it; the runner frees itself after its last step.
    virtual TExecThread* Start(const std::vector<std::string>& arguments, const ClientStartOptions& options,
                               const std::shared_ptr<RunnerHost>& host) = 0;
    // GUI thread. Ends every client whose executable is named name, whoever
    // started it, and waits at most waitMs in all for them to end.
    virtual void KillByName(const std::string& name, int waitMs) = 0;
};

// Real processes: the runner of the program.
class ProcessRunner final : public ClientRunner
{
public:
    TExecThread* Start(const std::vector<std::string>& arguments, const ClientStartOptions& options,
                       const std::shared_ptr<RunnerHost>& host) override;
    void KillByName(const std::string& name, int waitMs) override;
};

} // namespace quillon

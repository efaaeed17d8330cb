// The account and password of `quillond login`: typed on the terminal (the
// password without echo), or read line by line from standard input when it
// is not a terminal (a pipe, a file, a service manager).
#pragma once

#include <QString>
#include <optional>

namespace quillon {

class LoginInput
{
public:
    enum class Failure {
        None,
        Closed,      // standard input is closed or ended before the line
        Interrupted, // a signal arrived while waiting for the line
        TooLong,     // the line is longer than MaxLineBytes
    };
    // No account or password is this long; a longer line is refused rather
    // than read into memory without end (a file or a device on standard input).
    static constexpr qsizetype MaxLineBytes = 4096;

    // fd: where the lines come from (standard input).
    explicit LoginInput(int fd = 0);

    bool IsTerminal() const { return m_terminal; }
    // One line without its line end; prompt goes to standard error on a
    // terminal. With hidden set, the terminal does not echo what is typed and
    // is put back however the read ends.
    std::optional<QString> ReadLine(const QString& prompt, bool hidden);
    Failure LastFailure() const { return m_failure; }

private:
    int m_fd;
    bool m_terminal;
    Failure m_failure = Failure::None;
};

} // namespace quillon

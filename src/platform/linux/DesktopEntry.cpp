/*
 * Reads and writes the parts of desktop entry files used here. QuoteExecArgument and ExecProgram
 * undo each other for a single program path, so a path written into Exec= can be compared back
 * with the running executable. EntryValue finds a key in the [Desktop Entry] group, and
 * WriteFileAtomically and MakeFolders put a file in place.
 */
#include "platform/linux/DesktopEntry.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon::platform::desktop_entry {

std::string QuoteExecArgument(const std::string& argument)
{
    std::string quoted = "\"";
    for (char c : argument) {
        // Inside double quotes these four characters take a backslash; '%' is doubled instead
        // because it starts a field code. Example: /opt/a$b%c becomes "/opt/a\$b%%c" after this
        // pass and "/opt/a\\$b%%c" after the string escapes below.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The string-value escapes come on top of the quoting rule.
    std::string value;
    for (char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

std::string ExecProgram(const std::string& execValue)
{
    std::string text;
    // First undoes the string-value escapes (\s, \n, \t, \r, \\). An unknown escape or a trailing
    // backslash is kept as written.
    for (size_t i = 0; i < execValue.size(); ++i) {
        if (execValue[i] == '\\' && i + 1 < execValue.size()) {
            const char next = execValue[i + 1];
            const char* plain = nullptr;
            switch (next) {
            case 's':
                plain = " ";
                break;
            case 'n':
                plain = "\n";
                break;
            case 't':
                plain = "\t";
                break;
            case 'r':
                plain = "\r";
                break;
            case '\\':
                plain = "\\";
                break;
            }
            if (plain) {
                text += plain;
                ++i;
                continue;
            }
        }
        text += execValue[i];
    }

    // Then takes the first argument. A quoted one runs to the closing quote, with a backslash
    // taking the next character literally; an unquoted one runs to the first blank. Only blanks,
    // not tabs, separate arguments here.
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos)
        return {};
    std::string program;
    if (text[i] == '"') {
        for (++i; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size())
                ++i;
            program += text[i];
        }
    } else {
        for (; i < text.size() && text[i] != ' '; ++i)
            program += text[i];
    }
    std::string result;
    // Finally "%%" collapses to '%' and a lone '%' is kept, which completes the reverse of the
    // example above back to /opt/a$b%c.
    for (size_t k = 0; k < program.size(); ++k) {
        result += program[k];
        if (program[k] == '%' && k + 1 < program.size() && program[k + 1] == '%')
            ++k;
    }
    return result;
}

std::string EntryValue(const std::string& fileText, const std::string& key, bool* found)
{
    if (found)
        *found = false;
    bool inGroup = false;
    size_t start = 0;
    // The <= lets a last line without a newline be read; start moves past each '\n' it finds.
    while (start <= fileText.size()) {
        size_t end = fileText.find('\n', start);
        if (end == std::string::npos)
            end = fileText.size();
        std::string line = fileText.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Any group header turns matching on or off, so keys in later groups such as desktop
        // actions never match.
        if (!line.empty() && line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup)
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string k = line.substr(0, eq);
        // Blanks before '=' are dropped from the key and leading blanks from the value; trailing
        // blanks of the value stay. The first match wins.
        while (!k.empty() && k.back() == ' ')
            k.pop_back();
        if (k != key)
            continue;
        std::string v = line.substr(eq + 1);
        v.erase(0, v.find_first_not_of(' ') == std::string::npos ? v.size() : v.find_first_not_of(' '));
        if (found)
            *found = true;
        return v;
    }
    return {};
}

bool WriteFileAtomically(const std::string& path, const std::string& text, unsigned mode)
{
    // The temporary file sits in the same folder, so the rename stays on one file system and
    // replaces path in one step.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        // An interrupted write is retried; a zero-length write ends the loop and fails the size
        // check below.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += size_t(n);
    }
    // fsync runs before the rename, so the content is on disk before the name points at it. On any
    // failure the temporary file is unlinked and path is left as it was.
    const bool ok = written == text.size() && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    if (close(fd) != 0 || !ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool MakeFolders(const std::string& folder)
{
    if (folder.empty())
        return false;
    // Checks every prefix ending before a '/' and then the whole path, so "/a/b" checks "/a" and
    // then "/a/b". An existing non-folder fails, and EEXIST covers a folder another process made
    // in the meantime.
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/')
            continue;
        const std::string part = folder.substr(0, pos);
        struct stat st
        {
        };
        if (stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

} // namespace quillon::platform::desktop_entry

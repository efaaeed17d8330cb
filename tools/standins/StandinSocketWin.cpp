#include "StandinSocket.h"

// winsock2.h before the headers that include windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <shellapi.h>

namespace standin {

namespace {

// Looks up the system text for code and trims its trailing CR, LF and spaces. When the system has
// no text for the code, it falls back to "error N".
std::string ErrorText(int code)
{
    char text[256] = {};
    if (::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(code), 0,
                         text, sizeof text, nullptr) == 0)
        return "error " + std::to_string(code);
    std::string s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

} // namespace

std::vector<std::string> Arguments(int, char**)
{
    std::vector<std::string> args;
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    for (int i = 0; argv && i < argc; ++i) {
        // The first call measures the UTF-8 size including the terminating NUL. The string gets
        // n-1 characters, and the second call writes all n bytes, so the NUL lands in the string's
        // own terminator slot. An empty argument (n is 1) or a failed conversion (n is 0) gives an
        // empty string.
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string a(n > 0 ? std::size_t(n - 1) : 0, '\0');
        if (n > 1)
            ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, a.data(), n, nullptr, nullptr);
        args.push_back(std::move(a));
    }
    if (argv)
        ::LocalFree(argv);
    return args;
}

bool StartSockets()
{
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

int ConnectTcp(const std::string& host, const std::string& port, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
    if (rc != 0) {
        error = "dial tcp " + host + ":" + port + ": " + ErrorText(rc);
        return -1;
    }
    SOCKET s = INVALID_SOCKET;
    for (addrinfo* a = res; a; a = a->ai_next) {
        // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket handle out of child processes. The address
        // loop and error reporting otherwise match the POSIX version.
        s = ::WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0,
                         WSA_FLAG_NO_HANDLE_INHERIT);
        if (s == INVALID_SOCKET)
            continue;
        if (::connect(s, a->ai_addr, int(a->ai_addrlen)) == 0)
            break;
        error = "dial tcp " + host + ":" + port + ": " + ErrorText(::WSAGetLastError());
        ::closesocket(s);
        s = INVALID_SOCKET;
    }
    ::freeaddrinfo(res);
    // Socket handles are small kernel handle values; they fit an int.
    return s == INVALID_SOCKET ? -1 : int(s);
}

long ReceiveSome(int fd, char* buffer, std::size_t size)
{
    // Unlike the POSIX version, this does not retry; size is narrowed to int as recv takes it.
    return ::recv(SOCKET(fd), buffer, int(size), 0);
}

long SendSome(int fd, const char* data, std::size_t size)
{
    return ::send(SOCKET(fd), data, int(size), 0);
}

void CloseSocket(int fd)
{
    ::closesocket(SOCKET(fd));
}

} // namespace standin

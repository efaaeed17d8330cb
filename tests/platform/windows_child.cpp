// A child for the Windows platform tests:
//   windows_child args ...   writes each argument (as Windows split the
//                            command line) on a line of its own, in UTF-8
//   windows_child sleep      writes "ready" and sleeps until killed
//   windows_child exit K     exits with K
// windows.h comes first: the other system headers rely on it.
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

void writeOut(const std::string& text)
{
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), DWORD(text.size()), &written, nullptr);
}

std::string utf8(const wchar_t* s)
{
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? std::size_t(n - 1) : 0, '\0');
    if (n > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv || argc < 2)
        return 2;
    const std::wstring mode = argv[1];
    if (mode == L"args") {
        for (int i = 2; i < argc; ++i)
            writeOut(utf8(argv[i]) + "\n");
    } else if (mode == L"sleep") {
        writeOut("ready\n");
        ::Sleep(INFINITE);
    } else if (mode == L"exit" && argc > 2) {
        return int(std::wcstol(argv[2], nullptr, 10));
    }
    return 0;
}

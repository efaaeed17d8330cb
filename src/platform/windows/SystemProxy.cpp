#include "platform/SystemProxy.h"

#include "platform/windows/Utf.h"

#include <windows.h>
#include <winhttp.h>

namespace quillon::platform {

namespace {

std::string TakeGlobal(LPWSTR text)
{
    if (!text)
        return {};
    std::string out = win::Narrow(text, wcslen(text));
    GlobalFree(text);
    return out;
}

// The answer of a proxy script (or of automatic detection) for url; found is
// false when there is none or the script says DIRECT.
bool ProxyFromScript(const std::wstring& url, const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& ie,
                     SystemProxySetting& out)
{
    HINTERNET session = WinHttpOpen(L"Quillon", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)
        return false;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (ie.lpszAutoConfigUrl) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = ie.lpszAutoConfigUrl;
    } else {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    const bool answered = WinHttpGetProxyForUrl(session, url.c_str(), &options, &info);
    WinHttpCloseHandle(session);
    if (!answered)
        return false;
    const std::string list = TakeGlobal(info.lpszProxy);
    const std::string bypass = TakeGlobal(info.lpszProxyBypass);
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || list.empty()) {
        out = {}; // the script's DIRECT is an answer too
        return true;
    }
    out = {true, list, bypass};
    return true;
}

} // namespace

SystemProxySetting SystemProxyFor(const std::string& url)
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&ie))
        return {};
    SystemProxySetting result;
    bool scripted = false;
    if (ie.lpszAutoConfigUrl || ie.fAutoDetect)
        scripted = ProxyFromScript(win::Widen(url), ie, result);
    // Without a script, or when it could not be had, the fixed proxy.
    const std::string fixed = TakeGlobal(ie.lpszProxy);
    const std::string bypass = TakeGlobal(ie.lpszProxyBypass);
    TakeGlobal(ie.lpszAutoConfigUrl);
    if (!scripted && !fixed.empty())
        result = {true, fixed, bypass};
    return result;
}

} // namespace quillon::platform

// The desktop launcher: a shell link (.lnk) made through the shell's link
// object and saved through its file interface.
#include "platform/DesktopShortcut.h"

#include "platform/Processes.h"
#include "platform/windows/Utf.h"

// windows.h comes first: the other system headers rely on it.
#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

namespace quillon::platform {

namespace {

// COM for the calling thread for as long as the link is being made. A thread
// that already runs COM in another model (Qt's GUI thread runs it apartment
// threaded) keeps it; only a successful start here is undone here.
class ComUse
{
public:
    ComUse()
    {
        const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        m_started = SUCCEEDED(hr);
        m_usable = m_started || hr == RPC_E_CHANGED_MODE;
    }
    ~ComUse()
    {
        if (m_started)
            ::CoUninitialize();
    }
    ComUse(const ComUse&) = delete;
    ComUse& operator=(const ComUse&) = delete;
    bool usable() const { return m_usable; }

private:
    bool m_started = false;
    bool m_usable = false;
};

template <class T> void Release(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

} // namespace

bool CreateDesktopShortcut(const std::string& desktopFolder, const std::string& name)
{
    const std::string exe = CurrentExecutablePath();
    if (exe.empty() || desktopFolder.empty() || name.empty())
        return false;
    std::wstring folder = win::NativePath(desktopFolder);
    if (folder.back() != L'\\')
        folder += L'\\';
    ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    const std::wstring linkPath = folder + win::Widen(name) + L".lnk";
    const std::wstring target = win::Widen(exe);
    const std::wstring workFolder = target.substr(0, target.find_last_of(L"\\/"));

    const ComUse com;
    if (!com.usable())
        return false;
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    bool ok = SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&link))) &&
              SUCCEEDED(link->SetPath(target.c_str())) &&
              SUCCEEDED(link->SetWorkingDirectory(workFolder.c_str())) &&
              SUCCEEDED(link->SetDescription(win::Widen(name).c_str())) &&
              SUCCEEDED(link->SetIconLocation(target.c_str(), 0)) &&
              SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)));
    // Save replaces a link of that name.
    ok = ok && SUCCEEDED(file->Save(linkPath.c_str(), TRUE));
    Release(file);
    Release(link);
    return ok;
}

} // namespace quillon::platform

// The advertisement of the control service: its text and link, shared between
// the fetch thread and the main window, and the fetch itself.
#pragma once

#include <QString>
#include <mutex>

namespace quillon {

struct ConnectionSettingsSet;

struct Advert
{
    QString text; // SADVTEXT of the last fetch
    QString link; // SHYPERLINK of the last fetch
};

// Text and link are replaced and read together as one whole value, so the
// main thread never sees half of a fetch's answer.
class AdvertStore
{
public:
    Advert Get() const
    {
        std::lock_guard lock(m_mutex);
        return m_advert;
    }
    void Set(const Advert& advert)
    {
        std::lock_guard lock(m_mutex);
        m_advert = advert;
    }

private:
    mutable std::mutex m_mutex;
    Advert m_advert;
};

// Size of file in KiB rounded to a whole number (halves up); a missing file
// counts as -1 bytes, so it gives "0" as well.
QString FileSizeKiloText(const QString& file);

// One fetch, blocking (run it on a worker thread): calls
// SERVER_GET_ADVER_TESSEL_JSON for userName on a control-service connection,
// stores text and link (emptied once the call starts), saves the picture as
// advImageFile when the call succeeds, and deletes advImageFile when it then
// holds less than 512 bytes. Never throws: a failure before the call keeps the
// previous text and link.
void FetchAdvertisement(const ConnectionSettingsSet& control, const QString& userName, AdvertStore& store,
                        const QString& advImageFile);

} // namespace quillon

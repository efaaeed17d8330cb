#include "methods/AdvertCache.h"

#include "http/RestDispatcher.h"

#include <QJsonArray>

namespace quillon::backend {

namespace {

bool Same(const std::optional<Database::Advert>& a, const std::optional<Database::Advert>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->text == b->text && a->link == b->link && a->picture == b->picture);
}

} // namespace

// SADVTEXT, SHYPERLINK, fJA_AdvPHOTO (bytes as numbers 0..255), result;
// false when none is set.
std::shared_ptr<const std::string> AdvertCache::Build(const std::optional<Database::Advert>& advert)
{
    if (!advert)
        return std::make_shared<const std::string>(
            RestDispatcher::ResultBody(QJsonArray{QString(), QString(), QJsonArray(), false}));
    QJsonArray picture;
    for (unsigned char b : advert->picture)
        picture.append(static_cast<int>(b));
    return std::make_shared<const std::string>(RestDispatcher::ResultBody(QJsonArray{
        QString::fromStdString(advert->text), QString::fromStdString(advert->link), picture, true}));
}

std::shared_ptr<const std::string> AdvertCache::NoAdvert()
{
    static const std::shared_ptr<const std::string> none = Build(std::nullopt);
    return none;
}

std::shared_ptr<const std::string> AdvertCache::Answer()
{
    auto advert = m_db.GetAdvert();
    std::lock_guard lock(m_mutex);
    if (!m_built || !Same(advert, m_source)) {
        m_answer = advert ? Build(advert) : NoAdvert();
        m_source = std::move(advert);
        m_built = true;
    }
    return m_answer;
}

} // namespace quillon::backend

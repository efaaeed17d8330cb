// The advertisement answer, built once per change and then served from
// memory: the picture goes out as a JSON array of numbers, so a 1 MiB picture
// makes an answer of several MB that takes about 0.1 s to build. Each call
// still reads the stored advertisement (a copy of one row, a small fraction
// of that) and rebuilds only when it differs from the one the answer was
// built from, so a change made by an admin verb or another replica shows at
// the next call. The answer is shared, never copied per connection.
#pragma once

#include "storage/Database.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quillon::backend {

class AdvertCache
{
public:
    explicit AdvertCache(Database& db) : m_db(db) {}

    // The whole answer body for the advertisement call.
    std::shared_ptr<const std::string> Answer();
    // The answer when there is nothing to show.
    static std::shared_ptr<const std::string> NoAdvert();

private:
    static std::shared_ptr<const std::string> Build(const std::optional<Database::Advert>& advert);

    Database& m_db;
    std::mutex m_mutex;
    bool m_built = false;
    std::optional<Database::Advert> m_source; // what m_answer was built from
    std::shared_ptr<const std::string> m_answer;
};

} // namespace quillon::backend

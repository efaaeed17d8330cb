// A clock that reads what the test set.
#pragma once

#include "support/Clock.h"

namespace quillon::test {

class FixedClock final : public Clock
{
public:
    explicit FixedClock(QDateTime at) : m_at(std::move(at)) {}
    QDateTime Now() const override { return m_at; }
    void set(const QDateTime& at) { m_at = at; }

private:
    QDateTime m_at;
};

} // namespace quillon::test

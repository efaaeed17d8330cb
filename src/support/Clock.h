// Where the program reads today's date and the time of day, so that tests can
// set them.
#pragma once

#include <QDateTime>

namespace quillon {

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;
};

// The computer's local date and time.
class SystemClock final : public Clock
{
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

} // namespace quillon

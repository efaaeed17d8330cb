// A call could not be served because something it needs (the database) is
// down for the moment; the same call may well succeed a little later. The
// dispatcher answers it with 503 instead of the 500 of a fault.
#pragma once

#include <stdexcept>

namespace quillon::backend {

class TemporaryFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace quillon::backend

/*
 * Turns the serve command's defence options, given as name-to-text pairs, into the back-end
 * service settings and the HTTP front's limits, and picks the front lane for each request. Read
 * seeds local copies from the values already in the settings, so an option left out keeps what was
 * there. It then checks each option that is present against a fixed range and returns either an
 * error message or an empty string. OptionNames and kUsage cover the same ten options, and LaneOf
 * chooses a lane from the request's cost.
 */
#include "serve/ServeLimits.h"

#include <charconv>
#include <optional>

namespace quillon::backend {

namespace ServeLimits {

// Read takes no values from this text. An option that is left out keeps whatever the settings
// passed to Read already held.
const char* const kUsage = R"(      Defences (defaults in brackets; a rate is BURST/PER_MINUTE, 0 for none):
      --signin-per-account R [10/6]: failed password checks per account name
      from one address (IPv6: per /64); --signin-per-account-total R
      [100/20]: the same from all addresses together (an address that signed
      in to the account in the last 24 h passes both); --signin-per-address R
      [30/30]: per address, whatever the name. More are refused with a hint
      before any hashing, the answer held back --signin-refusal-pause-ms N
      [1000]. --hashing-threads N [half the
      cores] and --hashing-queue N [64]: threads for sign-ins, mapping edits
      and password changes, and how many may wait (more get 503, after the
      same pause). --advert-per-address R [20/20]. --connections-per-address
      N [256]: more get 503. --body-budget-mib N [64]: request bodies held
      by all connections together (more get 503). --request-seconds N [10]:
      time for a request to arrive (else 408).
)";

namespace {

// Accepts only a whole unsigned decimal string no greater than max. from_chars takes no sign and
// no leading space, and end must reach the last character, so "12a", " 12" and "+5" all give
// nullopt.
std::optional<unsigned long> Number(const std::string& text, unsigned long max)
{
    unsigned long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return value;
}

// A rate is either exactly "0", which gives both fields zero (no limit), or BURST/PER_MINUTE with
// each part at most 1000000. For example, "10/6" gives a burst of 10 refilled at 6 a minute. A
// zero burst such as "0/5" is refused, while a zero per-minute such as "5/0" is accepted.
std::optional<Rate> ParseRate(const std::string& text)
{
    if (text == "0")
        return Rate{0, 0};
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    const auto burst = Number(text.substr(0, slash), 1000000);
    const auto perMinute = Number(text.substr(slash + 1), 1000000);
    if (!burst || !perMinute || *burst == 0)
        return std::nullopt;
    return Rate{static_cast<double>(*burst), static_cast<double>(*perMinute)};
}

} // namespace

const std::set<std::string>& OptionNames()
{
    static const std::set<std::string> names = {
        "signin-per-account", "signin-per-account-total", "signin-per-address",      "hashing-threads",
        "hashing-queue",      "advert-per-address",       "connections-per-address", "body-budget-mib",
        "request-seconds",    "signin-refusal-pause-ms"};
    return names;
}

std::string Read(const std::map<std::string, std::string>& options, BackendService::Settings& service,
                 HttpServer::Limits& limits)
{
    // For an option that is present, writes the parsed rate straight into the settings and reports
    // success. An absent option leaves the field as it was and also counts as success.
    auto rate = [&options](const char* name, Rate& out) {
        const auto it = options.find(name);
        if (it == options.end())
            return true;
        const auto value = ParseRate(it->second);
        if (value)
            out = *value;
        return value.has_value();
    };
    // Works like rate but checks a range. The result is cast to out's own type, so one lambda
    // serves size, long and thread-count fields. A value below min is refused here, because Number
    // only checks max.
    auto number = [&options](const char* name, unsigned long min, unsigned long max, auto& out) {
        const auto it = options.find(name);
        if (it == options.end())
            return true;
        const auto value = Number(it->second, max);
        if (value && *value >= min)
            out = static_cast<std::remove_reference_t<decltype(out)>>(*value);
        return value && *value >= min;
    };
    // These options land first in locals seeded from the current settings and are written back
    // only after every check passes. The rate fields and connectionsPerAddress are written as soon
    // as each one parses, so an error return can leave those already changed.
    HttpServer::Limits::Lane hashing;
    hashing.threads = service.hashingSlots;
    // The budget is stored in bytes but set in MiB. A 64 MiB budget reads back as 64 here and is
    // multiplied out again at the end.
    std::size_t budgetMib = limits.bodyBudget / (1024 * 1024);
    long requestSeconds = limits.requestTime.count();
    long refusalPause = service.signIn.refusalHold.count();
    // Checks run in a fixed order and the first failure's message is returned at once. Options
    // after it are not looked at.
    if (!rate("signin-per-account", service.signIn.perAccount))
        return "--signin-per-account must be BURST/PER_MINUTE or 0";
    if (!rate("signin-per-account-total", service.signIn.perAccountTotal))
        return "--signin-per-account-total must be BURST/PER_MINUTE or 0";
    if (!rate("signin-per-address", service.signIn.perAddress))
        return "--signin-per-address must be BURST/PER_MINUTE or 0";
    if (!rate("advert-per-address", service.advertPerAddress))
        return "--advert-per-address must be BURST/PER_MINUTE or 0";
    if (!number("hashing-threads", 1, 64, hashing.threads))
        return "--hashing-threads must be 1 to 64";
    if (!number("hashing-queue", 0, 100000, hashing.queue))
        return "--hashing-queue must be 0 to 100000";
    if (!number("connections-per-address", 1, 1000000, limits.connectionsPerAddress))
        return "--connections-per-address must be 1 to 1000000";
    if (!number("body-budget-mib", 1, 1024 * 1024, budgetMib))
        return "--body-budget-mib must be 1 to 1048576";
    if (!number("request-seconds", 1, 3600, requestSeconds))
        return "--request-seconds must be 1 to 3600";
    if (!number("signin-refusal-pause-ms", 0, 60000, refusalPause))
        return "--signin-refusal-pause-ms must be 0 to 60000";
    // A queue of 0 would mean no bound at all to the front; one waiting
    // request is the least.
    hashing.queue = std::max<std::size_t>(hashing.queue, 1);
    // The pause of a full lane's 503 is the sign-in refusal's: both answer a
    // caller who would otherwise retry at once.
    service.signIn.refusalHold = std::chrono::milliseconds(refusalPause);
    // The lane copies the hold only after the hold has been set from the option, so these two
    // lines must stay in this order.
    hashing.busyHold = service.signIn.refusalHold;
    // The front gets exactly the one lane built here, replacing any lanes limits held before.
    limits.lanes = {hashing};
    limits.bodyBudget = budgetMib * 1024 * 1024;
    limits.requestTime = std::chrono::seconds(requestSeconds);
    // Copies the thread count back, so the service sees the same count the lane was given.
    service.hashingSlots = hashing.threads;
    // An empty string tells the caller that every option present was valid.
    return {};
}

std::size_t LaneOf(const BackendService& service, const HttpRequest& request)
{
    return service.CostOf(request) == RestDispatcher::Cost::PasswordKey ? 1 : 0;
}

} // namespace ServeLimits

} // namespace quillon::backend

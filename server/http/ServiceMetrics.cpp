/*
 * Renders the counters and the caller's scrape-time gauges as Prometheus text exposition. Each
 * metric family gets a HELP and a TYPE header, followed by one sample line per label value, or a
 * single unlabelled line. Each counter is read with its own load(), so values read early and late
 * in one scrape may differ. The three gauges come only from the Front the caller passes in.
 */
#include "http/ServiceMetrics.h"

namespace quillon::backend {

namespace {

// Appends the two header lines that must come before a family's samples. The help text is written
// as it is, so it must not hold a line break or a backslash.
void Family(std::string& out, const char* name, const char* type, const char* help)
{
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// Writes name{labels} value, or name value when labels is empty. Labels must already be formatted
// as key="value" pairs.
void Sample(std::string& out, const char* name, const std::string& labels, std::uint64_t value)
{
    out += name;
    if (!labels.empty())
        out += "{" + labels + "}";
    out += " " + std::to_string(value) + "\n";
}

} // namespace

std::string ServiceMetrics::Render(const Front& front) const
{
    std::string out;
    Family(out, "quillon_signins_total", "counter", "Sign-in calls by outcome.");
    // Entry i names signIns[i], so the order must follow the SignIn enum exactly.
    static const char* const kOutcomes[kSignInOutcomes] = {"signed_in", "wrong_login", "too_many_attempts",
                                                           "busy", "account_unusable"};
    for (int i = 0; i < kSignInOutcomes; ++i)
        Sample(out, "quillon_signins_total", std::string("outcome=\"") + kOutcomes[i] + "\"",
               signIns[i].load());
    Family(out, "quillon_signin_refusals_total", "counter",
           "Password checks refused before hashing, by the budget that refused them.");
    // Entry i names refusals[i], in the order of the Budget enum.
    static const char* const kBudgetNames[kBudgets] = {"account_from_address", "account_total", "address"};
    for (int i = 0; i < kBudgets; ++i)
        Sample(out, "quillon_signin_refusals_total", std::string("budget=\"") + kBudgetNames[i] + "\"",
               refusals[i].load());
    Family(out, "quillon_heartbeats_total", "counter", "Heartbeat calls.");
    Sample(out, "quillon_heartbeats_total", {}, heartbeats.load());
    Family(out, "quillon_store_errors_total", "counter", "Calls the database could not serve.");
    Sample(out, "quillon_store_errors_total", {}, storeErrors.load());
    Family(out, "quillon_release_bytes_sent_total", "counter", "Bytes of release files written to clients.");
    Sample(out, "quillon_release_bytes_sent_total", {}, releaseBytesSent.load());
    Family(out, "quillon_open_connections", "gauge", "Client connections open now.");
    // Gauges are the caller's snapshot, not atomics of this struct.
    Sample(out, "quillon_open_connections", {}, front.openConnections);
    Family(out, "quillon_hashing_lane_running", "gauge", "Password checks running now.");
    Sample(out, "quillon_hashing_lane_running", {}, front.hashingRunning);
    Family(out, "quillon_hashing_lane_queue_length", "gauge",
           "Password checks waiting for a hashing thread.");
    Sample(out, "quillon_hashing_lane_queue_length", {}, front.hashingWaiting);
    return out;
}

} // namespace quillon::backend

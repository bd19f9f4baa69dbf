/*
 * Gives the gateway its service face: prepare makes the counters and hands them to the core before
 * the callback port opens, open takes the bound port and starts the --admin listener, and announce
 * tells standard error and the service manager and sets a repeating STATUS task on the callback
 * server. The listener calls answer for each page, which reads the counters, the core and the
 * Serving facts that open keeps, so the calls must come in the order prepare, open, announce.
 */
#include "admin/operations.h"

#include "admin/admin_listener.h"
#include "admin/gateway_metrics.h"
#include "admin/health.h"
#include "admin/service_notify.h"
#include "common/core.h"
#include "common/settings.h"
#include "common/text_routines.h"
#include "server/callback_port.h"
#include "shared_store/shared_store.h"

#include <cstdio>

#ifndef GATEWAY_VERSION
#error "GATEWAY_VERSION comes from the project version in CMake"
#endif

namespace gw {
namespace {

// Built from the counters alone so that the repeating task can run without this object. With port
// 80, a failed last refresh and a good one 3 minutes before, it gives "listening on port 80, token
// refresh failing, token 3 min old". With no refresh yet and no good one, it gives "listening on
// port 80, no token fetched yet".
std::string status_of(const GatewayMetrics& metrics, std::uint16_t port) {
    using std::chrono::duration_cast;
    std::string line = "listening on port " + std::to_string(port);
    const auto good = metrics.last_good_refresh();
    if (metrics.last_refresh() == RefreshOutcome::failed) line += ", token refresh failing";
    if (good) {
        const auto minutes = duration_cast<std::chrono::minutes>(metrics.now() - *good).count();
        line += ", token " + std::to_string(minutes) + " min old";
    } else if (metrics.last_refresh() == RefreshOutcome::none) {
        line += ", no token fetched yet";
    }
    return line;
}

} // namespace

std::string admin_option_text() {
    return "  --admin HOST:PORT  serve /healthz and /metrics (Prometheus) on HOST (default:\n"
           "                  127.0.0.1) at PORT, never the callback port; 0 takes any free\n"
           "                  port, told as \"admin listening on port N\" (default: off)\n";
}

Operations::Operations(std::shared_ptr<const Core> core, std::optional<AdminAddress> admin)
    : core_(std::move(core)), admin_(std::move(admin)), metrics_(std::make_shared<GatewayMetrics>(core_->clock)) {}

std::unique_ptr<Operations> Operations::prepare(const std::optional<AdminAddress>& admin, int callback_port,
                                                Core& core, std::string& error) {
    // Port 0 is left out because it asks for any free port and cannot clash here; open repeats the
    // check with the bound port.
    if (admin && admin->port != 0 && admin->port == callback_port) {
        error = "--admin cannot use the callback port " + std::to_string(callback_port) +
                ", which the platform reaches; give it a port of its own";
        return nullptr;
    }
    if (!admin && !service_manager_listens()) return nullptr;
    std::unique_ptr<Operations> ops(new Operations(core.shared_from_this(), admin));
    // From here the core counts into the same metrics that the pages and STATUS lines read.
    core.metrics = ops->metrics_;
    return ops;
}

Operations::~Operations() {
    // The listener goes first, since its callback calls answer on this object.
    listener_.reset();
    // STOPPING=1 is sent only once open has recorded a bound port.
    if (serving_.port != 0) notify_service("STOPPING=1");
}

bool Operations::open(const Serving& serving, std::string& error) {
    serving_ = serving;
    if (!admin_) return true;
    // The callback port may have been 0 at prepare: with --port 0 bound to 8080 and --admin at
    // 8080, only this check catches it.
    if (admin_->port != 0 && admin_->port == serving.port) {
        error = "--admin cannot use the callback port " + std::to_string(serving.port) +
                ", which the platform reaches; give it a port of its own";
        return false;
    }
    listener_ = std::make_shared<AdminListener>([this](AdminPage page) { return answer(page); });
    ListenError listen_error;
    if (!listener_->listen(*admin_, &listen_error)) {
        listener_.reset();
        error = "--admin cannot listen on " + admin_->host + ":" + std::to_string(admin_->port) + ": " +
                listen_error.detail;
        return false;
    }
    return true;
}

void Operations::announce() {
    if (listener_) {
        std::fprintf(stderr, "admin listening on port %u\n", static_cast<unsigned>(listener_->port()));
        std::fflush(stderr);
    }
    if (!service_manager_listens()) return;
    notify_service("READY=1\nSTATUS=" + status_line());
    // Without a callback server there is no timer to repeat on, so only READY=1 is sent.
    if (!serving_.server) return;
    // With WATCHDOG_USEC at 30 s the ping runs every 7500 ms. A period under 4 ms rounds to 0 and
    // is raised to 1 ms. With no watchdog only STATUS is sent, once a minute.
    const std::chrono::microseconds watchdog = service_watchdog_period();
    // A ping at a quarter of the period leaves room for a slow turn or two.
    const auto period = watchdog.count() > 0
                            ? std::max(std::chrono::milliseconds(1),
                                       std::chrono::duration_cast<std::chrono::milliseconds>(watchdog / 4))
                            : std::chrono::milliseconds(std::chrono::minutes(1));
    // The server may outlive this object: the task keeps what it reads.
    serving_.server->repeat(period, [metrics = metrics_, port = serving_.port, ping = watchdog.count() > 0] {
        notify_service(std::string(ping ? "WATCHDOG=1\n" : "") + "STATUS=" + status_of(*metrics, port));
    });
}

std::uint16_t Operations::admin_port() const { return listener_ ? listener_->port() : 0; }

std::string Operations::status_line() const { return status_of(*metrics_, serving_.port); }

std::string Operations::answer(AdminPage page) const {
    switch (page) {
    case AdminPage::metrics: {
        GatewayMetrics::Live live;
        // Connection counts keep their defaults when no callback server is known.
        if (serving_.server) {
            live.open_connections = serving_.server->open_connections();
            live.evicted_connections = serving_.server->evicted_connections();
        }
        live.text_in_flight = core_->workers.running();
        return admin_response(200, kMetricsContentType, metrics_->exposition(live));
    }
    case AdminPage::health: {
        HealthFacts facts;
        facts.version = GATEWAY_VERSION;
        const auto now = metrics_->now();
        facts.uptime = std::chrono::duration_cast<std::chrono::seconds>(now - metrics_->started());
        facts.port = serving_.port;
        facts.token_set = !read_setting(*core_, SettingKey::token).empty();
        facts.last_refresh = metrics_->last_refresh();
        if (auto good = metrics_->last_good_refresh())
            facts.token_age = std::chrono::duration_cast<std::chrono::seconds>(now - *good);
        facts.refresh_period = serving_.refresh_period;
        if (serving_.store) facts.store = serving_.store->available() ? StoreState::connected : StoreState::unreachable;
        // Plug-in names are kept in the local encoding and turned into UTF-8 for the JSON.
        for (const std::string& name : core_->plugins()) facts.plugins.push_back(local_to_utf8(name));
        facts.plugins_hosted = core_->plugin_caller != nullptr;
        // A plug-in counts as stuck when a call has run past the deadline that open received.
        for (const std::string& name : metrics_->stuck_plugins(serving_.plugin_deadline))
            facts.stuck_plugins.push_back(local_to_utf8(name));
        facts.plugin_deadline = serving_.plugin_deadline;
        if (auto last = metrics_->last_verified_callback()) facts.last_verified_callback = utc_text(*last);
        const HealthReport report = assess_health(facts);
        // The 503 tells a probe that the gateway cannot serve, while the same JSON says why.
        return admin_response(report.ok ? 200 : 503, "application/json; charset=utf-8", report.document);
    }
    case AdminPage::not_found:
        break;
    }
    // Every other path, reached through not_found, gets this plain-text 404.
    return admin_response(404, "text/plain; charset=utf-8", "not found: /healthz and /metrics are served here\n");
}

} // namespace gw

#include "HttpServer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace quillon::backend {

namespace {

// The server's own refusals; the texts are fixed ASCII, so no escaping.
HttpAnswer Refusal(int status, const char* text)
{
    return HttpAnswer{status, "application/json", std::string("{\"error\":\"") + text + "\"}", {}};
}

// Raises the open-file limit to what the system allows and returns how many
// connections fit into it, leaving room for the database and the listener.
std::size_t ConnectionCapacity()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 256;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    const rlim_t usable = limit.rlim_cur == RLIM_INFINITY ? 65536 : limit.rlim_cur;
    return static_cast<std::size_t>(std::max<rlim_t>(usable, 128) - 64);
}

} // namespace

struct HttpServer::Impl
{
    Impl(Handler h, Limits l)
        : handler(std::move(h)), limits(l), capacity(ConnectionCapacity()),
          workers(l.workers ? l.workers : std::max(2u, std::thread::hardware_concurrency()))
    {
    }

    // Counts a new connection from address; false when it would exceed a limit.
    bool Admit(const net::ip::address& address)
    {
        std::lock_guard lock(mutex);
        if (open >= capacity)
            return false;
        std::size_t& fromAddress = perAddress[address];
        if (fromAddress >= limits.connectionsPerAddress) {
            if (fromAddress == 0)
                perAddress.erase(address);
            return false;
        }
        ++fromAddress;
        ++open;
        return true;
    }
    void Release(const net::ip::address& address)
    {
        std::lock_guard lock(mutex);
        --open;
        const auto it = perAddress.find(address);
        if (it != perAddress.end() && --it->second == 0)
            perAddress.erase(it);
    }

    void Accept();

    const Handler handler;
    const Limits limits;
    const std::size_t capacity;
    // Declared before the I/O context, so connections destroyed along with
    // its pending handlers can still release their count.
    std::mutex mutex;
    std::map<net::ip::address, std::size_t> perAddress;
    std::size_t open = 0;
    net::io_context io;
    // The acceptor, its pause timer and Stop() share one strand: their
    // handlers run on either of the two threads, and Stop() must not close
    // the acceptor while an accept's completion reads it.
    net::strand<net::io_context::executor_type> acceptStrand{net::make_strand(io)};
    tcp::acceptor acceptor{acceptStrand};
    net::steady_timer acceptPause{acceptStrand};
    net::thread_pool workers;
};

namespace {

// One connection: read one request within the time limit, hand it to the
// worker pool, write the answer, close.
class Session : public std::enable_shared_from_this<Session>
{
public:
    Session(HttpServer::Impl& server, tcp::socket socket, net::ip::address peer)
        : m_server(&server), m_stream(std::move(socket)), m_peer(std::move(peer))
    {
    }
    ~Session() { m_server->Release(m_peer); }

    void Start()
    {
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(m_server->limits.headBytes));
        m_parser->body_limit(m_server->limits.bodyBytes);
        // One deadline for the head and the body together.
        m_stream.expires_after(m_server->limits.requestTime);
        http::async_read_header(
            m_stream, m_buffer, *m_parser,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHead(ec); });
    }

private:
    void OnHead(beast::error_code ec)
    {
        if (ec || m_parser->is_done())
            return OnRead(ec);
        auto readBody = [self = shared_from_this()](beast::error_code writeError, std::size_t) {
            if (writeError)
                return;
            http::async_read(self->m_stream, self->m_buffer, *self->m_parser,
                             [self](beast::error_code readError, std::size_t) { self->OnRead(readError); });
        };
        // A client that asks first (curl does for larger bodies) would
        // otherwise wait a second before it sends the body.
        if (beast::iequals(m_parser->get()[http::field::expect], "100-continue")) {
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            net::async_write(m_stream, net::buffer(kContinue, sizeof kContinue - 1), readBody);
        } else {
            readBody({}, 0);
        }
    }

    void OnRead(beast::error_code ec)
    {
        if (ec) {
            // A client that went away or ran out of time gets nothing; one
            // that sent something unreadable is told so.
            if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
                ec.category() != http::make_error_code(http::error::bad_target).category())
                return;
            if (ec == http::error::body_limit)
                return Send(Refusal(413, "request body too large"), 11);
            if (ec == http::error::header_limit)
                return Send(Refusal(431, "request head too large"), 11);
            if (ec == http::error::partial_message)
                return Send(Refusal(400, "request cut short"), 11);
            return Send(Refusal(400, "malformed request"), 11);
        }
        auto& message = m_parser->get();
        HttpRequest request{std::string(message.method_string()), std::string(message.target()),
                            std::string(message[http::field::authorization]), std::move(message.body()),
                            m_peer.to_string()};
        const unsigned version = message.version();
        m_stream.expires_never();
        net::post(m_server->workers, [self = shared_from_this(), request = std::move(request), version]() {
            HttpAnswer answer;
            try {
                answer = self->m_server->handler(request);
            } catch (const std::exception&) {
                answer = Refusal(500, "internal error");
            }
            net::post(self->m_stream.get_executor(), [self, answer = std::move(answer), version]() mutable {
                self->Send(std::move(answer), version);
            });
        });
    }

    void Send(HttpAnswer answer, unsigned version)
    {
        m_response.emplace(static_cast<http::status>(answer.status), version);
        m_response->set(http::field::content_type, answer.contentType);
        for (const auto& [name, value] : answer.headers)
            m_response->set(name, value);
        m_response->body() = std::move(answer.body);
        m_response->keep_alive(false);
        m_response->prepare_payload();
        m_stream.expires_after(m_server->limits.answerTime);
        http::async_write(m_stream, *m_response,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec)
                                  return;
                              // Close our side and read until the client closes too, so that
                              // bytes it sent which we did not read cannot turn our close into a
                              // reset that discards the answer before the client has it.
                              self->m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
                              self->Drain();
                          });
    }

    void Drain()
    {
        m_stream.async_read_some(net::buffer(m_scratch),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (!ec)
                                         self->Drain();
                                 });
    }

    HttpServer::Impl* m_server; // outlives every connection: it owns the I/O context
    beast::tcp_stream m_stream;
    net::ip::address m_peer;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::optional<http::response<http::string_body>> m_response;
    char m_scratch[4096];
};

} // namespace

void HttpServer::Impl::Accept()
{
    // Each connection gets a strand of its own: two threads run the I/O
    // context, and without it a connection's deadline could close the socket
    // on one thread while its read or write completes on the other.
    acceptor.async_accept(net::make_strand(io), [self = this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !self->acceptor.is_open())
            return;
        if (ec) {
            // Out of descriptors or similar: wait a moment instead of spinning.
            self->acceptPause.expires_after(std::chrono::milliseconds(100));
            self->acceptPause.async_wait([self](beast::error_code waitError) {
                if (!waitError)
                    self->Accept();
            });
            return;
        }
        beast::error_code peerError;
        const tcp::endpoint peer = socket.remote_endpoint(peerError);
        if (!peerError && self->Admit(peer.address()))
            std::make_shared<Session>(*self, std::move(socket), peer.address())->Start();
        // Otherwise the socket closes as it goes out of scope.
        self->Accept();
    });
}

HttpServer::HttpServer(Handler handler, Limits limits)
    : m_impl(std::make_unique<Impl>(std::move(handler), limits))
{
}

// The worker pool is joined first (its members come last), then pending
// connections go with the I/O context.
HttpServer::~HttpServer() = default;

int HttpServer::Listen(const std::string& host, int port)
{
    try {
        tcp::resolver resolver(m_impl->io);
        const auto results = resolver.resolve(host, std::to_string(port),
                                              tcp::resolver::numeric_service | tcp::resolver::passive);
        if (results.empty())
            throw std::runtime_error("no such address");
        const tcp::endpoint endpoint = *results.begin();
        m_impl->acceptor.open(endpoint.protocol());
        m_impl->acceptor.set_option(net::socket_base::reuse_address(true));
        m_impl->acceptor.bind(endpoint);
        m_impl->acceptor.listen(net::socket_base::max_listen_connections);
        return m_impl->acceptor.local_endpoint().port();
    } catch (const boost::system::system_error& e) {
        throw std::runtime_error(e.what());
    }
}

void HttpServer::Run()
{
    m_impl->Accept();
    std::thread second([this] { m_impl->io.run(); });
    m_impl->io.run();
    second.join();
}

void HttpServer::Stop()
{
    net::post(m_impl->acceptStrand, [impl = m_impl.get()] {
        beast::error_code ec;
        impl->acceptor.close(ec);
        impl->io.stop();
    });
}

} // namespace quillon::backend

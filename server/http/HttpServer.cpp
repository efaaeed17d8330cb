#include "http/HttpServer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// What a 503 asks a client to wait before it tries again.
constexpr int kBusyRetryAfterSeconds = 10;

// A file answer holds one piece of this size in memory at a time.
constexpr std::size_t kFilePiece = 64 * 1024;

// The server's own refusals; the texts are fixed ASCII, so no escaping.
HttpAnswer Refusal(int status, const char* text)
{
    return HttpAnswer::Text(status, "application/json", std::string("{\"error\":\"") + text + "\"}");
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

// A pool of handler threads with a bound on the requests it holds.
struct WorkLane
{
    WorkLane(unsigned threads, std::size_t queue)
        : pool(threads), threads(threads), bound(queue ? threads + queue : 0)
    {
    }

    bool TryEnter()
    {
        if (pending.fetch_add(1) < bound || bound == 0)
            return true;
        pending.fetch_sub(1);
        return false;
    }
    void Leave() { pending.fetch_sub(1); }

    net::thread_pool pool;
    const std::size_t threads;
    const std::size_t bound; // 0: none
    std::atomic<std::size_t> pending{0};
};

struct HttpServer::Impl
{
    Impl(Handler h, Limits l, LaneOf lo)
        : handler(std::move(h)), limits(std::move(l)), laneOf(std::move(lo)), capacity(ConnectionCapacity())
    {
        lanes.push_back(std::make_unique<WorkLane>(
            limits.workers ? limits.workers : std::max(2u, std::thread::hardware_concurrency()), 0));
        for (const auto& lane : limits.lanes)
            lanes.push_back(std::make_unique<WorkLane>(std::max(1u, lane.threads), lane.queue));
    }

    enum class Admission { Served, OverAddressLimit, Full };

    // Counts a new connection from address. One over its address's limit is
    // counted too (it holds a socket while it is told so), but not for the address.
    Admission Admit(const net::ip::address& address)
    {
        std::lock_guard lock(mutex);
        if (open >= capacity)
            return Admission::Full;
        ++open;
        std::size_t& fromAddress = perAddress[address];
        if (fromAddress >= limits.connectionsPerAddress) {
            if (fromAddress == 0)
                perAddress.erase(address);
            return Admission::OverAddressLimit;
        }
        ++fromAddress;
        return Admission::Served;
    }
    void Release(const net::ip::address& address, bool countedForAddress)
    {
        std::lock_guard lock(mutex);
        --open;
        if (!countedForAddress)
            return;
        const auto it = perAddress.find(address);
        if (it != perAddress.end() && --it->second == 0)
            perAddress.erase(it);
    }

    bool ReserveBody(std::size_t bytes)
    {
        std::size_t held = bodyBytesHeld.load();
        do {
            if (bytes > limits.bodyBudget - std::min(held, limits.bodyBudget))
                return false;
        } while (!bodyBytesHeld.compare_exchange_weak(held, held + bytes));
        return true;
    }
    void ReleaseBody(std::size_t bytes) { bodyBytesHeld.fetch_sub(bytes); }

    // The lane of a request, and how long its answer waits when the lane is full.
    std::pair<WorkLane&, std::chrono::milliseconds> LaneFor(const HttpRequest& request)
    {
        const std::size_t index = std::min(laneOf ? laneOf(request) : 0, lanes.size() - 1);
        return {*lanes[index], index == 0 ? std::chrono::milliseconds(0) : limits.lanes[index - 1].busyHold};
    }

    void Accept();

    const Handler handler;
    const Limits limits;
    const LaneOf laneOf;
    const std::size_t capacity;
    std::atomic<std::size_t> bodyBytesHeld{0};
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
    // Last, so they are joined first: their pending work holds connections.
    std::vector<std::unique_ptr<WorkLane>> lanes;
};

namespace {

// One connection: read one request within the time limit, hand it to its
// lane, write the answer, close.
class Session : public std::enable_shared_from_this<Session>
{
public:
    Session(HttpServer::Impl& server, tcp::socket socket, net::ip::address peer, bool countedForAddress)
        : m_server(&server), m_stream(std::move(socket)), m_peer(std::move(peer)),
          m_countedForAddress(countedForAddress), m_deadline(m_stream.get_executor())
    {
    }
    ~Session()
    {
        if (m_file >= 0)
            ::close(m_file);
        ReleaseBody();
        m_server->Release(m_peer, m_countedForAddress);
    }

    void Start()
    {
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(m_server->limits.headBytes));
        m_parser->body_limit(m_server->limits.bodyBytes);
        // One deadline for the head and the body together. The session's own
        // timer rather than the stream's, which would close the socket and
        // leave no way to say why.
        m_reading = true;
        m_deadline.expires_after(m_server->limits.requestTime);
        m_deadline.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || !self->m_reading)
                return;
            self->m_timedOut = true;
            beast::error_code ignored;
            self->m_stream.socket().cancel(ignored);
        });
        http::async_read_header(
            m_stream, m_buffer, *m_parser,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHead(ec); });
    }

    // Answers at once, without reading a request.
    void Refuse(HttpAnswer answer) { Send(std::move(answer), 11); }

private:
    void OnHead(beast::error_code ec)
    {
        if (ec || m_parser->is_done())
            return OnRead(ec);
        // The body's memory is counted against the budget of all connections
        // before any of it is read.
        const auto length = m_parser->content_length();
        const std::size_t bytes = length ? static_cast<std::size_t>(*length) : m_server->limits.bodyBytes;
        if (bytes > m_server->limits.bodyBytes)
            return Finish(Refusal(413, "request body too large"), 11);
        if (!m_server->ReserveBody(bytes))
            return Finish(Refusal(503, "server busy, try again later"), 11);
        m_reservedBody = bytes;
        auto readBody = [self = shared_from_this()](beast::error_code writeError, std::size_t) {
            if (writeError)
                return self->OnRead(writeError);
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

    // Stops the request's clock and answers.
    void Finish(HttpAnswer answer, unsigned version)
    {
        m_reading = false;
        m_deadline.cancel();
        Send(std::move(answer), version);
    }

    void OnRead(beast::error_code ec)
    {
        if (m_timedOut)
            return Finish(Refusal(408, "request took too long"), 11);
        if (ec) {
            // A client that went away gets nothing; one that sent something
            // unreadable is told so.
            if (ec == http::error::end_of_stream ||
                ec.category() != http::make_error_code(http::error::bad_target).category()) {
                m_reading = false;
                m_deadline.cancel();
                return;
            }
            if (ec == http::error::body_limit)
                return Finish(Refusal(413, "request body too large"), 11);
            if (ec == http::error::header_limit)
                return Finish(Refusal(431, "request head too large"), 11);
            if (ec == http::error::partial_message)
                return Finish(Refusal(400, "request cut short"), 11);
            return Finish(Refusal(400, "malformed request"), 11);
        }
        auto& message = m_parser->get();
        const unsigned version = message.version();
        // Which site a request is for must be plain: HTTP/1.1 requires the
        // header, and two of them could be read differently by a proxy in front.
        const auto hosts = message.equal_range(http::field::host);
        const auto hostCount = std::distance(hosts.first, hosts.second);
        if (hostCount > 1 || (hostCount == 0 && version >= 11))
            return Finish(Refusal(400, "a request needs exactly one Host header"), version);
        m_reading = false;
        m_deadline.cancel();
        HttpRequest request{std::string(message.method_string()),
                            std::string(message.target()),
                            std::string(message[http::field::authorization]),
                            std::move(message.body()),
                            m_peer.to_string(),
                            std::string(message[http::field::range])};
        const auto [lane, busyHold] = m_server->LaneFor(request);
        if (!lane.TryEnter()) {
            HttpAnswer busy = Refusal(503, "server busy, try again later");
            busy.hold = busyHold;
            return SendAfterHold(std::move(busy), version);
        }
        net::post(lane.pool, [self = shared_from_this(), &lane, request = std::move(request), version]() {
            HttpAnswer answer;
            try {
                answer = self->m_server->handler(request);
            } catch (const std::exception&) {
                answer = Refusal(500, "internal error");
            }
            lane.Leave();
            net::post(self->m_stream.get_executor(), [self, answer = std::move(answer), version]() mutable {
                self->ReleaseBody();
                self->SendAfterHold(std::move(answer), version);
            });
        });
    }

    void SendAfterHold(HttpAnswer answer, unsigned version)
    {
        if (answer.hold.count() <= 0)
            return Send(std::move(answer), version);
        m_deadline.expires_after(answer.hold);
        m_deadline.async_wait([self = shared_from_this(), answer = std::move(answer), version](
                                  beast::error_code) mutable { self->Send(std::move(answer), version); });
    }

    void ReleaseBody()
    {
        m_server->ReleaseBody(m_reservedBody);
        m_reservedBody = 0;
    }

    void Send(HttpAnswer answer, unsigned version)
    {
        if (answer.file)
            return SendFile(std::move(answer), version);
        m_sentCounter = answer.sentBytes;
        m_answerBody = answer.sharedBody ? std::move(answer.sharedBody)
                                         : std::make_shared<const std::string>(std::move(answer.body));
        m_response.emplace(static_cast<http::status>(answer.status), version);
        m_response->set(http::field::content_type, answer.contentType);
        for (const auto& [name, value] : answer.headers)
            m_response->set(name, value);
        // Every 503 says when to come back, so clients that retry by
        // themselves spread their tries instead of hammering a busy server.
        if (answer.status == 503 && m_response->find(http::field::retry_after) == m_response->end())
            m_response->set(http::field::retry_after, std::to_string(kBusyRetryAfterSeconds));
        m_response->body() =
            http::span_body<const char>::value_type(m_answerBody->data(), m_answerBody->size());
        m_response->keep_alive(false);
        m_response->prepare_payload();
        m_stream.expires_after(m_server->limits.answerTime);
        http::async_write(m_stream, *m_response,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec)
                                  return;
                              if (self->m_sentCounter)
                                  self->m_sentCounter->fetch_add(self->m_answerBody->size());
                              // Close our side and read until the client closes too, so that
                              // bytes it sent which we did not read cannot turn our close into a
                              // reset that discards the answer before the client has it.
                              self->m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
                              self->Drain();
                          });
    }

    // A file goes out piece by piece: one piece in memory per connection,
    // counted against the body budget, and a client that takes no piece for
    // answerTime is dropped, however long the whole file takes.
    void SendFile(HttpAnswer answer, unsigned version)
    {
        const FileSlice slice = std::move(*answer.file);
        m_file = ::open(slice.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_file < 0)
            return Send(Refusal(404, "no such file"), version);
        if (!m_server->ReserveBody(kFilePiece))
            return Send(Refusal(503, "server busy, try again later"), version);
        m_reservedBody = kFilePiece;
        m_piece.resize(kFilePiece);
        m_fileOffset = slice.offset;
        m_fileLeft = slice.length;
        m_sentCounter = answer.sentBytes;
        m_fileHead.emplace(static_cast<http::status>(answer.status), version);
        m_fileHead->set(http::field::content_type, answer.contentType);
        for (const auto& [name, value] : answer.headers)
            m_fileHead->set(name, value);
        m_fileHead->content_length(slice.length);
        m_fileHead->keep_alive(false);
        m_fileHeadWriter.emplace(*m_fileHead);
        m_stream.expires_after(m_server->limits.answerTime);
        http::async_write_header(m_stream, *m_fileHeadWriter,
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (!ec)
                                         self->SendPiece();
                                 });
    }

    void SendPiece()
    {
        if (m_fileLeft == 0) {
            beast::error_code ec;
            m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
            return Drain();
        }
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(m_fileLeft, m_piece.size()));
        const ssize_t got = ::pread(m_file, m_piece.data(), want, static_cast<off_t>(m_fileOffset));
        if (got <= 0) {
            // The file shrank under us: the answer cannot be finished, and
            // the short body tells the client so.
            beast::error_code ec;
            m_stream.socket().close(ec);
            return;
        }
        m_stream.expires_after(m_server->limits.answerTime);
        net::async_write(m_stream, net::buffer(m_piece.data(), static_cast<std::size_t>(got)),
                         [self = shared_from_this()](beast::error_code ec, std::size_t written) {
                             if (ec)
                                 return;
                             self->m_fileOffset += written;
                             self->m_fileLeft -= written;
                             if (self->m_sentCounter)
                                 self->m_sentCounter->fetch_add(written);
                             self->SendPiece();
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
    const bool m_countedForAddress;
    net::steady_timer m_deadline;
    bool m_reading = false;
    bool m_timedOut = false;
    std::size_t m_reservedBody = 0;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::shared_ptr<const std::string> m_answerBody; // the response below points into it
    std::atomic<std::uint64_t>* m_sentCounter = nullptr;
    int m_file = -1;
    std::uint64_t m_fileOffset = 0, m_fileLeft = 0;
    std::vector<char> m_piece;
    std::optional<http::response<http::empty_body>> m_fileHead;
    std::optional<http::response_serializer<http::empty_body>> m_fileHeadWriter;
    std::optional<http::response<http::span_body<const char>>> m_response;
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
        const auto admission = peerError ? Impl::Admission::Full : self->Admit(peer.address());
        if (admission == Impl::Admission::Served)
            std::make_shared<Session>(*self, std::move(socket), peer.address(), true)->Start();
        else if (admission == Impl::Admission::OverAddressLimit)
            std::make_shared<Session>(*self, std::move(socket), peer.address(), false)
                ->Refuse(Refusal(503, "too many connections from this address"));
        // Otherwise (no descriptors to spare) the socket closes as it goes out of scope.
        self->Accept();
    });
}

HttpServer::HttpServer(Handler handler, Limits limits, LaneOf laneOf)
    : m_impl(std::make_unique<Impl>(std::move(handler), std::move(limits), std::move(laneOf)))
{
}

// The lanes are joined first (they come last), then pending connections go
// with the I/O context.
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

HttpServer::Stats HttpServer::CurrentStats() const
{
    Stats stats;
    {
        std::lock_guard lock(m_impl->mutex);
        stats.openConnections = m_impl->open;
    }
    for (std::size_t i = 1; i < m_impl->lanes.size(); ++i) {
        const WorkLane& lane = *m_impl->lanes[i];
        const std::size_t pending = lane.pending.load();
        stats.lanes.push_back(
            {std::min(pending, lane.threads), pending > lane.threads ? pending - lane.threads : 0});
    }
    return stats;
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

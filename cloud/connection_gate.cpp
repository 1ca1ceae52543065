/*
 * Serves each HTTP or HTTPS connection of tavo-cloud on a non-blocking socket whose every wait has
 * a deadline. GatedServer takes over the library's per-connection loop: it wraps the socket in a
 * Connection, claims a slot for the client address, runs the TLS handshake, then feeds up to 100
 * requests to process_request. Between requests it moves the Connection's deadline from keep-alive
 * time, to header time, to header time plus the body's length at the floor rate. A thread-local
 * pointer links that loop to closeConnectionAfterReply, which handlers call on the same worker
 * thread. The free functions pick the plain or TLS instantiation.
 */
#include "cloud/connection_gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>

namespace tavo::cloud {

namespace {

using Clock = std::chrono::steady_clock;

/// What a handler asked of the connection that carries its request.
struct RequestState {
    // Set by closeConnectionAfterReply; the connection loop reads it after process_request returns
    // and stops serving that connection.
    bool closeAfter = false;
};
// Points at the RequestState of the request this worker thread is serving and is null between
// requests, so a call made at any other time only sets the header.
thread_local RequestState* currentRequest = nullptr;

// Writes the textual address and host-order port of an IPv4 or IPv6 socket address; for any other
// family ip becomes empty and port is left unchanged.
void addressOf(const sockaddr_storage& a, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

/// One client connection: every read and write waits at most until the
/// deadline of the request being read (or of the write under way), however
/// the bytes trickle in.
class Connection final : public httplib::Stream {
public:
    // Peer and local addresses are read once here, so the address overrides and the per-address
    // slot need no further system calls; a failed lookup leaves an empty address and port 0.
    Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) addressOf(a, peerIp_, peerPort_);
        len = sizeof a;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) addressOf(a, localIp_, localPort_);
    }

    void setDeadline(Clock::time_point t) { deadline_ = t; }
    const std::string& peerIp() const { return peerIp_; }

    // True when a request can be parsed without touching the socket: bytes remain in buf_, or
    // OpenSSL holds decrypted bytes that a poll on the descriptor would not show.
    bool buffered() const { return off_ < len_ || (ssl_ && SSL_pending(ssl_) > 0); }

    /// Waits for the first byte of a request until the deadline.
    bool awaitRequest() { return buffered() || wait(POLLIN, deadline_); }

    // Retries SSL_accept on the non-blocking socket, polling for whichever direction OpenSSL asks
    // for, until it succeeds, fails, or the current deadline passes.
    bool handshake() {
        for (;;) {
            ERR_clear_error();
            const int r = SSL_accept(ssl_);
            if (r == 1) return true;
            const int e = SSL_get_error(ssl_, r);
            if (e == SSL_ERROR_WANT_READ) {
                if (!wait(POLLIN, deadline_)) return false;
            } else if (e == SSL_ERROR_WANT_WRITE) {
                if (!wait(POLLOUT, deadline_)) return false;
            } else {
                return false;
            }
        }
    }

    // Both readiness checks use the request deadline, so a client that stalls mid-header or
    // mid-body fails the library's read once that deadline passes.
    bool is_readable() const override { return buffered() || wait(POLLIN, deadline_); }
    bool is_writable() const override { return wait(POLLOUT, deadline_); }

    // Serves small reads from a 4096-byte buffer so byte-wise header parsing does not cost a
    // system call per byte; returns 0 at end of stream and -1 on error or timeout.
    ssize_t read(char* ptr, size_t size) override {
        if (size == 0) return 0;
        if (off_ < len_) {
            const std::size_t n = std::min(size, len_ - off_);
            std::memcpy(ptr, buf_ + off_, n);
            off_ += n;
            return static_cast<ssize_t>(n);
        }
        // A read at least as large as the buffer goes straight to the socket without a copy; a
        // smaller one refills the buffer and the recursive call then serves from it.
        if (size >= sizeof buf_) return rawRead(ptr, size);
        const ssize_t n = rawRead(buf_, sizeof buf_);
        if (n <= 0) return n;
        off_ = 0;
        len_ = static_cast<std::size_t>(n);
        return read(ptr, size);
    }

    // With a grace of 10 s and a floor of 32768 bytes per second, a 65536-byte write gets 10 s
    // plus 2000 ms; the deadline is fixed once, so all the send calls of one write share it.
    ssize_t write(const char* ptr, size_t size) override {
        // A reply has its own deadline: the grace of a request plus the floor rate.
        const Clock::time_point until =
            Clock::now() + writeGrace_ + std::chrono::milliseconds(size * 1000 / std::max<std::size_t>(floorRate_, 1));
        std::size_t done = 0;
        while (done < size) {
            // SSL_write takes an int length, so a write is cut into pieces of at most INT_MAX
            // bytes.
            const std::size_t chunk = std::min<std::size_t>(size - done, INT_MAX);
            if (ssl_) {
                ERR_clear_error();
                const int r = SSL_write(ssl_, ptr + done, static_cast<int>(chunk));
                if (r > 0) {
                    done += static_cast<std::size_t>(r);
                    continue;
                }
                const int e = SSL_get_error(ssl_, r);
                if (e == SSL_ERROR_WANT_WRITE) {
                    if (!wait(POLLOUT, until)) return -1;
                } else if (e == SSL_ERROR_WANT_READ) {
                    if (!wait(POLLIN, until)) return -1;
                } else {
                    return -1;
                }
                continue;
            }
            // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising
            // SIGPIPE in the process.
            const ssize_t r = ::send(fd_, ptr + done, chunk, MSG_NOSIGNAL);
            if (r >= 0) {
                done += static_cast<std::size_t>(r);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!wait(POLLOUT, until)) return -1;
            } else if (errno != EINTR) {
                return -1;
            }
        }
        // Reports the whole size: a partial write either finishes in the loop or the call returns
        // -1.
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = peerIp_;
        port = peerPort_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = localIp_;
        port = localPort_;
    }
    socket_t socket() const override { return fd_; }

    // Called once per connection with the header time as grace; each reply's deadline is derived
    // from these two values.
    void setWriteLimits(std::chrono::milliseconds grace, std::size_t floorRate) {
        writeGrace_ = grace;
        floorRate_ = floorRate;
    }

private:
    // Polls for the given events until the deadline; an interrupted poll is retried with the time
    // left recomputed, and any event, errors and hang-ups included, counts as ready.
    bool wait(short events, Clock::time_point until) const {
        for (;;) {
            // Rounded up so that 0.3 ms left polls for 1 ms rather than failing at once.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{fd_, events, 0};
            const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
            if (r > 0) return true;  // an error or a hang-up shows in the read or write that follows
            if (r < 0 && errno != EINTR) return false;
        }
    }

    // One read on the socket, waiting under the request deadline whenever the non-blocking call
    // would block; SSL_read can ask to wait for writability, so both directions are polled.
    ssize_t rawRead(char* ptr, std::size_t size) {
        const std::size_t chunk = std::min<std::size_t>(size, INT_MAX);
        for (;;) {
            if (ssl_) {
                ERR_clear_error();
                const int r = SSL_read(ssl_, ptr, static_cast<int>(chunk));
                if (r > 0) return r;
                const int e = SSL_get_error(ssl_, r);
                // A TLS close from the peer is reported as end of stream, as recv returning 0 is.
                if (e == SSL_ERROR_ZERO_RETURN) return 0;
                if (e == SSL_ERROR_WANT_READ) {
                    if (!wait(POLLIN, deadline_)) return -1;
                } else if (e == SSL_ERROR_WANT_WRITE) {
                    if (!wait(POLLOUT, deadline_)) return -1;
                } else {
                    return -1;
                }
                continue;
            }
            const ssize_t r = ::recv(fd_, ptr, chunk, 0);
            if (r >= 0) return r;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!wait(POLLIN, deadline_)) return -1;
            } else if (errno != EINTR) {
                return -1;
            }
        }
    }

    int fd_;
    SSL* ssl_;
    std::string peerIp_, localIp_;
    int peerPort_ = 0, localPort_ = 0;
    // process_and_close_socket sets the deadline before any wait; a wait at this starting value
    // would fail at once.
    Clock::time_point deadline_ = Clock::now();
    // These two defaults hold only until setWriteLimits is called.
    std::chrono::milliseconds writeGrace_{10000};
    std::size_t floorRate_ = 32 * 1024;
    char buf_[4096];
    // off_ is the next unread byte in buf_ and len_ the count of valid bytes; the buffer is
    // drained when they are equal.
    std::size_t off_ = 0, len_ = 0;
};

template <class Base>
class GatedServer final : public Base {
public:
    template <class... Args>
    explicit GatedServer(const GateLimits& limits, Args&&... args)
        : Base(std::forward<Args>(args)...), limits_(limits) {
        // At least eight worker threads whatever the limits say; a worker stays in
        // process_and_close_socket for the whole life of one connection, so this bounds how many
        // are served at once.
        const int workers = std::max(8, limits.workers);
        // new_task_queue is the library's factory for the pool that accepted sockets are handed
        // to.
        this->new_task_queue = [workers] { return new httplib::ThreadPool(static_cast<std::size_t>(workers)); };
    }

    /// The library listens with a queue of five: a burst of connections
    /// would wait for the client's retry of its handshake.
    void widenBacklog() {
        const socket_t fd = this->svr_sock_;
        // Calling listen again on the bound socket raises its queue length; before binding there
        // is no socket and nothing happens.
        if (fd != INVALID_SOCKET) ::listen(fd, SOMAXCONN);
    }

private:
    /// Counts the open connections of one address for as long as it lives.
    class AddressSlot {
    public:
        // Claims one of the perAddress slots for ip under the server's mutex; with perAddress at 3
        // and three connections open from that address, a fourth is refused and served no request.
        AddressSlot(GatedServer& s, std::string ip) : s_(s), ip_(std::move(ip)) {
            std::lock_guard<std::mutex> lock(s_.addressMutex_);
            // operator[] inserts a zero count for a new address; if that address is refused at
            // once (a limit of zero or less) the entry is erased, so the map keeps only addresses
            // with open connections.
            int& n = s_.open_[ip_];
            ok_ = n < s_.limits_.perAddress;
            if (ok_) ++n;
            else if (n == 0) s_.open_.erase(ip_);
        }
        // Only a granted slot gives its count back, and the address leaves the map when its count
        // reaches zero.
        ~AddressSlot() {
            if (!ok_) return;
            std::lock_guard<std::mutex> lock(s_.addressMutex_);
            if (--s_.open_[ip_] <= 0) s_.open_.erase(ip_);
        }
        bool ok() const { return ok_; }

    private:
        GatedServer& s_;
        std::string ip_;
        bool ok_ = false;
    };

    // Runs on a worker thread for one accepted socket and closes that socket before returning.
    bool process_and_close_socket(socket_t sock) override {
        bool ok = false;
        SSL* ssl = nullptr;
        {
            // Non-blocking mode makes every recv, send and OpenSSL call return instead of
            // blocking, so Connection's poll-based waits enforce the deadlines.
            const int flags = ::fcntl(sock, F_GETFL, 0);
            if (flags >= 0) ::fcntl(sock, F_SETFL, flags | O_NONBLOCK);
            // A reply leaves in pieces (its headers, then its body, as the
            // socket takes it): with Nagle's algorithm the last piece waits for
            // the client's delayed acknowledgement, up to 40 ms a reply.
            const int one = 1;
            ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // The SSL object exists only for the TLS instantiation; a failed SSL_new leaves ssl
            // null and the TLS check below refuses the connection.
            if constexpr (std::is_same_v<Base, httplib::SSLServer>) {
                ssl = SSL_new(this->ssl_context());
                if (ssl) SSL_set_fd(ssl, sock);
            }
            Connection c(sock, ssl);
            // The slot is released when this block ends, before the socket is shut down and
            // closed.
            AddressSlot slot(*this, c.peerIp());
            const auto headerTime = std::chrono::milliseconds(limits_.headerMs);
            c.setWriteLimits(headerTime, limits_.bodyFloorBytesPerS);
            c.setDeadline(Clock::now() + headerTime);
            // The handshake must finish within the header time; for the plain server this is true
            // with no handshake.
            const bool tlsOk = !std::is_same_v<Base, httplib::SSLServer> || (ssl && c.handshake());
            if (slot.ok() && tlsOk) {
                for (int n = 0;; ++n) {
                    // svr_sock_ goes invalid when the server stops, so kept-alive connections end
                    // between requests.
                    if (this->svr_sock_ == INVALID_SOCKET) break;  // the server is stopping
                    if (n > 0) {
                        // Between requests the client has the keep-alive time to send the first
                        // byte of the next one; silence ends the connection.
                        c.setDeadline(Clock::now() + std::chrono::milliseconds(limits_.keepAliveMs));
                        if (!c.awaitRequest()) break;
                    }
                    c.setDeadline(Clock::now() + headerTime);
                    RequestState state;
                    // Published for closeConnectionAfterReply, which handlers reach on this same
                    // thread during process_request.
                    currentRequest = &state;
                    bool closed = false;
                    // The hundredth request is marked last, so the library answers it as the final
                    // one and the loop ends after it.
                    const bool last = n + 1 >= 100;
                    ok = this->process_request(c, last, closed, [&](httplib::Request& req) {
                        // The headers are in: the body gets the grace plus the time
                        // its length needs at the floor rate.
                        std::size_t length = 0;
                        // An unreadable length counts as zero, leaving the body only the grace.
                        const std::string v = req.get_header_value("Content-Length");
                        if (!v.empty()) {
                            try {
                                length = std::stoull(v);
                            } catch (const std::logic_error&) {
                            }
                        }
                        // Capped at 4 GiB so length * 1000 cannot overflow; at a floor of 32768
                        // bytes per second a 1 MiB body gets 32000 ms past the header time.
                        length = std::min<std::size_t>(length, std::size_t(1) << 32);
                        c.setDeadline(Clock::now() + headerTime +
                                      std::chrono::milliseconds(length * 1000 /
                                                                std::max<std::size_t>(limits_.bodyFloorBytesPerS, 1)));
                    });
                    currentRequest = nullptr;
                    // Ends on a failed request, a close the library saw, the last allowed request,
                    // or a close asked for by a handler.
                    if (!ok || closed || last || state.closeAfter) break;
                }
            }
            // SSL_shutdown sends the TLS close notice before the object is freed and the socket
            // shut down.
            if (ssl) {
                SSL_shutdown(ssl);
                SSL_free(ssl);
            }
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        // Whether the last request processed succeeded; false when the slot or the handshake was
        // refused.
        return ok;
    }

    GateLimits limits_;
    std::mutex addressMutex_;
    std::map<std::string, int> open_;
};

}  // namespace

std::unique_ptr<httplib::Server> makeGatedServer(const GateLimits& limits, const std::string& tlsCert,
                                                 const std::string& tlsKey) {
    // Either path alone picks the TLS server; whether the files could be read shows in is_valid,
    // which the caller checks.
    if (!tlsCert.empty() || !tlsKey.empty())
        return std::make_unique<GatedServer<httplib::SSLServer>>(limits, tlsCert.c_str(), tlsKey.c_str());
    return std::make_unique<GatedServer<httplib::Server>>(limits);
}

void widenBacklog(httplib::Server& server) {
    // A server not made by makeGatedServer matches neither cast and keeps its queue length.
    if (auto* plain = dynamic_cast<GatedServer<httplib::Server>*>(&server)) plain->widenBacklog();
    if (auto* tls = dynamic_cast<GatedServer<httplib::SSLServer>*>(&server)) tls->widenBacklog();
}

void closeConnectionAfterReply(httplib::Response& res) {
    res.set_header("Connection", "close");
    // With no gated request on this thread only the header is set.
    if (currentRequest) currentRequest->closeAfter = true;
}

}  // namespace tavo::cloud

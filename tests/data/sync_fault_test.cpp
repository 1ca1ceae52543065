// Sync through a loopback proxy that drops connections, and across a server
// stop between batches: after recovery the server and a second device hold
// exactly the first device's rows, none lost or duplicated.
#include "cloud/cloud_fixture.h"
#include "data/cloud_device.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace tavo::testing {
namespace {

using cloud::testing::CloudFixture;

/// Forwards HTTP/1.1 requests to 127.0.0.1:upstream, one at a time per
/// connection; can drop a connection before the request reaches the server
/// or after the server answered.
class Proxy {
public:
    enum class Mode { Pass, DropBefore, DropAfter };
    std::atomic<Mode> mode{Mode::Pass};
    std::atomic<int> upstream{0};

    Proxy() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 16);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { acceptLoop(); });
    }
    ~Proxy() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        thread_.join();
        for (auto& t : workers_) t.join();
    }
    int port() const { return port_; }

private:
    static bool readMessage(int fd, std::string& buffer, std::string& message) {
        for (;;) {
            const auto end = buffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t length = 0;
                std::string head = buffer.substr(0, end);
                for (char& c : head) c = char(std::tolower((unsigned char)c));
                const auto at = head.find("content-length:");
                if (at != std::string::npos) length = std::stoul(head.substr(at + 15));
                if (buffer.size() >= end + 4 + length) {
                    message = buffer.substr(0, end + 4 + length);
                    buffer.erase(0, end + 4 + length);
                    return true;
                }
            }
            char chunk[65536];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, std::size_t(n));
        }
    }
    static void sendAll(int fd, const std::string& s) {
        std::size_t off = 0;
        while (off < s.size()) {
            const ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += std::size_t(n);
        }
    }
    void serve(int client) {
        std::string fromClient, fromServer, request, response;
        int server = -1;
        while (readMessage(client, fromClient, request)) {
            if (mode == Mode::DropBefore) break;
            if (server < 0) {
                server = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(std::uint16_t(upstream.load()));
                if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) break;
            }
            sendAll(server, request);
            if (!readMessage(server, fromServer, response)) break;
            if (mode == Mode::DropAfter) break;
            sendAll(client, response);
        }
        if (server >= 0) ::close(server);
        ::close(client);
    }
    void acceptLoop() {
        while (!stop_) {
            const int c = ::accept(listen_, nullptr, nullptr);
            if (c < 0) return;
            workers_.emplace_back([this, c] { serve(c); });
        }
    }
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> workers_;
};

class SyncFaults : public CloudFixture {
protected:
    void SetUp() override {
        CloudFixture::SetUp();
        proxy_ = std::make_unique<Proxy>();
        proxy_->upstream = server_->port();
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(proxy_->port());
        a_ = std::make_unique<Device>(url, QString::fromLatin1(cloud::testing::kApiKey), "dev-a");
        b_ = std::make_unique<Device>(url, QString::fromLatin1(cloud::testing::kApiKey), "dev-b");
        wait(a_->repo->signInDevice());
        wait(a_->repo->claim(QStringLiteral("shop-1")));
        wait(b_->repo->join(wait(a_->repo->joinCode(QStringLiteral("shop-1")))));
        a_->db->transaction([](Db& d) {
               for (int i = 0; i < 1200; ++i)
                   d.execute(QStringLiteral("INSERT INTO customers (id, created_at, updated_at, device_id, user_id, "
                                            "name) VALUES (?, 1, 1, 'dev-a', 'u', ?)"),
                             {QStringLiteral("c%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("n%1").arg(i)});
           })
            .waitForFinished();
    }
    void TearDown() override {
        a_.reset();
        b_.reset();
        proxy_.reset();
        CloudFixture::TearDown();
    }
    int serverRows() {
        auto c = admin();
        pqxx::work w(c);
        return w.exec("SELECT count(*) FROM customers")[0][0].as<int>();
    }
    /// After recovery: the server and device B hold exactly A's rows.
    void expectRecovered() {
        proxy_->mode = Proxy::Mode::Pass;
        wait(a_->engine()->syncNow());
        EXPECT_EQ(a_->outbox(), 0);
        EXPECT_EQ(serverRows(), 1200);
        wait(b_->engine()->syncNow());
        EXPECT_EQ(a_->dump(), b_->dump());
    }
    std::unique_ptr<Proxy> proxy_;
    std::unique_ptr<Device> a_, b_;
};

TEST_F(SyncFaults, ConnectionDroppedBeforeTheRequest) {
    auto engine = a_->engine();
    (void)wait(a_->repo->token());  // the session itself is fine
    proxy_->mode = Proxy::Mode::DropBefore;
    EXPECT_THROW(wait(engine->syncNow()), SyncOffline);
    EXPECT_EQ(serverRows(), 0);
    EXPECT_EQ(a_->outbox(), 1200);
    expectRecovered();
}

TEST_F(SyncFaults, ConnectionDroppedAfterTheServerAnswered) {
    auto engine = a_->engine();
    (void)wait(a_->repo->token());
    proxy_->mode = Proxy::Mode::DropAfter;
    EXPECT_THROW(wait(engine->push()), SyncOffline);
    EXPECT_EQ(serverRows(), 500);     // the first batch was stored
    EXPECT_EQ(a_->outbox(), 1200);    // but the device never heard: it sends it again
    expectRecovered();
}

TEST_F(SyncFaults, ServerGoneMidPushAndMidPull) {
    auto engine = a_->engine();
    int batches = 0;
    engine->afterSend = [&](const QString&) {
        if (++batches == 1) server_->stop();
    };
    EXPECT_THROW(wait(engine->push()), SyncOffline);
    EXPECT_EQ(serverRows(), 500);
    EXPECT_EQ(a_->outbox(), 700);
    startServer({}, false);  // same database, new process state
    proxy_->upstream = server_->port();
    wait(a_->engine()->push());
    EXPECT_EQ(serverRows(), 1200);

    // Pull: the server goes after the first page.
    auto pullEngine = b_->engine();
    proxy_->mode = Proxy::Mode::Pass;
    // Stop the server once the first page has been applied.
    std::thread stopper([&] {
        while (b_->db->getSetting(QStringLiteral("sync_cursor_customers")).result() == std::nullopt)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        server_->stop();
    });
    EXPECT_THROW(wait(pullEngine->pull()), SyncOffline);
    stopper.join();
    EXPECT_LT(b_->dump().size(), 1200);
    startServer({}, false);
    proxy_->upstream = server_->port();
    expectRecovered();
}

}  // namespace
}  // namespace tavo::testing

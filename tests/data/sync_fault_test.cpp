// Sync through a loopback proxy that drops connections, across a server
// stop between batches, and across a tavo-cloud process killed while a push's
// or a pull's transaction is open: after recovery the server and a second
// device hold exactly the first device's rows, none lost or duplicated.
#include "cloud/cloud_fixture.h"
#include "data/cloud_device.h"

#include <QProcess>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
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
        int server = -1, serverPort = 0;
        while (readMessage(client, fromClient, request)) {
            if (mode == Mode::DropBefore) break;
            if (server >= 0 && serverPort != upstream.load()) {
                // The server was replaced: its successor gets a new connection.
                ::close(server);
                server = -1;
                fromServer.clear();
            }
            if (server < 0) {
                serverPort = upstream.load();
                server = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(std::uint16_t(serverPort));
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

/// A real tavo-cloud process on a database, started on a free port.
class CloudProcess {
public:
    CloudProcess(const std::string& conninfo, const std::filesystem::path& dir) {
        const std::string keyFile = (dir / "api-key").string();
        std::ofstream(keyFile) << cloud::testing::kApiKey << "\n";
        process_.setProgram(QStringLiteral(TAVO_CLOUD_EXE));
        process_.setArguments({"--database", QString::fromStdString(conninfo), "--api-key-file",
                               QString::fromStdString(keyFile), "--otp-sink",
                               QString::fromStdString((dir / "sink.txt").string()), "--quiet"});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        // Its sign of readiness: the line naming the port it took.
        const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(200);
            out += process_.readAllStandardOutput();
            const QRegularExpressionMatch m = listening.match(QString::fromUtf8(out));
            if (m.hasMatch()) {
                port_ = m.captured(1).toInt();
                break;
            }
        }
        pid_ = process_.processId();
    }
    ~CloudProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(30000);
        }
    }
    int port() const { return port_; }
    qint64 pid() const { return pid_; }
    /// Waits for the end of a process that was killed from another thread.
    bool killedBySignal() {
        process_.waitForFinished(30000);
        return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::CrashExit;
    }

private:
    QProcess process_;
    int port_ = 0;
    qint64 pid_ = 0;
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
        a_->db
            ->transaction([](Db& d) {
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

/// Holds a table lock in a transaction of its own so that the server's next
/// statement on that table waits inside its open transaction; a watcher
/// thread kills the server process with SIGKILL once PostgreSQL shows it
/// waiting there.
class KillWhileWaiting {
public:
    KillWhileWaiting(std::string conninfo, const char* lockSql, std::string waitingQuery, qint64 pid)
        : conninfo_(std::move(conninfo)), locker_(conninfo_) {
        lock_.emplace(locker_);
        lock_->exec(lockSql);
        killer_ = std::thread([this, waitingQuery = std::move(waitingQuery), pid] {
            pqxx::connection c(conninfo_);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (std::chrono::steady_clock::now() < deadline) {
                pqxx::nontransaction n(c);
                const int waiting = n.exec_params(
                                         "SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                         "current_database() AND wait_event_type = 'Lock' AND query LIKE $1",
                                         waitingQuery)[0][0]
                                        .as<int>();
                n.commit();
                if (waiting > 0) {
                    killed_ = ::kill(pid_t(pid), SIGKILL) == 0;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    /// Waits for the watcher and lets the table go.
    bool release() {
        killer_.join();
        lock_->abort();
        lock_.reset();
        return killed_;
    }
    ~KillWhileWaiting() {
        if (killer_.joinable()) killer_.join();
    }

private:
    std::string conninfo_;
    pqxx::connection locker_;
    std::optional<pqxx::work> lock_;
    std::thread killer_;
    std::atomic<bool> killed_{false};
};

TEST_F(SyncFaults, CloudProcessKilledInsideAPushAndInsideAPull) {
    // A real tavo-cloud process on the same database takes the place of the
    // in-process server.
    server_->stop();
    auto cloud = std::make_unique<CloudProcess>(db_->conninfo(), dir_);
    ASSERT_GT(cloud->port(), 0) << "tavo-cloud did not say it was listening";
    proxy_->upstream = cloud->port();

    // Push: the first batch of 500 is stored; the second batch's transaction
    // has taken the shop's numbers and waits to insert when the process dies.
    std::unique_ptr<KillWhileWaiting> kill;
    auto pushEngine = a_->engine();
    pushEngine->afterSend = [&](const QString& table) {
        if (table == QLatin1String("customers") && !kill)
            kill = std::make_unique<KillWhileWaiting>(db_->conninfo(), "LOCK TABLE customers IN SHARE MODE",
                                                      "INSERT INTO %customers%", cloud->pid());
    };
    EXPECT_THROW(wait(pushEngine->push()), SyncOffline);
    ASSERT_TRUE(kill);
    EXPECT_TRUE(kill->release());
    EXPECT_TRUE(cloud->killedBySignal());
    EXPECT_EQ(serverRows(), 500);
    EXPECT_EQ(a_->outbox(), 700);

    cloud = std::make_unique<CloudProcess>(db_->conninfo(), dir_);
    ASSERT_GT(cloud->port(), 0);
    proxy_->upstream = cloud->port();
    EXPECT_EQ(wait(a_->engine()->push()), 700);
    EXPECT_EQ(a_->outbox(), 0);
    EXPECT_EQ(serverRows(), 1200);

    // Pull: device B stores the first page; the second page's read waits
    // inside its transaction when the process dies.
    kill.reset();
    auto pullEngine = b_->engine();
    pullEngine->afterApply = [&](const QString& table) {
        if (table == QLatin1String("customers") && !kill)
            kill = std::make_unique<KillWhileWaiting>(db_->conninfo(), "LOCK TABLE customers IN ACCESS EXCLUSIVE MODE",
                                                      "%FROM \"customers\"%", cloud->pid());
    };
    EXPECT_THROW(wait(pullEngine->pull()), SyncOffline);
    ASSERT_TRUE(kill);
    EXPECT_TRUE(kill->release());
    EXPECT_TRUE(cloud->killedBySignal());
    const QStringList halfway = b_->dump().filter(QRegularExpression(QStringLiteral("^customers: ")));
    EXPECT_EQ(halfway.size(), 500);
    EXPECT_EQ(b_->outbox(), 0);  // pulled rows are not sent back

    cloud = std::make_unique<CloudProcess>(db_->conninfo(), dir_);
    ASSERT_GT(cloud->port(), 0);
    proxy_->upstream = cloud->port();
    expectRecovered();
    EXPECT_EQ(b_->outbox(), 0);
    auto c = admin();
    pqxx::work w(c);
    const pqxx::row r = w.exec1("SELECT count(*), count(DISTINCT id), count(DISTINCT server_seq) FROM customers");
    EXPECT_EQ(r[0].as<int>(), 1200);
    EXPECT_EQ(r[1].as<int>(), 1200);
    EXPECT_EQ(r[2].as<int>(), 1200);
}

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
    EXPECT_EQ(serverRows(), 500);   // the first batch was stored
    EXPECT_EQ(a_->outbox(), 1200);  // but the device never heard: it sends it again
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

    // Pull: the server goes once the first page has been applied, before
    // the next page is asked for.
    auto pullEngine = b_->engine();
    proxy_->mode = Proxy::Mode::Pass;
    int pages = 0;
    pullEngine->afterApply = [&](const QString& table) {
        if (table == QLatin1String("customers") && ++pages == 1) server_->stop();
    };
    EXPECT_THROW(wait(pullEngine->pull()), SyncOffline);
    EXPECT_EQ(pages, 1);
    EXPECT_LT(b_->dump().size(), 1200);
    startServer({}, false);
    proxy_->upstream = server_->port();
    expectRecovered();
}

}  // namespace
}  // namespace tavo::testing

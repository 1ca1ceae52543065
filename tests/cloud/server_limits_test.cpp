// tavo-cloud against clients that are slow, greedy or not signed in.
#include "cloud_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tavo::cloud::testing {
namespace {

using Limits = CloudFixture;

/// A TCP connection to the server from a loopback address of our choice.
class RawClient {
public:
    RawClient(int port, const std::string& from = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &src.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src);
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    /// Everything the server sends until it closes, waiting at most the given time.
    std::string readAll(int waitMs = 20000) {
        std::string out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    /// True once the server has closed the connection (checked without waiting).
    bool closedByServer() {
        if (closed_) return true;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        closed_ = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        return closed_;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string statusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

TEST_F(Limits, BodiesAreJudgedByTheirHeadersBeforeAnyByteOfThemIsRead) {
    const std::string ada = owner("ada@shop.ng", "shop-a");
    struct Case {
        const char* what;
        std::string path;
        std::string token;
        std::size_t length;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"a 48 MB push without a token", "/rest/v1/products", "", 48u << 20, "413"},
        {"an 8 MB push without a token", "/rest/v1/products", "", 8u << 20, "401"},
        {"an 8 MB push with a made-up token", "/rest/v1/sales", "not-a-token", 8u << 20, "401"},
        {"a 20 MB reading without a token", "/functions/v1/snap-stock-book", "", 20u << 20, "401"},
        {"a 48 MB reading of a signed-in user", "/functions/v1/snap-stock-book", ada, 48u << 20, "413"},
        {"a 40 MB push of a signed-in user", "/rest/v1/products", ada, 40u << 20, "413"},
        {"a 1 MB crash report", "/functions/v1/crash", "", 1u << 20, "413"},
        {"a 1 MB sign-in", "/auth/v1/otp", "", 1u << 20, "413"},
    };
    for (const Case& c : cases) {
        RawClient raw(server_->port());
        ASSERT_TRUE(raw.connected());
        std::string head = "POST " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + kApiKey +
                           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(c.length) + "\r\n";
        if (!c.token.empty()) head += "Authorization: Bearer " + c.token + "\r\n";
        ASSERT_TRUE(raw.send(head + "\r\n"));
        // Not one byte of the body is sent: the reply comes from the headers alone.
        const std::string reply = raw.readAll();
        EXPECT_EQ(statusLine(reply).substr(9, 3), c.status) << c.what << ": " << reply;
        EXPECT_TRUE(raw.closedByServer()) << c.what;
    }
    // A body sent without a length is refused before it is read.
    RawClient chunked(server_->port());
    chunked.send(std::string("POST /rest/v1/products HTTP/1.1\r\nHost: x\r\napikey: ") + kApiKey +
                 "\r\nAuthorization: Bearer " + ada + "\r\nTransfer-Encoding: chunked\r\n\r\n");
    EXPECT_EQ(statusLine(chunked.readAll()).substr(9, 3), "411");

    // Bodies within their limits still reach the handlers.
    ASSERT_EQ(post("/rest/v1/products", json::array({rowFor("products", "t", "shop-a", 10)}), ada).status, 201);
    ASSERT_EQ(post("/rest/v1/sales", json::array({rowFor("sales", "t", "shop-a", 10)}), ada).status, 201);
    json rows = json::array();
    for (int i = 0; i < 500; ++i) rows.push_back(rowFor("sale_lines", "l" + std::to_string(i), "shop-a", 10));
    EXPECT_EQ(post("/rest/v1/sale_lines", rows, ada).status, 201);
    EXPECT_EQ(request("POST", "/rest/v1/sale_lines", rows.dump(), "").status, 401);
}

TEST_F(Limits, HeadersHaveAWholeDeadlineHoweverTheyTrickle) {
    Options o;
    o.gate.headerMs = 1500;
    startServer(o, false);
    RawClient slow(server_->port());
    ASSERT_TRUE(slow.connected());
    const std::string head = "GET /storage/v1/object/public/downloads/x HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";
    // One byte every 100 ms never lets a single read wait long, yet the
    // server closes the connection once the headers' time is up.
    bool closed = false;
    for (int i = 0; i < 400 && !closed; ++i) {
        slow.send(std::string(1, i < int(head.size()) ? head[std::size_t(i)] : 'a'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        closed = slow.closedByServer();
    }
    EXPECT_TRUE(closed);
}

TEST_F(Limits, OneAddressHoldsABoundedNumberOfConnections) {
    Options o;
    o.gate.perAddress = 6;
    startServer(o, false);
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 10; ++i) {
        held.push_back(std::make_unique<RawClient>(server_->port(), "127.0.0.7"));
        ASSERT_TRUE(held.back()->connected());
    }
    auto closedCount = [&] {
        int n = 0;
        for (auto& c : held) n += c->closedByServer() ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(waitUntil([&] { return closedCount() >= 4; }, 5000));
    EXPECT_EQ(closedCount(), 4);
    // Another address is served meanwhile, and so is this one once it lets go.
    RawClient other(server_->port(), "127.0.0.8");
    other.send("GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(statusLine(other.readAll()).substr(9, 3), "404");
    held.clear();
    EXPECT_TRUE(waitUntil([&] {
        RawClient again(server_->port(), "127.0.0.7");
        again.send("GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        return statusLine(again.readAll(2000)).find("404") != std::string::npos;
    }));
}

TEST_F(Limits, ADeviceSyncsWhileAHundredClientsTrickle) {
    const std::string ada = owner("ada@shop.ng", "shop-a");
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 100; ++i) {
        // Each from an address of its own, as a crowd of clients would come.
        slow.push_back(std::make_unique<RawClient>(server_->port(), "127.0.1." + std::to_string(i + 2)));
        ASSERT_TRUE(slow.back()->connected());
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const std::string head = "POST /rest/v1/products HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";
        // Bounded: at most 60 rounds of one byte per connection every 500 ms.
        for (std::size_t round = 0; round < 60 && !done; ++round) {
            for (auto& c : slow) c->send(std::string(1, round < head.size() ? head[round] : 'a'));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the trickle has begun on every connection

    // A device's usual run: the version file, a push of a page and its pull.
    httplib::Client device("127.0.0.1", server_->port());
    // Well under the trickle's 30 s, so a device held behind it still fails,
    // and far over a reply's time on a loaded machine.
    device.set_read_timeout(15, 0);
    device.set_connection_timeout(15, 0);
    const httplib::Headers h = {{"apikey", kApiKey}, {"authorization", "Bearer " + ada}};
    json rows = json::array();
    for (int i = 0; i < 500; ++i) rows.push_back(rowFor("products", "p" + std::to_string(i), "shop-a", 10));
    const auto version = device.Get("/storage/v1/object/public/downloads/none.json", h);
    const auto pushed = device.Post("/rest/v1/products", h, rows.dump(), "application/json");
    const auto pulled =
        device.Get("/rest/v1/products?business_id=eq.shop-a&server_seq=gt.0&order=server_seq.asc&limit=500", h);
    done = true;
    trickle.join();
    ASSERT_TRUE(version);
    EXPECT_EQ(version->status, 404);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->status, 201);
    ASSERT_TRUE(pulled);
    EXPECT_EQ(json::parse(pulled->body).size(), 500u);
}

TEST_F(Limits, TenWrongCodesInADayCloseTheContactUntilTheNextDay) {
    const std::string phone = "+2348031234567";
    auto verify = [&](const std::string& code) {
        return post("/auth/v1/verify", {{"type", "sms"}, {"phone", phone}, {"token", code}});
    };
    auto wrongFor = [](const std::string& code) { return code == "000000" ? std::string("111111") : "000000"; };
    // Two codes, five wrong tries each, a minute apart.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(post("/auth/v1/otp", {{"phone", phone}}).status, 200);
        const std::string code = sunk(phone).first;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(verify(wrongFor(code)).status, 403);
        shiftMs_ += 61 * 1000;
    }
    EXPECT_EQ(sunk(phone).first, "locked");  // the sink notes the ceiling
    // A fresh code, even the right one, is refused as a wrong code would be.
    ASSERT_EQ(post("/auth/v1/otp", {{"phone", phone}}).status, 200);
    const std::string fresh = sunk(phone).first;
    const Reply refused = verify(fresh);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.j()["error"], "otp_expired");
    // Another contact is not affected.
    ASSERT_EQ(post("/auth/v1/otp", {{"phone", "+2348039999999"}}).status, 200);
    EXPECT_EQ(
        post("/auth/v1/verify", {{"type", "sms"}, {"phone", "+2348039999999"}, {"token", sunk("+2348039999999").first}})
            .status,
        200);
    // The next day the contact signs in again.
    shiftMs_ += 24 * 60 * 60 * 1000;
    ASSERT_EQ(post("/auth/v1/otp", {{"phone", phone}}).status, 200);
    EXPECT_EQ(verify(sunk(phone).first).status, 200);
}

TEST_F(Limits, CrashReportsAreBoundedInSizeRateAndTotal) {
    Options o;
    o.crashReportsPerHour = 5;
    o.crashReportsKept = 7;
    startServer(o, false);
    int made = 0;
    auto reports = [&](int n, std::size_t size = 20) {
        json queue = json::array();
        for (int i = 0; i < n; ++i) {
            std::string text = "r" + std::to_string(++made) + "\n";
            text.resize(std::max(size, text.size()), 'x');
            queue.push_back({{"report", text}, {"version", "1.1.3"}, {"platform", "linux"}, {"at", "2026-01-01"}});
        }
        return queue.dump();
    };
    auto postFrom = [&](const std::string& from, const std::string& body) {
        RawClient raw(server_->port(), from);
        raw.send(
            "POST /functions/v1/crash HTTP/1.1\r\nHost: x\r\nConnection: close\r\napikey: " + std::string(kApiKey) +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        return statusLine(raw.readAll()).substr(9, 3);
    };
    EXPECT_EQ(postFrom("127.0.0.5", reports(1, 5000)), "400");  // one report too large
    EXPECT_EQ(postFrom("127.0.0.5", reports(21)), "400");       // more than the app ever queues
    made = 0;
    EXPECT_EQ(postFrom("127.0.0.5", reports(3)), "200");
    EXPECT_EQ(postFrom("127.0.0.5", reports(3)), "429");  // over the address's hourly reports: none stored
    made -= 3;
    EXPECT_EQ(postFrom("127.0.0.5", reports(2)), "200");
    EXPECT_EQ(postFrom("127.0.0.6", reports(4)), "200");
    EXPECT_EQ(postFrom("127.0.0.7", reports(4)), "200");
    // Thirteen stored, seven kept: the oldest went first.
    auto c = admin();
    pqxx::work w(c);
    std::vector<std::string> kept;
    for (const auto& row : w.exec("SELECT report FROM crash_reports ORDER BY id"))
        kept.push_back(row[0].as<std::string>().substr(0, row[0].as<std::string>().find('\n')));
    EXPECT_EQ(kept, (std::vector<std::string>{"r7", "r8", "r9", "r10", "r11", "r12", "r13"}));
}

TEST_F(Limits, TheCodeSinkIsReadableByItsOwnerOnly) {
    namespace fs = std::filesystem;
    ASSERT_EQ(post("/auth/v1/otp", {{"email", "ada@shop.ng"}}).status, 200);
    EXPECT_EQ(fs::status(dir_ / "sink.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A sink that others can read is refused at start.
    server_.reset();
    fs::permissions(dir_ / "sink.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    Options o;
    o.database = db_->conninfo();
    o.apiKey = kApiKey;
    o.otpSink = (dir_ / "sink.txt").string();
    cloud::Server open(o);
    EXPECT_THROW(open.start(), std::runtime_error);
}

TEST_F(Limits, RequestsLogInAsARoleThatOwnsNothingAndCannotPassRowSecurity) {
    const std::string ada = owner("ada@shop.ng", "shop-a");
    ASSERT_EQ(post("/rest/v1/products", json::array({rowFor("products", "pa", "shop-a", 5)}), ada).status, 201);
    auto c = admin();
    pqxx::nontransaction n(c);
    // Every connection the server keeps for requests is a login of the
    // application role, so no statement can reset it to the schema's owner.
    const pqxx::result logins = n.exec(
        "SELECT DISTINCT usename FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
        "pg_backend_pid()");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0][0].as<std::string>(), "tavo_cloud_app");
    EXPECT_EQ(n.exec("SELECT count(*) FROM pg_class WHERE relowner = 'tavo_cloud_app'::regrole")[0][0].as<int>(), 0);

    // A role that could pass row security is refused at start.
    const std::string bypass = "tavo_t_bypass_" + std::to_string(::getpid());
    n.exec("DROP ROLE IF EXISTS " + bypass);
    n.exec("CREATE ROLE " + bypass + " LOGIN BYPASSRLS");
    Options o;
    o.database = db_->conninfo();
    o.apiKey = kApiKey;
    o.appRole = bypass;
    bool refused = false;
    try {
        cloud::Server other(o);
        other.start();
    } catch (const std::runtime_error&) {
        refused = true;
    }
    n.exec("DROP ROLE " + bypass);
    EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace tavo::cloud::testing

// The inside of tavo-cloud, shared by the files that serve its parts:
// server.cpp (schema, plumbing, routes), server_sign_in.cpp, server_account.cpp,
// server_sync.cpp (table push and pull) and server_storage.cpp (the functions
// and public storage). Not for use outside cloud/.
#pragma once

#include "cloud/server.h"
#include "cloud/connection_gate.h"
#include "cloud/snap_reader.h"
#include "cloud_tables.g.h"
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pqxx/pqxx>
#include <algorithm>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavo::cloud {

using json = nlohmann::json;

constexpr std::int64_t kCodeLifeMs = 10 * 60 * 1000;
constexpr std::int64_t kCodeResendMs = 60 * 1000;
constexpr int kCodeTries = 5;
/// Wrong codes a contact may give in a day, whatever the number of codes sent.
constexpr int kDailyCodeFailures = 10;
constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;
constexpr std::int64_t kAccessLifeS = 3600;
constexpr std::int64_t kJoinCodeLifeMs = 10 * 60 * 1000;
constexpr std::size_t kSmallBody = 16 * 1024;
constexpr std::size_t kCrashBody = 64 * 1024;
constexpr std::size_t kMaxPushRows = 1000;
/// How far past the server's clock a pushed updated_at may lie.
constexpr std::int64_t kFutureSlackMs = 5 * 60 * 1000;
/// The reading function takes up to five pages, each a picture of at most
/// 2000 pixels a side (a few megabytes even for noise), in Base64.
constexpr std::size_t kSnapPages = 5;
constexpr std::size_t kSnapPageBytes = 4 * 1024 * 1024;
constexpr std::size_t kSnapBody = kSnapPages * (kSnapPageBytes / 3 * 4 + 64) + 1024 * 1024;
/// Requests that wait for a database connection beyond this many wait their turn.
constexpr std::size_t kDatabaseConnections = 32;

/// A push carries at most one page of the app's sync (500 rows) of the widest
/// table: per row its column names, 2 KiB per text and 24 bytes per number.
inline std::size_t pushBodyLimit() {
    std::size_t widest = 0;
    for (const TableDef& t : syncedTableDefs()) {
        std::size_t row = 64;  // braces, business_id and server_seq
        for (const ColumnDef& c : t.columns) row += std::strlen(c.name) + 4 + (c.kind == Kind::Text ? 2048 : 24);
        widest = std::max(widest, row);
    }
    return 500 * widest;
}
inline const std::size_t kPushBody = pushBodyLimit();

/// A refusal: the status and the error code of the JSON reply.
struct Refusal {
    int status;
    std::string code;
};

[[noreturn]] inline void refuse(int status, const std::string& code) { throw Refusal{status, code}; }

inline std::string sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("sha256");
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

inline std::string randomBytes(std::size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("random");
    return out;
}

/// An opaque token: 32 random bytes, base64url without padding.
inline std::string newToken() {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const std::string raw = randomBytes(33);
    std::string out;
    for (std::size_t i = 0; i + 2 < raw.size(); i += 3) {
        const unsigned v = (unsigned char)raw[i] << 16 | (unsigned char)raw[i + 1] << 8 | (unsigned char)raw[i + 2];
        for (int s = 18; s >= 0; s -= 6) out.push_back(abc[(v >> s) & 63]);
    }
    return out;
}

/// A uniform random number below n (rejection sampling).
inline unsigned randomBelow(unsigned n) {
    const unsigned limit = 0xFFFFFFFFu - 0xFFFFFFFFu % n;
    for (;;) {
        const std::string r = randomBytes(4);
        unsigned v = 0;
        for (char c : r) v = v << 8 | (unsigned char)c;
        if (v < limit) return v % n;
    }
}

inline std::string newCode() {
    std::string code;
    for (int i = 0; i < 6; ++i) code.push_back(char('0' + randomBelow(10)));
    return code;
}

inline bool sameSecret(const std::string& a, const std::string& b) {
    // Digests have one length, so the comparison takes the same time whatever the input.
    const std::string ha = sha256Hex(a), hb = sha256Hex(b);
    return CRYPTO_memcmp(ha.data(), hb.data(), ha.size()) == 0;
}

inline std::string quoteIdent(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    return out + "\"";
}

inline const char* pgType(Kind k) {
    switch (k) {
    case Kind::Text: return "text";
    case Kind::Integer: return "bigint";
    case Kind::Boolean: return "boolean";
    }
    return "text";
}

inline std::string columnSql(const ColumnDef& c) {
    std::string s = quoteIdent(c.name) + " " + pgType(c.kind);
    if (c.defaultSql) {
        std::string d = c.defaultSql;
        if (c.kind == Kind::Boolean) d = d == "0" ? "false" : "true";
        s += " DEFAULT " + d;
    }
    if (!c.nullable) s += " NOT NULL";
    return s;
}

inline const TableDef* findTable(const std::string& name) {
    for (const TableDef& t : syncedTableDefs())
        if (name == t.name) return &t;
    return nullptr;
}

/// The rows a row belongs to and cannot be without: (column, table of the
/// row it names). Each names a table pushed before the row's own, so the
/// pushing device has sent that row already; a name that is not one of the
/// shop's rows (another shop's, or none) is held back.
inline std::vector<std::pair<std::string, std::string>> parentsOf(const std::string& table) {
    static const std::map<std::string, std::string> byColumn = {
        {"product_id", "products"},         {"sale_id", "sales"},
        {"sale_line_id", "sale_lines"},     {"count_id", "stock_counts"},
        {"transfer_id", "transfers"},       {"category_id", "categories"},
        {"variant_id", "product_variants"}, {"serial_item_id", "serial_items"}};
    std::vector<std::pair<std::string, std::string>> out;
    const TableDef* t = findTable(table);
    if (!t) return out;
    const auto& order = syncedTableDefs();
    auto position = [&](const std::string& name) {
        for (std::size_t i = 0; i < order.size(); ++i)
            if (name == order[i].name) return i;
        return order.size();
    };
    for (const ColumnDef& c : t->columns) {
        auto it = byColumn.find(c.name);
        if (it == byColumn.end() || position(it->second) >= position(table)) continue;
        out.emplace_back(c.name, it->second);
    }
    return out;
}

inline bool isLoopback(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

inline std::int64_t systemNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

/// Connections that run requests, each switched to the application role.
class Pool {
public:
    explicit Pool(std::string conninfo) : conninfo_(std::move(conninfo)) {}

    class Lease {
    public:
        Lease(Pool& pool, std::unique_ptr<pqxx::connection> c) : pool_(pool), c_(std::move(c)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() {
            if (c_ && c_->is_open()) pool_.giveBack(std::move(c_));
            pool_.release();
        }
        pqxx::connection& operator*() { return *c_; }
        void discard() { c_.reset(); }

    private:
        Pool& pool_;
        std::unique_ptr<pqxx::connection> c_;
    };

    Lease take() {
        {
            std::unique_lock<std::mutex> lock(m_);
            slot_.wait(lock, [this] { return inUse_ < kDatabaseConnections; });
            ++inUse_;
            if (!free_.empty()) {
                auto c = std::move(free_.back());
                free_.pop_back();
                return Lease(*this, std::move(c));
            }
        }
        try {
            auto c = std::make_unique<pqxx::connection>(conninfo_);
            pqxx::nontransaction n(*c);
            n.exec("SET statement_timeout = '60s'");
            return Lease(*this, std::move(c));
        } catch (...) {
            release();
            throw;
        }
    }

    void release() {
        {
            std::lock_guard<std::mutex> lock(m_);
            --inUse_;
        }
        slot_.notify_one();
    }

    void giveBack(std::unique_ptr<pqxx::connection> c) {
        std::lock_guard<std::mutex> lock(m_);
        if (free_.size() < 32) free_.push_back(std::move(c));
    }

private:
    std::string conninfo_;
    std::mutex m_;
    std::condition_variable slot_;
    std::size_t inUse_ = 0;
    std::vector<std::unique_ptr<pqxx::connection>> free_;
};

inline json parseObject(const std::string& body, std::size_t limit) {
    if (body.size() > limit) refuse(413, "body_too_large");
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) refuse(400, "bad_json");
    return j;
}

inline std::string textField(const json& j, const char* key, std::size_t maxLen = 256) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) refuse(400, "validation_failed");
    std::string s = it->get<std::string>();
    if (s.empty() || s.size() > maxLen) refuse(400, "validation_failed");
    return s;
}

inline bool validPhone(const std::string& p) {
    static const std::regex re("^\\+?[0-9]{6,15}$");
    return std::regex_match(p, re);
}

struct Server::Impl {
    Options opt;
    ServerClock clock;
    std::unique_ptr<httplib::Server> http;
    std::unique_ptr<Pool> pool;
    std::thread thread;
    int port = 0;
    std::atomic<std::int64_t> busy{0};
    std::mutex sinkMutex, rateMutex, logMutex;
    std::map<std::string, std::pair<std::int64_t, int>> rate;  // address -> (minute, count)
    std::mutex crashMutex;
    std::map<std::string, std::pair<std::int64_t, int>> crashes;  // address -> (hour, reports stored)
    std::string snapReply;
    std::unique_ptr<PageReaders> readers;
    std::mutex snapQuotaMutex;
    std::map<std::string, std::deque<std::pair<std::int64_t, int>>> snapPages;  // shop -> (when, pages) this hour

    std::int64_t now() const { return clock(); }

    // --- schema -------------------------------------------------------------

    void makeSchema();

    /// The login of requests is the application role and owns nothing, so no
    /// statement run through it can leave the shops' row security.
    void checkAppLogin();

    // --- helpers ------------------------------------------------------------

    static void shopScope(pqxx::work& w, const std::string& shop);

    std::string accountOf(pqxx::work& w, const httplib::Request& req);

    static std::optional<std::string> roleIn(pqxx::work& w, const std::string& account, const std::string& shop);

    json issueSession(pqxx::work& w, const std::string& account, const std::optional<std::string>& parent);

    std::string linkFor(const std::string& linkToken) const;

    /// Opens the code sink for appending; it is made readable by its owner only.
    static int openSink(const std::string& path);

    /// The sink holds sign-in codes: another user must not be able to read it.
    static void checkSink(const std::string& path);

    void sink(const std::string& contact, const std::string& code, const std::string& link);

    // --- sign-in ------------------------------------------------------------

    std::string otp(const httplib::Request& req);

    std::string findOrMakeAccount(pqxx::work& w, const std::string& contact, bool email);

    std::string verify(const httplib::Request& req);

    std::string refresh(const httplib::Request& req);

    std::string signup(const httplib::Request& req);

    // --- account function ---------------------------------------------------

    /// Registers the device in the shop, within the device limit.
    void addDevice(pqxx::work& w, const std::string& shop, const std::string& device, const std::string& account);

    std::string account(const httplib::Request& req);

    // --- tables -------------------------------------------------------------

    /// Stores a batch of rows. A row the store cannot hold (a text with
    /// U+0000, a value out of its column's range), a row whose id another shop
    /// holds, a row that belongs to a row the shop does not have, and a users
    /// row that makes or changes the owner pushed by another account than the
    /// owner's are each refused by itself and the
    /// rest are stored: the reply is then 422 naming the table and each refused
    /// id with its reason. An updated_at beyond the server's clock plus
    /// kFutureSlackMs is stored as that ceiling, and the reply names those rows
    /// so that their device takes the stored time.
    std::pair<int, std::string> push(const httplib::Request& req, const TableDef& t);

    std::string pull(const httplib::Request& req, const TableDef& t);

    // --- functions and storage ---------------------------------------------

    std::string crash(const httplib::Request& req);

    /// Counts the pages against the shop's hourly allowance, or refuses them
    /// all (429) when they would go over it.
    void takeSnapPages(const std::string& shop, int pages);

    std::pair<int, std::string> snap(const httplib::Request& req);

    std::pair<int, std::string> storage(const std::string& rel, std::string& type);

    // --- plumbing -----------------------------------------------------------

    bool rateOk(const std::string& address);

    void logLine(const httplib::Request& req, int status, std::int64_t micros);

    using Handler = std::function<std::pair<int, std::string>(const httplib::Request&, std::string& type)>;

    httplib::Server::Handler wrap(bool needsKey, Handler h);

    static std::pair<int, std::string> ok(std::string body) { return {200, std::move(body)}; }

    /// The largest body a route accepts.
    static std::size_t bodyLimitFor(const httplib::Request& req);

    static bool needsSession(const httplib::Request& req);

    /// Runs on the headers alone, before any body is read: a body above its
    /// route's limit, or a body for a signed-in route without a valid key and
    /// access token, is refused unread and its connection closed.
    httplib::Server::HandlerResponse gate(const httplib::Request& req, httplib::Response& res);

    void routes();
};

}  // namespace tavo::cloud

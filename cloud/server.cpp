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

namespace {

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
std::size_t pushBodyLimit() {
    std::size_t widest = 0;
    for (const TableDef& t : syncedTableDefs()) {
        std::size_t row = 64;  // braces, business_id and server_seq
        for (const ColumnDef& c : t.columns) row += std::strlen(c.name) + 4 + (c.kind == Kind::Text ? 2048 : 24);
        widest = std::max(widest, row);
    }
    return 500 * widest;
}
const std::size_t kPushBody = pushBodyLimit();

/// A refusal: the status and the error code of the JSON reply.
struct Refusal {
    int status;
    std::string code;
};

[[noreturn]] void refuse(int status, const std::string& code) { throw Refusal{status, code}; }

std::string sha256Hex(const std::string& text) {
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

std::string randomBytes(std::size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("random");
    return out;
}

/// An opaque token: 32 random bytes, base64url without padding.
std::string newToken() {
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
unsigned randomBelow(unsigned n) {
    const unsigned limit = 0xFFFFFFFFu - 0xFFFFFFFFu % n;
    for (;;) {
        const std::string r = randomBytes(4);
        unsigned v = 0;
        for (char c : r) v = v << 8 | (unsigned char)c;
        if (v < limit) return v % n;
    }
}

std::string newCode() {
    std::string code;
    for (int i = 0; i < 6; ++i) code.push_back(char('0' + randomBelow(10)));
    return code;
}

/// Eight characters without the look-alikes 0/O and 1/I, as "ABCD-EFGH".
std::string newJoinCode() {
    static const std::string abc = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string code;
    for (int i = 0; i < 8; ++i) {
        if (i == 4) code.push_back('-');
        code.push_back(abc[randomBelow(unsigned(abc.size()))]);
    }
    return code;
}

/// Only letters and digits, upper-cased; eight of them get the dash.
std::string normaliseJoinCode(const std::string& typed) {
    std::string s;
    for (char c : typed)
        if (std::isalnum((unsigned char)c) && (unsigned char)c < 128) s.push_back(char(std::toupper((unsigned char)c)));
    if (s.size() == 8) s.insert(4, "-");
    return s;
}

bool sameSecret(const std::string& a, const std::string& b) {
    // Digests have one length, so the comparison takes the same time whatever the input.
    const std::string ha = sha256Hex(a), hb = sha256Hex(b);
    return CRYPTO_memcmp(ha.data(), hb.data(), ha.size()) == 0;
}

std::string quoteIdent(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    return out + "\"";
}

const char* pgType(Kind k) {
    switch (k) {
        case Kind::Text: return "text";
        case Kind::Integer: return "bigint";
        case Kind::Boolean: return "boolean";
    }
    return "text";
}

std::string columnSql(const ColumnDef& c) {
    std::string s = quoteIdent(c.name) + " " + pgType(c.kind);
    if (c.defaultSql) {
        std::string d = c.defaultSql;
        if (c.kind == Kind::Boolean) d = d == "0" ? "false" : "true";
        s += " DEFAULT " + d;
    }
    if (!c.nullable) s += " NOT NULL";
    return s;
}

const TableDef* findTable(const std::string& name) {
    for (const TableDef& t : syncedTableDefs())
        if (name == t.name) return &t;
    return nullptr;
}

/// The rows a row belongs to and cannot be without: (column, table of the
/// row it names). Each names a table pushed before the row's own, so the
/// pushing device has sent that row already; a name that is not one of the
/// shop's rows (another shop's, or none) is held back.
std::vector<std::pair<std::string, std::string>> parentsOf(const std::string& table) {
    static const std::map<std::string, std::string> byColumn = {
        {"product_id", "products"},     {"sale_id", "sales"},          {"sale_line_id", "sale_lines"},
        {"count_id", "stock_counts"},   {"transfer_id", "transfers"},  {"category_id", "categories"},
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

bool isLoopback(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::int64_t systemNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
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

json parseObject(const std::string& body, std::size_t limit) {
    if (body.size() > limit) refuse(413, "body_too_large");
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) refuse(400, "bad_json");
    return j;
}

std::string textField(const json& j, const char* key, std::size_t maxLen = 256) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) refuse(400, "validation_failed");
    std::string s = it->get<std::string>();
    if (s.empty() || s.size() > maxLen) refuse(400, "validation_failed");
    return s;
}

bool validPhone(const std::string& p) {
    static const std::regex re("^\\+?[0-9]{6,15}$");
    return std::regex_match(p, re);
}

}  // namespace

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

    void makeSchema() {
        pqxx::connection c(opt.database);
        {
            // Requests log in as the application role: it must be another role
            // than the schema's owner, able to log in and unable to pass row
            // security. The database administrator makes it (see the README).
            pqxx::nontransaction n(c);
            pqxx::result r = n.exec_params(
                "SELECT rolcanlogin AND NOT rolsuper AND NOT rolbypassrls AND rolname <> current_user FROM pg_roles "
                "WHERE rolname = $1",
                opt.appRole);
            if (r.empty())
                throw std::runtime_error("the database role " + opt.appRole +
                                         " that requests log in as does not exist (see the README)");
            if (!r[0][0].as<bool>())
                throw std::runtime_error("the database role " + opt.appRole +
                                         " must log in, must not be a superuser, must not bypass row security and "
                                         "must not be the schema's owner");
        }
        pqxx::work w(c);
        w.exec("SELECT pg_advisory_xact_lock(7261001)");
        w.exec(R"(
CREATE TABLE IF NOT EXISTS accounts (
  id text PRIMARY KEY, email text UNIQUE, phone text UNIQUE,
  anonymous boolean NOT NULL DEFAULT false, created_at bigint NOT NULL);
CREATE TABLE IF NOT EXISTS otp_codes (
  contact text PRIMARY KEY, code_hash text NOT NULL, link_hash text UNIQUE NOT NULL,
  expires_at bigint NOT NULL, tries int NOT NULL DEFAULT 0, sent_at bigint NOT NULL);
CREATE TABLE IF NOT EXISTS otp_failures (
  contact text NOT NULL, day bigint NOT NULL, failures int NOT NULL, PRIMARY KEY (contact, day));
CREATE TABLE IF NOT EXISTS access_tokens (
  hash text PRIMARY KEY, account_id text NOT NULL REFERENCES accounts, expires_at bigint NOT NULL);
CREATE TABLE IF NOT EXISTS refresh_tokens (
  hash text PRIMARY KEY, account_id text NOT NULL REFERENCES accounts, parent text,
  revoked boolean NOT NULL DEFAULT false, created_at bigint NOT NULL);
CREATE INDEX IF NOT EXISTS refresh_tokens_parent ON refresh_tokens (parent);
CREATE TABLE IF NOT EXISTS shops (
  id text PRIMARY KEY, owner_id text NOT NULL REFERENCES accounts, next_seq bigint NOT NULL DEFAULT 0,
  created_at bigint NOT NULL);
CREATE TABLE IF NOT EXISTS shop_members (
  shop_id text NOT NULL REFERENCES shops, account_id text NOT NULL REFERENCES accounts, role text NOT NULL,
  PRIMARY KEY (shop_id, account_id));
CREATE TABLE IF NOT EXISTS shop_devices (
  shop_id text NOT NULL REFERENCES shops, device_id text NOT NULL, account_id text NOT NULL,
  PRIMARY KEY (shop_id, device_id));
CREATE TABLE IF NOT EXISTS join_codes (
  code text PRIMARY KEY, shop_id text NOT NULL REFERENCES shops, expires_at bigint NOT NULL, used_by text);
CREATE TABLE IF NOT EXISTS crash_reports (
  id bigserial PRIMARY KEY, received_at bigint NOT NULL, report text NOT NULL, version text NOT NULL,
  platform text NOT NULL, at text NOT NULL);
)");
        for (const TableDef& t : syncedTableDefs()) {
            const std::string name = quoteIdent(t.name);
            std::string cols;
            for (const ColumnDef& col : t.columns) {
                cols += columnSql(col);
                if (std::string(col.name) == "id") cols += " PRIMARY KEY";
                cols += ", ";
            }
            w.exec("CREATE TABLE IF NOT EXISTS " + name + " (" + cols +
                   "business_id text NOT NULL, server_seq bigint NOT NULL)");
            // A table made by an older version gains the columns added since.
            for (const ColumnDef& col : t.columns)
                w.exec("ALTER TABLE " + name + " ADD COLUMN IF NOT EXISTS " + columnSql(col));
            w.exec("CREATE INDEX IF NOT EXISTS " + quoteIdent(std::string(t.name) + "_shop_seq") + " ON " + name +
                   " (business_id, server_seq)");
            w.exec("ALTER TABLE " + name + " ENABLE ROW LEVEL SECURITY");
            w.exec("ALTER TABLE " + name + " FORCE ROW LEVEL SECURITY");
            w.exec("DROP POLICY IF EXISTS shop_rows ON " + name);
            w.exec("CREATE POLICY shop_rows ON " + name +
                   " USING (business_id = current_setting('tavo.shop', true))"
                   " WITH CHECK (business_id = current_setting('tavo.shop', true))");
        }
        const std::string role = quoteIdent(opt.appRole);
        w.exec("GRANT USAGE ON SCHEMA public TO " + role);
        w.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + role);
        w.exec("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO " + role);
        w.commit();
    }

    /// The login of requests is the application role and owns nothing, so no
    /// statement run through it can leave the shops' row security.
    void checkAppLogin() {
        pqxx::connection c(opt.appDatabase);
        pqxx::nontransaction n(c);
        pqxx::result r = n.exec(
            "SELECT current_user = session_user, rolsuper OR rolbypassrls, "
            "EXISTS (SELECT 1 FROM pg_class WHERE relowner = r.oid) OR "
            "EXISTS (SELECT 1 FROM pg_namespace WHERE nspowner = r.oid) OR "
            "EXISTS (SELECT 1 FROM pg_database WHERE datdba = r.oid) "
            "FROM pg_roles r WHERE rolname = current_user");
        if (r.empty() || c.username() != opt.appRole || !r[0][0].as<bool>() || r[0][1].as<bool>() ||
            r[0][2].as<bool>())
            throw std::runtime_error("requests must log in as the role " + opt.appRole +
                                     ", which owns nothing and does not bypass row security");
    }

    // --- helpers ------------------------------------------------------------

    static void shopScope(pqxx::work& w, const std::string& shop) {
        w.exec_params("SELECT set_config('tavo.shop', $1, true)", shop);
    }

    std::string accountOf(pqxx::work& w, const httplib::Request& req) {
        const std::string auth = req.get_header_value("authorization");
        const std::string prefix = "Bearer ";
        if (auth.size() <= prefix.size() || auth.compare(0, prefix.size(), prefix) != 0 || auth.size() > 512)
            refuse(401, "not_authenticated");
        pqxx::result r = w.exec_params("SELECT account_id FROM access_tokens WHERE hash = $1 AND expires_at > $2",
                                       sha256Hex(auth.substr(prefix.size())), now());
        if (r.empty()) refuse(401, "not_authenticated");
        return r[0][0].as<std::string>();
    }

    static std::optional<std::string> roleIn(pqxx::work& w, const std::string& account, const std::string& shop) {
        pqxx::result r = w.exec_params("SELECT role FROM shop_members WHERE shop_id = $1 AND account_id = $2", shop,
                                       account);
        if (r.empty()) return std::nullopt;
        return r[0][0].as<std::string>();
    }

    json issueSession(pqxx::work& w, const std::string& account, const std::optional<std::string>& parent) {
        const std::string access = newToken(), refresh = newToken();
        w.exec_params("INSERT INTO access_tokens (hash, account_id, expires_at) VALUES ($1, $2, $3)",
                      sha256Hex(access), account, now() + kAccessLifeS * 1000);
        if (parent)
            w.exec_params(
                "INSERT INTO refresh_tokens (hash, account_id, parent, created_at) VALUES ($1, $2, $3, $4)",
                sha256Hex(refresh), account, *parent, now());
        else
            w.exec_params("INSERT INTO refresh_tokens (hash, account_id, created_at) VALUES ($1, $2, $3)",
                          sha256Hex(refresh), account, now());
        pqxx::result u = w.exec_params("SELECT coalesce(email, ''), coalesce(phone, '') FROM accounts WHERE id = $1",
                                       account);
        json user = {{"id", account},
                     {"email", u[0][0].as<std::string>()},
                     {"phone", u[0][1].as<std::string>()}};
        return {{"access_token", access},
                {"token_type", "bearer"},
                {"expires_in", kAccessLifeS},
                {"refresh_token", refresh},
                {"user", user}};
    }

    std::string linkFor(const std::string& linkToken) const {
        std::string base = opt.publicUrl;
        if (base.empty())
            base = std::string(opt.tlsCert.empty() ? "http" : "https") + "://" + opt.host + ":" + std::to_string(port);
        return base + "/auth/v1/verify?token=" + linkToken + "&type=magiclink";
    }

    /// Opens the code sink for appending; it is made readable by its owner only.
    static int openSink(const std::string& path) {
        return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }

    /// The sink holds sign-in codes: another user must not be able to read it.
    static void checkSink(const std::string& path) {
        const int fd = openSink(path);
        if (fd < 0) throw std::runtime_error("the code sink " + path + " cannot be opened");
        struct stat st {};
        const bool statted = ::fstat(fd, &st) == 0;
        ::close(fd);
        if (!statted || st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            throw std::runtime_error("the code sink " + path +
                                     " must belong to this user and be readable by no other (chmod 600)");
    }

    void sink(const std::string& contact, const std::string& code, const std::string& link) {
        std::lock_guard<std::mutex> lock(sinkMutex);
        const std::string line = contact + '\t' + code + '\t' + link + '\n';
        const int fd = openSink(opt.otpSink);
        if (fd < 0) throw std::runtime_error("otp sink");
        const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::close(fd);
        if (!written) throw std::runtime_error("otp sink");
    }

    // --- sign-in ------------------------------------------------------------

    std::string otp(const httplib::Request& req) {
        json body = parseObject(req.body, kSmallBody);
        std::string contact;
        bool email = false;
        if (body.contains("email")) {
            contact = lower(textField(body, "email", 254));
            if (contact.find('@') == std::string::npos) refuse(400, "validation_failed");
            email = true;
        } else if (body.contains("phone")) {
            contact = textField(body, "phone", 32);
            if (!validPhone(contact)) refuse(400, "validation_failed");
        } else {
            refuse(400, "validation_failed");
        }
        if (opt.otpSink.empty()) refuse(500, email ? "email_send_failed" : "sms_send_failed");
        const std::string code = newCode(), link = newToken();
        auto lease = pool->take();
        pqxx::work w(*lease);
        pqxx::result r = w.exec_params("SELECT sent_at FROM otp_codes WHERE contact = $1 FOR UPDATE", contact);
        if (!r.empty() && now() - r[0][0].as<std::int64_t>() < kCodeResendMs)
            refuse(429, email ? "over_email_send_rate_limit" : "over_sms_send_rate_limit");
        w.exec_params(
            "INSERT INTO otp_codes (contact, code_hash, link_hash, expires_at, tries, sent_at) "
            "VALUES ($1, $2, $3, $4, 0, $5) ON CONFLICT (contact) DO UPDATE SET code_hash = excluded.code_hash, "
            "link_hash = excluded.link_hash, expires_at = excluded.expires_at, tries = 0, sent_at = excluded.sent_at",
            contact, sha256Hex(code), sha256Hex(link), now() + kCodeLifeMs, now());
        w.commit();
        sink(contact, code, linkFor(link));
        return "{}";
    }

    std::string findOrMakeAccount(pqxx::work& w, const std::string& contact, bool email) {
        const char* column = email ? "email" : "phone";
        pqxx::result r = w.exec_params(std::string("SELECT id FROM accounts WHERE ") + column + " = $1", contact);
        if (!r.empty()) return r[0][0].as<std::string>();
        const std::string id = newToken();
        w.exec_params(std::string("INSERT INTO accounts (id, ") + column +
                          ", created_at) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
                      id, contact, now());
        r = w.exec_params(std::string("SELECT id FROM accounts WHERE ") + column + " = $1", contact);
        return r[0][0].as<std::string>();
    }

    std::string verify(const httplib::Request& req) {
        json body = parseObject(req.body, kSmallBody);
        const std::string type = textField(body, "type", 32);
        auto lease = pool->take();
        pqxx::work w(*lease);
        std::string contact;
        if (body.contains("token_hash")) {
            if (type != "magiclink" && type != "signup" && type != "invite" && type != "email")
                refuse(400, "validation_failed");
            const std::string hash = sha256Hex(textField(body, "token_hash", 128));
            pqxx::result r = w.exec_params(
                "DELETE FROM otp_codes WHERE link_hash = $1 AND expires_at > $2 AND tries < $3 RETURNING contact", hash,
                now(), kCodeTries);
            if (r.empty()) refuse(403, "otp_expired");
            contact = r[0][0].as<std::string>();
        } else {
            if (type != "email" && type != "sms") refuse(400, "validation_failed");
            contact = type == "email" ? lower(textField(body, "email", 254)) : textField(body, "phone", 32);
            const std::string code = textField(body, "token", 64);
            pqxx::result r = w.exec_params(
                "SELECT code_hash, expires_at, tries FROM otp_codes WHERE contact = $1 FOR UPDATE", contact);
            if (r.empty() || r[0][1].as<std::int64_t>() <= now() || r[0][2].as<int>() >= kCodeTries)
                refuse(403, "otp_expired");
            // A contact that gave too many wrong codes today has no code accepted
            // until tomorrow; the reply does not tell it from a wrong code.
            const std::int64_t day = now() / kDayMs;
            pqxx::result f = w.exec_params("SELECT failures FROM otp_failures WHERE contact = $1 AND day = $2",
                                           contact, day);
            if (!f.empty() && f[0][0].as<int>() >= kDailyCodeFailures) refuse(403, "otp_expired");
            if (!sameSecret(sha256Hex(code), r[0][0].as<std::string>())) {
                w.exec_params("UPDATE otp_codes SET tries = tries + 1 WHERE contact = $1", contact);
                f = w.exec_params(
                    "INSERT INTO otp_failures (contact, day, failures) VALUES ($1, $2, 1) ON CONFLICT (contact, day) "
                    "DO UPDATE SET failures = otp_failures.failures + 1 RETURNING failures",
                    contact, day);
                w.exec_params("DELETE FROM otp_failures WHERE contact = $1 AND day < $2", contact, day);
                w.commit();
                if (f[0][0].as<int>() == kDailyCodeFailures)
                    sink(contact, "locked", "no code is accepted for this contact until the next day (UTC)");
                refuse(403, "otp_expired");
            }
            w.exec_params("DELETE FROM otp_codes WHERE contact = $1", contact);
        }
        const std::string account = findOrMakeAccount(w, contact, contact.find('@') != std::string::npos);
        json session = issueSession(w, account, std::nullopt);
        w.commit();
        return session.dump();
    }

    std::string refresh(const httplib::Request& req) {
        if (req.get_param_value("grant_type") != "refresh_token") refuse(400, "unsupported_grant_type");
        json body = parseObject(req.body, kSmallBody);
        const std::string hash = sha256Hex(textField(body, "refresh_token", 128));
        auto lease = pool->take();
        pqxx::work w(*lease);
        pqxx::result r = w.exec_params(
            "SELECT account_id, parent, revoked FROM refresh_tokens WHERE hash = $1 FOR UPDATE", hash);
        if (r.empty() || r[0][2].as<bool>()) refuse(400, "refresh_token_not_found");
        const std::string account = r[0][0].as<std::string>();
        // The first use of a token retires the one it replaced and that one's
        // other successors; the token itself stays good until a successor of
        // its own is used, so a reply lost on the way costs nothing.
        if (!r[0][1].is_null()) {
            const std::string parent = r[0][1].as<std::string>();
            w.exec_params("UPDATE refresh_tokens SET revoked = true WHERE (hash = $1 OR parent = $1) AND hash <> $2",
                          parent, hash);
        }
        json session = issueSession(w, account, hash);
        w.commit();
        return session.dump();
    }

    std::string signup(const httplib::Request& req) {
        json body = parseObject(req.body, kSmallBody);
        // Every sign-up is a new anonymous account; the device id it carries
        // never selects an existing one.
        auto lease = pool->take();
        pqxx::work w(*lease);
        const std::string id = newToken();
        w.exec_params("INSERT INTO accounts (id, anonymous, created_at) VALUES ($1, true, $2)", id, now());
        json session = issueSession(w, id, std::nullopt);
        w.commit();
        return session.dump();
    }

    // --- account function ---------------------------------------------------

    /// Registers the device in the shop, within the device limit.
    void addDevice(pqxx::work& w, const std::string& shop, const std::string& device, const std::string& account) {
        pqxx::result r =
            w.exec_params("SELECT 1 FROM shop_devices WHERE shop_id = $1 AND device_id = $2", shop, device);
        if (!r.empty()) {
            w.exec_params("UPDATE shop_devices SET account_id = $3 WHERE shop_id = $1 AND device_id = $2", shop,
                          device, account);
            return;
        }
        r = w.exec_params("SELECT count(*) FROM shop_devices WHERE shop_id = $1", shop);
        if (r[0][0].as<int>() >= opt.deviceLimit) refuse(409, "device_limit");
        w.exec_params("INSERT INTO shop_devices (shop_id, device_id, account_id) VALUES ($1, $2, $3)", shop, device,
                      account);
    }

    std::string account(const httplib::Request& req) {
        json body = parseObject(req.body, kSmallBody);
        auto lease = pool->take();
        pqxx::work w(*lease);
        const std::string me = accountOf(w, req);
        auto it = body.find("action");
        if (it == body.end() || !it->is_string()) refuse(400, "unknown_action");
        const std::string action = *it;
        json reply = json::object();
        if (action == "claim") {
            const std::string shop = textField(body, "business_id", 64);
            const std::string device = textField(body, "device_id", 64);
            w.exec_params("INSERT INTO shops (id, owner_id, created_at) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
                          shop, me, now());
            pqxx::result r = w.exec_params("SELECT owner_id FROM shops WHERE id = $1 FOR UPDATE", shop);
            if (r[0][0].as<std::string>() != me && !roleIn(w, me, shop)) refuse(409, "owned_by_other");
            if (r[0][0].as<std::string>() == me)
                w.exec_params(
                    "INSERT INTO shop_members (shop_id, account_id, role) VALUES ($1, $2, 'owner') ON CONFLICT DO "
                    "NOTHING",
                    shop, me);
            addDevice(w, shop, device, me);
            reply["business_id"] = shop;
        } else if (action == "join_code") {
            const std::string shop = textField(body, "business_id", 64);
            if (!roleIn(w, me, shop)) refuse(403, "not_member");
            std::string code;
            for (int i = 0; i < 5; ++i) {
                code = newJoinCode();
                pqxx::result r = w.exec_params(
                    "INSERT INTO join_codes (code, shop_id, expires_at) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING "
                    "RETURNING code",
                    code, shop, now() + kJoinCodeLifeMs);
                if (!r.empty()) break;
                code.clear();
            }
            if (code.empty()) refuse(500, "server_error");
            reply["code"] = code;
        } else if (action == "mine") {
            pqxx::result r = w.exec_params(
                "SELECT shop_id, role FROM shop_members WHERE account_id = $1 ORDER BY shop_id", me);
            json shops = json::array();
            for (const auto& row : r) {
                const std::string shop = row[0].as<std::string>();
                shopScope(w, shop);
                pqxx::result n = w.exec_params("SELECT name FROM businesses WHERE id = $1 AND business_id = $1", shop);
                json item = {{"business_id", shop}, {"name", nullptr}, {"role", row[1].as<std::string>()}};
                if (!n.empty() && !n[0][0].is_null()) item["name"] = n[0][0].as<std::string>();
                shops.push_back(item);
            }
            shopScope(w, "");
            reply["shops"] = shops;
        } else if (action == "join") {
            const std::string code = normaliseJoinCode(textField(body, "code", 64));
            const std::string device = textField(body, "device_id", 64);
            pqxx::result r = w.exec_params(
                "SELECT shop_id, expires_at, used_by FROM join_codes WHERE code = $1 FOR UPDATE", code);
            if (r.empty()) refuse(400, "code_invalid");
            const std::string shop = r[0][0].as<std::string>();
            const bool mine = !r[0][2].is_null() && r[0][2].as<std::string>() == me;
            // A repeated join by the account that used the code answers the same
            // shop, so a retry after a failed download works.
            if (!mine && (!r[0][2].is_null() || r[0][1].as<std::int64_t>() <= now())) refuse(400, "code_invalid");
            addDevice(w, shop, device, me);
            w.exec_params(
                "INSERT INTO shop_members (shop_id, account_id, role) VALUES ($1, $2, 'staff') ON CONFLICT DO NOTHING",
                shop, me);
            w.exec_params("UPDATE join_codes SET used_by = $2 WHERE code = $1", code, me);
            reply["business_id"] = shop;
        } else {
            refuse(400, "unknown_action");
        }
        w.commit();
        return reply.dump();
    }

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
    std::pair<int, std::string> push(const httplib::Request& req, const TableDef& t) {
        if (req.body.size() > kPushBody) refuse(413, "body_too_large");
        json rows = json::parse(req.body, nullptr, false);
        if (rows.is_discarded() || !rows.is_array()) refuse(400, "bad_json");
        if (rows.size() > kMaxPushRows) refuse(413, "too_many_rows");
        std::set<std::string> known;
        for (const ColumnDef& c : t.columns) known.insert(c.name);
        std::string shop;
        const std::int64_t ceiling = now() + kFutureSlackMs;
        json refused = json::array(), clamped = json::array();
        std::vector<bool> storable(rows.size(), true);
        std::size_t index = 0;
        for (const json& row : rows) {
            if (!row.is_object()) refuse(400, "bad_row");
            for (auto it = row.begin(); it != row.end(); ++it)
                if (!known.count(it.key()) && it.key() != "business_id" && it.key() != "server_seq")
                    refuse(400, "unknown_column");
            auto id = row.find("id");
            auto b = row.find("business_id");
            if (id == row.end() || !id->is_string() || id->get<std::string>().empty() ||
                id->get<std::string>().size() > 200)
                refuse(400, "bad_row");
            if (b == row.end() || !b->is_string() || b->get<std::string>().empty()) refuse(400, "bad_row");
            if (shop.empty()) shop = b->get<std::string>();
            // One batch belongs to one shop; a row of another shop refuses the whole batch.
            if (*b != shop) refuse(409, "wrong_shop");
            // PostgreSQL keeps no U+0000 in a text; such a row alone is refused.
            bool nul = false;
            for (auto it = row.begin(); it != row.end(); ++it)
                if (it->is_string() && it->get_ref<const std::string&>().find('\0') != std::string::npos) nul = true;
            if (nul) {
                refused.push_back({{"id", *id}, {"reason", "bad_text"}});
                storable[index] = false;
            } else if (auto u = row.find("updated_at"); u != row.end() && u->is_number() &&
                                                       u->get<double>() > double(ceiling)) {
                clamped.push_back({{"id", *id}, {"updated_at", ceiling}});
            }
            ++index;
        }
        auto lease = pool->take();
        pqxx::work w(*lease);
        const std::string me = accountOf(w, req);
        if (rows.empty()) return {201, ""};
        const std::optional<std::string> role = roleIn(w, me, shop);
        if (!role) refuse(403, "not_member");
        shopScope(w, shop);
        // A row the shop cannot take is held back alone, with its reason.
        auto holdBack = [&](std::size_t i, const char* reason) {
            if (!storable[i]) return;
            storable[i] = false;
            refused.push_back({{"id", rows[i]["id"]}, {"reason", reason}});
            clamped.erase(std::remove_if(clamped.begin(), clamped.end(),
                                         [&](const json& c) { return c["id"] == rows[i]["id"]; }),
                          clamped.end());
        };
        // A row that belongs to a row of another shop, or to none.
        for (const auto& [column, parent] : parentsOf(t.name)) {
            json named = json::array();
            for (std::size_t i = 0; i < rows.size(); ++i) {
                auto v = rows[i].find(column);
                if (storable[i] && v != rows[i].end() && v->is_string() && !v->get_ref<const std::string&>().empty())
                    named.push_back(*v);
            }
            if (named.empty()) continue;
            std::set<std::string> known;
            for (const auto& r : w.exec_params("SELECT id FROM " + quoteIdent(parent) +
                                                   " WHERE business_id = $1 AND id IN (SELECT jsonb_array_elements_text($2::jsonb))",
                                               shop, named.dump()))
                known.insert(r[0].as<std::string>());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                auto v = rows[i].find(column);
                if (storable[i] && v != rows[i].end() && v->is_string() && !v->get_ref<const std::string&>().empty() &&
                    !known.count(v->get<std::string>()))
                    holdBack(i, "parent_missing");
            }
        }
        // Only the account that claimed the shop makes an owner or changes the
        // owner's row; a device that joined with a code cannot make itself one.
        if (std::string(t.name) == "users" && *role != "owner") {
            json ids = json::array();
            for (const json& row : rows) ids.push_back(row["id"]);
            std::set<std::string> owners;
            for (const auto& r : w.exec_params(
                     "SELECT id FROM users WHERE business_id = $1 AND role = 'owner' AND id IN "
                     "(SELECT jsonb_array_elements_text($2::jsonb))",
                     shop, ids.dump()))
                owners.insert(r[0].as<std::string>());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                auto r = rows[i].find("role");
                if ((r != rows[i].end() && *r == "owner") || owners.count(rows[i]["id"].get<std::string>()))
                    holdBack(i, "owner_row");
            }
        }
        // One sequence per shop, taken under the shop's row lock: pushes of a
        // shop commit in the order of their numbers, so no cursor passes a row
        // that commits later.
        pqxx::result r = w.exec_params(
            "UPDATE shops SET next_seq = next_seq + $2 WHERE id = $1 RETURNING next_seq - $2", shop,
            static_cast<std::int64_t>(rows.size()));
        const std::int64_t base = r[0][0].as<std::int64_t>();
        std::string cols, picked, sets;
        for (const ColumnDef& c : t.columns) {
            const std::string q = quoteIdent(c.name);
            cols += q + ", ";
            picked += std::string(c.name) == "updated_at" ? "least(" + q + ", $4::bigint), " : q + ", ";
            if (std::string(c.name) == "id") continue;
            // Newest wins: an equal or later updated_at replaces the stored row;
            // an older one leaves it, and the stored winner gets the new number
            // so that the device that sent the stale row pulls the winner back.
            sets += q + " = CASE WHEN excluded.updated_at >= cur.updated_at THEN excluded." + q + " ELSE cur." + q +
                    " END, ";
        }
        const std::string name = quoteIdent(t.name);
        const std::string upsert = "INSERT INTO " + name + " AS cur (" + cols + "business_id, server_seq) SELECT " +
                                   picked +
                                   "$2::text, $3::bigint + row_number() OVER () FROM (SELECT DISTINCT ON (id) * FROM "
                                   "jsonb_populate_recordset(NULL::" +
                                   name + ", $1::jsonb) ORDER BY id, updated_at DESC) AS r ON CONFLICT (id) DO UPDATE SET " +
                                   sets + "server_seq = excluded.server_seq";
        // The shop's row policy refused it (42501, which the library may
        // raise without its code): its id is another shop's.
        auto idTaken = [](const pqxx::sql_error& e) {
            return dynamic_cast<const pqxx::insufficient_privilege*>(&e) != nullptr || e.sqlstate() == "42501";
        };
        auto unstorable = [&](const pqxx::sql_error& e) {
            const std::string state = e.sqlstate();
            return state.rfind("22", 0) == 0 || state.rfind("23", 0) == 0 || idTaken(e);
        };
        bool stored = false;
        {
            std::string body;
            if (refused.empty()) {
                body = req.body;
            } else {
                json rest = json::array();
                for (std::size_t i = 0; i < rows.size(); ++i)
                    if (storable[i]) rest.push_back(rows[i]);
                body = rest.dump();
            }
            w.exec("SAVEPOINT batch");
            try {
                w.exec_params(upsert, body, shop, base, ceiling);
                stored = true;
            } catch (const pqxx::sql_error& e) {
                if (!unstorable(e)) throw;
                w.exec("ROLLBACK TO SAVEPOINT batch");
            }
            w.exec("RELEASE SAVEPOINT batch");
        }
        // The batch as a whole was refused: each row is tried by itself, so
        // that only the rows the store cannot hold stay out.
        if (!stored) {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (!storable[i]) continue;
                w.exec("SAVEPOINT one_row");
                try {
                    w.exec_params(upsert, json::array({rows[i]}).dump(), shop, base + std::int64_t(i), ceiling);
                    w.exec("RELEASE SAVEPOINT one_row");
                } catch (const pqxx::sql_error& e) {
                    if (!unstorable(e)) throw;
                    w.exec("ROLLBACK TO SAVEPOINT one_row");
                    w.exec("RELEASE SAVEPOINT one_row");
                    refused.push_back({{"id", rows[i]["id"]}, {"reason", idTaken(e) ? "id_taken" : "bad_value"}});
                    clamped.erase(std::remove_if(clamped.begin(), clamped.end(),
                                                 [&](const json& c) { return c["id"] == rows[i]["id"]; }),
                                  clamped.end());
                }
            }
        }
        w.commit();
        if (refused.empty() && clamped.empty()) return {201, ""};
        json reply{{"table", t.name}, {"clamped", clamped}};
        if (refused.empty()) return {201, reply.dump()};
        reply["error"] = "row_refused";
        reply["refused"] = refused;
        return {422, reply.dump()};
    }

    std::string pull(const httplib::Request& req, const TableDef& t) {
        std::string shop;
        std::int64_t after = 0;
        std::int64_t limit = opt.pageLimit;
        for (const auto& [key, value] : req.params) {
            if (key == "business_id" && value.rfind("eq.", 0) == 0 && value.size() > 3) {
                shop = value.substr(3);
            } else if (key == "server_seq" && value.rfind("gt.", 0) == 0) {
                try {
                    std::size_t used = 0;
                    after = std::stoll(value.substr(3), &used);
                    if (used != value.size() - 3) refuse(400, "bad_filter");
                } catch (const std::logic_error&) {
                    refuse(400, "bad_filter");
                }
            } else if (key == "order" && value == "server_seq.asc") {
            } else if (key == "select" && value == "*") {
            } else if (key == "limit") {
                try {
                    std::size_t used = 0;
                    limit = std::stoll(value, &used);
                    if (used != value.size() || limit < 1) refuse(400, "bad_limit");
                } catch (const std::logic_error&) {
                    refuse(400, "bad_limit");
                }
                limit = std::min<std::int64_t>(limit, opt.pageLimit);
            } else {
                refuse(400, "bad_filter");
            }
        }
        if (shop.empty()) refuse(400, "bad_filter");
        auto lease = pool->take();
        pqxx::work w(*lease);
        const std::string me = accountOf(w, req);
        if (!roleIn(w, me, shop)) refuse(403, "not_member");
        shopScope(w, shop);
        pqxx::result r = w.exec_params("SELECT coalesce(json_agg(r ORDER BY r.server_seq), '[]')::text FROM (SELECT * FROM " +
                                           quoteIdent(t.name) +
                                           " WHERE business_id = $1 AND server_seq > $2 ORDER BY server_seq LIMIT $3) "
                                           "AS r",
                                       shop, after, limit);
        w.commit();
        return r[0][0].as<std::string>();
    }

    // --- functions and storage ---------------------------------------------

    std::string crash(const httplib::Request& req) {
        if (req.body.size() > kCrashBody) refuse(413, "body_too_large");
        json queue = json::parse(req.body, nullptr, false);
        // The app queues at most 20 reports of a type name and ten source
        // locations each.
        if (queue.is_discarded() || !queue.is_array() || queue.size() > 20) refuse(400, "bad_json");
        for (const json& r : queue) {
            if (!r.is_object()) refuse(400, "bad_report");
            for (const char* k : {"report", "version", "platform", "at"}) {
                auto it = r.find(k);
                const std::size_t most = std::string(k) == "report" ? 4096 : 64;
                if (it == r.end() || !it->is_string() || it->get<std::string>().size() > most)
                    refuse(400, "bad_report");
            }
        }
        if (queue.empty()) return "{}";
        {
            // Each address stores a bounded number of reports an hour.
            std::lock_guard<std::mutex> lock(crashMutex);
            const std::int64_t hour = systemNowMs() / 3600000;
            if (crashes.size() > 10000)
                for (auto it = crashes.begin(); it != crashes.end();)
                    it = it->second.first != hour ? crashes.erase(it) : std::next(it);
            auto& [h, count] = crashes[req.remote_addr];
            if (h != hour) h = hour, count = 0;
            if (count + static_cast<int>(queue.size()) > opt.crashReportsPerHour)
                refuse(429, "over_crash_report_limit");
            count += static_cast<int>(queue.size());
        }
        auto lease = pool->take();
        pqxx::work w(*lease);
        std::int64_t last = 0;
        for (const json& r : queue)
            last = w.exec_params(
                        "INSERT INTO crash_reports (received_at, report, version, platform, at) VALUES ($1, $2, $3, "
                        "$4, $5) RETURNING id",
                        now(), r["report"].get<std::string>(), r["version"].get<std::string>(),
                        r["platform"].get<std::string>(), r["at"].get<std::string>())[0][0]
                       .as<std::int64_t>();
        // Only the newest reports are kept.
        w.exec_params("DELETE FROM crash_reports WHERE id <= $1", last - opt.crashReportsKept);
        w.commit();
        return "{}";
    }

    /// Counts the pages against the shop's hourly allowance, or refuses them
    /// all (429) when they would go over it.
    void takeSnapPages(const std::string& shop, int pages) {
        std::lock_guard<std::mutex> lock(snapQuotaMutex);
        const std::int64_t t = now(), since = t - 3600 * 1000;
        const auto forget = [since](std::deque<std::pair<std::int64_t, int>>& q) {
            while (!q.empty() && q.front().first <= since) q.pop_front();
        };
        if (snapPages.size() > 10000)
            for (auto it = snapPages.begin(); it != snapPages.end();) {
                forget(it->second);
                it = it->second.empty() ? snapPages.erase(it) : std::next(it);
            }
        auto& taken = snapPages[shop];
        forget(taken);
        int used = 0;
        for (const auto& [when, n] : taken) used += n;
        if (used + pages > opt.snapPagesPerHour) refuse(429, "over_snap_page_limit");
        taken.emplace_back(t, pages);
    }

    std::pair<int, std::string> snap(const httplib::Request& req) {
        const auto deadline = std::chrono::steady_clock::now() + opt.snapReadBudget;
        json body = parseObject(req.body, kSnapBody);
        auto lease = pool->take();
        pqxx::work w(*lease);
        const std::string me = accountOf(w, req);
        const std::string shop = textField(body, "business_id", 64);
        if (!roleIn(w, me, shop)) refuse(403, "not_member");
        w.commit();
        const std::string kind = textField(body, "kind", 16);
        if (kind != "book" && kind != "invoice") refuse(400, "validation_failed");
        auto images = body.find("images");
        if (images == body.end() || !images->is_array() || images->empty()) refuse(400, "validation_failed");
        if (images->size() > kSnapPages) refuse(413, "too_many_pages");
        std::vector<std::string> pictures;
        for (const json& image : *images) {
            if (!image.is_object()) refuse(400, "validation_failed");
            const std::string type = textField(image, "media_type", 32);
            if (type != "image/jpeg" && type != "image/png") refuse(400, "validation_failed");
            auto data = image.find("data");
            if (data == image.end() || !data->is_string() || data->get<std::string>().empty())
                refuse(400, "validation_failed");
            std::optional<std::string> bytes = decodeBase64(data->get<std::string>());
            if (!bytes) refuse(400, "validation_failed");
            if (bytes->size() > kSnapPageBytes) refuse(413, "page_too_large");
            pictures.push_back(std::move(*bytes));
        }
        auto known = body.find("known_items");
        if (known != body.end()) {
            if (!known->is_array()) refuse(400, "validation_failed");
            for (const json& k : *known)
                if (!k.is_string()) refuse(400, "validation_failed");
        }
        body = json();
        takeSnapPages(shop, static_cast<int>(pictures.size()));
        if (!snapReply.empty()) return {200, snapReply};
        // The pictures are read by a reader process and forgotten; only the
        // counts reach the log.
        std::optional<ReadReply> refused = checkPictures(pictures);
        const ReadReply read = refused ? std::move(*refused) : readers->read(kind, pictures, deadline);
        if (opt.log) {
            char line[160];
            std::snprintf(line, sizeof line, "tavo-cloud read %zu pages: %zu rows, status %d", pictures.size(),
                          read.rows, read.status);
            std::lock_guard<std::mutex> lock(logMutex);
            if (opt.logTo)
                opt.logTo(line);
            else
                std::fprintf(stderr, "%s\n", line);
        }
        return {read.status, read.body};
    }

    std::pair<int, std::string> storage(const std::string& rel, std::string& type) {
        if (opt.storageRoot.empty() || rel.empty() || rel.size() > 512) refuse(404, "not_found");
        namespace fs = std::filesystem;
        std::size_t start = 0;
        while (start <= rel.size()) {
            const std::size_t end = rel.find('/', start);
            const std::string part = rel.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos ||
                part.find('\0') != std::string::npos)
                refuse(404, "not_found");
            if (end == std::string::npos) break;
            start = end + 1;
        }
        std::error_code ec;
        const fs::path root = fs::canonical(opt.storageRoot, ec);
        if (ec) refuse(404, "not_found");
        const fs::path file = fs::canonical(root / rel, ec);
        if (ec) refuse(404, "not_found");
        // Links inside the root that point out of it are refused too.
        const std::string r = root.string() + "/";
        if (file.string().compare(0, r.size(), r) != 0 || !fs::is_regular_file(file)) refuse(404, "not_found");
        if (fs::file_size(file) > 16 * 1024 * 1024) refuse(404, "not_found");
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        type = file.extension() == ".json" ? "application/json; charset=utf-8" : "application/octet-stream";
        return {200, s.str()};
    }

    // --- plumbing -----------------------------------------------------------

    bool rateOk(const std::string& address) {
        std::lock_guard<std::mutex> lock(rateMutex);
        const std::int64_t minute = systemNowMs() / 60000;
        auto& [m, count] = rate[address];
        if (m != minute) {
            m = minute;
            count = 0;
        }
        if (rate.size() > 10000) {
            for (auto it = rate.begin(); it != rate.end();) it = it->second.first != minute ? rate.erase(it) : std::next(it);
        }
        return ++count <= opt.rateLimitPerMinute;
    }

    void logLine(const httplib::Request& req, int status, std::int64_t micros) {
        if (!opt.log) return;
        char line[600];
        std::snprintf(line, sizeof line, "tavo-cloud %s %.400s %d %.1fms", req.method.c_str(), req.path.c_str(),
                      status, double(micros) / 1000.0);
        std::lock_guard<std::mutex> lock(logMutex);
        if (opt.logTo)
            opt.logTo(line);
        else
            std::fprintf(stderr, "%s\n", line);
    }

    using Handler = std::function<std::pair<int, std::string>(const httplib::Request&, std::string& type)>;

    httplib::Server::Handler wrap(bool needsKey, Handler h) {
        return [this, needsKey, h](const httplib::Request& req, httplib::Response& res) {
            const auto t0 = std::chrono::steady_clock::now();
            int status = 500;
            // With the charset named, the HTTP library leaves replies uncompressed:
            // its brotli at full quality costs far more time than it saves here.
            std::string body, type = "application/json; charset=utf-8";
            try {
                if (!rateOk(req.remote_addr)) refuse(429, "over_request_rate_limit");
                if (needsKey && !sameSecret(req.get_header_value("apikey"), opt.apiKey))
                    refuse(401, "invalid_api_key");
                std::tie(status, body) = h(req, type);
            } catch (const Refusal& r) {
                status = r.status;
                body = json{{"error", r.code}}.dump();
            } catch (const pqxx::insufficient_privilege&) {
                // A row-level security policy refused a row: another shop's id.
                status = 409;
                body = json{{"error", "wrong_shop"}}.dump();
            } catch (const pqxx::sql_error& e) {
                const std::string state = e.sqlstate();
                if (state == "42501") {
                    status = 409;
                    body = json{{"error", "wrong_shop"}}.dump();
                } else if (state.rfind("22", 0) == 0 || state.rfind("23", 0) == 0) {
                    status = 400;
                    body = json{{"error", "bad_row"}}.dump();
                } else {
                    status = 500;
                    body = json{{"error", "server_error"}}.dump();
                    std::fprintf(stderr, "tavo-cloud: database error %s on %s\n", state.c_str(), req.path.c_str());
                }
            } catch (const std::exception&) {
                status = 500;
                body = json{{"error", "server_error"}}.dump();
            }
            const auto micros =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
            busy += micros;
            res.status = status;
            res.set_header("server-timing", "app;dur=" + std::to_string(double(micros) / 1000.0));
            res.set_header("x-content-type-options", "nosniff");
            if (!body.empty() || status != 201) res.set_content(body, type.c_str());
            logLine(req, status, micros);
        };
    }

    static std::pair<int, std::string> ok(std::string body) { return {200, std::move(body)}; }

    /// The largest body a route accepts.
    static std::size_t bodyLimitFor(const httplib::Request& req) {
        if (req.method != "POST") return kSmallBody;
        if (req.path.rfind("/rest/v1/", 0) == 0) return kPushBody;
        if (req.path == "/functions/v1/snap-stock-book") return kSnapBody;
        if (req.path == "/functions/v1/crash") return kCrashBody;
        return kSmallBody;
    }

    static bool needsSession(const httplib::Request& req) {
        return req.method == "POST" &&
               (req.path.rfind("/rest/v1/", 0) == 0 || req.path == "/functions/v1/snap-stock-book");
    }

    /// Runs on the headers alone, before any body is read: a body above its
    /// route's limit, or a body for a signed-in route without a valid key and
    /// access token, is refused unread and its connection closed.
    httplib::Server::HandlerResponse gate(const httplib::Request& req, httplib::Response& res) {
        const bool chunked = req.has_header("Transfer-Encoding");
        const std::string lengthText = req.get_header_value("Content-Length");
        if (!chunked && lengthText.empty()) return httplib::Server::HandlerResponse::Unhandled;
        std::optional<Refusal> refusal;
        std::size_t length = 0;
        try {
            std::size_t used = 0;
            length = chunked ? 0 : std::stoull(lengthText, &used);
            if (!chunked && used != lengthText.size()) refusal = Refusal{400, "bad_length"};
        } catch (const std::logic_error&) {
            refusal = Refusal{400, "bad_length"};
        }
        if (refusal) {
        } else if (chunked) {
            refusal = Refusal{411, "length_required"};
        } else if (length > bodyLimitFor(req)) {
            refusal = Refusal{413, "body_too_large"};
        } else if (length > 0 && needsSession(req)) {
            try {
                if (!sameSecret(req.get_header_value("apikey"), opt.apiKey)) refuse(401, "invalid_api_key");
                auto lease = pool->take();
                pqxx::work w(*lease);
                accountOf(w, req);
            } catch (const Refusal& r) {
                refusal = r;
            } catch (const std::exception&) {
                refusal = Refusal{500, "server_error"};
            }
        }
        if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
        res.status = refusal->status;
        res.set_content(json{{"error", refusal->code}}.dump(), "application/json; charset=utf-8");
        res.set_header("x-content-type-options", "nosniff");
        closeConnectionAfterReply(res);
        logLine(req, refusal->status, 0);
        return httplib::Server::HandlerResponse::Handled;
    }

    void routes() {
        auto& s = *http;
        s.Post("/auth/v1/otp", wrap(true, [this](const auto& r, auto&) { return ok(otp(r)); }));
        s.Post("/auth/v1/verify", wrap(true, [this](const auto& r, auto&) { return ok(verify(r)); }));
        s.Post("/auth/v1/token", wrap(true, [this](const auto& r, auto&) { return ok(refresh(r)); }));
        s.Post("/auth/v1/signup", wrap(true, [this](const auto& r, auto&) { return ok(signup(r)); }));
        s.Post("/functions/v1/account", wrap(true, [this](const auto& r, auto&) { return ok(account(r)); }));
        s.Post("/functions/v1/crash", wrap(true, [this](const auto& r, auto&) { return ok(crash(r)); }));
        s.Post("/functions/v1/snap-stock-book", wrap(true, [this](const auto& r, auto&) { return snap(r); }));
        s.Post(R"(/rest/v1/([a-z_]+))", wrap(true, [this](const auto& r, auto&) -> std::pair<int, std::string> {
                   const TableDef* t = findTable(r.matches[1]);
                   if (!t) refuse(404, "unknown_table");
                   return push(r, *t);
               }));
        s.Get(R"(/rest/v1/([a-z_]+))", wrap(true, [this](const auto& r, auto&) {
                  const TableDef* t = findTable(r.matches[1]);
                  if (!t) refuse(404, "unknown_table");
                  return ok(pull(r, *t));
              }));
        s.Get(R"(/storage/v1/object/public/(.+))",
              wrap(false, [this](const auto& r, auto& type) { return storage(r.matches[1], type); }));
        auto notFound = wrap(false, [](const auto&, auto&) -> std::pair<int, std::string> { refuse(404, "not_found"); });
        s.Get(".*", notFound);
        s.Post(".*", notFound);
        s.Put(".*", notFound);
        s.Patch(".*", notFound);
        s.Delete(".*", notFound);
        s.Options(".*", notFound);
    }
};

Server::Server(Options options, ServerClock clock) : d(std::make_unique<Impl>()) {
    d->opt = std::move(options);
    d->clock = clock ? std::move(clock) : ServerClock(systemNowMs);
}

Server::~Server() { stop(); }

void Server::start() {
    Options& o = d->opt;
    if (o.database.empty()) throw std::runtime_error("--database is required");
    if (o.apiKey.empty()) throw std::runtime_error("an api key is required (--api-key-file)");
    if (o.pageLimit < 500) o.pageLimit = 500;
    const bool tls = !o.tlsCert.empty() || !o.tlsKey.empty();
    if (tls && (o.tlsCert.empty() || o.tlsKey.empty()))
        throw std::runtime_error("--tls-cert and --tls-key go together");
    if (!tls && !isLoopback(o.host)) throw std::runtime_error("listening beyond this machine needs --tls-cert and --tls-key");
    if (!o.snapFixture.empty()) {
        std::ifstream in(o.snapFixture);
        std::ostringstream s;
        s << in.rdbuf();
        json j = json::parse(s.str(), nullptr, false);
        if (!in || j.is_discarded() || !j.is_object() || !j.contains("rows") || !j["rows"].is_array())
            throw std::runtime_error("the snap fixture must be a JSON object with a \"rows\" array");
        d->snapReply = j.dump();
    }
    if (!o.otpSink.empty()) Impl::checkSink(o.otpSink);
    d->makeSchema();
    if (o.appDatabase.empty()) o.appDatabase = o.database + " user=" + o.appRole;
    d->checkAppLogin();
    d->pool = std::make_unique<Pool>(o.appDatabase);
    // Bodies of megabytes (page pictures, pushes) are handled by many worker
    // threads: from malloc's per-thread arenas their memory would seldom go
    // back to the system. Blocks of a megabyte and more are mapped on their
    // own instead, and unmapped when freed.
    ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    if (o.snapFixture.empty()) {
        std::string reader = o.readerProgram;
        if (reader.empty()) {
            char self[PATH_MAX];
            const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
            if (n > 0) reader.assign(self, std::size_t(n));
        }
        if (reader.empty() || ::access(reader.c_str(), X_OK) != 0)
            throw std::runtime_error("the page reader program " + reader + " cannot be run");
        d->readers = std::make_unique<PageReaders>(reader, o.readers);
    }
    d->http = makeGatedServer(o.gate, o.tlsCert, o.tlsKey);
    if (!d->http->is_valid()) throw std::runtime_error("the TLS certificate or key could not be read");
    d->http->set_payload_max_length(std::max(kSnapBody, kPushBody));
    d->http->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return d->gate(req, res);
    });
    d->routes();
    d->port = o.port == 0 ? d->http->bind_to_any_port(o.host) : (d->http->bind_to_port(o.host, o.port) ? o.port : -1);
    if (d->port <= 0) throw std::runtime_error("could not listen on " + o.host);
    widenBacklog(*d->http);
    d->thread = std::thread([this] { d->http->listen_after_bind(); });
    for (int i = 0; i < 500 && !d->http->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

int Server::port() const { return d->port; }

void Server::stop() {
    // Readings end first: their requests answer at once instead of holding the stop.
    if (d->readers) d->readers->stop();
    if (d->http) d->http->stop();
    if (d->thread.joinable()) d->thread.join();
}

std::int64_t Server::busyMicros() const { return d->busy.load(); }

Options parseArgs(int argc, char** argv) {
    Options o;
    auto readFile = [](const std::string& path) {
        std::ifstream in(path);
        if (!in) throw std::invalid_argument("cannot read " + path);
        std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
        return s;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(flag + " needs a value");
            return argv[++i];
        };
        auto number = [&]() {
            const std::string v = value();
            try {
                std::size_t used = 0;
                const int n = std::stoi(v, &used);
                if (used != v.size() || n < 0) throw std::invalid_argument(flag);
                return n;
            } catch (const std::logic_error&) {
                throw std::invalid_argument(flag + " needs a whole number");
            }
        };
        if (flag == "--listen") {
            const std::string v = value();
            const auto colon = v.rfind(':');
            if (colon == std::string::npos) throw std::invalid_argument("--listen takes host:port");
            o.host = v.substr(0, colon);
            try {
                o.port = std::stoi(v.substr(colon + 1));
            } catch (const std::logic_error&) {
                throw std::invalid_argument("--listen takes host:port");
            }
        } else if (flag == "--database") {
            o.database = value();
        } else if (flag == "--app-role") {
            o.appRole = value();
        } else if (flag == "--app-database") {
            o.appDatabase = value();
        } else if (flag == "--api-key-file") {
            o.apiKey = readFile(value());
            if (o.apiKey.size() < 16) throw std::invalid_argument("the api key must have at least 16 characters");
        } else if (flag == "--otp-sink") {
            o.otpSink = value();
        } else if (flag == "--storage-root") {
            o.storageRoot = value();
        } else if (flag == "--snap-fixture") {
            o.snapFixture = value();
        } else if (flag == "--public-url") {
            o.publicUrl = value();
        } else if (flag == "--tls-cert") {
            o.tlsCert = value();
        } else if (flag == "--tls-key") {
            o.tlsKey = value();
        } else if (flag == "--device-limit") {
            o.deviceLimit = number();
        } else if (flag == "--page-limit") {
            o.pageLimit = number();
        } else if (flag == "--rate-limit") {
            o.rateLimitPerMinute = number();
        } else if (flag == "--readers") {
            o.readers = std::max(1, number());
        } else if (flag == "--snap-pages-per-hour") {
            o.snapPagesPerHour = number();
        } else if (flag == "--quiet") {
            o.log = false;
        } else {
            throw std::invalid_argument("unknown flag " + flag);
        }
    }
    if (o.apiKey.empty()) throw std::invalid_argument("--api-key-file is required");
    if (o.database.empty()) throw std::invalid_argument("--database is required");
    return o;
}

}  // namespace tavo::cloud

// tavo-cloud: the schema, the request plumbing (rate, key, errors, the gate
// that reads headers before bodies), the routes, start and stop, the flags.
#include "cloud/server_impl.h"

namespace tavo::cloud {

// Runs on the administrator's connection before any request: checks the application role, then
// creates tables, indexes, row policies and grants in one transaction. Every statement is
// idempotent, so each start can run it again on an existing database.
void Server::Impl::makeSchema() {
    pqxx::connection c(opt.database);
    {
        // Requests log in as the application role: it must be another role
        // than the schema's owner, able to log in and unable to pass row
        // security. The database administrator makes it (see the README).
        pqxx::nontransaction n(c);
        // One row when the role exists; its boolean is true only if the role can log in, is no
        // superuser, cannot bypass row security and is not the connecting role.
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
    // A transaction-level advisory lock makes servers starting together on one database build the
    // schema one after another; it is released at commit.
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
    // Each synced table gets its declared columns, with id as primary key, plus business_id for
    // the owning shop and server_seq for pull order.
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
        // Pulls read one shop's rows in server_seq order, which this index serves.
        w.exec("CREATE INDEX IF NOT EXISTS " + quoteIdent(std::string(t.name) + "_shop_seq") + " ON " + name +
               " (business_id, server_seq)");
        w.exec("ALTER TABLE " + name + " ENABLE ROW LEVEL SECURITY");
        // FORCE applies the policy to the table's owner as well as to other roles.
        w.exec("ALTER TABLE " + name + " FORCE ROW LEVEL SECURITY");
        w.exec("DROP POLICY IF EXISTS shop_rows ON " + name);
        // Rows are visible and writable only when business_id equals the transaction's tavo.shop
        // setting; with the setting absent, current_setting returns null and no row matches.
        // Dropping it first lets each start install this definition.
        w.exec("CREATE POLICY shop_rows ON " + name +
               " USING (business_id = current_setting('tavo.shop', true))"
               " WITH CHECK (business_id = current_setting('tavo.shop', true))");
    }
    // The grants cover every table in public, the ones just made included, and the sequences
    // behind serial keys such as crash_reports.id.
    const std::string role = quoteIdent(opt.appRole);
    w.exec("GRANT USAGE ON SCHEMA public TO " + role);
    w.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + role);
    w.exec("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO " + role);
    w.commit();
}

// Connects with the request login and refuses to start unless it is the application role itself
// (not reached by SET ROLE), bypasses no row security and owns no table, schema or database, since
// an owner could change the policies.
void Server::Impl::checkAppLogin() {
    pqxx::connection c(opt.appDatabase);
    pqxx::nontransaction n(c);
    pqxx::result r = n.exec(
        "SELECT current_user = session_user, rolsuper OR rolbypassrls, "
        "EXISTS (SELECT 1 FROM pg_class WHERE relowner = r.oid) OR "
        "EXISTS (SELECT 1 FROM pg_namespace WHERE nspowner = r.oid) OR "
        "EXISTS (SELECT 1 FROM pg_database WHERE datdba = r.oid) "
        "FROM pg_roles r WHERE rolname = current_user");
    if (r.empty() || c.username() != opt.appRole || !r[0][0].as<bool>() || r[0][1].as<bool>() || r[0][2].as<bool>())
        throw std::runtime_error("requests must log in as the role " + opt.appRole +
                                 ", which owns nothing and does not bypass row security");
}

// With the third argument true the setting is local to w's transaction, so every transaction
// touching synced tables must call this first, and the shop does not carry over to the next user
// of a pooled connection.
void Server::Impl::shopScope(pqxx::work& w, const std::string& shop) {
    w.exec_params("SELECT set_config('tavo.shop', $1, true)", shop);
}

// Tokens are stored only as SHA-256 hex of the bearer value, so the header's token is hashed
// before the lookup; an unknown or expired token ends the request with 401.
std::string Server::Impl::accountOf(pqxx::work& w, const httplib::Request& req) {
    const std::string auth = req.get_header_value("authorization");
    const std::string prefix = "Bearer ";
    // Refuses a missing prefix, an empty token and headers over 512 characters before any hashing
    // or query.
    if (auth.size() <= prefix.size() || auth.compare(0, prefix.size(), prefix) != 0 || auth.size() > 512)
        refuse(401, "not_authenticated");
    pqxx::result r = w.exec_params("SELECT account_id FROM access_tokens WHERE hash = $1 AND expires_at > $2",
                                   sha256Hex(auth.substr(prefix.size())), now());
    if (r.empty()) refuse(401, "not_authenticated");
    return r[0][0].as<std::string>();
}

// The account's role in the shop, or nullopt when the account is not a member.
std::optional<std::string> Server::Impl::roleIn(pqxx::work& w, const std::string& account, const std::string& shop) {
    pqxx::result r =
        w.exec_params("SELECT role FROM shop_members WHERE shop_id = $1 AND account_id = $2", shop, account);
    if (r.empty()) return std::nullopt;
    return r[0][0].as<std::string>();
}

// Fixed one-minute windows per address: each entry keeps its minute and a count, reset when the
// minute changes. With a limit of 120, the 121st request within one wall-clock minute gets false,
// as does every later one until the minute turns.
bool Server::Impl::rateOk(const std::string& address) {
    std::lock_guard<std::mutex> lock(rateMutex);
    const std::int64_t minute = systemNowMs() / 60000;
    auto& [m, count] = rate[address];
    if (m != minute) {
        m = minute;
        count = 0;
    }
    // Past 10000 addresses, entries from earlier minutes are dropped, leaving only addresses seen
    // this minute.
    if (rate.size() > 10000) {
        for (auto it = rate.begin(); it != rate.end();)
            it = it->second.first != minute ? rate.erase(it) : std::next(it);
    }
    return ++count <= opt.rateLimitPerMinute;
}

// Writes one line per request to the configured sink or to stderr; the mutex keeps lines from
// worker threads from interleaving.
void Server::Impl::logLine(const httplib::Request& req, int status, std::int64_t micros) {
    if (!opt.log) return;
    char line[600];
    // The path is cut to 400 characters so the line fits in 600 bytes.
    std::snprintf(line, sizeof line, "tavo-cloud %s %.400s %d %.1fms", req.method.c_str(), req.path.c_str(), status,
                  double(micros) / 1000.0);
    std::lock_guard<std::mutex> lock(logMutex);
    if (opt.logTo) opt.logTo(line);
    else std::fprintf(stderr, "%s\n", line);
}

// Every route's handler runs inside this: rate limit, then api key when needed, then the handler,
// whose Refusal or database error becomes a JSON error body with a matching status.
httplib::Server::Handler Server::Impl::wrap(bool needsKey, Handler h) {
    return [this, needsKey, h](const httplib::Request& req, httplib::Response& res) {
        const auto t0 = std::chrono::steady_clock::now();
        int status = 500;
        // With the charset named, the HTTP library leaves replies uncompressed:
        // its brotli at full quality costs far more time than it saves here.
        std::string body, type = "application/json; charset=utf-8";
        try {
            if (!rateOk(req.remote_addr)) refuse(429, "over_request_rate_limit");
            if (needsKey && !sameSecret(req.get_header_value("apikey"), opt.apiKey)) refuse(401, "invalid_api_key");
            // The handler returns status and body and may replace the content type through type.
            std::tie(status, body) = h(req, type);
        } catch (const Refusal& r) {
            status = r.status;
            body = json{{"error", r.code}}.dump();
        } catch (const pqxx::insufficient_privilege&) {
            // A row-level security policy refused a row: another shop's id.
            status = 409;
            body = json{{"error", "wrong_shop"}}.dump();
        } catch (const pqxx::sql_error& e) {
            // SQLSTATE 42501 is insufficient privilege arriving as a plain sql_error.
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
        // busy sums handler time across all threads; busyMicros reads it.
        busy += micros;
        res.status = status;
        // Handler time in milliseconds, which lets a client tell server time from network time.
        res.set_header("server-timing", "app;dur=" + std::to_string(double(micros) / 1000.0));
        res.set_header("x-content-type-options", "nosniff");
        // A 201 with an empty body is sent without content; every other reply carries its body,
        // even an empty one.
        if (!body.empty() || status != 201) res.set_content(body, type.c_str());
        logLine(req, status, micros);
    };
}

// Largest body accepted per route, checked against Content-Length by gate before the body is read.
std::size_t Server::Impl::bodyLimitFor(const httplib::Request& req) {
    if (req.method != "POST") return kSmallBody;
    if (req.path.rfind("/rest/v1/", 0) == 0) return kPushBody;
    if (req.path == "/functions/v1/snap-stock-book") return kSnapBody;
    if (req.path == "/functions/v1/crash") return kCrashBody;
    return kSmallBody;
}

// Routes whose bodies are read only after the api key and a live access token are checked.
bool Server::Impl::needsSession(const httplib::Request& req) {
    return req.method == "POST" && (req.path.rfind("/rest/v1/", 0) == 0 || req.path == "/functions/v1/snap-stock-book");
}

// Pre-routing hook, run once a request's headers are in: refuses a chunked body, an unreadable
// length, a length over the route's limit, or a missing session where one is needed. Requests with
// neither length nor chunking, and those passing every check, go on to routing.
httplib::Server::HandlerResponse Server::Impl::gate(const httplib::Request& req, httplib::Response& res) {
    const bool chunked = req.has_header("Transfer-Encoding");
    const std::string lengthText = req.get_header_value("Content-Length");
    if (!chunked && lengthText.empty()) return httplib::Server::HandlerResponse::Unhandled;
    std::optional<Refusal> refusal;
    std::size_t length = 0;
    try {
        std::size_t used = 0;
        // The whole value must be digits: for 12abc, used is 2 against a length of 5, and the
        // request gets bad_length.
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
            // A pooled connection is held only for the token lookup; the transaction ends without
            // a commit.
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
    // The refused body was never read, so the connection cannot carry a further request.
    closeConnectionAfterReply(res);
    // Logged with zero time because no handler ran.
    logLine(req, refusal->status, 0);
    return httplib::Server::HandlerResponse::Handled;
}

// Specific routes are registered first; the catch-all patterns after them answer anything else
// with not_found through wrap, so unknown paths count against the rate limit as well.
void Server::Impl::routes() {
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
    // Storage reads need no api key.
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

// Without a clock, times come from the system clock.
Server::Server(Options options, ServerClock clock) : d(std::make_unique<Impl>()) {
    d->opt = std::move(options);
    d->clock = clock ? std::move(clock) : ServerClock(systemNowMs);
}

// Destruction stops the server, so its listening thread does not outlive it.
Server::~Server() { stop(); }

// Checks the options, prepares the database and reader processes, then binds and listens on its
// own thread; any failure before listening throws std::runtime_error.
void Server::start() {
    Options& o = d->opt;
    if (o.database.empty()) throw std::runtime_error("--database is required");
    if (o.apiKey.empty()) throw std::runtime_error("an api key is required (--api-key-file)");
    // Page limits below 500 are raised to 500.
    if (o.pageLimit < 500) o.pageLimit = 500;
    const bool tls = !o.tlsCert.empty() || !o.tlsKey.empty();
    if (tls && (o.tlsCert.empty() || o.tlsKey.empty()))
        throw std::runtime_error("--tls-cert and --tls-key go together");
    // Plain HTTP is allowed only on a loopback host.
    if (!tls && !isLoopback(o.host))
        throw std::runtime_error("listening beyond this machine needs --tls-cert and --tls-key");
    if (!o.snapFixture.empty()) {
        std::ifstream in(o.snapFixture);
        std::ostringstream s;
        s << in.rdbuf();
        json j = json::parse(s.str(), nullptr, false);
        // The fixture is parsed once and its dump kept as snapReply; with a fixture no reader
        // processes are started below.
        if (!in || j.is_discarded() || !j.is_object() || !j.contains("rows") || !j["rows"].is_array())
            throw std::runtime_error("the snap fixture must be a JSON object with a \"rows\" array");
        d->snapReply = j.dump();
    }
    if (!o.otpSink.empty()) Impl::checkSink(o.otpSink);
    d->makeSchema();
    // Without --app-database, requests use the administrator's connection string with the
    // application role appended as user.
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
            // readlink does not terminate the path, so the returned length is used; with no result
            // the check below throws.
            const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
            if (n > 0) reader.assign(self, std::size_t(n));
        }
        if (reader.empty() || ::access(reader.c_str(), X_OK) != 0)
            throw std::runtime_error("the page reader program " + reader + " cannot be run");
        d->readers = std::make_unique<PageReaders>(reader, o.readers);
    }
    d->http = makeGatedServer(o.gate, o.tlsCert, o.tlsKey);
    if (!d->http->is_valid()) throw std::runtime_error("the TLS certificate or key could not be read");
    // The library's limit is the largest route limit; gate enforces each route's smaller one.
    d->http->set_payload_max_length(std::max(kSnapBody, kPushBody));
    d->http->set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return d->gate(req, res); });
    d->routes();
    // Port 0 takes any free port and reports it; a failed bind to a fixed port gives -1.
    d->port = o.port == 0 ? d->http->bind_to_any_port(o.host) : (d->http->bind_to_port(o.host, o.port) ? o.port : -1);
    if (d->port <= 0) throw std::runtime_error("could not listen on " + o.host);
    widenBacklog(*d->http);
    d->thread = std::thread([this] { d->http->listen_after_bind(); });
    // Waits up to 5 s (500 × 10 ms) for the listener to run; start returns either way.
    for (int i = 0; i < 500 && !d->http->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

int Server::port() const { return d->port; }

// Also called by the destructor; each step first checks that start got that far.
void Server::stop() {
    // Readings end first: their requests answer at once instead of holding the stop.
    if (d->readers) d->readers->stop();
    if (d->http) d->http->stop();
    if (d->thread.joinable()) d->thread.join();
}

std::int64_t Server::busyMicros() const { return d->busy.load(); }

// Flags come in any order, a repeated flag overrides its earlier value, and required flags are
// checked after all are read.
Options parseArgs(int argc, char** argv) {
    Options o;
    // Reads the whole file and strips trailing newlines, carriage returns and spaces, so a key
    // file ending in a newline gives the bare key.
    auto readFile = [](const std::string& path) {
        std::ifstream in(path);
        if (!in) throw std::invalid_argument("cannot read " + path);
        std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
        return s;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Consumes the next argument as the flag's value and throws when the flag is last.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(flag + " needs a value");
            return argv[++i];
        };
        auto number = [&]() {
            const std::string v = value();
            try {
                std::size_t used = 0;
                const int n = std::stoi(v, &used);
                // Rejects trailing characters and negatives: 12x and -1 both end in needs a whole
                // number, because the inner invalid_argument is a logic_error caught below.
                if (used != v.size() || n < 0) throw std::invalid_argument(flag);
                return n;
            } catch (const std::logic_error&) {
                throw std::invalid_argument(flag + " needs a whole number");
            }
        };
        if (flag == "--listen") {
            const std::string v = value();
            // Split at the last colon, so a host that contains colons keeps them.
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
            // Keys shorter than 16 characters after trimming are refused.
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
            // --readers 0 still gives one reader.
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

// tavo-cloud: the backend that the app's cloud code talks to. Sign-in with
// one-time codes, sessions, the account function (claim, join_code, mine,
// join), table push and pull for every synchronised table, the crash and
// stock-book reading functions and public file storage, on PostgreSQL.
//
// Each shop's rows are kept apart twice: the handlers check membership, and
// row-level security policies in PostgreSQL admit only the rows of the shop
// that the running transaction has named (SET LOCAL), for a role that does
// not bypass them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavo::cloud {

/// How long and how many connections a client may hold.
struct GateLimits {
    int headerMs = 10000;                        ///< the request line and headers, from the first byte awaited
    std::size_t bodyFloorBytesPerS = 32 * 1024;  ///< slowest body accepted, after headerMs of grace
    int keepAliveMs = 5000;                      ///< wait for the next request on a kept connection
    int perAddress = 16;                         ///< open connections of one client address
    int workers = 256;                           ///< connections served at once
};

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;                            ///< 0: a free port, chosen at start
    std::string database;                    ///< libpq connection string of the schema owner, used at start only
    std::string appRole = "tavo_cloud_app";  ///< the role requests log in as (owns nothing, no RLS bypass)
    std::string appDatabase;                 ///< connection string of requests; default: database with user=appRole
    std::string apiKey;                      ///< the publishable key every request but public storage carries
    std::string otpSink;                     ///< file that receives "contact\tcode\tlink" per sent code
    std::string storageRoot;                 ///< folder served under /storage/v1/object/public/
    std::string snapFixture;                 ///< JSON reply of the reading function, when set
    std::chrono::milliseconds snapReadBudget{60000};  ///< time the reading function has for one request
    std::string readerProgram;                        ///< tavo-cloud, started to read pages; default: this program
    int readers = 2;                                  ///< page readers running at once
    int snapPagesPerHour = 60;                        ///< pages a shop may send for reading in any hour
    std::string publicUrl;                            ///< origin used in sign-in links; default http://host:port
    std::string tlsCert, tlsKey;                      ///< both set: HTTPS
    int deviceLimit = 5;
    int pageLimit = 1000;           ///< largest pull page (never below 500)
    int rateLimitPerMinute = 6000;  ///< requests per client address and minute
    int crashReportsPerHour = 60;   ///< crash reports stored per client address and hour
    int crashReportsKept = 10000;   ///< crash reports kept in all; the oldest go first
    GateLimits gate;
    bool log = true;                                ///< one line per request: method, path, status, duration
    std::function<void(const std::string&)> logTo;  ///< where log lines go; stderr when empty
};

/// The clock of the server in epoch milliseconds (tests shift it).
using ServerClock = std::function<std::int64_t()>;

class Server {
public:
    explicit Server(Options options, ServerClock clock = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    /// Makes or upgrades the schema, binds the address and starts serving on a
    /// thread of its own. Throws std::runtime_error with the reason on failure.
    void start();
    /// The bound port.
    int port() const;
    /// Stops serving and waits for the serving thread.
    void stop();
    /// Time spent inside request handlers, in microseconds, since start.
    std::int64_t busyMicros() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

/// Reads the flags of the command line into options; throws
/// std::invalid_argument naming the first bad flag.
Options parseArgs(int argc, char** argv);

}  // namespace tavo::cloud

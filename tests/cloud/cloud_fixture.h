// A tavo-cloud server on 127.0.0.1 over a database of its own, made in the
// PostgreSQL that scripts/services.sh starts (PGHOST and friends). Without
// that PostgreSQL every test fails and says so; none is skipped.
#pragma once

#include "cloud/server.h"
#include "cloud_tables.g.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tavo::cloud::testing {

using json = nlohmann::json;

inline const char* kApiKey = "test-publishable-key-0123456789";

/// One database per test, dropped at the end.
class TestDatabase {
public:
    TestDatabase() {
        static std::atomic<int> counter{0};
        name_ = "tavo_t_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        try {
            pqxx::connection admin("dbname=postgres");
            pqxx::nontransaction n(admin);
            n.exec("DROP DATABASE IF EXISTS " + name_);
            n.exec("CREATE DATABASE " + name_);
            ok_ = true;
        } catch (const std::exception& e) {
            error_ = e.what();
        }
    }
    ~TestDatabase() {
        if (!ok_) return;
        try {
            pqxx::connection admin("dbname=postgres");
            pqxx::nontransaction n(admin);
            n.exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
        } catch (const std::exception&) {
        }
    }
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    std::string conninfo() const { return "dbname=" + name_; }

private:
    std::string name_, error_;
    bool ok_ = false;
};

struct Reply {
    int status = 0;
    std::string body;
    json j() const { return body.empty() ? json::object() : json::parse(body, nullptr, false); }
};

/// A running server with its database, code sink and storage folder.
class CloudFixture : public ::testing::Test {
protected:
    void SetUp() override { startServer(); }

    void startServer(Options extra = {}, bool fresh = true) {
        if (fresh) {
            db_ = std::make_unique<TestDatabase>();
            ASSERT_TRUE(db_->ok()) << "PostgreSQL is not reachable (" << db_->error()
                                   << "). The cloud tests need the database that scripts/services.sh starts: run "
                                      "scripts/test.sh, or `source scripts/services.sh` before ctest.";
            dir_ = std::filesystem::temp_directory_path() / ("tavo-cloud-test-" + std::to_string(::getpid()) + "-" +
                                                             std::to_string(reinterpret_cast<std::uintptr_t>(this)));
            std::filesystem::remove_all(dir_);
            std::filesystem::create_directories(dir_ / "storage" / "downloads");
        }
        server_.reset();
        Options o = std::move(extra);
        o.database = db_->conninfo();
        o.apiKey = kApiKey;
        o.otpSink = (dir_ / "sink.txt").string();
        o.storageRoot = (dir_ / "storage").string();
#ifdef TAVO_CLOUD_EXE
        if (o.readerProgram.empty()) o.readerProgram = TAVO_CLOUD_EXE;  // pages are read by tavo-cloud itself
#endif
        o.logTo = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex_);
            log_.push_back(line);
        };
        server_ = std::make_unique<Server>(o, [this] { return clockMs(); });
        server_->start();
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
        // What these tests judge is the reply, never how soon it came: on a
        // machine loaded to many times its cores a first request (the pool
        // still connecting to PostgreSQL) can take longer than the client's
        // usual five seconds.
        client_->set_connection_timeout(std::chrono::seconds(30));
        client_->set_read_timeout(std::chrono::seconds(60));
        client_->set_write_timeout(std::chrono::seconds(60));
    }

    void TearDown() override {
        client_.reset();
        server_.reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
        db_.reset();
    }

    std::int64_t clockMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count() +
               shiftMs_.load();
    }

    Reply request(const std::string& method, const std::string& path, const std::string& body,
                  const std::string& token = {}, bool withKey = true) {
        httplib::Headers h;
        if (withKey) h.emplace("apikey", kApiKey);
        if (!token.empty()) h.emplace("authorization", "Bearer " + token);
        httplib::Result r = method == "GET" ? client_->Get(path, h) : client_->Post(path, h, body, "application/json");
        if (!r) return {0, {}};
        return {r->status, r->body};
    }
    Reply post(const std::string& path, const json& body, const std::string& token = {}) {
        return request("POST", path, body.dump(), token);
    }
    Reply get(const std::string& path, const std::string& token = {}) { return request("GET", path, {}, token); }

    /// The last code and link the sink holds for the contact.
    std::pair<std::string, std::string> sunk(const std::string& contact) {
        std::ifstream in(dir_ / "sink.txt");
        std::string line, code, link;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            std::string c, k, l;
            std::getline(s, c, '\t');
            std::getline(s, k, '\t');
            std::getline(s, l);
            if (c == contact) code = k, link = l;
        }
        return {code, link};
    }

    /// Signs in by e-mail through the sink; the session reply.
    json signIn(const std::string& email) {
        EXPECT_EQ(post("/auth/v1/otp", {{"email", email}, {"create_user", true}}).status, 200);
        const Reply r = post("/auth/v1/verify", {{"type", "email"}, {"email", email}, {"token", sunk(email).first}});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.j();
    }

    /// A signed-in account that owns the shop; its access token.
    std::string owner(const std::string& email, const std::string& shop, const std::string& device = "dev-1") {
        const std::string token = signIn(email)["access_token"];
        const Reply r =
            post("/functions/v1/account", {{"action", "claim"}, {"business_id", shop}, {"device_id", device}}, token);
        EXPECT_EQ(r.status, 200) << r.body;
        return token;
    }

    std::vector<std::string> logLines() {
        std::lock_guard<std::mutex> lock(logMutex_);
        return log_;
    }

    pqxx::connection admin() { return pqxx::connection(db_->conninfo()); }

    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<Server> server_;
    std::unique_ptr<httplib::Client> client_;
    std::filesystem::path dir_;
    std::atomic<std::int64_t> shiftMs_{0};
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

/// A complete row of the table, as the app pushes it.
inline json rowFor(const std::string& table, const std::string& id, const std::string& shop, std::int64_t updatedAt,
                   const std::string& name = "x") {
    json row = json::object();
    for (const TableDef& t : syncedTableDefs()) {
        if (table != t.name) continue;
        for (const ColumnDef& c : t.columns) {
            const std::string col = c.name;
            if (col == "id") row[col] = id;
            else if (col == "updated_at") row[col] = updatedAt;
            else if (col == "created_at") row[col] = 1;
            else if (col == "name") row[col] = name;
            // A row it may belong to is named only where it must be.
            else if (c.nullable && col.size() > 3 && col.compare(col.size() - 3, 3, "_id") == 0) row[col] = nullptr;
            else if (c.kind == Kind::Text) row[col] = "t";
            else row[col] = 0;
        }
    }
    row["business_id"] = shop;
    return row;
}

}  // namespace tavo::cloud::testing

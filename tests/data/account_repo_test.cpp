// AccountRepo against tavo-cloud, and against a scripted server for what
// tavo-cloud never does (silence, empty error bodies, replies that are not JSON).
#include "cloud/cloud_fixture.h"
#include "data/cloud_device.h"

#include <thread>

namespace tavo::testing {
namespace {

using cloud::testing::CloudFixture;

// Runs AccountRepo against a live tavo-cloud served by CloudFixture.
class Account : public CloudFixture {
protected:
    std::unique_ptr<Device> device(const QString& id) {
        return std::make_unique<Device>(QStringLiteral("http://127.0.0.1:%1").arg(server_->port()),
                                        QString::fromLatin1(cloud::testing::kApiKey), id);
    }
    // Counts the server's log lines that contain part. The tests use it to count /auth/v1/token
    // requests.
    int logCount(const std::string& part) {
        int n = 0;
        for (const std::string& l : logLines()) n += l.find(part) != std::string::npos;
        return n;
    }
};

QString setting(Device& d, const char* key) { return d.db->getSetting(QLatin1String(key)).result().value_or("<none>"); }

TEST_F(Account, SignInByCodeStoresTheSession) {
    auto d = device("d1");
    wait(d->repo->sendCode(QStringLiteral("  Ada@Shop.NG ")));
    wait(d->repo->verifyCode(QStringLiteral("Ada@Shop.NG"), QString::fromStdString(sunk("ada@shop.ng").first)));
    EXPECT_TRUE(wait(d->repo->signedIn()));
    EXPECT_EQ(setting(*d, "auth_contact"), QStringLiteral("ada@shop.ng"));
    // The session lasts an hour, stored in milliseconds on the device's clock.
    EXPECT_EQ(setting(*d, "auth_expires").toLongLong(), d->clock + 3600 * 1000);
    EXPECT_EQ(wait(d->repo->contact()), QStringLiteral("ada@shop.ng"));

    // A wrong code is the wrong-code message; an empty contact sends nothing.
    auto e = device("d2");
    wait(e->repo->sendCode(QStringLiteral("0803 123-4567")));
    // The phone is normalised to +234 form before sending, and the code arrives under that form.
    EXPECT_FALSE(sunk("+2348031234567").first.empty());
    try {
        wait(e->repo->verifyCode(QStringLiteral("0803 123-4567"), QStringLiteral("000000x")));
        ADD_FAILURE();
    } catch (const AccountError& err) {
        EXPECT_EQ(err.key, QStringLiteral("acct_wrong_otp"));
    }
    try {
        // A blank contact is refused before any request is made.
        wait(e->repo->sendCode(QStringLiteral("   ")));
        ADD_FAILURE();
    } catch (const AccountError& err) {
        EXPECT_EQ(err.key, QStringLiteral("acct_need_contact"));
    }
    try {
        // A second send to the same contact within the minute is refused by the server and mapped
        // to acct_try_later.
        wait(e->repo->sendCode(QStringLiteral("0803 123-4567")));  // within the minute
        ADD_FAILURE();
    } catch (const AccountError& err) {
        EXPECT_EQ(err.key, QStringLiteral("acct_try_later"));
    }
}

TEST_F(Account, PastedSignInLinkVerifies) {
    auto d = device("d1");
    wait(d->repo->sendCode(QStringLiteral("l@shop.ng")));
    // The link sits inside other text. verifyCode finds the token in it, as linkToken does below.
    const QString pasted = "Your link: " + QString::fromStdString(sunk("l@shop.ng").second) + " (valid 10 minutes)";
    wait(d->repo->verifyCode(QStringLiteral("l@shop.ng"), pasted));
    EXPECT_TRUE(wait(d->repo->signedIn()));
}

TEST_F(Account, ConcurrentRefreshesShareOneRequest) {
    auto d = device("d1");
    wait(d->repo->signInDevice());
    const QString oldRefresh = setting(*d, "auth_refresh");
    // With 60000 ms left the token counts as due, so both calls to token(), made before either is
    // awaited, share one /auth/v1/token request and get the same token. The refresh token is
    // rotated.
    d->db->setSetting(QStringLiteral("auth_expires"), QString::number(d->clock + 60000)).waitForFinished();
    auto t1 = d->repo->token();
    auto t2 = d->repo->token();
    const QString a = wait(std::move(t1));
    const QString b = wait(std::move(t2));
    EXPECT_EQ(a, b);
    EXPECT_EQ(logCount("/auth/v1/token"), 1);
    EXPECT_NE(setting(*d, "auth_refresh"), oldRefresh);
    // 60001 ms left: reused.
    d->db->setSetting(QStringLiteral("auth_expires"), QString::number(d->clock + 60001)).waitForFinished();
    // At 60001 ms left it is still fresh, so no new request is logged.
    EXPECT_EQ(wait(d->repo->token()), a);
    EXPECT_EQ(logCount("/auth/v1/token"), 1);
}

TEST_F(Account, ShopActions) {
    auto a = device("d1");
    wait(a->repo->sendCode(QStringLiteral("a@shop.ng")));
    wait(a->repo->verifyCode(QStringLiteral("a@shop.ng"), QString::fromStdString(sunk("a@shop.ng").first)));
    // Signing in alone gives no engine. It appears once a shop is claimed.
    EXPECT_EQ(a->engine(), nullptr);  // no shop yet
    wait(a->repo->claim(QStringLiteral("shop-1")));
    EXPECT_EQ(wait(a->repo->syncBusinessId()), QStringLiteral("shop-1"));
    EXPECT_NE(a->engine(), nullptr);
    const QList<ShopRef> shops = wait(a->repo->myShops());
    ASSERT_EQ(shops.size(), 1);
    EXPECT_EQ(shops[0].id, QStringLiteral("shop-1"));
    EXPECT_EQ(shops[0].name, QString());
    EXPECT_EQ(shops[0].role, QStringLiteral("owner"));

    auto b = device("d2");
    // Both the empty code and the 13-letter code are refused locally with acct_code_invalid.
    for (const char* typed : {"", "ABCDEFGHJKLMN"}) {
        try {
            wait(b->repo->join(QString::fromLatin1(typed)));
            ADD_FAILURE() << typed;
        } catch (const AccountError& e) {
            EXPECT_EQ(e.key, QStringLiteral("acct_code_invalid"));
        }
    }
    // The bad join codes were refused before the device signed in.
    EXPECT_FALSE(wait(b->repo->signedIn()));  // nothing was sent
    try {
        // Claiming needs a session, and this device has none yet.
        wait(b->repo->claim(QStringLiteral("shop-1")));
        ADD_FAILURE();
    } catch (const AccountError& e) {
        EXPECT_EQ(e.key, QStringLiteral("acct_sign_in_first"));
    }
    const QString code = wait(a->repo->joinCode(QStringLiteral("shop-1")));
    EXPECT_EQ(wait(b->repo->join(code)), QStringLiteral("shop-1"));
    // Joining is repeatable: a second join with the same code answers the same shop.
    EXPECT_EQ(wait(b->repo->join(code)), QStringLiteral("shop-1"));  // a retry answers the same shop
    auto c = device("d3");
    // This device signs in on its own, without a contact, and is refused another owner's shop. It
    // is left with no business id.
    wait(c->repo->signInDevice());
    try {
        wait(c->repo->claim(QStringLiteral("shop-1")));
        ADD_FAILURE();
    } catch (const AccountError& e) {
        EXPECT_EQ(e.key, QStringLiteral("acct_owned_by_other"));
    }
    EXPECT_FALSE(wait(c->repo->syncBusinessId()).has_value());
}

TEST(AccountStatic, PhonesAndLinks) {
    // A leading 0 becomes +234, a leading 234 gains a +, and a short number that matches neither
    // rule stays as typed.
    EXPECT_EQ(AccountRepo::normalisePhone("0803 123-4567"), "+2348031234567");
    EXPECT_EQ(AccountRepo::normalisePhone("(234) 803"), "+234803");
    EXPECT_EQ(AccountRepo::normalisePhone("+234803"), "+234803");
    EXPECT_EQ(AccountRepo::normalisePhone("803"), "803");
    auto link = AccountRepo::linkToken("see https://x.ng/auth/v1/verify?token=abc&type=signup now");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->first, "abc");
    EXPECT_EQ(link->second, "signup");
    // A token_hash link always verifies as magiclink, even when it says type=recovery.
    EXPECT_EQ(AccountRepo::linkToken("https://x.ng/v?token_hash=h&type=recovery")->second, "magiclink");
    EXPECT_EQ(AccountRepo::linkToken("https://x.ng/v?token_hash=h")->second, "magiclink");
    EXPECT_FALSE(AccountRepo::linkToken("https://x.ng/v?other=1"));
    EXPECT_FALSE(AccountRepo::linkToken("123456"));
    EXPECT_EQ(AccountRepo::errorKey("device_limit"), "acct_device_limit");
    EXPECT_EQ(AccountRepo::errorKey("anything"), "acct_failed");
    // 9007199254740993 is one past 2^53, which a double cannot hold exactly, so jsonWhole must
    // read it exactly. Fractions are truncated, and strings are refused.
    EXPECT_EQ(jsonWhole(QJsonDocument::fromJson("[9007199254740993]").array()[0]), 9007199254740993LL);
    EXPECT_EQ(jsonWhole(QJsonValue(3600.9)), 3600);
    EXPECT_FALSE(jsonWhole(QJsonValue("3600")));
}

/// A server that answers from a script.
class Scripted : public ::testing::Test {
protected:
    // Waits until the server is running so the device's first request finds it listening.
    void SetUp() override {
        port_ = http_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { http_.listen_after_bind(); });
        while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        device_ = std::make_unique<Device>(QStringLiteral("http://127.0.0.1:%1").arg(port_), "key", "d1");
    }
    void TearDown() override {
        http_.stop();
        thread_.join();
    }
    // Reduces a task's outcome to one string: the AccountError key, "bad reply", or "no error".
    QString errorOf(QCoro::Task<>&& task) {
        try {
            wait(std::move(task));
        } catch (const AccountError& e) {
            return e.key;
        } catch (const BadReply&) {
            return QStringLiteral("bad reply");
        }
        return QStringLiteral("no error");
    }
    httplib::Server http_;
    int port_ = 0;
    std::thread thread_;
    std::unique_ptr<Device> device_;
};

TEST_F(Scripted, RepliesTavoCloudNeverGives) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        const char* contentType;
        const char* expected;
    } cases[] = {
        {"empty error body", 500, "", "application/json", "acct_failed"},
        {"error without a code", 400, R"({"message":"x"})", "application/json", "acct_failed"},
        {"code under msg", 429, R"({"msg":"over_request_rate_limit"})", "application/json", "acct_try_later"},
        {"null error falls to error_code", 400, R"({"error":null,"error_code":"otp_expired"})", "application/json",
         "acct_wrong_otp"},
        {"error page that is not JSON", 502, "<html>bad gateway</html>", "text/html", "acct_failed"},
        {"success that is not JSON", 200, "<html>ok</html>", "text/html", "bad reply"},
        {"success with an array", 200, "[]", "application/json", "bad reply"},
        {"empty success", 200, "", "application/json", "no error"},
    };
    // Set before each request. The handler reads it on the server thread while the test waits for
    // the reply.
    const Case* current = nullptr;
    http_.Post("/auth/v1/otp", [&current](const httplib::Request&, httplib::Response& res) {
        res.status = current->status;
        res.set_content(current->body, current->contentType);
    });
    for (const Case& c : cases) {
        current = &c;
        EXPECT_EQ(errorOf(device_->repo->sendCode("a@b.ng")), QString::fromLatin1(c.expected)) << c.name;
    }
}

TEST_F(Scripted, SilencePastTheDeadlineNeedsInternet) {
    http_.Post("/auth/v1/otp", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        res.set_content("{}", "application/json");
    });
    // A 0.01 scale gives 150 ms, so the 800 ms reply arrives too late.
    device_->repo->setDeadlineScale(0.01);  // 150 ms
    EXPECT_EQ(errorOf(device_->repo->sendCode("a@b.ng")), QStringLiteral("needs_internet"));
    // The session reply without a refresh token keeps only the access token.
    http_.Post("/auth/v1/signup", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"access_token":"only","expires_in":60})", "application/json");
    });
    device_->repo->setDeadlineScale(1);
    // The sign-in is reported as a bad reply, yet the access token is stored and the device still
    // does not count as signed in.
    EXPECT_EQ(errorOf(device_->repo->signInDevice()), QStringLiteral("bad reply"));
    EXPECT_EQ(setting(*device_, "auth_access"), QStringLiteral("only"));
    EXPECT_FALSE(wait(device_->repo->signedIn()));
}

}  // namespace
}  // namespace tavo::testing

// tavo-cloud against a real PostgreSQL: requests and replies of every endpoint.
#include "cloud_fixture.h"

#include "data/sql.h"
#include "data/sync_triggers.h"
#include "data/tavo_db.h"

#include <QTemporaryDir>

#include <map>
#include <set>

namespace tavo::cloud::testing {
namespace {

using Server = CloudFixture;

// Asks for a code with a mixed-case address and then finds it in the sink under the lower-cased
// one, so the server is expected to fold the contact's case before storing or sending.
TEST_F(Server, CodeGoesToTheSinkNeverIntoAReply) {
    const Reply sent = post("/auth/v1/otp", {{"email", "Ada@Shop.NG"}, {"create_user", true}});
    EXPECT_EQ(sent.status, 200);
    const auto [code, link] = sunk("ada@shop.ng");
    ASSERT_EQ(code.size(), 6u);
    // The six-digit code must not appear anywhere in the reply body; find returning npos means not
    // even a substring leaked.
    EXPECT_EQ(sent.body.find(code), std::string::npos);
    // The second value from the sink is the sign-in link, which must point at the verify endpoint
    // with a token query; SignInLinkVerifies uses that token.
    EXPECT_NE(link.find("/auth/v1/verify?token="), std::string::npos);

    const Reply ok = post("/auth/v1/verify", {{"type", "email"}, {"email", "ada@shop.ng"}, {"token", code}});
    ASSERT_EQ(ok.status, 200) << ok.body;
    const json s = ok.j();
    // One hour in seconds; RefreshRotatesAndSurvivesALostReply checks that an access token is
    // refused one millisecond after 3600 s.
    EXPECT_EQ(s["expires_in"], 3600);
    EXPECT_TRUE(s["access_token"].is_string());
    EXPECT_TRUE(s["refresh_token"].is_string());
    EXPECT_EQ(s["user"]["email"], "ada@shop.ng");
    // Single use.
    EXPECT_EQ(post("/auth/v1/verify", {{"type", "email"}, {"email", "ada@shop.ng"}, {"token", code}}).j()["error"],
              "otp_expired");
    // Tokens are kept only as digests.
    auto c = admin();
    pqxx::work w(c);
    // The plain access token must not match any stored hash, while the count of one shows this
    // session was stored, just not as the token itself.
    EXPECT_TRUE(
        w.exec_params("SELECT 1 FROM access_tokens WHERE hash = $1", s["access_token"].get<std::string>()).empty());
    EXPECT_EQ(w.exec("SELECT count(*) FROM access_tokens")[0][0].as<int>(), 1);

    // Each logged line is searched for both secrets, the code and the access token, so neither may
    // be logged in any form that contains it verbatim.
    for (const std::string& line : logLines()) {
        EXPECT_EQ(line.find(code), std::string::npos) << line;
        EXPECT_EQ(line.find(s["access_token"].get<std::string>()), std::string::npos) << line;
    }
}

// The wrong guess is chosen so that it can never equal the real code: 111111 when the code happens
// to be 000000, otherwise 000000.
TEST_F(Server, FiveWrongCodesKillTheCode) {
    ASSERT_EQ(post("/auth/v1/otp", {{"phone", "+2348031234567"}}).status, 200);
    const std::string code = sunk("+2348031234567").first;
    const std::string wrong = code == "000000" ? "111111" : "000000";
    for (int i = 0; i < 5; ++i) {
        const Reply r = post("/auth/v1/verify", {{"type", "sms"}, {"phone", "+2348031234567"}, {"token", wrong}});
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.j()["error"], "otp_expired");
    }
    // After five misses even the right code gets 403, so the misses destroyed the code rather than
    // only counting tries.
    EXPECT_EQ(post("/auth/v1/verify", {{"type", "sms"}, {"phone", "+2348031234567"}, {"token", code}}).status, 403);
}

// A second send inside a minute is refused per contact kind, each with its own error name, while
// malformed contacts and bodies are 400.
TEST_F(Server, CodeRefusals) {
    ASSERT_EQ(post("/auth/v1/otp", {{"email", "b@shop.ng"}}).status, 200);
    // One send a minute per contact.
    const Reply again = post("/auth/v1/otp", {{"email", "b@shop.ng"}});
    // The first send just above succeeded, so this one falls inside the one-minute window for the
    // same address.
    EXPECT_EQ(again.status, 429);
    EXPECT_EQ(again.j()["error"], "over_email_send_rate_limit");
    // A short phone of a plus and digits is accepted as a contact; the repeat below hits the SMS
    // form of the limit.
    EXPECT_EQ(post("/auth/v1/otp", {{"phone", "+234803"}}).status, 200);
    EXPECT_EQ(post("/auth/v1/otp", {{"phone", "+234803"}}).j()["error"], "over_sms_send_rate_limit");

    struct Case {
        const char* name;
        json body;
        int status;
    } cases[] = {
        {"no contact", json::object(), 400},
        {"phone with letters", {{"phone", "0803abc"}}, 400},
        {"e-mail without @", {{"email", "nobody"}}, 400},
        {"e-mail not text", {{"email", 5}}, 400},
    };
    // Each case is a single fresh request, so none of them is caught by the per-minute limit set
    // above.
    for (const Case& c : cases) EXPECT_EQ(post("/auth/v1/otp", c.body).status, c.status) << c.name;
    // The body is not JSON at all, which must give 400 rather than a server failure.
    EXPECT_EQ(request("POST", "/auth/v1/otp", "{not json").status, 400);
    // With no token and the last argument false, a well-formed request is refused with 401, so
    // that refusal comes before the contact is judged.
    EXPECT_EQ(request("POST", "/auth/v1/otp", R"({"email":"c@shop.ng"})", {}, false).status, 401);

    // Ten minutes later the code is dead.
    const std::string code = sunk("b@shop.ng").first;
    // The shift is set, not added: 10 × 60 × 1000 + 1 = 600,001 ms, one millisecond past the
    // code's ten minutes.
    shiftMs_ = 10 * 60 * 1000 + 1;
    EXPECT_EQ(post("/auth/v1/verify", {{"type", "email"}, {"email", "b@shop.ng"}, {"token", code}}).status, 403);
    // and a new one may be sent.
    EXPECT_EQ(post("/auth/v1/otp", {{"email", "b@shop.ng"}}).status, 200);
}

// The token is cut from the link between "token=" and the next '&'; if there were no '&', substr
// would take the rest of the link.
TEST_F(Server, SignInLinkVerifies) {
    ASSERT_EQ(post("/auth/v1/otp", {{"email", "l@shop.ng"}}).status, 200);
    const std::string link = sunk("l@shop.ng").second;
    const auto from = link.find("token=") + 6;
    const std::string hash = link.substr(from, link.find('&', from) - from);
    // A magiclink verify sends the token_hash alone, with no contact, and must still name the
    // right user in the reply.
    const Reply r = post("/auth/v1/verify", {{"type", "magiclink"}, {"token_hash", hash}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.j()["user"]["email"], "l@shop.ng");
    // A second use of the same link is refused with 403.
    EXPECT_EQ(post("/auth/v1/verify", {{"type", "magiclink"}, {"token_hash", hash}}).status, 403);
}

// Refresh tokens rotate, but reusing the last token once more is allowed so a device that missed a
// reply is not signed out.
TEST_F(Server, RefreshRotatesAndSurvivesALostReply) {
    const json first = signIn("r@shop.ng");
    const std::string r1 = first["refresh_token"];
    auto refresh = [&](const std::string& token) {
        return post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", token}});
    };
    // This first refresh succeeds, yet its new token is treated as never received.
    const Reply lost = refresh(r1);  // the device never saw this reply
    ASSERT_EQ(lost.status, 200);
    // Reusing r1 after it was already exchanged must still give 200 and a fresh pair.
    const Reply again = refresh(r1);  // so it tries its old token again
    ASSERT_EQ(again.status, 200) << again.body;
    const std::string r2 = again.j()["refresh_token"];
    // The retried refresh hands out a new token, not r1 again.
    EXPECT_NE(r2, r1);
    // The new access token works.
    EXPECT_EQ(post("/functions/v1/account", {{"action", "mine"}}, again.j()["access_token"]).status, 200);
    // Using the successor retires the old token and the lost sibling.
    ASSERT_EQ(refresh(r2).status, 200);
    // Once r2 has been used, both its parent r1 and the lost reply's token are refused with 400.
    EXPECT_EQ(refresh(r1).status, 400);
    EXPECT_EQ(refresh(lost.j()["refresh_token"]).status, 400);
    // A token the server never issued is also a 400, not a 401.
    EXPECT_EQ(refresh("made-up").status, 400);
    // A grant type other than refresh_token is answered 400 even with a token in the body.
    EXPECT_EQ(post("/auth/v1/token?grant_type=password", {{"refresh_token", r2}}).status, 400);

    // Access tokens live an hour.
    const std::string access = first["access_token"];
    // The first sign-in's access token still works before the shift.
    EXPECT_EQ(post("/functions/v1/account", {{"action", "mine"}}, access).status, 200);
    // The shift is set, not added: 3600 × 1000 + 1 = 3,600,001 ms, one millisecond past the hour,
    // so the same token now gets 401.
    shiftMs_ = 3600 * 1000 + 1;
    EXPECT_EQ(post("/functions/v1/account", {{"action", "mine"}}, access).status, 401);
}

// Two anonymous sign-ups with the same device_id must give two different user ids.
TEST_F(Server, SignUpIsAlwaysANewAccount) {
    const Reply a = post("/auth/v1/signup", {{"data", {{"device_id", "same"}}}});
    const Reply b = post("/auth/v1/signup", {{"data", {{"device_id", "same"}}}});
    ASSERT_EQ(a.status, 200);
    ASSERT_EQ(b.status, 200);
    EXPECT_NE(a.j()["user"]["id"], b.j()["user"]["id"]);
}

// Refusals come first, each with its status and error name, then a join code is made, used, reused
// and left to expire.
TEST_F(Server, AccountActions) {
    // The owner helper's arguments name the contact and a shop, which this account then holds as
    // owner.
    const std::string ada = owner("ada@shop.ng", "shop-a");
    // Bola signs in but owns no shop, so each of the first cases acts on a shop that is not hers.
    const std::string bola = signIn("bola@shop.ng")["access_token"];

    struct Case {
        const char* name;
        std::string token;
        json body;
        int status;
        const char* error;
    } cases[] = {
        {"claim of another's shop",
         bola,
         {{"action", "claim"}, {"business_id", "shop-a"}, {"device_id", "d9"}},
         409,
         "owned_by_other"},
        {"join code for a shop not mine",
         bola,
         {{"action", "join_code"}, {"business_id", "shop-a"}},
         403,
         "not_member"},
        {"unknown code", bola, {{"action", "join"}, {"code", "ZZZZ-ZZZZ"}, {"device_id", "d9"}}, 400, "code_invalid"},
        {"unknown action", ada, {{"action", "drop"}}, 400, "unknown_action"},
        {"no session", "", {{"action", "mine"}}, 401, "not_authenticated"},
        {"claim without a device", ada, {{"action", "claim"}, {"business_id", "shop-x"}}, 400, "validation_failed"},
    };
    // The reply's error must be exactly the case's error name, not just the status.
    for (const Case& c : cases) {
        const Reply r = post("/functions/v1/account", c.body, c.token);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_EQ(r.j()["error"], c.error) << c.name;
    }

    // Claiming again is harmless.
    EXPECT_EQ(
        post("/functions/v1/account", {{"action", "claim"}, {"business_id", "shop-a"}, {"device_id", "dev-1"}}, ada)
            .status,
        200);
    // A join code is nine characters with a dash at index 4, in the shape XXXX-XXXX.
    const Reply code = post("/functions/v1/account", {{"action", "join_code"}, {"business_id", "shop-a"}}, ada);
    ASSERT_EQ(code.status, 200);
    const std::string joinCode = code.j()["code"];
    ASSERT_EQ(joinCode.size(), 9u);
    EXPECT_EQ(joinCode[4], '-');

    // Typed loosely, it still joins; a repeat by the same account answers the same shop.
    std::string typed = joinCode;
    // Removing the dash and lower-casing turns XXXX-XXXX into xxxxxxxx, which the server must
    // still accept.
    typed.erase(4, 1);
    for (char& ch : typed) ch = char(std::tolower(ch));
    // The second pass reuses a code already spent by this same account and must still answer
    // shop-a.
    for (int i = 0; i < 2; ++i) {
        const Reply r = post("/functions/v1/account", {{"action", "join"}, {"code", typed}, {"device_id", "d2"}}, bola);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.j()["business_id"], "shop-a");
    }
    // A used code is dead for everyone else.
    const std::string cyril = signIn("cyril@shop.ng")["access_token"];
    // The original form of the spent code is refused for a different account.
    EXPECT_EQ(post("/functions/v1/account", {{"action", "join"}, {"code", joinCode}, {"device_id", "d3"}}, cyril)
                  .j()["error"],
              "code_invalid");

    const Reply mine = post("/functions/v1/account", {{"action", "mine"}}, bola);
    ASSERT_EQ(mine.status, 200);
    // Bola now belongs to shop-a only.
    ASSERT_EQ(mine.j()["shops"].size(), 1u);
    EXPECT_EQ(mine.j()["shops"][0]["business_id"], "shop-a");
    EXPECT_TRUE(mine.j()["shops"][0]["name"].is_null());  // no businesses row pushed yet
    // An account that joined with a code gets the staff role.
    EXPECT_EQ(mine.j()["shops"][0]["role"], "staff");

    // Codes live ten minutes.
    const std::string late =
        post("/functions/v1/account", {{"action", "join_code"}, {"business_id", "shop-a"}}, ada).j()["code"];
    // The code was made before the shift; a brand-new account then tries it, so the same-account
    // repeat rule cannot mask its expiry.
    shiftMs_ = 10 * 60 * 1000 + 1;
    const std::string fresh = signIn("dayo@shop.ng")["access_token"];
    EXPECT_EQ(
        post("/functions/v1/account", {{"action", "join"}, {"code", late}, {"device_id", "d4"}}, fresh).j()["error"],
        "code_invalid");
}

// With a limit of two devices, the owner's d1 and the first joiner's d2 fill the shop, so d3 is
// refused while d2 may come back.
TEST_F(Server, DeviceLimit) {
    startServer([] {
        Options o;
        o.deviceLimit = 2;
        return o;
    }());
    const std::string ada = owner("ada@shop.ng", "shop-a", "d1");
    // Each join makes a fresh code, since a used code is dead for every other account.
    auto joinWith = [&](const std::string& email, const std::string& device) {
        const std::string code =
            post("/functions/v1/account", {{"action", "join_code"}, {"business_id", "shop-a"}}, ada).j()["code"];
        return post("/functions/v1/account", {{"action", "join"}, {"code", code}, {"device_id", device}},
                    signIn(email)["access_token"]);
    };
    EXPECT_EQ(joinWith("b@shop.ng", "d2").status, 200);
    const Reply third = joinWith("c@shop.ng", "d3");
    // The third distinct device is over the limit of two and gets 409.
    EXPECT_EQ(third.status, 409);
    EXPECT_EQ(third.j()["error"], "device_limit");
    // A device already counted may join again.
    EXPECT_EQ(joinWith("d@shop.ng", "d2").status, 200);
}

// Builds a pull URL, e.g. ("products","shop-a",0) gives
// /rest/v1/products?business_id=eq.shop-a&server_seq=gt.0&order=server_seq.asc&limit=500; table
// and shop go in unescaped.
std::string pullPath(const std::string& table, const std::string& shop, std::int64_t after, int limit = 500) {
    return "/rest/v1/" + table + "?business_id=eq." + shop + "&server_seq=gt." + std::to_string(after) +
           "&order=server_seq.asc&limit=" + std::to_string(limit);
}

// A push of 500 rows is answered 201 with an empty body, then read back in one page ordered by
// server_seq.
TEST_F(Server, PushThenPullPagesOf500) {
    const std::string ada = owner("ada@shop.ng", "shop-a");
    json rows = json::array();
    for (int i = 0; i < 500; ++i) rows.push_back(rowFor("products", "p" + std::to_string(i), "shop-a", 10));
    const Reply pushed = post("/rest/v1/products?on_conflict=id", rows, ada);
    EXPECT_EQ(pushed.status, 201) << pushed.body;
    EXPECT_TRUE(pushed.body.empty());

    const Reply page = get(pullPath("products", "shop-a", 0), ada);
    ASSERT_EQ(page.status, 200);
    const json got = page.j();
    ASSERT_EQ(got.size(), 500u);
    std::int64_t last = 0;
    // server_seq must rise strictly from row to row, the order a client uses as its cursor.
    for (const json& r : got) {
        EXPECT_GT(r["server_seq"].get<std::int64_t>(), last);
        last = r["server_seq"];
        EXPECT_EQ(r["business_id"], "shop-a");
        EXPECT_EQ(r["deleted"], false);  // booleans come back as JSON booleans
    }
    // Using the last server_seq as the cursor gives an empty page, written exactly as [].
    EXPECT_EQ(get(pullPath("products", "shop-a", last), ada).body, "[]");
    // A larger page is allowed up to the limit; pages are never cut below 500.
    EXPECT_EQ(get(pullPath("products", "shop-a", 0, 100000), ada).j().size(), 500u);
    // A limit below 500 is honoured exactly.
    EXPECT_EQ(get(pullPath("products", "shop-a", 0, 7), ada).j().size(), 7u);
}

// A push with an older updated_at leaves the stored values but renumbers the row, so the device
// that sent it pulls the winner.
TEST_F(Server, NewestWinsAndTheStaleSenderPullsTheWinner) {
    const std::string ada = owner("ada@shop.ng", "shop-a");
    ASSERT_EQ(post("/rest/v1/customers", json::array({rowFor("customers", "c1", "shop-a", 100, "New")}), ada).status,
              201);
    // The cursor is taken after the first store so the next pull shows only renumbered rows.
    std::int64_t seq = get(pullPath("customers", "shop-a", 0), ada).j()[0]["server_seq"];
    // An older edit is skipped, but the stored row gets a fresh number.
    ASSERT_EQ(post("/rest/v1/customers", json::array({rowFor("customers", "c1", "shop-a", 50, "Old")}), ada).status,
              201);
    // Exactly one row comes back past the old cursor: the skipped push still moved server_seq.
    json after = get(pullPath("customers", "shop-a", seq), ada).j();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]["name"], "New");
    // The cursor advances again so the next check sees only what the tie push did.
    seq = after[0]["server_seq"];
    // An equal updated_at replaces.
    ASSERT_EQ(post("/rest/v1/customers", json::array({rowFor("customers", "c1", "shop-a", 100, "Same")}), ada).status,
              201);
    // With updated_at equal (100 and 100), the incoming row replaces the stored one.
    after = get(pullPath("customers", "shop-a", seq), ada).j();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]["name"], "Same");
}

TEST_F(Server, ARowTheStoreCannotHoldIsRefusedAloneAndTheRestStored) {
    const std::string ada = owner("ada@shop.ng", "shop-a");
    // The length 10 keeps the embedded NUL; without it the string would stop at "Rice".
    json nul = rowFor("products", "p-nul", "shop-a", 10, std::string("Rice\0 50kg", 10));
    json huge = rowFor("products", "p-huge", "shop-a", 10);
    // 1e30 is far beyond a 64-bit integer's largest value of about 9.2e18.
    huge["cost_price_kobo"] = 1e30;  // beyond a bigint
    json rows =
        json::array({rowFor("products", "p1", "shop-a", 10), nul, rowFor("products", "p2", "shop-a", 10), huge});
    for (int i = 0; i < 20; ++i) rows.push_back(rowFor("products", "q" + std::to_string(i), "shop-a", 10));
    // Four named rows plus twenty more make 24; the two bad ones are refused and 22 must be
    // stored.
    const Reply r = post("/rest/v1/products?on_conflict=id", rows, ada);
    // A partly refused batch is 422 with a refused list naming each bad id and reason.
    ASSERT_EQ(r.status, 422) << r.body;
    const json reply = r.j();
    EXPECT_EQ(reply["table"], "products");
    EXPECT_EQ(reply["error"], "row_refused");
    std::map<std::string, std::string> refused;
    for (const json& x : reply["refused"]) refused[x["id"]] = x["reason"];
    EXPECT_EQ(refused, (std::map<std::string, std::string>{{"p-huge", "bad_value"}, {"p-nul", "bad_text"}}));
    std::set<std::string> stored;
    for (const json& x : get(pullPath("products", "shop-a", 0), ada).j()) stored.insert(x["id"]);
    EXPECT_EQ(stored.size(), 22u);
    EXPECT_FALSE(stored.count("p-nul"));
    EXPECT_FALSE(stored.count("p-huge"));
    // A batch of only good rows is stored as before, without a word.
    const Reply fine = post("/rest/v1/products", json::array({rowFor("products", "p3", "shop-a", 10)}), ada);
    // A batch with nothing refused keeps the plain 201 with an empty body.
    EXPECT_EQ(fine.status, 201);
    EXPECT_TRUE(fine.body.empty());
}

// An updated_at far ahead is stored as the server's time plus five minutes, and a later honest
// edit still wins over it.
TEST_F(Server, AnUpdatedAtFarAheadIsStoredAsTheServersClockPlusFiveMinutes) {
    const std::string ada = owner("ada@shop.ng", "shop-a");
    // 4,102,444,800,000 ms after the epoch, far beyond any clock a device should have.
    const std::int64_t year2100 = 4'102'444'800'000;
    // Readings before and after the push bound the server's clock, so the clamped value is known
    // only within that window.
    const std::int64_t before = clockMs();
    const Reply r = post("/rest/v1/customers",
                         json::array({rowFor("customers", "c1", "shop-a", year2100, "Ahead"),
                                      rowFor("customers", "c2", "shop-a", before, "Now")}),
                         ada);
    ASSERT_EQ(r.status, 201) << r.body;
    const std::int64_t after = clockMs();
    const json reply = r.j();
    // Only c1 is listed as clamped; c2, stamped with the current time, is stored unchanged.
    ASSERT_EQ(reply["clamped"].size(), 1u);
    EXPECT_EQ(reply["clamped"][0]["id"], "c1");
    const json got = get(pullPath("customers", "shop-a", 0), ada).j();
    ASSERT_EQ(got.size(), 2u);
    for (const json& row : got) {
        if (row["id"] == "c2") {
            EXPECT_EQ(row["updated_at"], before);
            continue;
        }
        const std::int64_t at = row["updated_at"];
        EXPECT_EQ(reply["clamped"][0]["updated_at"], at);
        // The clamped value must lie between before + 300,000 and after + 300,000 ms.
        EXPECT_GE(at, before + 5 * 60 * 1000);
        EXPECT_LE(at, after + 5 * 60 * 1000);
    }
    // A later edit from a right clock now wins over it.
    ASSERT_EQ(post("/rest/v1/customers",
                   json::array({rowFor("customers", "c1", "shop-a", after + 6 * 60 * 1000, "Later")}), ada)
                  .status,
              201);
    // The edit at after + 6 min is newer than the clamp, which is at most after + 5 min, so it
    // replaces the row.
    for (const json& row : get(pullPath("customers", "shop-a", 0), ada).j())
        if (row["id"] == "c1") EXPECT_EQ(row["name"], "Later");
}

// Malformed tables, columns, filters and rows are refused before anything is stored; shape errors
// give 400 and bad values 422.
TEST_F(Server, TableRefusals) {
    const std::string ada = owner("ada@shop.ng", "shop-a");
    json extra = rowFor("products", "p1", "shop-a", 1);
    extra["secret_column"] = 1;
    json textInNumber = rowFor("products", "p1", "shop-a", 1);
    textInNumber["cost_price_kobo"] = "lots";
    json fraction = rowFor("products", "p1", "shop-a", 1);
    fraction["cost_price_kobo"] = 1.5;
    json nullRequired = rowFor("products", "p1", "shop-a", 1);
    nullRequired["name"] = nullptr;
    json noId = rowFor("products", "p1", "shop-a", 1);
    noId.erase("id");

    struct Case {
        const char* name;
        std::string method, path, body;
        int status;
    } cases[] = {
        {"unknown table", "POST", "/rest/v1/sync_outbox", "[]", 404},
        {"unknown table read", "GET", pullPath("local_settings", "shop-a", 0), "", 404},
        {"quoted table", "GET", "/rest/v1/products%22;drop", "", 404},
        {"unknown column", "POST", "/rest/v1/products", json::array({extra}).dump(), 400},
        {"text in a number column", "POST", "/rest/v1/products", json::array({textInNumber}).dump(), 422},
        {"fraction in a number column", "POST", "/rest/v1/products", json::array({fraction}).dump(), 422},
        {"null in a required column", "POST", "/rest/v1/products", json::array({nullRequired}).dump(), 422},
        {"row without id", "POST", "/rest/v1/products", json::array({noId}).dump(), 400},
        {"not an array", "POST", "/rest/v1/products", "{}", 400},
        {"no shop filter", "GET", "/rest/v1/products?server_seq=gt.0", "", 400},
        {"other filter", "GET", pullPath("products", "shop-a", 0) + "&name=eq.x", "", 400},
        {"bad cursor", "GET", "/rest/v1/products?business_id=eq.shop-a&server_seq=gt.1;x", "", 400},
        {"other order", "GET", "/rest/v1/products?business_id=eq.shop-a&order=name.asc", "", 400},
    };
    // Every refusal, whatever its status, must come back as a JSON object.
    for (const Case& c : cases) {
        const Reply r = request(c.method, c.path, c.body, ada);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_TRUE(r.j().is_object()) << c.name;
    }
    // Nothing of the refused batches or rows was stored.
    EXPECT_EQ(get(pullPath("products", "shop-a", 0), ada).body, "[]");
    // Without a token and with the last argument false, a pull is refused with 401.
    EXPECT_EQ(request("GET", pullPath("products", "shop-a", 0), "", ada, false).status, 401);
    // An empty token alone is also 401.
    EXPECT_EQ(get(pullPath("products", "shop-a", 0), "").status, 401);
}

// Each synced table on the server must have the app's SQLite columns in the same order, followed
// by business_id and server_seq.
TEST_F(Server, ColumnsEqualTheAppsTables) {
    QTemporaryDir tmp;
    auto local = TavoDb::open(tmp.filePath("t.sqlite"));
    auto c = admin();
    pqxx::work w(c);
    int tables = 0;
    for (const QString& table : syncedTables()) {
        const QStringList localCols = local
                                          ->run([table](Db& db) {
                                              QStringList names;
                                              for (const ResultRow& r : db.query("PRAGMA table_info(" + table + ")"))
                                                  names << r.text(QStringLiteral("name"));
                                              return names;
                                          })
                                          .result();
        std::vector<std::string> expected;
        for (const QString& n : localCols) expected.push_back(n.toStdString());
        expected.push_back("business_id");
        expected.push_back("server_seq");
        std::vector<std::string> server;
        // ordinal_position gives the server's declared column order, to compare with the app's.
        for (const auto& r : w.exec_params(
                 "SELECT column_name FROM information_schema.columns WHERE table_name = $1 ORDER BY ordinal_position",
                 table.toStdString()))
            server.push_back(r[0].as<std::string>());
        EXPECT_EQ(server, expected) << table.toStdString();
        ++tables;
    }
    // Guards the synced table list itself: a table added or dropped changes this count of 25.
    EXPECT_EQ(tables, 25);
}

// Only regular files under the storage root are served; escapes by dot-dot, encoded dot-dot,
// symlink or absolute path are all 404.
TEST_F(Server, StorageServesFilesUnderItsRootOnly) {
    {
        std::ofstream(dir_ / "storage" / "downloads" / "version.json") << R"({"version":"1.2.0"})";
        std::ofstream(dir_ / "secret.txt") << "secret";
    }
    // The symlink sits inside the served folder but points at a file outside the root.
    std::filesystem::create_symlink(dir_ / "secret.txt", dir_ / "storage" / "downloads" / "link.txt");
    // Public storage needs no key.
    const Reply v = request("GET", "/storage/v1/object/public/downloads/version.json", "", "", false);
    EXPECT_EQ(v.status, 200);
    EXPECT_EQ(v.j()["version"], "1.2.0");
    // Also a missing file, a bare folder and a doubled slash, each of which must give 404.
    for (const char* path :
         {"/storage/v1/object/public/../secret.txt", "/storage/v1/object/public/downloads/../../secret.txt",
          "/storage/v1/object/public/downloads/%2e%2e/%2e%2e/secret.txt",
          "/storage/v1/object/public/downloads/link.txt", "/storage/v1/object/public/downloads/missing.json",
          "/storage/v1/object/public/downloads", "/storage/v1/object/public//etc/passwd"}) {
        const Reply r = request("GET", path, "", "", false);
        EXPECT_EQ(r.status, 404) << path;
        // The secret file's text must not appear in the body of any refusal.
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << path;
    }
}

// A queued report is stored; a request without the key or with an ill-formed queue is refused and
// adds no row.
TEST_F(Server, CrashReportsAreStored) {
    const json queue = json::array({{{"report", "std::runtime_error\n"},
                                     {"version", "1.1.3"},
                                     {"platform", "linux"},
                                     {"at", "2026-01-01T00:00:00Z"}}});
    EXPECT_EQ(post("/functions/v1/crash", queue).status, 200);
    EXPECT_EQ(request("POST", "/functions/v1/crash", queue.dump(), "", false).status, 401);
    // A report that is not text is a 400.
    EXPECT_EQ(post("/functions/v1/crash", json::array({{{"report", 5}}})).status, 400);
    // An object instead of an array is a 400.
    EXPECT_EQ(post("/functions/v1/crash", json::object()).status, 400);
    auto c = admin();
    pqxx::work w(c);
    // Only the first, valid queue added a row.
    EXPECT_EQ(w.exec("SELECT count(*) FROM crash_reports")[0][0].as<int>(), 1);
}

// A reading request for one image: four base64 characters, a whole group, so the data itself
// passes the base64 check.
json snapBody(const std::string& shop) {
    return {{"business_id", shop},
            {"kind", "book"},
            {"images", json::array({{{"media_type", "image/jpeg"}, {"data", "AAAA"}}})},
            {"known_items", json::array({"Rice"})}};
}

// Without a fixture the reading answers 422 unreadable; after a restart with a fixture file, its
// rows are returned.
TEST_F(Server, ReadingFunction) {
    const std::string ada = owner("ada@shop.ng", "shop-a");
    const Reply none = post("/functions/v1/snap-stock-book", snapBody("shop-a"), ada);
    EXPECT_EQ(none.status, 422);
    EXPECT_EQ(none.j()["error"], "unreadable");
    json badKind = snapBody("shop-a");
    badKind["kind"] = "poem";
    EXPECT_EQ(post("/functions/v1/snap-stock-book", badKind, ada).status, 400);
    json badData = snapBody("shop-a");
    // Characters outside the base64 alphabet give 400 before any reading is tried.
    badData["images"][0]["data"] = "not base64!";
    EXPECT_EQ(post("/functions/v1/snap-stock-book", badData, ada).status, 400);
    EXPECT_EQ(post("/functions/v1/snap-stock-book", snapBody("shop-a"), "").status, 401);

    std::ofstream(dir_ / "snap.json") << R"({"rows":[{"name":"Rice","quantity":"2"}]})";
    // The server is started again with the fixture; the sign-in made above is still used for the
    // request.
    startServer(
        [&] {
            Options o;
            o.snapFixture = (dir_ / "snap.json").string();
            return o;
        }(),
        false);
    const Reply read = post("/functions/v1/snap-stock-book", snapBody("shop-a"), ada);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.j()["rows"][0]["name"], "Rice");
}

// Each shop may send six pages an hour; a request that would pass the limit is refused whole and
// counts for nothing.
TEST_F(Server, EachShopSendsABoundedNumberOfPagesAnHour) {
    std::ofstream(dir_ / "snap.json") << R"({"rows":[{"name":"Rice","quantity":"2"}]})";
    Options o;
    o.snapFixture = (dir_ / "snap.json").string();
    o.snapPagesPerHour = 6;
    startServer(o, false);
    const std::string ada = owner("ada@shop.ng", "shop-a");
    const std::string bo = owner("bo@shop.ng", "shop-b", "dev-2");
    // The first image is copied n - 1 times, so the body carries n pages.
    const auto pages = [](const std::string& shop, int n) {
        json body = snapBody(shop);
        for (int i = 1; i < n; ++i) body["images"].push_back(body["images"][0]);
        return body;
    };
    struct Step {
        const char* what;
        const std::string& token;
        const char* shop;
        int pages, status;
    } steps[] = {
        {"five pages", ada, "shop-a", 5, 200},         {"two more: over six, none counted", ada, "shop-a", 2, 429},
        {"the sixth", ada, "shop-a", 1, 200},          {"a seventh", ada, "shop-a", 1, 429},
        {"another shop's five", bo, "shop-b", 5, 200},
    };
    for (const Step& s : steps) {
        const Reply r = post("/functions/v1/snap-stock-book", pages(s.shop, s.pages), s.token);
        EXPECT_EQ(r.status, s.status) << s.what;
        if (s.status == 429) {
            EXPECT_EQ(r.j()["error"], "over_snap_page_limit") << s.what;
        }
    }
    // An hour after the first pages the shop may send again.
    shiftMs_ += 3600 * 1000 + 1;
    const std::string again = signIn("ada@shop.ng")["access_token"];
    EXPECT_EQ(post("/functions/v1/snap-stock-book", pages("shop-a", 5), again).status, 200);
}

// --- two shops ----------------------------------------------------------------

TEST_F(Server, TwoShopsNeverReachEachOthersRows) {
    // Each shop has its own owner and device; every case acts with Bola's token against Ada's shop
    // or rows.
    const std::string ada = owner("ada@shop.ng", "shop-a", "da");
    const std::string bola = owner("bola@shop.ng", "shop-b", "db");
    ASSERT_EQ(post("/rest/v1/products", json::array({rowFor("products", "pa", "shop-a", 5, "Rice")}), ada).status, 201);
    ASSERT_EQ(post("/rest/v1/products", json::array({rowFor("products", "pb", "shop-b", 5, "Beans")}), bola).status,
              201);

    struct Case {
        const char* name;
        std::string method, path;
        json body;
        int status;
    } cases[] = {
        {"pull the other shop", "GET", pullPath("products", "shop-a", 0), nullptr, 403},
        {"push into the other shop", "POST", "/rest/v1/products", json::array({rowFor("products", "pz", "shop-a", 9)}),
         403},
        {"push the other shop's id", "POST", "/rest/v1/products",
         json::array({rowFor("products", "pa", "shop-b", 9, "Stolen")}), 422},
        {"batch mixing shops", "POST", "/rest/v1/products",
         json::array({rowFor("products", "pn", "shop-b", 9), rowFor("products", "pm", "shop-a", 9)}), 409},
        {"join code of the other shop",
         "POST",
         "/functions/v1/account",
         {{"action", "join_code"}, {"business_id", "shop-a"}},
         403},
        {"claim the other shop",
         "POST",
         "/functions/v1/account",
         {{"action", "claim"}, {"business_id", "shop-a"}, {"device_id", "db"}},
         409},
        {"read pages for the other shop", "POST", "/functions/v1/snap-stock-book", snapBody("shop-a"), 403},
    };
    for (const Case& c : cases) {
        // A null body is sent as an empty string, for the GET case.
        const Reply r = request(c.method, c.path, c.body.is_null() ? "" : c.body.dump(), bola);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        // Rice is only Ada's product name, so it must not appear in any reply to Bola.
        EXPECT_EQ(r.body.find("Rice"), std::string::npos) << c.name;
    }
    // Ada's rows are as she left them, and Bola's shop gained nothing from the refused batches.
    const json a = get(pullPath("products", "shop-a", 0), ada).j();
    // Ada's shop still holds only pa, named Rice.
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0]["name"], "Rice");
    const json b = get(pullPath("products", "shop-b", 0), bola).j();
    ASSERT_EQ(b.size(), 1u);
    // The refused pushes added nothing to shop-b either.
    EXPECT_EQ(b[0]["id"], "pb");
    EXPECT_EQ(post("/functions/v1/account", {{"action", "mine"}}, bola).j()["shops"].size(), 1u);
}

// A device that joined with a code pushes the owner's own row changed, one
// column at a time: each change is held back and the stored row stays the
// owner's; the staff device's own rows still go.
TEST_F(Server, AStaffDeviceCannotChangeTheOwnersRow) {
    // The owner's users row is pushed by the owner; a staff device then pushes changes to it one
    // column at a time.
    const std::string ada = owner("ada@shop.ng", "shop-a", "da");
    json own = rowFor("users", "u-owner", "shop-a", 10, "Ada");
    own["role"] = "owner";
    own["active"] = 1;
    own["pin_hash"] = "hash-a";
    own["pin_salt"] = "salt-a";
    ASSERT_EQ(post("/rest/v1/users", json::array({own}), ada).status, 201);
    const std::string code =
        post("/functions/v1/account", {{"action", "join_code"}, {"business_id", "shop-a"}}, ada).j()["code"];
    const std::string bola = signIn("bola@shop.ng")["access_token"];
    ASSERT_EQ(post("/functions/v1/account", {{"action", "join"}, {"code", code}, {"device_id", "db"}}, bola).status,
              200);

    const auto stored = [&] {
        const json rows = get(pullPath("users", "shop-a", 0), ada).j();
        for (const json& r : rows)
            if (r["id"] == "u-owner") return r["role"].dump() + ' ' + r["active"].dump() + ' ' + r["pin_hash"].dump();
        return std::string("none");
    };
    const std::string before = stored();
    // The active value was pushed as 1 and comes back as the JSON boolean true.
    ASSERT_EQ(before, R"("owner" true "hash-a")");
    struct Case {
        const char* column;
        json value;
    } cases[] = {{"role", "sales"}, {"role", "cashier"}, {"active", 0}, {"pin_hash", "hash-b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        json changed = own;
        changed[c.column] = c.value;
        // 20 is newer than the stored 10, so the push would win on time alone; the refusal can
        // only come from the owner-row rule.
        changed["updated_at"] = 20;
        // Each batch also carries the clerk's own row, which must still be stored.
        const Reply r = post("/rest/v1/users?on_conflict=id",
                             json::array({changed, rowFor("users", "u-clerk", "shop-a", 20, "Clerk")}), bola);
        EXPECT_EQ(r.status, 422) << r.body;
        // Only u-owner is refused, with the reason owner_row.
        EXPECT_EQ(r.j()["refused"], json::array({{{"id", "u-owner"}, {"reason", "owner_row"}}})) << r.body;
        // The stored role, active flag and pin hash are unchanged after each refused push.
        EXPECT_EQ(stored(), before);
    }
    // The staff device's own row went with each batch.
    bool clerk = false;
    for (const json& r : get(pullPath("users", "shop-a", 0), ada).j()) clerk = clerk || r["id"] == "u-clerk";
    EXPECT_TRUE(clerk);
    // The owner's own device changes the row.
    own["pin_hash"] = "hash-c";
    // 30 is newer than the stored 10, so the owner's own push replaces the row.
    own["updated_at"] = 30;
    EXPECT_EQ(post("/rest/v1/users", json::array({own}), ada).status, 201);
    EXPECT_EQ(stored(), R"("owner" true "hash-c")");
}

// As the request role, the database's row security alone hides other shops, with no server code
// involved.
TEST_F(Server, TheDatabaseItselfKeepsShopsApart) {
    const std::string ada = owner("ada@shop.ng", "shop-a");
    const std::string bola = owner("bola@shop.ng", "shop-b");
    ASSERT_EQ(post("/rest/v1/products", json::array({rowFor("products", "pa", "shop-a", 5)}), ada).status, 201);
    ASSERT_EQ(post("/rest/v1/products", json::array({rowFor("products", "pb", "shop-b", 5)}), bola).status, 201);
    // As the role that serves requests, with shop-b named, a query that asks
    // for everything sees only shop-b; with no shop named it sees nothing.
    auto c = admin();
    pqxx::work w(c);
    // SET LOCAL only lasts for this transaction, which is never committed and is rolled back when
    // it is destroyed.
    w.exec("SET LOCAL ROLE tavo_cloud_app");
    // No shop is named yet, so a full count sees nothing.
    EXPECT_EQ(w.exec("SELECT count(*) FROM products")[0][0].as<int>(), 0);
    // The last argument true limits the setting to this transaction.
    w.exec("SELECT set_config('tavo.shop', 'shop-b', true)");
    const pqxx::result r = w.exec("SELECT id FROM products");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0].as<std::string>(), "pb");
    // Ada's row is invisible, so an update by its id matches no row at all.
    EXPECT_EQ(w.exec("UPDATE products SET name = 'x' WHERE id = 'pa'").affected_rows(), 0u);
    // Inserting a shop-a row while shop-b is the named shop is rejected by the database.
    EXPECT_THROW(w.exec("INSERT INTO customers (id, created_at, updated_at, device_id, user_id, name, business_id, "
                        "server_seq) VALUES ('cq', 1, 1, 'd', 'u', 'n', 'shop-a', 99)"),
                 pqxx::sql_error);
}

}  // namespace
}  // namespace tavo::cloud::testing

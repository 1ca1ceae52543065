// SnapRepo: the queue of snaps, the reading request and its refusals, the rows
// and their matches; against a scripted server for the request's exact shape
// and what tavo-cloud never answers, and against tavo-cloud itself.
#include "cloud/cloud_fixture.h"
#include "cloud/printed_page.h"
#include "data/cloud_device.h"
#include "data/items_repo.h"
#include "data/snap_repo.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>

#include <thread>

namespace tavo::testing {
namespace {

// On failure, ASSERT_TRUE returns from this void helper only: the test is marked failed but
// carries on past the call.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gives an empty array when the file cannot be opened.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the task to completion and gives the AccountError's key, or the text "no error" when the
// task succeeds; any other exception passes through to the test.
template <class T>
QString keyOf(QCoro::Task<T>&& task) {
    try {
        wait(std::move(task));
    } catch (const AccountError& e) {
        return e.key;
    }
    return QStringLiteral("no error");
}

/// A device with its own snaps folder and three picture files to snap.
struct SnapDevice {
    // The device is made against the given base URL with the test API key and the device id d1.
    explicit SnapDevice(const QString& baseUrl) : device(baseUrl, QString::fromLatin1(cloud::testing::kApiKey), "d1") {
        // The no-op deleter makes this shared pointer non-owning. The repo stays owned by device,
        // which is declared first and so is destroyed after SnapRepo and this pointer.
        account = std::shared_ptr<AccountRepo>(device.repo.get(), [](AccountRepo*) {});
        folder = device.dir.filePath(QStringLiteral("snaps"));
        // The snaps folder lies inside the device's own directory, so each device keeps its copies
        // apart.
        repo = std::make_unique<SnapRepo>(device.ctx, account, folder);
        for (int i = 0; i < 3; ++i) {
            // Page 1 is named .png and the others .jpeg, so the tests can show that copies and
            // requests treat every page as JPEG whatever its name.
            pages << device.dir.filePath(QStringLiteral("page%1.%2").arg(i).arg(i == 1 ? "png" : "jpeg"));
            // The bytes are text, not a picture; the scripted server never looks at them.
            writeFile(pages.back(), "picture bytes " + QByteArray::number(i));
        }
    }
    /// A session that needs no refresh and a backed-up shop.
    void signedInto(const QString& shop) {
        // Stores tokens with an expiry one hour (3600 × 1000 ms) past the device clock, so no
        // refresh is needed, plus the shop id that marks the shop as backed up. Each write
        // finishes before the next begins.
        for (auto [k, v] : {std::pair{"auth_access", QStringLiteral("access-token-1")},
                            std::pair{"auth_refresh", QStringLiteral("refresh-token-1")},
                            std::pair{"auth_expires", QString::number(device.clock.load() + 3600 * 1000)},
                            std::pair{"sync_business_id", shop}})
            device.db->setSetting(QLatin1String(k), v).waitForFinished();
    }
    QString addItem(const QString& name) {
        ItemsRepo items(*device.ctx);
        ItemInput in;
        in.name = name;
        // result() blocks until the item is added and then gives its id.
        return items.addItem(in).result();
    }
    QStringList queuedIds() {
        QStringList ids;
        // The queue is a JSON array of objects; only each object's id is kept, in queue order.
        for (const QJsonValue& v : wait(repo->queue())) ids << v.toObject().value("id").toString();
        return ids;
    }

    Device device;
    std::shared_ptr<AccountRepo> account;
    QString folder;
    std::unique_ptr<SnapRepo> repo;
    QStringList pages;
};

TEST(SnapRow, FromJsonReadsMembersAsText) {
    const auto row = [](const char* json) {
        return SnapRow::fromJson(QJsonDocument::fromJson(QByteArray(json)).object());
    };
    // The unit price from the total: 1,000 naira for 3 is 333.33; none for 0 or an unreadable total.
    EXPECT_EQ(row(R"({"total_naira":"1,000","quantity":" 3 "})").unitPrice, QStringLiteral("333.33"));
    EXPECT_EQ(row(R"({"total_naira":"1000","quantity":"0"})").unitPrice, QString());
    EXPECT_EQ(row(R"({"total_naira":"lots","quantity":"3"})").unitPrice, QString());
    // An explicit unit price wins over the one worked out from the total, and its spaces are
    // trimmed.
    EXPECT_EQ(row(R"({"total_naira":"1000","quantity":"3","unit_price_naira":" 350 "})").unitPrice,
              QStringLiteral("350"));
    // Numbers and booleans read as text; null is absent.
    const SnapRow n =
        row(R"({"name":"Rice","quantity":2,"unit":"BAG","total_naira":1000.5,"note":null,"confidence":true})");
    // The quantity 2, sent as a JSON number, reads as the text 2.
    EXPECT_EQ(n.quantity, QStringLiteral("2"));
    // The unit is lowercased.
    EXPECT_EQ(n.unit, QStringLiteral("bag"));
    // 1000.5 ÷ 2 = 500.25, worked out from the numeric total.
    EXPECT_EQ(n.unitPrice, QStringLiteral("500.25"));
    EXPECT_EQ(n.note, QString());
    EXPECT_EQ(n.confidence, QStringLiteral("true"));
    // A member that is an array is not text, so the row fails with AccountError.
    EXPECT_THROW(row(R"({"name":["Rice"]})"), AccountError);

    struct Low {
        const char* json;
        bool low;
    } lows[] = {
        {R"({"name":"Rice","quantity":"2"})", true},                      // no confidence
        {R"({"name":"Rice","quantity":"2","confidence":"High"})", true},  // only "high" counts
        {R"({"name":"Rice","quantity":"2","confidence":"high"})", false},
        {R"({"name":"  ","quantity":"2","confidence":"high"})", true},
        {R"({"name":"Rice","quantity":"two","confidence":"high"})", true},
    };
    // A row is low when its confidence is not exactly high, its name is blank, or its quantity is
    // not a number.
    for (const Low& l : lows) EXPECT_EQ(row(l.json).low(), l.low) << l.json;
}

TEST(SnapRow, MatchItemScoresSharedWords) {
    using Known = QList<QPair<QString, QString>>;
    // Item d has no word left once punctuation is dropped, so it can never score.
    const Known book = {{"a", "Peak Milk"}, {"b", "Golden Penny Semovita"}, {"d", "!!"}};
    struct Case {
        const char* name;
        Known known;
        std::optional<QString> want;
    } cases[] = {
        {"Peak Sugar", book, std::nullopt},                   // 1/3
        {"golden semovita", book, QStringLiteral("b")},       // 2/3
        {"Semovita, GOLDEN (x)", book, QStringLiteral("b")},  // one letter and punctuation ignored
        {"golden semovita", Known(book) << QPair<QString, QString>{"c", "Semovita Golden"}, QStringLiteral("c")},
        {"Peak Milk Tin", {{"x", "Peak Milk"}, {"y", "Milk Peak"}}, QStringLiteral("x")},  // equal: the first
        {"a b c", book, std::nullopt},                                                     // no words
        {"", book, std::nullopt},
    };
    // Once c is added, golden semovita covers every word of c, so c outranks b, which has a third
    // word.
    for (const Case& c : cases) EXPECT_EQ(matchItem(QString::fromUtf8(c.name), c.known), c.want) << c.name;
}

TEST(SnapRow, NamesOfDifferentSizesOrNumbersNeverMatch) {
    using Known = QList<QPair<QString, QString>>;
    const struct {
        const char* name;
        const char* item;
        bool match;
    } pairs[] = {
        {"Kings Oil 3L", "Kings Oil 1L", false},
        {"Dangote Sugar 1kg", "Dangote Sugar 500g", false},
        {"Peak Milk 400g tin", "Peak Milk 170g tin", false},
        {"Golden Penny Spaghetti 500g", "Golden Penny Spaghetti 250g", false},
        {"Kings Oil 1.5 L", "Kings Oil 1L", false},
        {"Indomie 40x70g", "Indomie 40x120g", false},
        {"Indomie carton 40", "Indomie carton 20", false},
        {"Nails 3 inch", "Nails 2 inch", false},
        {"Kings Oil", "Kings Oil 1L", false},
        {"Kings Oil 1L", "Kings Oil", false},
        {"kings oil 1 l", "Kings Oil 1L", true},
        {"Kings Oil 1,5L", "Kings Oil 1.5 L", true},
        {"Dangote Sugar 500G", "Dangote Sugar 500g", true},
        {"Peak Milk 400g", "Peak Milk 400g tin", true},
    };
    for (const auto& p : pairs) {
        const Known known = {{"item", QString::fromUtf8(p.item)}};
        // Each pair is checked on its own, against a book of one item.
        EXPECT_EQ(matchItem(QString::fromUtf8(p.name), known).has_value(), p.match) << p.name << " / " << p.item;
    }
    // Among sizes of one item, the one of the same size is chosen, wherever it stands.
    const Known oils = {{"1l", "Kings Oil 1L"}, {"3l", "Kings Oil 3L"}, {"5l", "Kings Oil 5L"}};
    // The 3L name picks the 3L item even though 1L comes first, while 2L matches none of the three
    // sizes.
    EXPECT_EQ(matchItem("Kings Oil 3L", oils), QStringLiteral("3l"));
    EXPECT_EQ(matchItem("Kings Oil 2L", oils), std::nullopt);
}

/// A scripted reading function on 127.0.0.1.
class Scripted : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler runs on the server's thread. Under the mutex it counts the request and keeps
        // the body and three headers, then answers with the scripted status and reply after the
        // scripted delay.
        http_.Post(SnapRepo::kPath, [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++requests_;
            body_ = req.body;
            headers_ = {req.get_header_value("content-type"), req.get_header_value("apikey"),
                        req.get_header_value("authorization")};
            if (delayMs_) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
            res.status = status_;
            res.set_content(reply_, "application/json");
        });
        // Binding to any free port first gives the port before listening starts, so the device can
        // be pointed at it.
        port_ = http_.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks, so it runs on its own thread until stop is called.
        thread_ = std::thread([this] { http_.listen_after_bind(); });
        while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The device is made only once the server is running, so its first request cannot meet a
        // closed port.
        d_ = std::make_unique<SnapDevice>(QStringLiteral("http://127.0.0.1:%1").arg(port_));
    }
    void TearDown() override {
        // stop ends the listen loop, so the join below returns.
        http_.stop();
        thread_.join();
    }
    int requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

    httplib::Server http_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    int requests_ = 0;
    // By default the server answers with success and no rows, until a test changes that.
    int status_ = 200;
    int delayMs_ = 0;
    std::string reply_ = R"({"rows":[]})";
    std::string body_;
    std::vector<std::string> headers_;
    std::unique_ptr<SnapDevice> d_;
};

TEST_F(Scripted, TheRequestCarriesThePagesInOrderAndTheRowsComeBackMatched) {
    d_->signedInto("shop-1");
    const QString milk = d_->addItem("Peak Milk Tin");
    d_->addItem("Bournvita");
    // Two items with one name are listed by name and then by id.
    d_->addItem("Bournvita");  // same name: by id after name
    // enqueue copies the pages into the snaps folder and gives the new snap's id.
    const QString id = wait(d_->repo->enqueue(d_->pages, "invoice"));
    reply_ = R"({"rows":[{"name":"Peak Milk","quantity":"2","confidence":"high"},)"
             R"({"name":"Sugar","quantity":"3","total_naira":"1000"}]})";
    const std::vector<SnapRow> rows = wait(d_->repo->process(id));
    ASSERT_EQ(rows.size(), 2u);
    // Two of the three words of the item's name appear in the row's name.
    EXPECT_EQ(rows[0].productId, std::optional<QString>(milk));  // 2 of 3 words
    EXPECT_FALSE(rows[1].productId);
    // No unit price was sent, so it comes from the total: 1000 ÷ 3 = 333.33.
    EXPECT_EQ(rows[1].unitPrice, QStringLiteral("333.33"));

    // Headers, and the members in their order with every page as the copy's Base64.
    EXPECT_EQ(headers_,
              (std::vector<std::string>{"application/json", cloud::testing::kApiKey, "Bearer access-token-1"}));
    const QJsonArray queue = wait(d_->repo->queue());
    // Processing does not take the snap off the queue.
    ASSERT_EQ(queue.size(), 1);  // kept until its rows are saved
    const QJsonArray copies = queue[0].toObject().value("paths").toArray();
    ASSERT_EQ(copies.size(), 3);
    QStringList ids;
    d_->device.db
        ->run([&ids](Db& db) {
            for (const ResultRow& r : db.query("SELECT id FROM products WHERE name = 'Bournvita' ORDER BY id"))
                ids << r.text("id");
        })
        .waitForFinished();
    // The members come in a fixed order: shop id, kind, every page as a JPEG whose data is the
    // Base64 of its original bytes, then the known item names sorted by name.
    QByteArray want = "{\"business_id\":\"shop-1\",\"kind\":\"invoice\",\"images\":[";
    for (int i = 0; i < 3; ++i) {
        const QString copy = copies[i].toString();
        // Copies are named id-index.jpg whatever the page's extension.
        EXPECT_EQ(copy, QDir(d_->folder).filePath(id + "-" + QString::number(i) + ".jpg"));
        EXPECT_EQ(readFile(copy), readFile(d_->pages[i]));
        want += QByteArray(i ? "," : "") + "{\"media_type\":\"image/jpeg\",\"data\":\"" +
                readFile(d_->pages[i]).toBase64() + "\"}";
    }
    want += "],\"known_items\":[\"Bournvita\",\"Bournvita\",\"Peak Milk Tin\"]}";
    EXPECT_EQ(QByteArray::fromStdString(body_), want);
    // The two items share a name but have distinct ids.
    ASSERT_EQ(ids.size(), 2);
}

TEST_F(Scripted, EveryRefusalHasItsKeyAndKeepsTheSnap) {
    d_->signedInto("shop-1");
    const QString id = wait(d_->repo->enqueue(d_->pages, "book"));
    struct Case {
        const char* name;
        int status;
        const char* reply;
        const char* key;
    } cases[] = {
        {"unreadable", 422, R"({"error":"unreadable"})", "snap_could_not_read"},
        {"the shop's pages for the hour", 429, R"({"error":"over_snap_page_limit"})", "snap_page_limit"},
        {"too many requests", 429, R"({"error":"over_request_rate_limit"})", "acct_failed"},
        {"server error", 500, R"({"error":"server_error"})", "acct_failed"},
        {"not found", 404, "", "acct_failed"},
        {"not JSON", 200, "<html>", "acct_failed"},
        {"no rows", 200, R"({"items":[]})", "acct_failed"},
        {"a row that is not an object", 200, R"({"rows":["Rice"]})", "acct_failed"},
        {"a member that is an object", 200, R"({"rows":[{"name":{"a":1}}]})", "acct_failed"},
    };
    // Each case answers one request with its status and reply, then checks which key the refusal
    // maps to. An unreadable picture and the page limit each get their own key; every other
    // failure gets the general one.
    for (const Case& c : cases) {
        status_ = c.status;
        reply_ = c.reply;
        EXPECT_EQ(keyOf(d_->repo->process(id)), QString::fromLatin1(c.key)) << c.name;
    }
    // Silence past the deadline, and no server at all.
    status_ = 200;
    reply_ = R"({"rows":[]})";
    delayMs_ = 600;
    // With the deadline scaled down to 180 ms, the 600 ms delay outlasts it, and the timeout is
    // reported as no internet.
    d_->account->setDeadlineScale(0.001);  // 180 ms
    EXPECT_EQ(keyOf(d_->repo->process(id)), QStringLiteral("needs_internet"));
    // The scale and the delay are restored so later requests are not cut short.
    d_->account->setDeadlineScale(1);
    delayMs_ = 0;
    // After every refusal the snap is still queued, and its three copies are still in the folder.
    EXPECT_EQ(d_->queuedIds(), QStringList{id});
    for (const QString& copy : QDir(d_->folder).entryList(QDir::Files)) EXPECT_TRUE(copy.startsWith(id));
    EXPECT_EQ(QDir(d_->folder).entryList(QDir::Files).size(), 3);

    // A device on a port where nothing listens, so the connection itself fails.
    SnapDevice offline(QStringLiteral("http://127.0.0.1:1"));
    offline.signedInto("shop-1");
    const QString o = wait(offline.repo->enqueue(offline.pages, "book"));
    EXPECT_EQ(keyOf(offline.repo->process(o)), QStringLiteral("needs_internet"));
}

TEST_F(Scripted, WithoutABackupOrASessionNothingIsSent) {
    const QString id = wait(d_->repo->enqueue(d_->pages, "book"));
    // Without a shop id no request is made, and the key says an account is needed.
    EXPECT_EQ(keyOf(d_->repo->process(id)), QStringLiteral("snap_needs_account"));
    d_->device.db->setSetting("sync_business_id", "shop-1").waitForFinished();
    // With a shop but no stored tokens, no session can be made; this is reported as no internet.
    EXPECT_EQ(keyOf(d_->repo->process(id)), QStringLiteral("needs_internet"));  // no refresh token stored
    // Neither attempt reached the server.
    EXPECT_EQ(requests(), 0);
    EXPECT_EQ(d_->queuedIds(), QStringList{id});
    // An id that is not in the queue throws SnapGone rather than an AccountError.
    EXPECT_THROW(wait(d_->repo->process("not-queued")), SnapGone);
}

TEST_F(Scripted, QueueChangesKeepTheQueueWhole) {
    const QString a = wait(d_->repo->enqueue({d_->pages[0]}, "book"));
    const QString b = wait(d_->repo->enqueue({d_->pages[1], d_->pages[2]}, "invoice"));
    // A delete and an enqueue started together: neither loses the other's change.
    auto removing = d_->repo->remove(a);
    auto adding = d_->repo->enqueue({d_->pages[2]}, "book");
    wait(std::move(removing));
    const QString c = wait(std::move(adding));
    // a is gone, b is kept and the new c is queued after it.
    EXPECT_EQ(d_->queuedIds(), (QStringList{b, c}));
    // Removing a snap deletes its copies and leaves the copies of other snaps alone.
    EXPECT_FALSE(QFile::exists(QDir(d_->folder).filePath(a + "-0.jpg")));
    EXPECT_TRUE(QFile::exists(QDir(d_->folder).filePath(b + "-1.jpg")));

    // Copies already gone still remove the entry; a path outside the folder is never deleted.
    QFile::remove(QDir(d_->folder).filePath(c + "-0.jpg"));
    wait(d_->repo->remove(c));
    EXPECT_EQ(d_->queuedIds(), QStringList{b});
    const QString outside = d_->pages[0];
    // A queue entry written straight into the setting, whose path points at one of the original
    // pages outside the snaps folder.
    const QString forged = QStringLiteral(R"([{"id":"x","kind":"book","paths":["%1"],"at":1}])").arg(outside);
    d_->device.db->setSetting("snap_queue", forged).waitForFinished();
    wait(d_->repo->remove("x"));
    // The original page survives even though its entry is removed.
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(d_->queuedIds().isEmpty());

    // A page that cannot be copied queues nothing and leaves no copy.
    EXPECT_THROW(wait(d_->repo->enqueue({d_->pages[0], d_->device.dir.filePath("gone.jpg")}, "book")),
                 std::runtime_error);
    EXPECT_TRUE(d_->queuedIds().isEmpty());
    // Only b's two copies remain, so no copy of the first page was left behind.
    EXPECT_EQ(QDir(d_->folder).entryList(QDir::Files).size(), 2);  // b's two copies
}

/// Against tavo-cloud: the reading route with a fixture, and without one.
class SnapCloud : public cloud::testing::CloudFixture {};

TEST_F(SnapCloud, TheReadingRouteAnswersThroughTheFixtureOrRefusesUnreadablePictures) {
    // Connects to the cloud server started by the fixture, which has no snap fixture yet.
    auto d = std::make_unique<SnapDevice>(QStringLiteral("http://127.0.0.1:%1").arg(server_->port()));
    wait(d->device.repo->signInDevice());
    wait(d->device.repo->claim(QStringLiteral("shop-1")));
    // The pages are text bytes, so the server's reading refuses them as unreadable.
    const QString id = wait(d->repo->enqueue(d->pages, "book"));
    // These bytes are no picture: nothing can be read from them.
    EXPECT_EQ(keyOf(d->repo->process(id)), QStringLiteral("snap_could_not_read"));

    // A fixture file holding one row, for the restarted server to answer the reading with.
    std::ofstream(dir_ / "snap.json")
        << R"({"rows":[{"name":"Rice 50kg","quantity":"2","unit":"Bag","unit_price_naira":"61000","confidence":"high"}]})";
    cloud::Options o;
    o.snapFixture = (dir_ / "snap.json").string();
    // The server is started again with the fixture, and the device is made again against the
    // server's port.
    startServer(o, false);
    d = std::make_unique<SnapDevice>(QStringLiteral("http://127.0.0.1:%1").arg(server_->port()));
    wait(d->device.repo->signInDevice());
    wait(d->device.repo->claim(QStringLiteral("shop-2")));
    // The row's name, Rice 50kg, shares its words and size with this item, so it matches.
    const QString rice = d->addItem("Rice 50kg bag");
    const QString again = wait(d->repo->enqueue(d->pages, "book"));
    const std::vector<SnapRow> rows = wait(d->repo->process(again));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].unit, QStringLiteral("bag"));
    EXPECT_EQ(rows[0].productId, std::optional<QString>(rice));
    // The row has high confidence, a name and a numeric quantity, so it is not low.
    EXPECT_FALSE(rows[0].low());
    // No line of the server's log may contain the word access.
    for (const std::string& line : logLines()) EXPECT_EQ(line.find("access"), std::string::npos) << line;

    // Another shop's id is refused.
    d->device.db->setSetting("sync_business_id", "shop-1").waitForFinished();
    // The device claimed shop-2, so asking for shop-1 with the same session is refused with the
    // general key.
    EXPECT_EQ(keyOf(d->repo->process(again)), QStringLiteral("acct_failed"));
}

TEST_F(SnapCloud, APrintedPageIsReadEndToEnd) {
    // Reading is all processor work: on a loaded machine a page can take far
    // longer than the minute a real request gets, so this server and device wait longer.
    cloud::Options o;
    // Raises the server's budget for one reading to five minutes.
    o.snapReadBudget = std::chrono::minutes(5);
    startServer(o, false);
    auto d = std::make_unique<SnapDevice>(QStringLiteral("http://127.0.0.1:%1").arg(server_->port()));
    // Doubles the device's request deadline for the same reason.
    d->device.repo->setDeadlineScale(2.0);
    wait(d->device.repo->signInDevice());
    wait(d->device.repo->claim(QStringLiteral("shop-1")));
    const QString rice = d->addItem("Rice 50kg");
    // printedPage draws the table into a JPEG that replaces page 0.
    writeFile(d->pages[0], printedPage({{"Item", "Qty", "Unit", "Price"},
                                        {"Rice 50kg", "4", "bag", "61,000"},
                                        {"Omo 500g", "12", "piece", "1,200"}},
                                       {80, 640, 800, 1000}, "JPEG"));
    const QString id = wait(d->repo->enqueue({d->pages[0]}, "book"));
    const std::vector<SnapRow> rows = wait(d->repo->process(id));
    ASSERT_EQ(rows.size(), 2u);
    // The rows come back in the order they were printed.
    EXPECT_EQ(rows[0].name, QStringLiteral("Rice 50kg"));
    EXPECT_EQ(rows[0].productId, std::optional<QString>(rice));
    EXPECT_EQ(rows[1].quantity, QStringLiteral("12"));
    // The printed price keeps its comma, just as it was read.
    EXPECT_EQ(rows[1].unitPrice, QStringLiteral("1,200"));
    EXPECT_FALSE(rows[1].productId);
    bool counted = false;
    for (const std::string& line : logLines())
        counted = counted || line == "tavo-cloud read 1 pages: 2 rows, status 200";
    EXPECT_TRUE(counted);
}

}  // namespace
}  // namespace tavo::testing

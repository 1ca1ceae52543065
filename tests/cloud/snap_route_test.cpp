// tavo-cloud's reading route with its real reader: each request's pages are
// read by a process of its own that is killed when the request's time is up,
// so a picture that Tesseract would take minutes over neither holds the
// reader nor keeps its memory, and other shops' pages go on being read.
#include "cloud/cloud_fixture.h"
#include "cloud/printed_page.h"
#include "cloud/snap_reader.h"

#include <QImage>
#include <QRandomGenerator>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace tavo::testing {
namespace {

using cloud::testing::CloudFixture;
using cloud::testing::kApiKey;
using cloud::testing::Reply;
using json = nlohmann::json;

constexpr const char* kRoute = "/functions/v1/snap-stock-book";

/// 5000 x 5000 pixels of black and white noise: a valid PNG of about 3 MB
/// whose layout analysis takes Tesseract minutes.
const std::string& noisePage() {
    static const std::string page = [] {
        QImage noise(5000, 5000, QImage::Format_Mono);
        noise.setColorCount(2);
        noise.setColor(0, qRgb(255, 255, 255));
        noise.setColor(1, qRgb(0, 0, 0));
        QRandomGenerator random(7);
        for (int y = 0; y < noise.height(); ++y)
            random.fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)), noise.bytesPerLine() / 4);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        noise.save(&buffer, "PNG");
        return png.toStdString();
    }();
    return page;
}

std::string stockBookPage() {
    return bytes(printedPage(
        {{"Item", "Qty", "Unit", "Price"}, {"Rice 50kg", "4", "bag", "61,000"}, {"Omo 500g", "12", "piece", "1,200"}},
        {80, 640, 800, 1000}));
}

json readingOf(const std::string& shop, const std::string& picture) {
    return {{"business_id", shop},
            {"kind", "book"},
            {"images", json::array({{{"media_type", "image/png"},
                                     {"data", QByteArray::fromStdString(picture).toBase64().toStdString()}}})},
            {"known_items", json::array()}};
}

/// The page readers this program has started and not reaped: running ones
/// by their argument, killed ones by their zombie state.
int readerProcesses() {
    int count = 0;
    const std::string me = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string state, parent;
        rest >> state >> parent;
        if (parent != me) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (state == "Z" || args.find(cloud::kReaderArgument) != std::string::npos) ++count;
    }
    return count;
}

/// This program's resident memory in kB.
long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

/// Waits for the condition, up to 30 s (a loaded machine takes a while to
/// upload and check a picture of megabytes).
template <class F>
bool waitFor(F done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class SnapRoute : public CloudFixture {
protected:
    void readWithin(std::chrono::milliseconds budget) {
        cloud::Options o;
        o.snapReadBudget = budget;
        startServer(o, false);
        // Far more than the budget: the reply is awaited, never timed.
        client_->set_read_timeout(std::chrono::minutes(15));
    }
};

TEST_F(SnapRoute, AHostilePageEndsAtTheDeadlineWithItsReaderAndItsMemory) {
    ASSERT_LT(noisePage().size(), 4u << 20);
    readWithin(std::chrono::milliseconds(1500));
    const std::string ada = owner("ada@shop.ng", "shop-a");
    const auto refusedInTime = [&](int n) {
        const auto t0 = std::chrono::steady_clock::now();
        const Reply r = post(kRoute, readingOf("shop-a", noisePage()), ada);
        std::printf("hostile page %d: %d after %.2f s\n", n, r.status, secondsSince(t0));
        EXPECT_EQ(r.status, 503) << r.body;
        EXPECT_EQ(r.j()["error"], "timeout");
        // Its reader was killed and reaped before the reply.
        EXPECT_EQ(readerProcesses(), 0);
    };
    refusedInTime(0);
    const long before = residentKb();
    for (int i = 1; i <= 10; ++i) refusedInTime(i);
    const long after = residentKb();
    std::printf("server and test resident memory: %ld kB after one timed-out page, %ld kB after ten more\n", before,
                after);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's allocator keeps freed memory in quarantine by design,
    // so the figure only means something with the program's own allocator.
    EXPECT_LT(after - before, 32 * 1024) << "kB kept by ten timed-out pages";
#endif

    // The reader is free again: a printed page is read.
    readWithin(std::chrono::minutes(10));
    const Reply read = post(kRoute, readingOf("shop-a", stockBookPage()), ada);
    ASSERT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(read.j()["rows"][0]["name"], "Rice 50kg");
}

TEST_F(SnapRoute, APrintedPageIsReadWhileAHostileOneRuns) {
    // Time enough for both: the hostile page ends only when the server stops.
    readWithin(std::chrono::minutes(10));
    const std::string ada = owner("ada@shop.ng", "shop-a");
    const std::string bo = owner("bo@shop.ng", "shop-b", "dev-2");
    std::atomic<bool> hostileDone{false};
    Reply hostile;
    std::thread attacker([&] {
        httplib::Client c("127.0.0.1", server_->port());
        c.set_read_timeout(std::chrono::minutes(15));
        httplib::Result r = c.Post(kRoute, {{"apikey", kApiKey}, {"authorization", "Bearer " + bo}},
                                   readingOf("shop-b", noisePage()).dump(), "application/json");
        if (r) hostile = {r->status, r->body};
        hostileDone = true;
    });
    EXPECT_TRUE(waitFor([] { return readerProcesses() == 1; }));

    const auto t0 = std::chrono::steady_clock::now();
    const Reply read = post(kRoute, readingOf("shop-a", stockBookPage()), ada);
    std::printf("printed page read in %.2f s while a hostile page was being read\n", secondsSince(t0));
    EXPECT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(read.j()["rows"][0]["name"], "Rice 50kg");
    EXPECT_FALSE(hostileDone);

    // Stopping the server ends the reading it still holds.
    server_->stop();
    attacker.join();
    EXPECT_EQ(hostile.status, 503) << hostile.body;
    EXPECT_EQ(readerProcesses(), 0);
}

}  // namespace
}  // namespace tavo::testing

// Shared set-up of the report tests: a fresh store, a context on it with a
// fixed clock, the repository, the fixture builder and local-time helpers.
#pragma once

#include "data/report_repo.h"
#include "data/store_test_util.h"
#include "report_fixture.h"

#include <QDateTime>

#include <cstdlib>
#include <ctime>

namespace tavo::test {

/// Sets TZ for the life of the object and restores the previous value.
class PinnedZone {
public:
    explicit PinnedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~PinnedZone() {
        if (old_.empty()) unsetenv("TZ");
        else setenv("TZ", old_.c_str(), 1);
        tzset();
    }
    PinnedZone(const PinnedZone&) = delete;
    PinnedZone& operator=(const PinnedZone&) = delete;

private:
    std::string old_;
};

/// Epoch ms of a local date and time.
inline std::int64_t local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)).toMSecsSinceEpoch();
}

constexpr std::int64_t kDay = 86'400'000;

class ReportStoreTest : public StoreTest {
protected:
    PinnedZone zone{"Africa/Lagos"};
    std::int64_t clockMs = local(2025, 3, 10, 12);
    Ctx ctx{db, QStringLiteral("device-1"), QStringLiteral("ada"), QStringLiteral("shop"), [this] { return clockMs; }};
    ReportRepo repo{ctx};
    ReportFixture fx{db};
};

}  // namespace tavo::test

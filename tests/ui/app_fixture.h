// A state container over a temporary database, with the source tree's
// translation files, for the shell's state and screen tests.
#pragma once

#include "data/ctx.h"
#include "engine/asset_bundle.h"
#include "engine/channels.h"
#include "l10n/tr.h"
#include "ui/state/provider.h"
#include "ui/state/state.h"

#include <QFuture>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tavo::testing_support {

/// Waits (running the event loop) for a future and gives its result. The
/// limit only ends a run that hangs: a store job that fills thousands of rows
/// can take many seconds on a loaded machine under the sanitizers.
template <class T>
T await(QFuture<T> future) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 60000));
    if constexpr (std::is_void_v<T>) {
        future.waitForFinished();
    } else {
        return future.result();
    }
}

struct AppFixture {
    QTemporaryDir dir;
    std::shared_ptr<TavoDb> db = TavoDb::open(dir.filePath(QStringLiteral("tavo.sqlite")));
    std::int64_t nowMs = 1'700'000'000'000;
    std::shared_ptr<Ctx> ctx =
        std::make_shared<Ctx>(db, QStringLiteral("device-1"), QString(), QString(), [this] { return nowMs; });
    DirAssetBundle assets{QStringLiteral(TAVO_SOURCE_DIR "/app")};
    ChannelRegistry channels;

    std::unique_ptr<ProviderContainer> makeContainer(const QString& language = QStringLiteral("en")) {
        return std::make_unique<ProviderContainer>(appOverrides(ctx, Tr::load(assets, language), &assets, &channels));
    }

    void exec(const QString& sql, const Params& params = {}) {
        await(db->run([sql, params](Db& d) { d.execute(sql, params); }));
    }

    void addBusiness(const QString& name, std::int64_t vatBasisPoints = 0, bool vatInclusive = true) {
        exec(QStringLiteral("INSERT INTO businesses (id, created_at, updated_at, device_id, user_id, name, "
                            "vat_basis_points, vat_inclusive) VALUES (?, 1, 1, 'device-1', '', ?, ?, ?)"),
             {newId(), name, vatBasisPoints, vatInclusive ? 1 : 0});
    }

    User user(const QString& name, const QString& role) {
        User u;
        u.id = newId();
        u.name = name;
        u.role = role;
        u.active = true;
        return u;
    }
};

}  // namespace tavo::testing_support

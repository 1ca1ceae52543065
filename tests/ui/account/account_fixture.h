// A device of the account page tests: its own store and state container, an
// AccountRepo pointed at the test's tavo-cloud, and a navigator window to show
// pages in. Helpers sign in through the form by keys and clicks, reading the
// code from the cloud's sink.
#pragma once

#include "ui/keys.h"
#include "data/account_repo.h"
#include "data/cloud_device.h"
#include "data/setup_repo.h"
#include "ui/account/test_cloud.h"
#include "ui/app_fixture.h"
#include "ui/kit/navigator.h"
#include "ui/screen_driver.h"
#include "ui/state/sync_status.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <memory>

namespace tavo::testing_support {

/// Waits up to `ms` for `done`.
template <class F>
bool eventually(F done, int ms = 15000) {
    return QTest::qWaitFor(done, ms);
}

/// Runs a task to its end in a nested event loop; its exception is rethrown.
template <class T>
T finish(QCoro::Task<T>&& task) {
    return tavo::testing::wait(std::move(task));
}
inline void finish(QCoro::Task<>&& task) { tavo::testing::wait(std::move(task)); }

struct CloudDevice {
    AppFixture f;
    std::shared_ptr<AccountRepo> repo;
    std::unique_ptr<ProviderContainer> state;
    Navigator navigator;

    CloudDevice(TestCloud& cloud, const QString& deviceId) {
        f.ctx->deviceId = deviceId;
        f.nowMs = QDateTime::currentMSecsSinceEpoch();
        repo = std::make_shared<AccountRepo>(f.ctx, cloud.url(), TestCloud::apiKey());
        state = makeState();
        navigator.resize(1280, 720);
        navigator.setRoot(new QWidget);
        navigator.show();
        QApplication::setActiveWindow(&navigator);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&navigator));
    }

    ~CloudDevice() {
        while (navigator.depth() > 0) navigator.pop();
        QTest::qWait(20);
    }

    /// A new state container over the same store, as a restart of the program makes.
    std::unique_ptr<ProviderContainer> makeState(const QString& language = QStringLiteral("en")) {
        std::vector<Override> overrides = appOverrides(f.ctx, Tr::load(f.assets, language), &f.assets, &f.channels);
        overrides.push_back(accountRepoProvider.overrideWithValue(repo));
        return std::make_unique<ProviderContainer>(std::move(overrides));
    }

    /// Sets the shop up through the repository and logs its owner in.
    User setUpShop(const QString& name, const QString& owner = QStringLiteral("Nkechi")) {
        SetupRepo setup(*f.ctx);
        await(setup.completeSetup({name, QString(), owner, QStringLiteral("1234"), {BusinessType::provisions}}));
        QTest::qWait(10);  // the context takes the new owner and location on this thread
        const User u = await(setup.users()).front();
        state->notifier(sessionProvider).login(u);
        return u;
    }

    User loginNew(const QString& name, Role role) {
        SetupRepo setup(*f.ctx);
        const QString id = await(setup.addUser(name, QStringLiteral("5678"), role));
        for (const User& u : await(setup.users()))
            if (u.id == id) {
                state->notifier(sessionProvider).login(u);
                return u;
            }
        ADD_FAILURE() << "no user";
        return {};
    }

    template <class P>
    P* open(P* page) {
        navigator.push(page);
        QTest::qWait(20);
        return page;
    }

    /// Signs in through the repository (no page), by e-mail.
    void signIn(TestCloud& cloud, const QString& email) {
        finish(repo->sendCode(email));
        finish(repo->verifyCode(email, cloud.code(email)));
    }
    QString businessId() { return await(SetupRepo(*f.ctx).business())->id; }

    /// A change queued for the next sync (a new customer row).
    void putCustomer() {
        await(f.db->run([](Db& d) {
            d.execute(QStringLiteral("INSERT INTO customers (id, created_at, updated_at, device_id, user_id, name) "
                                     "VALUES (?, 1, 1, 'd', 'u', 'Ada')"),
                      {newId()});
        }));
    }

    QString setting(const QString& key) { return await(f.db->getSetting(key)).value_or(QStringLiteral("<none>")); }
    std::int64_t count(const QString& sql) {
        return await(f.db->run([sql](Db& d) { return d.queryOne(sql).integer(QStringLiteral("n")); }));
    }
    std::int64_t rowsIn(const QString& table) { return count("SELECT COUNT(*) AS n FROM " + table); }
};

/// The visible line edit of the field named `name` under `root`.
inline QLineEdit* fieldEdit(const QWidget* root, const QString& name) {
    QWidget* w = visibleChild(root, name);
    if (!w) return nullptr;
    auto* edit = qobject_cast<QLineEdit*>(w);
    return edit ? edit : w->findChild<QLineEdit*>();
}

/// Types into the field and presses Enter there.
inline void typeAndEnter(const QWidget* root, const QString& name, const QString& text) {
    ASSERT_TRUE(typeInto(root, name, text)) << name.toStdString();
    tavo::keyClick(fieldEdit(root, name), Qt::Key_Return);
}

/// Signs in through the visible form by e-mail: the contact, Enter, then the
/// code from the sink, Enter. Waits until the code was checked and the
/// form's completion has run (the form is not busy any more).
inline void signInByEmail(const QWidget* root, TestCloud& cloud, const QString& email) {
    ASSERT_TRUE(click(root, QStringLiteral("chip_email")));
    typeAndEnter(root, QStringLiteral("contact"), email);
    ASSERT_TRUE(eventually([&] { return visibleChild(root, QStringLiteral("code")) != nullptr; }))
        << toastText(root).toStdString();
    ASSERT_FALSE(cloud.code(email.toLower()).isEmpty());
    typeAndEnter(root, QStringLiteral("code"), cloud.code(email.toLower()));
}

}  // namespace tavo::testing_support

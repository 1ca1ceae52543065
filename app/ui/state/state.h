// The application's process-wide state: the shared context, the translations,
// the refresh counter Tick, the logged-in Session, whether first-run setup is
// done, the role and permissions of the logged-in user, the repositories, the
// business row and its VAT rule, and the engine's services (assets, plugin
// channels). Screens watch these providers while they build and read them in
// their actions.
//
// Start-up makes the container with ctxProvider, trProvider, assetsProvider
// and channelsProvider given (they fail with "ctx", "tr", "assets" and
// "channels" when not given); tests give them too, over a temporary database.
#pragma once

#include "data/ctx.h"
#include "data/grow_repo.h"
#include "data/items_repo.h"
#include "data/report_repo.h"
#include "data/sales_repo.h"
#include "data/setup_repo.h"
#include "domain/roles.h"
#include "domain/sale_calc.h"
#include "l10n/tr.h"
#include "ui/state/provider.h"

#include <QFuture>

#include <cstdint>
#include <memory>
#include <optional>

namespace tavo {

class AssetBundle;
class ChannelRegistry;

/// The refresh counter: every change of data ends with bump(), and every
/// provider that watches tickProvider is made again.
class Tick : public Notifier<std::int64_t> {
public:
    Tick() : Notifier(0) {}
    void bump() { setState(state() + 1); }
};

/// The logged-in staff member, or none. Not stored: every start is logged out.
class Session : public Notifier<std::optional<User>> {
public:
    Session() : Notifier(std::nullopt) {}
    /// Makes `user` the current user of the context, then the logged-in user.
    void login(const User& user);
    /// Logs out; the context keeps the last user's id until the next login.
    void lock() { setState(std::nullopt); }
};

/// Whether first-run setup is done: none (not yet known) until the setup
/// check answers; a failed check leaves it unknown.
class SetupDone : public Notifier<std::optional<bool>> {
public:
    SetupDone() : Notifier(std::nullopt) {}
    void done() { setState(true); }

protected:
    void onAttach() override;
};

/// The current translation set.
class TrNotifier : public Notifier<Tr> {
public:
    explicit TrNotifier(Tr tr) : Notifier(std::move(tr)) {}
    /// Loads `code` ("en" when empty), shows it at once and stores it in the
    /// setting "language"; the future ends when the setting is written.
    QFuture<void> setLanguage(const QString& code);
};

extern const Provider<std::shared_ptr<Ctx>> ctxProvider;
extern const NotifierProvider<TrNotifier> trProvider;
/// The engine's asset bundle.
extern const Provider<const AssetBundle*> assetsProvider;
/// The engine's plugin channels (file selector, text to speech, URL opener, share).
extern const Provider<ChannelRegistry*> channelsProvider;

extern const Provider<std::shared_ptr<TavoDb>> dbProvider;
/// The folder that keeps the documents the user saves (reports, statements,
/// lists of sales): the folder of the shop's store, which is the Documents
/// folder (a test's store, and so what it saves, is in a temporary folder).
/// Empty when there is no Documents folder.
extern const Provider<QString> documentsFolderProvider;
extern const NotifierProvider<Tick> tickProvider;
extern const NotifierProvider<Session> sessionProvider;
extern const NotifierProvider<SetupDone> setupDoneProvider;
/// The logged-in user's role; sales when nobody is logged in.
extern const Provider<Role> roleProvider;
/// Whether the logged-in user has a permission: canProvider(Permission::sell).
extern const Family<Provider<bool>, Permission> canProvider;
// The repositories, each made once on the shared context and shared by every
// screen. The context changes in place (user, location), so they always work
// for the current user and location.
/// The shop itself: business, locations, staff, PINs, first-run setup.
extern const Provider<std::shared_ptr<SetupRepo>> setupRepoProvider;
extern const Provider<std::shared_ptr<ItemsRepo>> itemsRepoProvider;
extern const Provider<std::shared_ptr<SalesRepo>> salesRepoProvider;
extern const Provider<std::shared_ptr<DebtsRepo>> debtsRepoProvider;
extern const Provider<std::shared_ptr<StaffRepo>> staffRepoProvider;
extern const Provider<std::shared_ptr<ReportRepo>> reportRepoProvider;
extern const Provider<std::shared_ptr<TransferRepo>> transferRepoProvider;
/// The live business row, or none before setup; loaded again after every Tick.bump.
extern const FutureProvider<std::optional<Business>> businessProvider;
/// The shop's VAT rule; rate 0, inclusive, while no business row is available.
extern const Provider<VatRule> vatRuleProvider;

/// Overrides that start-up and tests give to a container.
std::vector<Override> appOverrides(std::shared_ptr<Ctx> ctx, Tr tr, const AssetBundle* assets,
                                   ChannelRegistry* channels);

}  // namespace tavo

/*
 * Declares the process-wide providers and the actions of their notifiers. The four base providers
 * (context, translations, assets, channels) throw unless appOverrides replaces them. Everything
 * else is derived from those four: the database and documents folder from the context, each
 * repository from the context, the role and permissions from the session, and the VAT rule from
 * the business future, which reloads on every Tick change. Session.login writes the user's id into
 * the shared context before it publishes the user. SetupDone asks the setup repository once, when
 * it is attached.
 */
#include "ui/state/state.h"

#include "engine/asset_bundle.h"
#include "engine/channels.h"

#include <QFileInfo>
#include <QFutureWatcher>

#include <stdexcept>

namespace tavo {

void Session::login(const User& user) {
    // The id goes into the shared context before setState, so anything reacting to the new session
    // already reads a context that names this user.
    container().read(ctxProvider)->userId = user.id;
    setState(user);
}

void SetupDone::onAttach() {
    // Only an answer changes the state: a failed check leaves it unknown.
    // The answer comes from the store's worker: a watcher owned by the
    // container's context hands it over on this thread, or not at all once the
    // container is gone.
    auto* watcher = new QFutureWatcher<bool>(container().context());
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [this, watcher] {
        watcher->deleteLater();
        const QFuture<bool> done = watcher->future();
        // result() is read only when the future actually carries a value.
        if (done.resultCount() == 0) return;
        // An answer that arrives after done() has already set the state is dropped, so a finished
        // setup is never overwritten by an older check.
        if (!state()) setState(done.result());
    });
    // The future is set after the connection is made, so a future that has already finished still
    // reaches the slot.
    watcher->setFuture(container().read(setupRepoProvider)->isSetUp());
}

QFuture<void> TrNotifier::setLanguage(const QString& code) {
    // The same chosen code is both loaded and stored, so an empty code saves "en" rather than an
    // empty setting.
    const QString chosen = code.isEmpty() ? QStringLiteral("en") : code;
    // The translations change before the write starts, so the screen shows the new language while
    // the setting is still being written.
    setState(Tr::load(*container().read(assetsProvider), chosen));
    return container().read(dbProvider)->setSetting(QStringLiteral("language"), chosen);
}

// These throwing factories force start-up to supply the value through appOverrides; reading one
// that was not overridden throws a logic_error carrying the provider's name.
const Provider<std::shared_ptr<Ctx>> ctxProvider{"ctx",
                                                 [](Ref&) -> std::shared_ptr<Ctx> { throw std::logic_error("ctx"); }};

const NotifierProvider<TrNotifier> trProvider{"tr",
                                              []() -> std::unique_ptr<TrNotifier> { throw std::logic_error("tr"); }};

const Provider<const AssetBundle*> assetsProvider{"assets",
                                                  [](Ref&) -> const AssetBundle* { throw std::logic_error("assets"); }};

const Provider<ChannelRegistry*> channelsProvider{"channels",
                                                  [](Ref&) -> ChannelRegistry* { throw std::logic_error("channels"); }};

// Watching the context means that a replaced context also replaces the database handle.
const Provider<std::shared_ptr<TavoDb>> dbProvider{"db", [](Ref& ref) { return ref.watch(ctxProvider)->db; }};
const Provider<QString> documentsFolderProvider{"documentsFolder", [](Ref& ref) {
                                                    const QString store = ref.watch(dbProvider)->filePath();
                                                    // An empty store path yields an empty folder and is
                                                    // never handed to QFileInfo.
                                                    return store.isEmpty() ? QString()
                                                                           : QFileInfo(store).absolutePath();
                                                }};

const NotifierProvider<Tick> tickProvider{"tick", [] { return std::make_unique<Tick>(); }};

const NotifierProvider<Session> sessionProvider{"session", [] { return std::make_unique<Session>(); }};

const NotifierProvider<SetupDone> setupDoneProvider{"setupDone", [] { return std::make_unique<SetupDone>(); }};

const Provider<Role> roleProvider{"role", [](Ref& ref) {
                                      const std::optional<User>& user = ref.watch(sessionProvider);
                                      // With nobody logged in, the text "sales" goes through the
                                      // same parseRole as a user's role.
                                      return parseRole(user ? user->role : QStringLiteral("sales"));
                                  }};

const Family<Provider<bool>, Permission> canProvider{
    "can", [](Ref& ref, const Permission& permission) { return can(ref.watch(roleProvider), permission); }};

namespace {

/// A repository on the shared context; it keeps the context alive as long as it lives.
template <class Repo>
std::shared_ptr<Repo> repoOn(Ref& ref) {
    // Watching the context rebuilds every repository if the context provider changes.
    std::shared_ptr<Ctx> ctx = ref.watch(ctxProvider);
    auto* repo = new Repo(*ctx);
    // The repository is built from *ctx, and the deleter's captured copy keeps that context alive
    // until the repository itself is deleted.
    return std::shared_ptr<Repo>(repo, [ctx](Repo* r) { delete r; });
}

}  // namespace

const Provider<std::shared_ptr<SetupRepo>> setupRepoProvider{"setupRepo", repoOn<SetupRepo>};
const Provider<std::shared_ptr<ItemsRepo>> itemsRepoProvider{"itemsRepo", repoOn<ItemsRepo>};
const Provider<std::shared_ptr<SalesRepo>> salesRepoProvider{"salesRepo", repoOn<SalesRepo>};
const Provider<std::shared_ptr<DebtsRepo>> debtsRepoProvider{"debtsRepo", repoOn<DebtsRepo>};
const Provider<std::shared_ptr<StaffRepo>> staffRepoProvider{"staffRepo", repoOn<StaffRepo>};
const Provider<std::shared_ptr<ReportRepo>> reportRepoProvider{"reportRepo", repoOn<ReportRepo>};
const Provider<std::shared_ptr<TransferRepo>> transferRepoProvider{"transferRepo", repoOn<TransferRepo>};

const FutureProvider<std::optional<Business>> businessProvider{"business", [](Ref& ref) {
                                                                   // The tick value is unused; the watch alone makes
                                                                   // every bump reload the business row.
                                                                   ref.watch(tickProvider);
                                                                   return ref.watch(setupRepoProvider)->business();
                                                               }};

const Provider<VatRule> vatRuleProvider{
    "vatRule", [](Ref& ref) {
        const AsyncValue<std::optional<Business>>& business = ref.watch(businessProvider);
        // Loading, a load error, and "no business yet" all give rate 0, inclusive.
        if (!business.hasValue() || !business.value()) {
            return VatRule{0, true};
        }
        return VatRule{business.value()->vatBasisPoints, business.value()->vatInclusive};
    }};

std::vector<Override> appOverrides(std::shared_ptr<Ctx> ctx, Tr tr, const AssetBundle* assets,
                                   ChannelRegistry* channels) {
    // Only the four base providers are overridden, because every other provider is derived from
    // them.
    return {
        ctxProvider.overrideWithValue(std::move(ctx)),
        trProvider.overrideWith([tr = std::move(tr)] { return std::make_unique<TrNotifier>(tr); }),
        assetsProvider.overrideWithValue(assets),
        channelsProvider.overrideWithValue(channels),
    };
}

}  // namespace tavo

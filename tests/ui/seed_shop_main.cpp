// Makes a shop in the store of the current user's Documents folder, the way
// first-run setup and the staff page make it, so that scripts (the lock screen
// screenshot) can start the program on a shop that is already set up:
//   tavo_seed_shop SHOP OWNER OWNER_PIN [STAFF_NAME STAFF_PIN]...
#include "data/ctx.h"
#include "data/setup_repo.h"

#include <QCoreApplication>
#include <QFuture>

#include <cstdio>
#include <exception>

namespace {

template <class T>
T wait(QFuture<T> future) {
  while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  if constexpr (std::is_void_v<T>) {
    future.waitForFinished();
  } else {
    return future.result();
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() < 3 || args.size() % 2 == 0) {
    std::fprintf(stderr, "usage: tavo_seed_shop SHOP OWNER OWNER_PIN [STAFF_NAME STAFF_PIN]...\n");
    return 2;
  }
  using namespace tavo;
  try {
    auto db = TavoDb::open();
    std::optional<QString> deviceId = wait(db->getSetting(QStringLiteral("device_id")));
    if (!deviceId) {
      deviceId = newId();
      wait(db->setSetting(QStringLiteral("device_id"), *deviceId));
    }
    Ctx ctx(db, *deviceId);
    SetupRepo repo(ctx);
    if (wait(repo.isSetUp())) {
      std::fprintf(stderr, "tavo_seed_shop: the store already holds a shop\n");
      return 1;
    }
    wait(repo.completeSetup({args[0], QString(), args[1], args[2], {BusinessType::provisions}}));
    for (int i = 3; i + 1 < args.size(); i += 2) wait(repo.addUser(args[i], args[i + 1], Role::sales));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavo_seed_shop: %s\n", e.what());
    return 1;
  }
  return 0;
}

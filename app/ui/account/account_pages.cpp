#include "ui/account/account_pages.h"

#include "l10n/tr.h"
#include "ui/account/account_screen.h"
#include "ui/account/restore_or_join_screen.h"
#include "ui/kit/icons.h"

namespace tavo {

std::vector<Destination> accountPages() {
    using P = Permission;
    using Place = DestinationPlace;
    return {
        {"account", trKey("account_and_devices"), icons::kCloudSync, P::manageSettings, Place::row, makeAccountScreen},
        // First-run setup's ways to start from a backed-up shop (arg: join or restore).
        {"join", trKey("join_a_shop"), icons::kQrCodeScanner, std::nullopt, Place::inner, makeRestoreOrJoinScreen, true,
         true, true},
        {"restore", trKey("restore_my_shop"), icons::kRestore, std::nullopt, Place::inner, makeRestoreOrJoinScreen,
         false, true, true},
    };
}

}  // namespace tavo

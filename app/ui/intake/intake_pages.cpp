/*
 * Lists the two intake destinations, item-list import and snap, each an inner page that needs the
 * receiveStock permission and is built by its own factory.
 */
#include "ui/intake/intake_pages.h"

#include "l10n/tr.h"
#include "ui/intake/import_screen.h"
#include "ui/intake/snap_screen.h"
#include "ui/kit/icons.h"

namespace tavo {

std::vector<Destination> intakePages() {
    using P = Permission;
    using Place = DestinationPlace;
    return {
        {"import", trKey("import_list"), icons::kUploadFile, P::receiveStock, Place::inner, makeImportScreen},
        {"snap", trKey("snap_title"), icons::kPhotoCamera, P::receiveStock, Place::inner, makeSnapScreen},
    };
}

}  // namespace tavo

#include "ui/shell/shot_page.h"

#include <QtGlobal>

namespace tavo {

QString screenshotPage() {
#ifdef TAVO_SCREENSHOT_BUILD
    static bool taken = false;
    if (taken) return {};
    taken = true;
    return qEnvironmentVariable("TAVO_SHOT_PAGE").trimmed();
#else
    // The shipped program opens no page that the environment names.
    return {};
#endif
}

}  // namespace tavo

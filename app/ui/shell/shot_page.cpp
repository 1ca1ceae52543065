#include "ui/shell/shot_page.h"

#include <QtGlobal>

namespace tavo {

QString screenshotPage() {
  static bool taken = false;
  if (taken) return {};
  taken = true;
  return qEnvironmentVariable("TAVO_SHOT_PAGE").trimmed();
}

}  // namespace tavo

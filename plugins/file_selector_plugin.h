// File selector plugin. Channel "tavo/file_selector", method "openFile":
//   args  {"title": text, "extensions": [text] (without dots; empty = any file),
//          "multiple": bool}
//   reply the chosen paths as a list of text; an empty list when cancelled.
#pragma once

#include "engine/engine.h"

namespace tavo {

inline constexpr char kFileSelectorChannel[] = "tavo/file_selector";

void fileSelectorPluginRegister(PluginRegistrar* registrar);

}  // namespace tavo

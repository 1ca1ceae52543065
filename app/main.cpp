// The application library's entry, called by the engine once it has loaded
// the library. The arguments are the program's command line; they are not used.
#include "engine/engine.h"
#include "start_up.h"

extern "C" TAVO_APP_EXPORT void tavo_app_main(tavo::Engine* engine, int argc, const char* const* argv) {
    (void)argc;
    (void)argv;
    tavo::startApp(*engine);
}

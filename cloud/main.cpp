// tavo-cloud: see cloud/server.h and the README for the flags.
#include "cloud/server.h"
#include "cloud/snap_reader.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string_view>

namespace {
// Written only by the signal handler and read by the loop below; volatile sig_atomic_t is the type
// a handler may store to.
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
}  // namespace

int main(int argc, char** argv) {
    tavo::cloud::restartWithOneReaderThread(argv);
    // Started with only the reader argument, this executable runs as a page reader process;
    // Server::start uses the program's own path as its default reader program.
    if (argc == 2 && std::string_view(argv[1]) == tavo::cloud::kReaderArgument) return tavo::cloud::readerMain();
    tavo::cloud::Options options;
    try {
        options = tavo::cloud::parseArgs(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr,
                     "tavo-cloud: %s\n"
                     "usage: tavo-cloud --database CONNINFO --api-key-file FILE [--listen HOST:PORT]\n"
                     "       [--otp-sink FILE] [--storage-root DIR] [--snap-fixture FILE] [--public-url URL]\n"
                     "       [--tls-cert FILE --tls-key FILE] [--device-limit N] [--page-limit N]\n"
                     "       [--rate-limit N] [--readers N] [--snap-pages-per-hour N]\n"
                     "       [--app-role NAME] [--app-database CONNINFO] [--quiet]\n",
                     e.what());
        // Exit status 2 marks a bad command line, 1 a failure after parsing.
        return 2;
    }
    try {
        tavo::cloud::Server server(options);
        server.start();
        std::printf("tavo-cloud listening on %s:%d\n", options.host.c_str(), server.port());
        std::fflush(stdout);
        // The handlers are installed only after the server listens, so a signal during start ends
        // the process by its default action.
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        // The flag is checked every 100 ms, and the stop then runs on the main thread rather than
        // inside the handler.
        while (!stopRequested) {
            struct timespec t {
                0, 100 * 1000 * 1000
            };
            nanosleep(&t, nullptr);
        }
        server.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavo-cloud: %s\n", e.what());
        return 1;
    }
    return 0;
}

// Symbol visibility of the engine library, which both the program and the
// application library link as a shared library.
#pragma once

#if defined(_WIN32)
#if defined(TAVO_ENGINE_BUILDING)
#define TAVO_ENGINE_EXPORT __declspec(dllexport)
#else
#define TAVO_ENGINE_EXPORT __declspec(dllimport)
#endif
#else
#define TAVO_ENGINE_EXPORT __attribute__((visibility("default")))
#endif

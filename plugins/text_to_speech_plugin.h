// Text-to-speech plugin. Channel "tavo/text_to_speech", methods:
//   "setLanguage"   {"language": "en-NG"}  -> true when a voice of that language
//                                             (or of its base language) was chosen
//   "setSpeechRate" {"rate": 0.0 .. 1.0, 0.5 is normal speed} -> null
//   "speak"         {"text": text}          -> null once speaking started
//   "stop"          {}                      -> null
#pragma once

#include "engine/engine.h"

namespace tavo {

inline constexpr char kTextToSpeechChannel[] = "tavo/text_to_speech";

void textToSpeechPluginRegister(PluginRegistrar* registrar);

/// The speech engine's rate (-1 .. 1, 0 normal) for a rate of the channel (0 .. 1, 0.5 normal).
double speechEngineRate(double channelRate);

}  // namespace tavo

/*
 * Answers the text-to-speech channel with one handler that switches on the method name. The
 * QTextToSpeech is made at the first call and held through a shared pointer that the lambda
 * captures, so every later call uses the same engine with the locale and rate set before.
 */
#include "plugins/text_to_speech_plugin.h"

#include <QLocale>
#include <QTextToSpeech>

#include <algorithm>
#include <memory>

namespace tavo {

// Maps 0..1 onto -1..1 around 0.5: 0.5 gives 0, 0.75 gives 0.5, 0 gives -1, and 2.0 gives 3 before
// the clamp holds it at 1.
double speechEngineRate(double channelRate) { return std::clamp((channelRate - 0.5) * 2.0, -1.0, 1.0); }

void textToSpeechPluginRegister(PluginRegistrar* registrar) {
    // One speech engine for the run, made at the first call.
    auto speech = std::make_shared<std::unique_ptr<QTextToSpeech>>();
    registrar->channels().setHandler(QString::fromLatin1(kTextToSpeechChannel), [speech](const MethodCall& call,
                                                                                         MethodReply reply) {
        // Created here rather than at registration, so no engine exists until the channel is first
        // used.
        if (!*speech) *speech = std::make_unique<QTextToSpeech>();
        QTextToSpeech& tts = **speech;
        if (call.method == QLatin1String("setLanguage")) {
            // The channel's "en-NG" becomes "en_NG" before QLocale reads it.
            const QLocale wanted(
                call.args.value(QStringLiteral("language")).toString().replace(QLatin1Char('-'), QLatin1Char('_')));
            const QList<QLocale> available = tts.availableLocales();
            auto same = std::find_if(available.begin(), available.end(), [&](const QLocale& l) { return l == wanted; });
            if (same == available.end()) {
                // Without an exact match, the first voice of the same language in the engine's
                // list is taken, so "en-NG" can end on another English locale.
                same = std::find_if(available.begin(), available.end(),
                                    [&](const QLocale& l) { return l.language() == wanted.language(); });
            }
            if (same == available.end()) {
                // No voice of that language: the reply is false and the current locale stays.
                reply.success(false);
                return;
            }
            tts.setLocale(*same);
            reply.success(true);
        } else if (call.method == QLatin1String("setSpeechRate")) {
            tts.setRate(speechEngineRate(call.args.value(QStringLiteral("rate"), 0.5).toDouble()));
            reply.success();
        } else if (call.method == QLatin1String("speak")) {
            tts.say(call.args.value(QStringLiteral("text")).toString());
            reply.success();
        } else if (call.method == QLatin1String("stop")) {
            tts.stop();
            reply.success();
        } else {
            reply.notImplemented();
        }
    });
}

}  // namespace tavo

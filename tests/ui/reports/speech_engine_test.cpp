// The speech engine behind "read aloud": Qt lists the flite engine, and a
// reading on a machine without a sound device ends (in an error state, or done)
// instead of crashing or hanging.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTest>
#include <QTextToSpeech>

namespace tavo {
namespace {

TEST(SpeechEngine, FliteIsListedAndAReadingEnds) {
    ASSERT_TRUE(QTextToSpeech::availableEngines().contains(QStringLiteral("flite")))
        << QTextToSpeech::availableEngines().join(u',').toStdString();

    QTextToSpeech speech(QStringLiteral("flite"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return speech.state() != QTextToSpeech::Speaking; }, 10000));
    EXPECT_NE(speech.state(), QTextToSpeech::Error) << speech.errorString().toStdString();
    EXPECT_FALSE(speech.availableLocales().isEmpty());
    speech.setLocale(QLocale(QStringLiteral("en_NG")));
    speech.setRate(-0.1);  // the page's 0.45 on the channel's scale

    std::vector<QTextToSpeech::State> states;
    QObject::connect(&speech, &QTextToSpeech::stateChanged, &speech,
                     [&](QTextToSpeech::State s) { states.push_back(s); });
    speech.say(QStringLiteral("You made 11,000 naira profit today. Sales: 12,500 naira."));
    // Spoken to the end, or refused by a missing sound device: either way the
    // engine leaves the speaking state.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !states.empty() &&
                   (speech.state() == QTextToSpeech::Ready || speech.state() == QTextToSpeech::Error);
        },
        20000))
        << "state " << static_cast<int>(speech.state());
    // A second reading after the first is accepted the same way.
    speech.stop();
    speech.say(QStringLiteral("Again."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return speech.state() != QTextToSpeech::Speaking; }, 20000));
}

}  // namespace
}  // namespace tavo

/*
 * Checks the kit's WhatsApp link helpers and its URL opener: text is percent-encoded as one URI
 * component, links are built on config::kWhatsAppBase in chat, text and message forms, and openUrl
 * sends a "launch" call with the url on the "tavo/url_opener" channel, passing a handler's error
 * on as a ChannelError.
 */
#include "ui/kit/links.h"

#include "config.h"
#include "ui/app_fixture.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

using testing_support::AppFixture;
using testing_support::await;

// The cases cover a space, a newline, a multibyte UTF-8 naira sign, the marks left as they are,
// the query, fragment and path delimiters that must be escaped, and an empty text, which gives an
// empty result.
TEST(WhatsAppLinks, EncodeTheTextAsOneUriComponent) {
    const struct {
        QString text, encoded;
    } cases[] = {
        {QStringLiteral("Hello Ada"), QStringLiteral("Hello%20Ada")},
        {QStringLiteral("line\nnext"), QStringLiteral("line%0Anext")},
        {QString::fromUtf8("\u20A61,200"), QStringLiteral("%E2%82%A61%2C200")},
        {QStringLiteral("-_.!~*'()"), QStringLiteral("-_.!~*'()")},
        {QStringLiteral("a&b=c?d#e/f+g%h"), QStringLiteral("a%26b%3Dc%3Fd%23e%2Ff%2Bg%25h")},
        {QStringLiteral("*Sales*: 5"), QStringLiteral("*Sales*%3A%205")},
        {QString(), QString()},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeUriComponent(c.text), c.encoded) << c.text.toStdString();
}

TEST(WhatsAppLinks, HaveTheThreeForms) {
    const QString base = QString::fromUtf8(config::kWhatsAppBase);
    // The base is pinned so the expected links below read as literal wa.me addresses.
    EXPECT_EQ(base, QStringLiteral("https://wa.me"));
    EXPECT_EQ(whatsAppChatLink(QStringLiteral("2348012345678")), base + QStringLiteral("/2348012345678"));
    EXPECT_EQ(whatsAppTextLink(QStringLiteral("Thank you!")), base + QStringLiteral("/?text=Thank%20you!"));
    EXPECT_EQ(whatsAppMessageLink(QStringLiteral("2348012345678"), QString::fromUtf8("You owe \u20A65")),
              base + QStringLiteral("/2348012345678?text=You%20owe%20%E2%82%A65"));
    // Whatever a caller passes as the number stays inside the path.
    EXPECT_EQ(whatsAppMessageLink(QStringLiteral("1?text=x#"), QStringLiteral("hi")),
              base + QStringLiteral("/1%3Ftext%3Dx%23?text=hi"));
}

TEST(UrlOpener, LaunchesThroughTheChannelAndPassesFailuresOn) {
    AppFixture f;
    auto c = f.makeContainer();
    QList<MethodCall> calls;
    // The handler records every call and answers an empty url with an error, so the second openUrl
    // below fails.
    f.channels.setHandler(QStringLiteral("tavo/url_opener"), [&](const MethodCall& call, MethodReply reply) {
        calls.append(call);
        if (call.args.value(QStringLiteral("url")).toString().isEmpty()) {
            reply.error(QStringLiteral("bad_url"), QStringLiteral("no url"));
        } else {
            reply.success(false);  // the answer is not used
        }
    });
    auto opened = openUrl(*c, QStringLiteral("https://wa.me/234"));
    await(opened);
    EXPECT_FALSE(opened.isCanceled());
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].method, QStringLiteral("launch"));
    EXPECT_EQ(calls[0].args, (QVariantMap{{QStringLiteral("url"), QStringLiteral("https://wa.me/234")}}));

    auto failed = openUrl(*c, QString());
    // The failing future is polled with a timeout rather than awaited; waitForFinished then
    // rethrows the channel's error as ChannelError.
    EXPECT_TRUE(QTest::qWaitFor([&] { return failed.isFinished(); }, 10000));
    EXPECT_THROW(failed.waitForFinished(), ChannelError);
}

}  // namespace
}  // namespace tavo

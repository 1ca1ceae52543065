/*
 * Tests join codes: normaliseJoinCode turns typed text into an upper-case code or nullopt, and
 * joinLink appends a code as a form-encoded code query parameter to a join-page base, giving
 * nullopt when there is no base.
 */
#include "domain/join_codes.h"

#include <QUrl>
#include <gtest/gtest.h>

using namespace tavo;

namespace {

TEST(JoinCodesTest, NormaliseJoinCode) {
    struct Case {
        const char* typed;
        std::optional<QString> want;
    };
    // Blanks and dashes are dropped and letters are upper-cased; 8 remaining characters get a dash
    // after the fourth, 6 and 12 stay undashed, and 13 or none give nullopt; accented letters are
    // dropped, so the first accented case keeps 7 characters and gets no dash.
    const Case cases[] = {
        {"ab cd-12 3 4", "ABCD-1234"},    {"-abcd1234 ", "ABCD-1234"},
        {"ABCD-1234", "ABCD-1234"},       {"abc123", "ABC123"},
        {"abcdef123456", "ABCDEF123456"}, {"abcdef1234567", std::nullopt},
        {" - - ", std::nullopt},          {"", std::nullopt},
        {"abçd1234é", "ABD1234"},         {"ab\u00e9cd1234", "ABCD-1234"},
    };
    for (const auto& c : cases) EXPECT_EQ(normaliseJoinCode(QString::fromUtf8(c.typed)), c.want) << c.typed;
}

TEST(JoinCodesTest, JoinLinkEncodesTheCode) {
    const QString base = QStringLiteral("https://x.test/tavo/join/");
    EXPECT_EQ(joinLink("ABCD-1234", base), "https://x.test/tavo/join/?code=ABCD-1234");
    EXPECT_EQ(joinLink("A B+C", base), "https://x.test/tavo/join/?code=A+B%2BC");
    for (const QString& code : {QStringLiteral("A B+C"), QStringLiteral("%20&x=1#é"), QStringLiteral("ABCD-1234")}) {
        const QString prefix = base + QStringLiteral("?code=");
        const QString link = joinLink(code, base).value_or(QString());
        ASSERT_TRUE(link.startsWith(prefix));
        // Form decoding: "+" stands for a blank, the rest is percent-decoded.
        QString query = link.mid(prefix.size());
        EXPECT_FALSE(query.contains(' ') || query.contains('&') || query.contains('#'));
        EXPECT_EQ(QUrl::fromPercentEncoding(query.replace('+', ' ').toUtf8()), code);
    }
}

TEST(JoinCodesTest, NoJoinLinkWithoutAJoinPage) {
    EXPECT_EQ(joinLink("ABCD-1234", QString()), std::nullopt);
    // The build names no join page unless it is given one.
    EXPECT_EQ(joinLink("ABCD-1234").has_value(), !QString::fromUtf8(config::kJoinPageBase).isEmpty());
}

}  // namespace

// The sign-in form against tavo-cloud: the contact step, the code step, and
// what the user sees when the code or the network fails.
#include "ui/account/sign_in_form.h"

#include "ui/account/account_fixture.h"
#include "ui/kit/choice_chips.h"
#include "ui/kit/widgets.h"

#include <QLabel>
#include <QPushButton>

namespace tavo {
namespace {

using namespace testing_support;

// Each test gets its own TestCloud, with a fresh database and server, and its own device. The
// completion callback only counts calls, so completions shows whether sign-in finished.
struct FormCase : ::testing::Test {
    TestCloud cloud;
    std::unique_ptr<CloudDevice> device;
    SignInForm* form = nullptr;
    int completions = 0;

    void SetUp() override {
        // Stops the test with the cloud's own reason when the server could not start, instead of
        // failing later on timeouts.
        ASSERT_TRUE(cloud.error().isEmpty()) << cloud.error().toStdString();
        device = std::make_unique<CloudDevice>(cloud, QStringLiteral("dev-form"));
        form = device->open(new SignInForm(*device->state, [this]() -> QCoro::Task<> {
            ++completions;
            co_return;
        }));
    }
    // Reads the translation through the device's provider, so the expected text matches what the
    // form shows.
    QString text(const char* key) { return device->state->read(trProvider)(key); }
    bool idle() { return !form->isBusy(); }
};

TEST_F(FormCase, SwitchEmptiesContactAndSendingLocksTheContactStep) {
    ASSERT_TRUE(typeInto(form, QStringLiteral("contact"), QStringLiteral("0803 123 4567")));
    ASSERT_TRUE(click(form, QStringLiteral("chip_email")));
    EXPECT_TRUE(form->emailMode());
    // Switching the mode clears a contact typed for the other mode.
    EXPECT_EQ(fieldEdit(form, QStringLiteral("contact"))->text(), QString());
    EXPECT_EQ(visibleChild<TextField>(form, QStringLiteral("contact"))->label(), text("your_email"));
    EXPECT_EQ(visibleChild(form, QStringLiteral("code")), nullptr);

    typeAndEnter(form, QStringLiteral("contact"), QStringLiteral("Ada@Shop.ng"));
    // The send is asynchronous. Each check waits for idle() as well, so it runs only after the
    // form has settled.
    ASSERT_TRUE(eventually([&] { return form->codeSent() && idle(); }));
    // The code field takes the keyboard; the contact and the mode are locked.
    EXPECT_EQ(QApplication::focusWidget(), fieldEdit(form, QStringLiteral("code")));
    EXPECT_EQ(visibleChild<TextField>(form, QStringLiteral("code"))->label(), text("code_from_email"));
    EXPECT_TRUE(visibleChild(form, QStringLiteral("codeHint")));
    EXPECT_FALSE(visibleChild(form, QStringLiteral("contact"))->isEnabled());
    // With a code sent, the chips no longer change the mode, so the form stays in e-mail mode. The
    // click's result is not asserted.
    click(form, QStringLiteral("chip_phone"));
    EXPECT_TRUE(form->emailMode());
    EXPECT_EQ(visibleChild<QPushButton>(form, QStringLiteral("signInGo"))->text(), text("sign_in"));
    // In e-mail mode the code field takes any text (a pasted link).
    ASSERT_TRUE(typeInto(form, QStringLiteral("code"), QStringLiteral("ab 12")));
    EXPECT_EQ(fieldEdit(form, QStringLiteral("code"))->text(), QStringLiteral("ab 12"));

    // Back to the contact step: the contact stays, the code goes.
    ASSERT_TRUE(click(form, QStringLiteral("changeContact")));
    EXPECT_FALSE(form->codeSent());
    EXPECT_EQ(fieldEdit(form, QStringLiteral("contact"))->text(), QStringLiteral("Ada@Shop.ng"));
    EXPECT_EQ(visibleChild(form, QStringLiteral("code")), nullptr);
    EXPECT_EQ(visibleChild<QPushButton>(form, QStringLiteral("signInGo"))->text(), text("send_code"));
    EXPECT_EQ(completions, 0);

    // By SMS the code field takes digits only, and has no link hint.
    ASSERT_TRUE(click(form, QStringLiteral("chip_phone")));
    typeAndEnter(form, QStringLiteral("contact"), QStringLiteral("0803 555 0101"));
    ASSERT_TRUE(eventually([&] { return form->codeSent() && idle(); })) << toastText(form).toStdString();
    // The local number 0803 555 0101 reaches the cloud as +2348035550101: spaces are dropped and
    // the leading 0 becomes +234.
    EXPECT_FALSE(cloud.code(QStringLiteral("+2348035550101")).isEmpty());
    ASSERT_TRUE(typeInto(form, QStringLiteral("code"), QStringLiteral("12a3-4")));
    // In SMS mode the field drops the letter and the dash, so 12a3-4 becomes 1234.
    EXPECT_EQ(fieldEdit(form, QStringLiteral("code"))->text(), QStringLiteral("1234"));
    EXPECT_EQ(visibleChild(form, QStringLiteral("codeHint")), nullptr);
}

TEST_F(FormCase, AFailedSendStaysOnTheContactStep) {
    // A contact made only of spaces is refused with acct_need_contact, and the form stays on the
    // contact step.
    typeAndEnter(form, QStringLiteral("contact"), QStringLiteral("   "));
    ASSERT_TRUE(eventually([&] { return !toastText(form).isEmpty() && idle(); }));
    EXPECT_EQ(toastText(form), text("acct_need_contact"));
    EXPECT_FALSE(form->codeSent());

    // With the server stopped, the send cannot connect. The form shows needs_internet and leaves
    // the contact editable with its text kept.
    cloud.stop();
    typeAndEnter(form, QStringLiteral("contact"), QStringLiteral("08031112222"));
    ASSERT_TRUE(eventually([&] { return toastText(form) == text("needs_internet") && idle(); }));
    EXPECT_FALSE(form->codeSent());
    EXPECT_TRUE(fieldEdit(form, QStringLiteral("contact"))->isEnabled());
    EXPECT_EQ(fieldEdit(form, QStringLiteral("contact"))->text(), QStringLiteral("08031112222"));
}

TEST_F(FormCase, WrongCodeAndNoServerSayWhyAndAPastedLinkSignsIn) {
    const QString email = QStringLiteral("bola@shop.ng");
    ASSERT_TRUE(click(form, QStringLiteral("chip_email")));
    typeAndEnter(form, QStringLiteral("contact"), email);
    ASSERT_TRUE(eventually([&] { return form->codeSent() && idle(); }));

    typeAndEnter(form, QStringLiteral("code"), QStringLiteral("000000"));
    ASSERT_TRUE(eventually([&] { return !toastText(form).isEmpty() && idle(); }));
    // A code other than the one the cloud sent is refused, and the form stays on the code step.
    EXPECT_EQ(toastText(form), text("acct_wrong_otp"));

    cloud.stop();
    // Even the right code fails while the server is down: the form stays on the code step, nothing
    // completes, and the repository stays signed out.
    typeAndEnter(form, QStringLiteral("code"), cloud.code(email));
    ASSERT_TRUE(eventually([&] { return toastText(form) == text("needs_internet") && idle(); }));
    EXPECT_TRUE(form->codeSent());
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(finish(device->repo->signedIn()));

    // The e-mail's sign-in link, pasted whole with the words around it.
    cloud.start();
    // The link from the sink is wrapped in other words, so the form must find the link within the
    // pasted text for sign-in to complete.
    const QString pasted = "Tap to sign in: " + cloud.link(email) + " (10 minutes)";
    ASSERT_TRUE(typeInto(form, QStringLiteral("code"), pasted));
    ASSERT_TRUE(click(form, QStringLiteral("signInGo")));
    ASSERT_TRUE(eventually([&] { return completions == 1 && idle(); })) << toastText(form).toStdString();
    EXPECT_TRUE(finish(device->repo->signedIn()));
    // After sign-in the device keeps the e-mail as its auth_contact setting.
    EXPECT_EQ(device->setting(QStringLiteral("auth_contact")), email);
}

}  // namespace
}  // namespace tavo

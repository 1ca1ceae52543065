/*
 * Runs the counter calculator: grid taps and typed keys both become key strings handed to press,
 * which edits the expression text or stores a result, and then show redraws the display. The sum
 * is evaluated only through calcEval, and live turns any exception into no figure, so an
 * unfinished or unreadable sum just shows nothing. After "=", the result becomes the new
 * expression, so an operator or "%" carries on from it while a digit starts a new sum.
 */
#include "ui/sell/calculator_screen.h"

#include "domain/calculator.h"
#include "ui/kit/guarded.h"
#include "ui/kit/navigator.h"
#include "ui/kit/destinations.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <stdexcept>
#include <string_view>

namespace tavo {

namespace {

// The keys carry typographic signs. keyPressEvent maps typed keys onto these same strings, and
// isOperator and the pattern in show compare against them.
const QString kMinus = QStringLiteral("\u2212");
const QString kTimes = QStringLiteral("\u00d7");
const QString kDivide = QStringLiteral("\u00f7");
const QString kBack = QStringLiteral("\u232b");

// Percent is not counted as an operator. It never replaces a trailing operator, may start an empty
// sum, and after a result it is added to that result instead of starting over.
bool isOperator(const QString& key) {
    return key == QStringLiteral("+") || key == kMinus || key == kTimes || key == kDivide;
}

}  // namespace

CalculatorScreen::CalculatorScreen(ProviderContainer& container, QWidget* parent) : BarPage(container, parent) {
    setObjectName(QStringLiteral("calculatorScreen"));
    // The page holds the keyboard so keyPressEvent sees typing. The keys below take no focus, so a
    // tap never pulls the keyboard away from the page.
    setFocusPolicy(Qt::StrongFocus);
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(16, 8, 16, 16);

    auto* body = new QWidget(page);
    body->setMaximumWidth(460);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* display = new QFrame(body);
    display->setObjectName(QStringLiteral("calcDisplay"));
    display->setStyleSheet(QStringLiteral("QFrame#calcDisplay { background: white; border: 1px solid %1; "
                                          "border-radius: 12px; }")
                               .arg(QColor(theme::kLine).name()));
    auto* displayColumn = new QVBoxLayout(display);
    displayColumn->setContentsMargins(16, 12, 16, 12);
    displayColumn->addStretch(1);
    _line = makeLabel(20, 400, theme::kMutedText, display);
    _line->setObjectName(QStringLiteral("calcLine"));
    _line->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    _main = makeLabel(40, 800, theme::kDarkText, display);
    _main->setObjectName(QStringLiteral("calcMain"));
    _main->setWordWrap(false);
    _main->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    _main->setMinimumWidth(0);
    // An ignored horizontal policy stops a long figure from widening the layout; show shrinks the
    // font instead.
    _main->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _problem = makeLabel(15, 500, theme::kError, display);
    _problem->setObjectName(QStringLiteral("calcProblem"));
    _problem->setWordWrap(true);
    _problem->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    _problem->hide();
    displayColumn->addWidget(_line);
    displayColumn->addWidget(_main);
    displayColumn->addWidget(_problem);
    column->addWidget(display, 1);

    auto* keys = new QGridLayout;
    keys->setSpacing(8);
    // Each string is both the key's caption and the value handed to press, so captions must match
    // what press and isOperator compare against.
    const QStringList rows[] = {{"C", kBack, "%", kDivide},
                                {"7", "8", "9", kTimes},
                                {"4", "5", "6", kMinus},
                                {"1", "2", "3", "+"},
                                {"00", "0", ".", "="}};
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 4; ++c) {
            const QString key = rows[r][c];
            const bool accent = isOperator(key) || key == QStringLiteral("%");
            QPushButton* b = makeButton(key, key == QStringLiteral("=") ? theme::kFilled : theme::kOutlined, body);
            b->setObjectName(QStringLiteral("key_") + QString::number(r) + QString::number(c));
            b->setProperty("key", key);
            b->setFocusPolicy(Qt::NoFocus);
            b->setAutoDefault(false);
            b->setMinimumHeight(64);
            b->setFont(theme::font(22, 600));
            if (accent) b->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kPrimary).name()));
            if (key == QStringLiteral("C"))
                b->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kError).name()));
            keys->addWidget(b, r, c);
            connect(b, &QPushButton::clicked, this, [this, key] { guarded(this, [this, &key] { press(key); }); });
        }
    }
    column->addLayout(keys);
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(body, 100);
    centre->addStretch(1);
    outer->addLayout(centre, 1);
    setContent(page);
    retranslate();
    // This is the class's own show, which draws the empty display: "0" on the line and no main
    // figure.
    show();
    setFocus();
}

void CalculatorScreen::retranslate() { bar()->setTitle(t()("calculator")); }

// Any exception from calcEval, a division by zero included, gives no live figure.
std::optional<QString> CalculatorScreen::live() const {
    if (_expression.isEmpty()) return std::nullopt;
    try {
        return calcEval(_expression);
    } catch (...) {
        return std::nullopt;
    }
}

// Only the integer part of each number goes through formatCalc; the decimal part is kept as typed,
// so a trailing "." survives while typing. Example: "1500×2." becomes the formatted "1500", then
// "×", then the formatted "2" followed by ".".
QString CalculatorScreen::pretty(const QString& text) {
    static const QRegularExpression number(QStringLiteral(R"((\d+)(\.\d*)?)"));
    QString out;
    qsizetype at = 0;
    for (auto it = number.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(at, m.capturedStart() - at);
        out += formatCalc(m.captured(1)) + m.captured(2);
        at = m.capturedEnd();
    }
    return out + text.mid(at);
}

void CalculatorScreen::press(const QString& key) {
    _problem->hide();
    if (key == QStringLiteral("C")) {
        _expression.clear();
        _result.reset();
    } else if (key == kBack) {
        // Erasing also drops the result, so the result's plain digits can be edited like any typed
        // sum.
        _result.reset();
        if (!_expression.isEmpty()) _expression.chop(1);
    } else if (key == QStringLiteral("=")) {
        if (const std::optional<QString> value = live()) {
            _result = *value;
            // The shown result is kept as it is, while the expression takes it without commas so
            // that later keys extend plain digits.
            _expression = QString(*value).remove(QLatin1Char(','));
        } else {
            // A number that does not read ("1,5") is said, as an amount field says it.
            try {
                // The sum is evaluated again only to learn why it failed; a success here is not
                // possible because live just returned nothing.
                calcEval(_expression);
            } catch (const std::invalid_argument& e) {
                // Whatever does not read is said; a division by 0 just gives no figure.
                if (std::string_view(e.what()) != "divide by zero") {
                    _problem->setText(t()("need_amount"));
                    _problem->show();
                }
            } catch (...) {
            }
        }
    } else {
        const bool op = isOperator(key);
        // Example: after "2+3=" gives 5, pressing "7" starts "7", while "+" gives "5+" and "%"
        // gives "5%".
        if (_result && !op && key != QStringLiteral("%")) _expression.clear();
        _result.reset();
        // A second operator replaces the trailing one: "5+" then "×" gives "5×".
        if (op && !_expression.isEmpty() && isOperator(_expression.right(1))) _expression.chop(1);
        // Only minus may begin a sum, as a sign. Because of the chop above, "−" then "+" leaves
        // the sum empty and refuses the "+".
        if (op && _expression.isEmpty() && key != kMinus) {
            show();
            return;
        }
        // Digits, "00", ".", ",", "%" and stray characters are added without checks; calcEval
        // judges the whole sum.
        _expression += key;
    }
    show();
}

void CalculatorScreen::show() {
    // While a result stands, the line is hidden and the main figure shows the result alone.
    _line->setVisible(!_result);
    _line->setText(_expression.isEmpty() ? QStringLiteral("0") : pretty(_expression));
    QString main;
    if (_result) {
        main = *_result;
    } else if (const std::optional<QString> value = live()) {
        static const QRegularExpression ops(QStringLiteral("[+\u2212\u00d7\u00f7%]"));
        // A lone number such as "12" gets no "= 12" line, since the line above already shows it.
        if (_expression.contains(ops)) main = QStringLiteral("= ") + *value;
    }
    _main->setText(main);
    // Shrink to fit the width.
    int size = 40;
    // The font drops by 2 from 40 down to no less than 14 until the figure fits. Widths below 200
    // px, as before layout, count as 200, so an unsized label does not force the smallest font.
    while (size > 14 && QFontMetrics(theme::font(size, 800)).horizontalAdvance(main) > std::max(_main->width(), 200))
        size -= 2;
    _main->setFont(theme::font(size, 800));
}

void CalculatorScreen::keyPressEvent(QKeyEvent* event) {
    QString key;
    const QString text = event->text();
    switch (event->key()) {
    // Return and Enter give "=", while Escape and Delete clear like "C".
    case Qt::Key_Return:
    case Qt::Key_Enter: key = QStringLiteral("="); break;
    case Qt::Key_Backspace: key = kBack; break;
    case Qt::Key_Escape:
    case Qt::Key_Delete: key = QStringLiteral("C"); break;
    default:
        if (text == QStringLiteral("+")) key = QStringLiteral("+");
        else if (text == QStringLiteral("-")) key = kMinus;
        else if (text == QStringLiteral("*") || text == QStringLiteral("x") || text == QStringLiteral("X"))
            key = kTimes;
        else if (text == QStringLiteral("/")) key = kDivide;
        else if (text == QStringLiteral("%")) key = QStringLiteral("%");
        else if (text == QStringLiteral("=")) key = QStringLiteral("=");
        else if (text == QStringLiteral(".")) key = QStringLiteral(".");
        // A comma groups thousands, as in the amount fields: "1,000" is a thousand.
        else if (text == QStringLiteral(",")) key = QStringLiteral(",");
        else if (text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9')) key = text;
        // Any other character typed inside a sum ("e" of "1e9", a digit
        // of another script) stays in it as typed, so the sum does not
        // read and "=" says so: never a number made of what is left.
        // Before a sum is begun, it is left to the page.
        else if (!_expression.isEmpty() && !_result && text.size() == 1 && text.at(0).isPrint() &&
                 !text.at(0).isSpace() &&
                 !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            key = text;
    }
    // Keys that map to nothing go to BarPage's own handling.
    if (key.isEmpty()) {
        BarPage::keyPressEvent(event);
        return;
    }
    guarded(this, [this, &key] { press(key); });
    // The key is accepted so it does not travel on to parent widgets.
    event->accept();
}

// The container is unused; the page is found by its destination name.
void openCalculator(QWidget* from, ProviderContainer&) { openDestination(from, QStringLiteral("calculator")); }

QWidget* makeCalculatorScreen(ProviderContainer& container, const QVariant&) { return new CalculatorScreen(container); }

}  // namespace tavo

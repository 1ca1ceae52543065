/*
 * Evaluates a typed calculator expression exactly and returns it as grouped decimal text. evaluate
 * turns blanks and operator signs into one form, reads each number through typedDigits and
 * Fraction::parse into GMP rationals, applies × and ÷ before + and −, and gives "%" a meaning set
 * by the operator before it. plain rounds the result to four decimals and formatCalc puts commas
 * into the whole part. A zero divisor, a bad token or no number at all leave calcEval as
 * exceptions.
 */
#include "domain/calculator.h"

#include "domain/bounds.h"

#include <QStringList>

#include <gmpxx.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tavo {

namespace {

constexpr char16_t kTimes = u'\u00D7';
constexpr char16_t kDivide = u'\u00F7';
constexpr char16_t kMinus = u'\u2212';

// An exact fraction in lowest terms with a positive denominator. Every value is
// made through the constructor, which refuses a zero denominator before GMP
// ever divides by it.
class Fraction {
public:
    // canonicalize reduces and moves the sign to the numerator: 2/4 becomes 1/2, 1/-2 becomes
    // -1/2.
    Fraction(const mpz_class& numerator, const mpz_class& denominator) {
        if (denominator == 0) throw std::invalid_argument("divide by zero");
        _v = mpq_class(numerator, denominator);
        _v.canonicalize();
    }
    explicit Fraction(long whole = 0) : Fraction(mpz_class(whole), mpz_class(1)) {}

    const mpz_class& num() const { return _v.get_num(); }
    const mpz_class& den() const { return _v.get_den(); }

    friend Fraction operator+(const Fraction& a, const Fraction& b) {
        return Fraction(a.num() * b.den() + b.num() * a.den(), a.den() * b.den());
    }
    friend Fraction operator-(const Fraction& a, const Fraction& b) {
        return Fraction(a.num() * b.den() - b.num() * a.den(), a.den() * b.den());
    }
    friend Fraction operator*(const Fraction& a, const Fraction& b) {
        return Fraction(a.num() * b.num(), a.den() * b.den());
    }
    friend Fraction operator/(const Fraction& a, const Fraction& b) {
        // Dividing by a zero fraction makes the new denominator zero, so the constructor throws
        // here.
        return Fraction(a.num() * b.den(), a.den() * b.num());
    }
    Fraction operator-() const { return Fraction(-num(), den()); }

    /// Plain digits with at most one point, as the reader hands them: "5." is 5, ".5" is 1/2.
    static Fraction parse(const QString& text) {
        const QStringList pieces = text.split(u'.');
        // Worked: "12.5" gives 125 over 10^1, that is 25/2; "5." gives 5/1; ".5" gives 5/10,
        // reduced to 1/2.
        if (pieces.size() >= 3 || text == QStringLiteral(".")) throw std::invalid_argument("number");
        const QString whole = pieces[0].isEmpty() ? QStringLiteral("0") : pieces[0];
        const QString fraction = pieces.size() > 1 ? pieces[1] : QString();
        const mpz_class numerator((whole + fraction).toStdString(), 10);
        mpz_class denominator;
        mpz_ui_pow_ui(denominator.get_mpz_t(), 10, static_cast<unsigned long>(fraction.size()));
        return Fraction(numerator, denominator);
    }

private:
    mpq_class _v;
};

const Fraction& hundred() {
    static const Fraction h(100);
    return h;
}

bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

Fraction evaluate(const QString& expression) {
    // Blanks part tokens; inside a number they group thousands as the fields
    // read them ("1 000"): a blank between two digits stays for the reader.
    QString s;
    // "1 000 + 2" keeps the blank inside "1 000" and drops the two around "+".
    for (qsizetype k = 0; k < expression.size(); ++k) {
        const QChar c = expression[k];
        if (c == u' ') {
            const bool inNumber =
                !s.isEmpty() && isDigit(s.back()) && k + 1 < expression.size() && isDigit(expression[k + 1]);
            if (!inNumber) continue;
        }
        s += c;
    }
    s.replace(u'*', QChar(kTimes));
    s.replace(u'/', QChar(kDivide));
    // After these replacements each operator has one form, so "x", "*" and "×" all multiply.
    s.replace(u'x', QChar(kTimes));
    s.replace(u'-', QChar(kMinus));
    if (s.isEmpty()) return Fraction(0);

    std::vector<Fraction> numbers;
    std::vector<char16_t> operators;
    std::vector<bool> percent;
    bool minusPending = false;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = s[i].unicode();
        // Numbers and operators alternate: with one more number than operators, only an operator
        // may come next.
        if (numbers.size() == operators.size() + 1) {
            if (c != u'+' && c != kMinus && c != kTimes && c != kDivide)
                throw std::invalid_argument("operator expected");
            operators.push_back(c);
            ++i;
            continue;
        }
        // One unary minus per number; a second one, as in "−−5", falls to the number read and
        // fails there.
        if (c == kMinus && !minusPending) {
            minusPending = true;
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && (isDigit(s[i]) || s[i] == u'.' || s[i] == u',' || s[i] == u' ')) ++i;
        if (i == start) throw std::invalid_argument("number expected");
        // The one reader's rules: "1,000" is a thousand, "1,5" is no number.
        const std::optional<QString> digits = typedDigits(s.mid(start, i - start));
        if (!digits) throw std::invalid_argument("number");
        Fraction value = Fraction::parse(*digits);
        if (minusPending) {
            value = -value;
            minusPending = false;
        }
        numbers.push_back(value);
        const bool flagged = i < n && s[i] == u'%';
        if (flagged) ++i;
        percent.push_back(flagged);
    }
    // "5+" reads as 5; a lone "−" leaves no number and throws.
    if (operators.size() == numbers.size()) {
        if (operators.empty()) throw std::out_of_range("no number");
        operators.pop_back();  // a trailing operator is dropped
    }

    // A percentage on the first number is just that number over 100.
    Fraction cur = percent[0] ? numbers[0] / hundred() : numbers[0];
    Fraction total(0);
    std::vector<Fraction> terms;
    std::vector<char16_t> additive;
    for (std::size_t k = 0; k < operators.size(); ++k) {
        const char16_t op = operators[k];
        Fraction next = numbers[k + 1];
        // Products and quotients fold into cur; a percentage here is plain over 100: "200×10%" is
        // 20.
        if (op == kTimes || op == kDivide) {
            if (percent[k + 1]) next = next / hundred();
            cur = op == kTimes ? cur * next : cur / next;
        } else {
            terms.push_back(cur);
            if (additive.empty()) total = cur;
            else total = additive.back() == u'+' ? total + cur : total - cur;
            additive.push_back(op);
            // After + or −, a percentage is taken of everything to its left.
            if (percent[k + 1]) next = total * next / hundred();
            cur = next;
        }
    }
    terms.push_back(cur);
    // The terms are then added and subtracted left to right.
    Fraction result = terms[0];
    for (std::size_t k = 0; k < additive.size(); ++k)
        result = additive[k] == u'+' ? result + terms[k + 1] : result - terms[k + 1];
    return result;
}

// Plain decimal text with at most four decimals, halves away from zero; a value
// that rounds to zero has no minus sign.
QString plain(const Fraction& q) {
    // Rounds the value times 10^4 half away from zero: 2/3 gives 6666 remainder 2, and 2×2 ≥ 3
    // makes 6667, so "0.6667"; 1/3 stays 3333.
    const mpz_class scaled = abs(q.num()) * 10000;
    mpz_class a, r;
    mpz_tdiv_qr(a.get_mpz_t(), r.get_mpz_t(), scaled.get_mpz_t(), q.den().get_mpz_t());
    if (2 * r >= q.den()) a += 1;
    mpz_class whole, fraction;
    mpz_tdiv_qr_ui(whole.get_mpz_t(), fraction.get_mpz_t(), a.get_mpz_t(), 10000);
    // The padding keeps leading zeros of the fraction (5 becomes "0005"); trailing zeros then go,
    // so 1250 becomes "125".
    QString frac = QString::fromStdString(fraction.get_str()).rightJustified(4, u'0');
    while (frac.endsWith(u'0')) frac.chop(1);
    QString out = QString::fromStdString(whole.get_str());
    if (!frac.isEmpty()) out += u'.' + frac;
    // -1/100000 rounds to 0 and so prints "0", not "-0".
    if (q.num() < 0 && a != 0) out.prepend(u'-');
    return out;
}

}  // namespace

QString formatCalc(const QString& plainText) {
    QString s = plainText;
    const bool negative = s.startsWith(u'-');
    if (negative) s.remove(0, 1);
    const QStringList pieces = s.split(u'.');
    const QString& integer = pieces[0];
    QString out;
    out.reserve(integer.size() + integer.size() / 3 + 8);
    const qsizetype len = integer.size();
    for (qsizetype i = 0; i < len; ++i) {
        // A comma goes before each digit that starts a group of three from the right: "-1234567.5"
        // becomes "-1,234,567.5"; i > 0 keeps "123456" from starting with a comma.
        if (i > 0 && (len - i) % 3 == 0) out += u',';
        out += integer[i];
    }
    if (pieces.size() > 1) out += u'.' + pieces[1];
    return negative ? u'-' + out : out;
}

QString calcEval(const QString& expression) { return formatCalc(plain(evaluate(expression))); }

}  // namespace tavo

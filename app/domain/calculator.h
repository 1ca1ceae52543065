// Counter calculator arithmetic: one-line expressions with + − × ÷ and a
// shop-style percent key, computed exactly on fractions of unbounded integers
// and written with at most four decimals and thousands commas.
#pragma once

#include <QString>

namespace tavo {

/// The result of an expression such as "1,234.5+0.5" or "200-15%", written by
/// formatCalc. "*", "/" and lower-case "x" stand for × and ÷, "-" for −; blanks
/// between parts are ignored; each number is read by the fields' rules
/// (typedDigits: "1,000" and "1 000" are a thousand, "1,5" is no number); a
/// trailing operator is dropped; the empty text is 0.
/// Throws std::invalid_argument ("operator expected", "number expected",
/// "number", "divide by zero") for a malformed expression and std::out_of_range
/// for one without any number (a lone minus).
QString calcEval(const QString& expression);

/// A plain decimal text ("-1234567.25", or digits as typed) with its integer
/// part grouped by commas ("-1,234,567.25").
QString formatCalc(const QString& plain);

}  // namespace tavo

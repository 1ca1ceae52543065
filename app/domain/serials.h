// Serial numbers and IMEIs: the one stored form, the check digit and the check
// of a list of serials before they are stored.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tavo {

/// Problem words of serialProblems.
namespace serialProblem {
inline constexpr auto alreadyInStock = "already_in_stock";  ///< a live, unsold unit has this serial
inline constexpr auto duplicate = "duplicate";              ///< occurs more than once in the list
inline constexpr auto badImei = "bad_imei";                 ///< 15 digits failing the check digit
inline constexpr auto missing = "missing";                  ///< a live unit with this serial was counted missing
inline constexpr auto inTransit = "in_transit";  ///< a live unit with this serial is on its way (detail: where to)
inline constexpr auto receivedAgain = "received_again";  ///< a returned unit's serial came in again since it was sold
}  // namespace serialProblem

/// Normalised serial -> problem word, in the order the serials were found.
using SerialProblems = std::vector<std::pair<QString, QString>>;

/// The live unit a refused serial already is: what a page shows so that the
/// user can go to it (its story, the transfer it is on its way by).
struct ExistingUnit {
    QString unitId;
    QString serial;  ///< as stored
    QString productId;
    QString productName;  ///< empty when the product row is gone
    QString status;       ///< a serialStatus word
    QString saleId;       ///< the sale it was sold on (a returned unit), or empty
    QString transferId;   ///< the transfer taking it away (a unit on its way), or empty
    bool operator==(const ExistingUnit&) const = default;
};

/// Why a new unit of a serial is refused while a live unit of it stands: the
/// problem word, what it names (where the unit is on its way to), the unit.
struct LiveUnitRefusal {
    QString word;
    QString detail;
    ExistingUnit unit;
    bool operator==(const LiveUnitRefusal&) const = default;
};

/// Thrown when serials cannot be added; screens show "serial_problem" with the
/// offending serials joined by ", ".
class SerialProblem : public std::exception {
public:
    explicit SerialProblem(SerialProblems problems, QHash<QString, QString> details = {},
                           QHash<QString, ExistingUnit> units = {});
    const SerialProblems& problems() const { return _problems; }
    /// What the problem of one serial refers to, where it names something (the
    /// location a unit is on its way to): empty otherwise.
    QString detail(const QString& serial) const { return _details.value(serial); }
    /// The live unit a refused serial already is, where the refusal is that
    /// one exists (in stock, counted missing, on the way); none otherwise.
    std::optional<ExistingUnit> existingUnit(const QString& serial) const {
        if (const auto it = _units.constFind(serial); it != _units.cend()) return *it;
        return std::nullopt;
    }
    /// The offending serials, in order.
    QStringList serials() const;
    /// "SerialProblem({123: duplicate, AB-1: already_in_stock})".
    const char* what() const noexcept override { return _text.constData(); }

private:
    SerialProblems _problems;
    QHash<QString, QString> _details;
    QHash<QString, ExistingUnit> _units;
    QByteArray _text;
};

/// The text with every decimal digit of any script (full-width, Arabic-Indic,
/// ...) written as its ASCII digit; nothing else changes.
QString asciiDigits(const QString& text);

/// The stored form of a serial: its digits as ASCII digits (asciiDigits),
/// trimmed and upper-cased; when what is left without white space and "-" is
/// exactly 15 digits (an IMEI), those digits alone.
QString normaliseSerial(const QString& text);

/// What makes two serials one unit: the stored form (normaliseSerial), except
/// that a phone's number (14 to 16 digits, the only digits there) written with
/// a label or groups beside it ("IMEI 352099001761572") is the number alone.
/// The store holds at most one live unit per identity.
QString serialIdentity(const QString& text);

/// Why serialsOfLine marked an entry unsure, where it is more than "not whole serials".
namespace serialDoubt {
inline constexpr auto letterInDigits = "letter_in_digits";  ///< a letter O or I among a phone's digits
inline constexpr auto imeiAndMore = "imei_and_more";        ///< groups that make an IMEI, then more digits
}  // namespace serialDoubt

/// One entry of a serial line as serialsOfLine read it.
struct SerialRead {
    QString serial;       ///< as written and trimmed; an IMEI, MEID or IMEISV typed in groups as its digits alone
    bool unsure = false;  ///< not one or more whole serials: kept whole as written, for the user to keep or mend
    QString why = {};     ///< a serialDoubt word, or empty
    bool operator==(const SerialRead&) const = default;
};
using SerialReads = std::vector<SerialRead>;

/// The serials one typed or scanned line holds, read as they were written and
/// never guessed; every field that takes serials reads its lines here. The
/// line parts at commas, tabs and line ends first. A piece is one serial when
/// it is one once spaces and dashes are removed: 15 digits (an IMEI typed in
/// groups, "35 209900 176148 1", given as its digits alone, and checked as an
/// IMEI by serialProblems), 14 or 16 digits (an MEID, an IMEISV: given the
/// same way; nearImeiDigits names them), or a serial the shop knows (`isKnown`
/// of the piece's stored form, or of the piece without spaces and dashes,
/// given in that form). Groups of digits that make 15 digits, then 15 again,
/// are that many IMEIs ("35 209900 176157 2 86 730504 123456 9": two phones),
/// and so are groups each a whole 14 to 16 digits. Otherwise a gap of two or
/// more spaces parts serials, each part read as a piece. What is left is one
/// entry as written: a serial written with single spaces ("SN 1234 ABCD"), or,
/// marked unsure, what is not whole serials: digit groups that do not make
/// 15, 14 or 16 digits, a lone fragment of one or two digits or of more than
/// 16, a word beside a phone's number of 14 digits or more ("IMEI
/// 352099001761572"). A blank line holds none.
SerialReads serialsOfLine(const QString& line, const std::function<bool(const QString& stored)>& isKnown = {});
/// serialsOfLine with the shop's serials in stored form (normaliseSerial).
SerialReads serialsOfLine(const QString& line, const QSet<QString>& known);

/// 14 or 16 when `serial`, without spaces and dashes, is that many digits (an
/// MEID, an IMEISV: not a 15-digit IMEI, stored as it is); 0 otherwise.
int nearImeiDigits(const QString& serial);

/// True when text is exactly 15 ASCII digits whose Luhn check digit is right.
bool passesImeiCheck(const QString& text);

/// Problems of serials about to be added against the serials already in stock
/// (existing, in normalised form). Blank entries are skipped; a later problem
/// of the same serial replaces the earlier word and keeps its place. Empty when
/// all are good.
SerialProblems serialProblems(const QStringList& serials, const QSet<QString>& existing);

}  // namespace tavo

// Errors of the PDF reader.
#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace tavo {

/// The reader's refusal of a file: code is "not_pdf", "encrypted" or "no_text".
/// The import screen shows it through the translation key "pdf_" + code.
class PdfReadError : public std::exception {
public:
    explicit PdfReadError(QString code)
        : code(std::move(code)), _what(("PdfReadError(" + this->code + ")").toStdString()) {}

    const char* what() const noexcept override { return _what.c_str(); }
    QString toString() const { return QString::fromStdString(_what); }

    QString code;

private:
    std::string _what;
};

/// Any other failure of a reading: a number out of range where the file names an
/// object, or a bound on size, nesting or work that a damaged or hostile file
/// passed. The import screen shows it like "not_pdf".
class PdfFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A bound on the size of the file or the work of its reading was reached: the
/// file may be sound but is too large to read. The import screen shows
/// "pdf_too_large".
class PdfLimitError : public PdfFormatError {
public:
    using PdfFormatError::PdfFormatError;
};

/// A value nested deeper than the parser reads. Where an object cannot be read
/// the caller skips it; elsewhere it ends the reading like any PdfFormatError.
class PdfNestingError : public PdfFormatError {
public:
    PdfNestingError() : PdfFormatError("pdf value nested too deeply") {}
};

}  // namespace tavo

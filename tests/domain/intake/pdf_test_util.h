// Small builders of PDF files for the reader's tests.
#pragma once

#include <QByteArray>
#include <QString>

#include <zlib.h>

#include <ostream>
#include <string>
#include <vector>

// Readable test messages for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tavo::pdftest {

inline std::string zlibCompress(const std::string& data) {
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              uLong(data.size()), 9);
    out.resize(size);
    return out;
}

/// A stream object body with a correct direct /Length.
inline std::string stream(const std::string& dictEntries, const std::string& data) {
    return "<< " + dictEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

inline std::string flateStream(const std::string& dictEntries, const std::string& data) {
    return stream(dictEntries + " /Filter /FlateDecode", zlibCompress(data));
}

/// "%PDF-1.4", then object i + 1 for every body, then the trailer text.
inline std::string file(const std::vector<std::string>& bodies, const std::string& trailer = "") {
    std::string out = "%PDF-1.4\n";
    for (std::size_t i = 0; i < bodies.size(); ++i)
        out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    return out + trailer;
}

/// One page showing content; F1 is the font body given (object 5).
inline std::string onePage(const std::string& content,
                           const std::string& fontBody = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>") {
    return file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                 flateStream("", content), fontBody},
                "trailer << /Root 1 0 R >>\n%%EOF\n");
}

inline QByteArray bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

}  // namespace tavo::pdftest

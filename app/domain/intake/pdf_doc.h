// The document layer of the PDF reader: every object of a file found by a forward
// scan of its bytes (no cross-reference table), references, and stream decoding.
#pragma once

#include "domain/intake/pdf_values.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavo::pdf {

/// Bounds that keep a damaged or hostile file from taking unbounded time or memory.
struct Limits {
    /// Largest file read at all.
    std::size_t maxFileBytes = 128u << 20;
    /// Largest decoded size of one stream; a stream over it reads as damaged (no bytes).
    std::size_t maxStreamBytes = 32u << 20;
    /// Stream bytes produced (decoded or copied) in one reading, all streams
    /// together, counted as they come out of the decoder.
    std::size_t maxStreamBudget = 64u << 20;
    /// Characters the object scan may parse, beyond once per byte of the file:
    /// headers inside other objects' bodies parse those bodies again.
    std::size_t parseSlack = 64u << 20;
    /// Values (nested ones included) that the stored objects may hold.
    std::size_t maxValues = 2u << 20;
};

/// One stored object: its value and, when it has one, the extent of its raw
/// stream data in the document text.
struct Obj {
    Value value;
    bool hasData = false;
    std::size_t dataStart = 0;
    std::size_t dataEnd = 0;
};

/// One opened file. Built once per reading and owned by it.
class Doc {
public:
    /// Opens the document: throws PdfReadError "not_pdf" or "encrypted", or
    /// PdfFormatError when the file passes a bound or names an object number
    /// outside the 64-bit range.
    explicit Doc(const QByteArray& bytes, Limits limits = {});
    explicit Doc(std::string bytes, Limits limits = {});

    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;

    /// Follows references (at most 20 lookups); a missing object gives null.
    Value get(const Value& v) const;
    /// get(v) when that is a dictionary, else an empty dictionary.
    Dict dict(const Value& v) const;
    /// The decoded data of the stream that v refers to directly; no bytes otherwise.
    std::string streamOf(const Value& v);
    /// Applies the dictionary's filters to raw stream bytes.
    std::string decode(const Dict& d, std::string_view data);

    std::string_view text() const { return _text; }
    /// Whether a stream decoded past maxStreamBytes and was read as no bytes.
    bool streamCutShort() const { return _streamCutShort; }
    /// Object numbers in the order in which each was first stored.
    const std::vector<std::int64_t>& order() const { return _order; }
    /// The stored object of a number, or nullptr.
    const Obj* object(std::int64_t num) const;
    std::string_view rawData(const Obj& o) const {
        return std::string_view(_text).substr(o.dataStart, o.dataEnd - o.dataStart);
    }

private:
    void open();
    void scanObjects();
    void readStream(Obj& o, std::size_t afterKeyword);
    void readObjectStreams();
    void store(std::int64_t num, Obj o);
    void chargeParse(std::size_t chars);
    void chargeStream(std::size_t bytes);
    std::size_t endstreamAtOrAfter(std::size_t pos) const;
    std::string inflate(std::string_view data);

    std::string _text;
    Limits _limits;
    std::vector<std::int64_t> _order;
    std::unordered_map<std::int64_t, Obj> _objects;
    std::vector<std::size_t> _endstreams;
    std::size_t _parsed = 0;
    std::size_t _valuesLeft = 0;
    std::size_t _streamBytes = 0;
    bool _streamCutShort = false;
};

/// Finds every occurrence of keyword followed by text white space, digits,
/// text white space, digits, text white space and "R" (as in "/Root 1 0 R"),
/// and gives the object numbers in file order. A number too large for 64 bits
/// throws PdfFormatError.
std::vector<std::int64_t> findReferencesAfter(std::string_view text, std::string_view keyword);

/// The decimal value of a run of digits; PdfFormatError when it does not fit.
std::int64_t objectNumber(std::string_view digits);

}  // namespace tavo::pdf

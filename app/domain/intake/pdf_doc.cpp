/*
 * Opens a PDF held in memory, finds its indirect objects and decodes their streams within limits
 * on file size, parsed text, parsed values and decoded bytes. open runs its steps in order: the
 * "%PDF" marker, a sorted list of every "endstream", a scan of object headers that parses each
 * value and places its stream data, the refusal of encrypted files, then the unpacking of object
 * streams. get follows references through the stored objects, and streamOf decodes one stream
 * through its filters. The _parsed and _streamBytes budgets are shared by every parse and decode
 * of the document; passing either throws PdfLimitError.
 */
#include "domain/intake/pdf_doc.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <limits>

namespace tavo::pdf {

namespace {

// The most reference hops get follows; this also ends a chain that loops.
constexpr int kMaxLookups = 20;
constexpr std::string_view kEndstream = "endstream";

bool isWordChar(unsigned char c) { return isLetter(c) || isDigit(c) || c == '_'; }

enum class InflateResult { done, failed, tooLarge };

}  // namespace

// Callers pass a run of decimal digits; the test keeps v * 10 + d within int64, so an overlong
// number throws instead of wrapping. An empty run gives 0.
std::int64_t objectNumber(std::string_view digits) {
    std::int64_t v = 0;
    for (const char c : digits) {
        const int d = c - '0';
        if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10) throw PdfFormatError("object number out of range");
        v = v * 10 + d;
    }
    return v;
}

// Example: with keyword "/Pages", "/Pages 3 0 R" gives 3, while "/PagesX 3 0 R" gives nothing,
// since white space must follow the keyword. The generation digits are required but not kept.
std::vector<std::int64_t> findReferencesAfter(std::string_view text, std::string_view keyword) {
    std::vector<std::int64_t> out;
    const std::size_t n = text.size();
    for (std::size_t at = text.find(keyword); at != std::string_view::npos; at = text.find(keyword, at + 1)) {
        std::size_t k = at + keyword.size();
        const auto run = [&](auto pred) {
            const std::size_t from = k;
            while (k < n && pred((unsigned char)text[k])) ++k;
            return k > from;
        };
        if (!run(isTextSpace)) continue;
        const std::size_t numStart = k;
        if (!run(isDigit)) continue;
        const std::size_t numEnd = k;
        if (run(isTextSpace) && run(isDigit) && run(isTextSpace) && k < n && text[k] == 'R')
            out.push_back(objectNumber(text.substr(numStart, numEnd - numStart)));
    }
    return out;
}

Doc::Doc(const QByteArray& bytes, Limits limits) : _limits(limits) {
    // The size is checked before the bytes are copied.
    if (std::size_t(bytes.size()) > _limits.maxFileBytes) throw PdfLimitError("file too large");
    _text.assign(bytes.constData(), std::size_t(bytes.size()));
    open();
}

Doc::Doc(std::string bytes, Limits limits) : _text(std::move(bytes)), _limits(limits) {
    if (_text.size() > _limits.maxFileBytes) throw PdfLimitError("file too large");
    open();
}

void Doc::open() {
    _valuesLeft = _limits.maxValues;
    const std::string_view t = _text;
    if (t.substr(0, 1024).find("%PDF") == std::string_view::npos) throw PdfReadError("not_pdf");

    // Every "endstream" is found once; each stream then looks its end up here.
    for (std::size_t at = t.find(kEndstream); at != std::string_view::npos; at = t.find(kEndstream, at + 1))
        _endstreams.push_back(at);

    // The endstream offsets were found front to back, so they are sorted, as endstreamAtOrAfter's
    // binary search needs when readStream places data.
    scanObjects();

    // Runs after the scan and before object streams are decoded, and counts "/Encrypt" only where
    // a white-space character follows it.
    for (std::size_t at = t.find("/Encrypt"); at != std::string_view::npos; at = t.find("/Encrypt", at + 1)) {
        const std::size_t after = at + 8;
        if (after < t.size() && isTextSpace(t[after])) throw PdfReadError("encrypted");
    }

    readObjectStreams();
}

void Doc::chargeParse(std::size_t chars) {
    _parsed += chars;
    // Example: a 1,000-byte file may have 2,000 + parseSlack characters parsed over all its
    // objects.
    if (_parsed > 2 * _text.size() + _limits.parseSlack) throw PdfLimitError("too much object data to parse");
}

void Doc::chargeStream(std::size_t bytes) {
    _streamBytes += bytes;
    // This total covers every stream decoded in the document; inflate holds the separate cap of
    // each stream.
    if (_streamBytes > _limits.maxStreamBudget) throw PdfLimitError("too much stream data");
}

void Doc::store(std::int64_t num, Obj o) {
    // A number met again takes the newer value but keeps its first place in _order, so of repeated
    // headers the last in the file counts.
    const auto [it, added] = _objects.try_emplace(num, std::move(o));
    if (added) _order.push_back(num);
    else it->second = std::move(o);
}

const Obj* Doc::object(std::int64_t num) const {
    const auto it = _objects.find(num);
    return it == _objects.end() ? nullptr : &it->second;
}

std::size_t Doc::endstreamAtOrAfter(std::size_t pos) const {
    const auto it = std::lower_bound(_endstreams.begin(), _endstreams.end(), pos);
    return it == _endstreams.end() ? std::string::npos : *it;
}

// Object headers: digits, text white space, digits, text white space, and "obj"
// not followed by a letter, digit or underscore. Each "obj" is checked backwards,
// so runs of digits and white space are looked at once, not from every position.
void Doc::scanObjects() {
    const std::string_view t = _text;
    const std::size_t n = t.size();
    std::size_t from = 0;  // no header may start before this
    std::size_t look = 0;  // where to search for the next "obj"
    for (;;) {
        const std::size_t o = t.find("obj", look);
        if (o == std::string_view::npos) break;
        look = o + 1;
        if (o + 3 < n && isWordChar(t[o + 3])) continue;
        std::size_t i = o;
        const auto back = [&](auto pred) {
            const std::size_t end = i;
            while (i > from && pred((unsigned char)t[i - 1])) --i;
            return i < end;
        };
        // Example: from the "obj" of "12 0 obj" the walk back passes the space, the generation "0"
        // and the space, then the digits "12". Walks never pass from, the end of the last header
        // found.
        if (!back(isTextSpace) || !back(isDigit) || !back(isTextSpace)) continue;
        const std::size_t numEnd = i;
        if (!back(isDigit)) continue;
        const std::int64_t num = objectNumber(t.substr(i, numEnd - i));
        from = look = o + 3;

        Parser p(t, o + 3);
        p.valuesLeft = _valuesLeft;
        Obj obj;
        try {
            obj.value = p.value();
        } catch (const PdfNestingError&) {
            chargeParse(p.pos - (o + 3));
            continue;
        }
        _valuesLeft = p.valuesLeft;
        p.skip();
        chargeParse(p.pos - (o + 3));
        // Only a "stream" keyword right after the value gives the object its data.
        if (t.substr(p.pos, 6) == "stream") readStream(obj, p.pos + 6);
        store(num, std::move(obj));
    }
}

void Doc::readStream(Obj& o, std::size_t afterKeyword) {
    const std::string_view t = _text;
    const std::size_t n = t.size();
    std::size_t start = afterKeyword;
    // One end of line after the keyword belongs to it: CR LF, or a lone LF or CR.
    if (t.substr(start, 2) == "\r\n") start += 2;
    else if (start < n && (t[start] == '\n' || t[start] == '\r')) start += 1;

    std::size_t end = std::string::npos;
    if (o.value.isDict()) {
        const Value& len = o.value.dict().get("Length");
        // Length is trusted only when an "endstream" starts at most three bytes after it. Example:
        // data from 50, Length 100, "endstream" at 152 gives 2, so the data ends at 150. A Length
        // given as a reference is not an integer here and takes the fallback.
        if (len.isInt() && len.integer() >= 0 && std::uint64_t(len.integer()) <= n - start) {
            const std::size_t candidate = start + std::size_t(len.integer());
            const std::size_t es = endstreamAtOrAfter(candidate);
            if (es != std::string::npos && es - candidate <= 3) end = candidate;
        }
    }
    // Otherwise the data runs to the next "endstream" or the end of the file, less one LF and then
    // one CR before it.
    if (end == std::string::npos) {
        end = endstreamAtOrAfter(start);
        if (end == std::string::npos) end = n;
        if (end > start && t[end - 1] == '\n') --end;
        if (end > start && t[end - 1] == '\r') --end;
    }
    o.hasData = true;
    o.dataStart = start;
    o.dataEnd = end;
}

void Doc::readObjectStreams() {
    // A copy, because store appends to _order inside this loop; objects stored here are not
    // visited as streams.
    const std::vector<std::int64_t> list = _order;
    for (const std::int64_t streamNum : list) {
        const Obj& so = _objects.at(streamNum);
        if (!so.hasData || !so.value.isDict()) continue;
        const Value keep = so.value;  // the map may grow below
        const Dict& d = keep.dict();
        if (!d.get("Type").isName("ObjStm")) continue;
        const std::string data = decode(d, rawData(so));
        const std::string_view st = data;
        const std::int64_t count = num(d.get("N")).value_or(0);
        const std::int64_t first = num(d.get("First")).value_or(0);

        std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
        Parser p(st, 0);
        p.valuesLeft = _valuesLeft;
        // Reads up to N pairs of object number and offset; a pair not made of two integers is
        // skipped.
        for (std::int64_t k = 0; k < count; ++k) {
            p.skip();
            if (p.atEnd()) break;
            const std::size_t before = p.pos;
            const Value a = p.value();
            const Value b = p.value();
            chargeParse(p.pos - before);
            if (a.isInt() && b.isInt()) pairs.emplace_back(a.integer(), b.integer());
        }
        _valuesLeft = p.valuesLeft;

        // Entries that point at one offset share one parse of the value there.
        std::unordered_map<std::int64_t, Value> parsedAt;
        for (const auto& [objNum, offset] : pairs) {
            // An object already stored, by a header in the file or an earlier object stream, keeps
            // its value.
            if (_objects.count(objNum)) continue;
            std::int64_t at = 0;
            // Example: First 40 and offset 12 place the value at 52 in the decoded data; an
            // overflowing or negative sum drops the entry.
            if (__builtin_add_overflow(first, offset, &at) || at < 0) continue;
            Obj obj;
            // An offset at or past the end of the data still stores the number, with a default
            // Value.
            if (std::uint64_t(at) < st.size()) {
                const auto cached = parsedAt.find(at);
                if (cached != parsedAt.end()) {
                    obj.value = cached->second;
                } else {
                    Parser vp(st, std::size_t(at));
                    vp.valuesLeft = _valuesLeft;
                    try {
                        obj.value = vp.value();
                    } catch (const PdfNestingError&) {
                        chargeParse(vp.pos - std::size_t(at));
                        continue;
                    }
                    _valuesLeft = vp.valuesLeft;
                    chargeParse(vp.pos - std::size_t(at));
                    parsedAt.emplace(at, obj.value);
                }
            }
            store(objNum, std::move(obj));
        }
    }
}

Value Doc::get(const Value& v) const {
    Value cur = v;
    // A missing object gives a default Value; after kMaxLookups hops the reference reached is
    // given back.
    for (int i = 0; i < kMaxLookups && cur.isRef(); ++i) {
        const Obj* o = object(cur.refNum());
        cur = o ? o->value : Value();
    }
    return cur;
}

Dict Doc::dict(const Value& v) const {
    const Value r = get(v);
    return r.isDict() ? r.dict() : Dict();
}

std::string Doc::streamOf(const Value& v) {
    // Only a reference reaches stream data; a stream whose value is no dictionary is copied with
    // no filters.
    if (!v.isRef()) return {};
    const Obj* o = object(v.refNum());
    if (!o || !o->hasData) return {};
    const Value keep = o->value;
    static const Dict kEmpty;
    return decode(keep.isDict() ? keep.dict() : kEmpty, rawData(*o));
}

namespace {

// ASCII base-85 text: groups of five characters "!" to "u" give four bytes,
// "z" four zero bytes, a last group of n + 1 characters n bytes; white space
// is skipped and "~>" ends the data. Reading stops at any other character.
std::string ascii85(std::string_view in) {
    std::string out;
    out.reserve(in.size() / 5 * 4 + 4);
    std::uint32_t group = 0;
    int count = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == '~') break;
        if (isTextSpace(c)) continue;
        // "z" gives four zero bytes only at a group's start; anywhere else the range check below
        // ends the reading.
        if (c == 'z' && count == 0) {
            out.append(4, '\0');
            continue;
        }
        if (c < '!' || c > 'u') break;
        const std::uint64_t next = std::uint64_t(group) * 85 + (c - '!');
        if (next > 0xFFFFFFFFu) break;  // a group past four bytes
        group = std::uint32_t(next);
        if (++count == 5) {
            for (int k = 3; k >= 0; --k) out.push_back(char((group >> (8 * k)) & 0xFF));
            group = 0;
            count = 0;
        }
    }
    // A single leftover character gives no byte. Example: the last group "!!" pads to 614124, and
    // its top byte, 0, is kept.
    if (count > 1) {
        // The missing characters count as "u"; count - 1 bytes are kept.
        for (int k = count; k < 5; ++k)
            group = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(group) * 85 + 84, 0xFFFFFFFFu));
        for (int k = 3; k >= 5 - count; --k) out.push_back(char((group >> (8 * k)) & 0xFF));
    }
    return out;
}

}  // namespace

std::string Doc::decode(const Dict& d, std::string_view data) {
    const Value f = get(d.get("Filter"));
    std::vector<std::optional<std::string>> filters;
    if (f.isArray()) {
        for (const Value& e : f.array()) filters.push_back(name(get(e)));
    } else if (!f.isNull()) {
        filters.push_back(name(f));
    }

    std::string cur;
    bool copied = false;
    // Filters run in listed order, each on the previous output; the first reads data in place. An
    // unknown filter, an entry that is no name, or any filter giving nothing makes the whole
    // result empty.
    for (const auto& filter : filters) {
        const std::string_view in = copied ? std::string_view(cur) : data;
        if (filter == "FlateDecode" || filter == "Fl") {
            cur = inflate(in);
        } else if (filter == "ASCIIHexDecode" || filter == "AHx") {
            std::string out;
            out.reserve(in.size() / 2);
            int hi = -1;
            for (const char c : in) {
                const int h = hexValue(c);
                // Characters hexValue gives no value for are passed over, and a last digit without
                // a partner is dropped.
                if (h < 0) continue;
                if (hi < 0) {
                    hi = h;
                } else {
                    out.push_back(char(hi * 16 + h));
                    hi = -1;
                }
            }
            chargeStream(out.size());
            cur = std::move(out);
        } else if (filter == "ASCII85Decode" || filter == "A85") {
            cur = ascii85(in);
            chargeStream(cur.size());
        } else {
            return {};
        }
        copied = true;
        if (cur.empty()) return {};
    }
    // With no filters, or an empty Filter array, the raw data is copied and charged as it stands.
    if (!copied) {
        chargeStream(data.size());
        cur.assign(data);
    }
    return cur;
}

// zlib first; when that reports a failure, raw deflate without the two header
// bytes. Data that ends early gives what was decoded up to there. Output over
// the per-stream cap counts as damaged.
std::string Doc::inflate(std::string_view data) {
    const auto attempt = [&](std::string_view in, int windowBits, std::string& out) {
        z_stream zs{};
        if (inflateInit2(&zs, windowBits) != Z_OK) return InflateResult::failed;
        // inflateEnd runs on every return, and also when chargeStream throws out of the loop.
        struct End {
            z_stream* zs;
            ~End() { inflateEnd(zs); }
        } end{&zs};
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        // Input longer than a uInt can count is read only up to that length.
        zs.avail_in = uInt(std::min<std::size_t>(in.size(), std::numeric_limits<uInt>::max()));
        constexpr std::size_t kChunk = 64 * 1024;
        InflateResult result = InflateResult::done;
        // Each piece of output is read into one buffer and appended to out, so
        // that out is never filled with zeros before it is written.
        const auto piece = std::make_unique_for_overwrite<char[]>(kChunk);
        for (;;) {
            if (out.size() >= _limits.maxStreamBytes) {
                result = InflateResult::tooLarge;
                break;
            }
            // Each pass writes at most what is left under maxStreamBytes, so out never passes the
            // cap; reaching it without the stream's end gives tooLarge.
            const std::size_t room = std::min(kChunk, _limits.maxStreamBytes - out.size());
            zs.next_out = reinterpret_cast<Bytef*>(piece.get());
            zs.avail_out = uInt(room);
            const int rc = ::inflate(&zs, Z_NO_FLUSH);
            const std::size_t produced = room - zs.avail_out;
            out.append(piece.get(), produced);
            chargeStream(produced);
            if (rc == Z_STREAM_END) break;
            if (rc == Z_OK) continue;
            if (rc == Z_BUF_ERROR && produced == 0) break;  // input ended early: keep what came out
            if (rc != Z_BUF_ERROR) {
                result = InflateResult::failed;
                break;
            }
        }
        return result;
    };

    std::string out;
    // Window bits 15 read a stream with the zlib header and check; -15 read raw deflate.
    switch (attempt(data, 15, out)) {
    case InflateResult::done: return out;
    // Only the first attempt marks the stream as cut short; the raw attempt gives an empty result
    // on anything but done.
    case InflateResult::tooLarge: _streamCutShort = true; return {};
    case InflateResult::failed: break;
    }
    out.clear();
    // The raw attempt skips the two header bytes; data of two bytes or fewer is tried whole.
    const std::string_view raw = data.size() > 2 ? data.substr(2) : data;
    if (attempt(raw, -15, out) == InflateResult::done) return out;
    return {};
}

}  // namespace tavo::pdf

#include "cloud/snap_reader.h"

#include <leptonica/allheaders.h>
#include <nlohmann/json.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavo::cloud {

using json = nlohmann::json;

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

namespace {

bool hasLetter(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return std::isalpha((unsigned char)c); });
}

/// One token of a line: its text (a currency mark taken off) and whether it
/// is a number, and whether a naira mark stood before it.
struct Token {
    std::string text;
    bool number = false;
    bool naira = false;
    float confidence = 0;
};

bool isNumber(const std::string& s) {
    static const std::regex re(R"(^(\d{1,3}(,\d{3})+|\d+)(\.\d+)?$)");
    return std::regex_match(s, re);
}

/// The text after a naira mark ("₦", "NGN", "N" or an "§" read for "₦"), or none.
std::optional<std::string> afterNaira(const std::string& s) {
    for (const char* mark : {"\xE2\x82\xA6", "NGN", "\xC2\xA7", "N"}) {
        const std::string m = mark;
        if (s.size() > m.size() && s.compare(0, m.size(), m) == 0) return s.substr(m.size());
    }
    return std::nullopt;
}

bool isNairaMark(const std::string& s) { return s == "\xE2\x82\xA6" || s == "NGN" || s == "N" || s == "\xC2\xA7"; }

/// Trailing punctuation that a reader leaves on numbers ("2,", "7,200.").
std::string trimNumber(std::string s) {
    while (!s.empty() && (s.back() == ',' || s.back() == '.' || s.back() == ':' || s.back() == ';' || s.back() == '|'))
        s.pop_back();
    while (!s.empty() && (s.front() == '|' || s.front() == ':')) s.erase(0, 1);
    return s;
}

std::vector<Token> tokensOf(const std::vector<ReadWord>& words) {
    std::vector<Token> out;
    bool markBefore = false;
    for (const ReadWord& w : words) {
        const std::string raw = w.text;
        if (raw.empty() || raw == "|") continue;
        if (isNairaMark(raw)) {
            markBefore = true;
            continue;
        }
        Token t;
        t.confidence = w.confidence;
        const std::string trimmed = trimNumber(raw);
        if (isNumber(trimmed)) {
            t.text = trimmed;
            t.number = true;
            t.naira = markBefore;
        } else if (const auto rest = afterNaira(trimmed); rest && isNumber(*rest)) {
            t.text = *rest;
            t.number = true;
            t.naira = true;
        } else {
            t.text = raw;
        }
        markBefore = false;
        out.push_back(std::move(t));
    }
    return out;
}

bool isTotalLine(const std::vector<Token>& tokens) {
    for (const Token& t : tokens) {
        if (t.number) continue;
        const std::string w = lower(t.text);
        if (w.find("total") != std::string::npos || w == "balance" || w == "vat" || w == "discount" || w == "due" ||
            w == "change" || w == "paid")
            return true;
    }
    return false;
}

std::string join(const std::vector<Token>& tokens, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < tokens.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += tokens[i].text;
    }
    return out;
}

json textOrNull(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

/// A stock-book line: name, quantity, unit, price.
std::optional<json> bookRow(const std::vector<Token>& t) {
    std::size_t q = 0;
    while (q < t.size() && !t[q].number) ++q;
    if (q == 0 || q == t.size()) return std::nullopt;  // no name, or no number at all
    std::string quantity, unit, price;
    if (t[q].naira) {
        price = t[q].text;  // a price without a quantity
    } else {
        quantity = t[q].text;
        std::size_t u = q + 1;
        while (u < t.size() && !t[u].number) ++u;
        unit = join(t, q + 1, u);
        if (u < t.size()) price = t[u].text;
    }
    json row;
    row["name"] = join(t, 0, q);
    row["quantity"] = textOrNull(quantity);
    row["unit"] = textOrNull(lower(unit));
    row["unit_price_naira"] = textOrNull(price);
    row["total_naira"] = nullptr;
    return row;
}

/// An invoice line: quantity, description, rate, amount.
std::optional<json> invoiceRow(const std::vector<Token>& t) {
    if (t.empty()) return std::nullopt;
    // The numbers at the end: rate and amount (or the amount alone).
    std::size_t end = t.size();
    while (end > 0 && t[end - 1].number && t.size() - end < 2) --end;
    std::size_t from = 0;
    std::string quantity;
    if (t[0].number && !t[0].naira && end > 0) {
        from = 1;
        // A serial-number column before the quantity.
        if (t.size() > 2 && t[1].number && !t[1].naira && 1 < end) from = 2;
        quantity = t[from - 1].text;
    }
    if (from >= end) return std::nullopt;
    const std::string description = join(t, from, end);
    std::string rate, amount;
    if (t.size() - end == 2) {
        rate = t[end].text;
        amount = t[end + 1].text;
    } else if (t.size() - end == 1) {
        amount = t[end].text;
    }
    // A row has its quantity and at least one price: a line with one number
    // (an invoice number, a date, a phone) is no row.
    if (quantity.empty() || (rate.empty() && amount.empty())) return std::nullopt;
    json row;
    row["name"] = description;
    row["quantity"] = textOrNull(quantity);
    row["unit"] = nullptr;
    row["unit_price_naira"] = textOrNull(rate);
    row["total_naira"] = textOrNull(amount);
    return row;
}

/// The slope of the page's lines (down per pixel across), measured from each
/// word and its nearest neighbour to the right on the same line: the median,
/// so that a stray pair does not count.
double skewOf(const std::vector<ReadWord>& words) {
    std::vector<double> slopes;
    for (const ReadWord& a : words) {
        const ReadWord* next = nullptr;
        for (const ReadWord& b : words) {
            if (&a == &b || b.left <= a.left || b.left < a.right - (a.right - a.left) / 4) continue;
            if (std::min(a.bottom, b.bottom) - std::max(a.top, b.top) <= 0) continue;  // not side by side
            if (!next || b.left < next->left) next = &b;
        }
        if (!next) continue;
        const double dx = (next->left + next->right - a.left - a.right) / 2.0;
        if (dx > 0) slopes.push_back((next->top + next->bottom - a.top - a.bottom) / 2.0 / dx);
    }
    if (slopes.size() < 3) return 0;
    std::nth_element(slopes.begin(), slopes.begin() + std::ptrdiff_t(slopes.size() / 2), slopes.end());
    return std::clamp(slopes[slopes.size() / 2], -0.1, 0.1);
}

/// Words grouped into lines along the page's skew: a word joins the line whose
/// vertical extent, measured across the slope, holds its middle; lines top to
/// bottom, words left to right.
std::vector<std::vector<ReadWord>> linesOf(std::vector<ReadWord> words) {
    const double slope = skewOf(words);
    // The vertical position of a word with the slope taken out.
    const auto level = [slope](const ReadWord& w, int y) { return y - slope * (w.left + w.right) / 2.0; };
    std::sort(words.begin(), words.end(),
              [&](const ReadWord& a, const ReadWord& b) { return level(a, a.top) < level(b, b.top); });
    struct Line {
        double top, bottom;
        std::vector<ReadWord> words;
    };
    std::vector<Line> lines;
    for (ReadWord& w : words) {
        const double middle = level(w, (w.top + w.bottom) / 2);
        Line* home = nullptr;
        for (Line& l : lines)
            if (middle >= l.top && middle <= l.bottom) home = &l;
        if (!home) {
            lines.push_back({level(w, w.top), level(w, w.bottom), {}});
            home = &lines.back();
        }
        home->words.push_back(std::move(w));
    }
    std::vector<std::vector<ReadWord>> out;
    for (Line& l : lines) {
        std::sort(l.words.begin(), l.words.end(), [](const ReadWord& a, const ReadWord& b) { return a.left < b.left; });
        out.push_back(std::move(l.words));
    }
    return out;
}

/// Tesseract, made once and used by one request at a time.
struct Engine {
    std::timed_mutex mutex;
    std::unique_ptr<tesseract::TessBaseAPI> api;
    bool ready = false;
};

Engine& engine() {
    static Engine e;
    return e;
}

unsigned char byteOf(char c) { return static_cast<unsigned char>(c); }

}  // namespace

void restartWithOneReaderThread(char** argv) {
    if (std::getenv("OMP_THREAD_LIMIT")) return;
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv);  // only returns on failure: go on as we are
}

std::optional<std::string> decodeBase64(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    static const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad) return std::nullopt;  // a character after padding
            v[k] = value(c);
            if (v[k] < 0) return std::nullopt;
        }
        const unsigned n = unsigned(v[0]) << 18 | unsigned(v[1]) << 12 | unsigned(v[2]) << 6 | unsigned(v[3]);
        // Bits under the padding must be zero (the one true encoding).
        if ((pad == 1 && (n & 0xFF)) || (pad == 2 && (n & 0xFFFF))) return std::nullopt;
        out.push_back(char(n >> 16));
        if (pad < 2) out.push_back(char(n >> 8 & 0xFF));
        if (pad < 1) out.push_back(char(n & 0xFF));
    }
    return out;
}

std::string rowsFromWords(const std::string& kind, const std::vector<ReadWord>& words, std::size_t* count) {
    json rows = json::array();
    const std::vector<std::vector<ReadWord>> lines = linesOf(words);
    // Where the lines begin: a line that begins well right of that has lost
    // its first column (a name, or an invoice's quantity) and is never sure.
    int margin = 0, right = 0;
    bool first = true;
    for (const std::vector<ReadWord>& line : lines) {
        if (line.empty()) continue;
        margin = first ? line.front().left : std::min(margin, line.front().left);
        right = first ? line.back().right : std::max(right, line.back().right);
        first = false;
    }
    const int tolerance = std::max(40, (right - margin) / 5);
    for (const std::vector<ReadWord>& line : lines) {
        const std::vector<Token> tokens = tokensOf(line);
        if (tokens.empty() || isTotalLine(tokens)) continue;
        if (std::none_of(tokens.begin(), tokens.end(), [](const Token& t) { return t.number; })) continue;  // a heading
        std::optional<json> row = kind == "invoice" ? invoiceRow(tokens) : bookRow(tokens);
        if (!row || !(*row)["name"].is_string() || !hasLetter((*row)["name"].get<std::string>())) continue;
        float sum = 0;
        for (const ReadWord& w : line) sum += w.confidence;
        const float mean = line.empty() ? 0 : sum / float(line.size());
        const bool named = line.front().left - margin <= tolerance;
        const bool high = mean >= 85 && (*row)["quantity"].is_string() && named;
        (*row)["confidence"] = high ? "high" : "low";
        (*row)["note"] = nullptr;
        rows.push_back(std::move(*row));
    }
    if (count) *count = rows.size();
    return rows.dump();
}

namespace {

ReadReply refusal(int status, const char* code) { return ReadReply{status, json{{"error", code}}.dump(), 0}; }

}  // namespace

std::optional<ReadReply> checkPictures(const std::vector<std::string>& pictures) {
    for (const std::string& p : pictures) {
        const auto* data = reinterpret_cast<const l_uint8*>(p.data());
        const bool jpeg = p.size() > 3 && byteOf(p[0]) == 0xFF && byteOf(p[1]) == 0xD8 && byteOf(p[2]) == 0xFF;
        const bool png = p.size() > 8 && p.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
        if (!jpeg && !png) return refusal(422, "unreadable");
        l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
        if (pixReadHeaderMem(data, p.size(), &format, &w, &h, &bps, &spp, &cmap) != 0 || w <= 0 || h <= 0)
            return refusal(422, "unreadable");
        if (std::int64_t(w) * h > kMaxPixels) return refusal(413, "image_too_large");
    }
    return std::nullopt;
}

ReadReply readPages(const std::string& kind, const std::vector<std::string>& pictures,
                    std::chrono::milliseconds budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    const auto refuse = refusal;
    // Every header first: nothing is decoded when one picture is refused.
    if (std::optional<ReadReply> refused = checkPictures(pictures)) return *refused;
    Engine& e = engine();
    std::unique_lock<std::timed_mutex> lock(e.mutex, std::defer_lock);
    if (!lock.try_lock_until(deadline)) return refuse(503, "timeout");
    if (!e.ready) {
        setMsgSeverity(L_SEVERITY_NONE);
        e.api = std::make_unique<tesseract::TessBaseAPI>();
        if (e.api->Init(nullptr, "eng") != 0) throw std::runtime_error("the text reader could not start");
        e.ready = true;
    }
    tesseract::TessBaseAPI& api = *e.api;
    json rows = json::array();
    for (const std::string& p : pictures) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return refuse(503, "timeout");
        Pix* read = pixReadMem(reinterpret_cast<const l_uint8*>(p.data()), p.size());
        if (!read) continue;  // an undecodable page reads as nothing
        std::unique_ptr<Pix, void (*)(Pix*)> original(read, [](Pix* x) { pixDestroy(&x); });
        // A page photographed a little askew is turned straight first (its
        // skew measured on the picture); the lines are still grouped along
        // whatever skew remains.
        Pix* pix = pixDeskew(read, 0);
        if (!pix) pix = pixClone(read);
        std::unique_ptr<Pix, void (*)(Pix*)> owner(pix, [](Pix* x) { pixDestroy(&x); });
        // One block of lines: automatic layout splits a table's columns into
        // blocks and may drop some; the lines are rebuilt from the word boxes.
        api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        api.SetImage(pix);
        // A photo seldom says its resolution; a page photographed whole is about 150 dpi.
        if (pixGetXRes(pix) < 70) api.SetSourceResolution(150);
        tesseract::ETEXT_DESC monitor;
        monitor.set_deadline_msecs(int(std::min<long long>(left, std::numeric_limits<int>::max())));
        const int failed = api.Recognize(&monitor);
        if (monitor.deadline_exceeded()) {
            api.Clear();
            return refuse(503, "timeout");
        }
        std::vector<ReadWord> words;
        if (failed == 0) {
            std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
            if (it) {
                do {
                    std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
                    if (!text) continue;
                    ReadWord w;
                    w.text = text.get();
                    w.confidence = it->Confidence(tesseract::RIL_WORD);
                    it->BoundingBox(tesseract::RIL_WORD, &w.left, &w.top, &w.right, &w.bottom);
                    words.push_back(std::move(w));
                } while (it->Next(tesseract::RIL_WORD));
            }
        }
        api.Clear();
        for (json& r : json::parse(rowsFromWords(kind, words))) rows.push_back(std::move(r));
    }
    if (rows.empty()) return refuse(422, "unreadable");
    ReadReply reply;
    reply.rows = rows.size();
    reply.body = json{{"rows", rows}}.dump();
    return reply;
}

// --- readers in child processes ----------------------------------------------

namespace {

/// The request as the reader reads it from its standard input.
std::optional<std::pair<std::string, std::vector<std::string>>> parseRequest(const std::string& in) {
    std::size_t at = 0;
    const auto line = [&]() -> std::optional<std::string> {
        const std::size_t end = in.find('\n', at);
        if (end == std::string::npos || end - at > 32) return std::nullopt;
        std::string out = in.substr(at, end - at);
        at = end + 1;
        return out;
    };
    const auto number = [&]() -> std::optional<std::size_t> {
        const std::optional<std::string> text = line();
        if (!text || text->empty() ||
            !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return std::stoull(*text);
    };
    const std::optional<std::string> kind = line();
    const std::optional<std::size_t> count = number();
    if (!kind || !count || *count > 100) return std::nullopt;
    std::vector<std::string> pictures;
    for (std::size_t i = 0; i < *count; ++i) {
        const std::optional<std::size_t> size = number();
        if (!size || *size > in.size() - at) return std::nullopt;
        pictures.push_back(in.substr(at, *size));
        at += *size;
    }
    if (at != in.size()) return std::nullopt;
    return std::make_pair(*kind, std::move(pictures));
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

/// The most a reader may answer: rows of five pages are far less.
constexpr std::size_t kMaxAnswer = 16 * 1024 * 1024;

}  // namespace

int readerMain() {
    // A reader never outlives the server that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string in;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 1;
        if (n == 0) break;
        in.append(buffer, std::size_t(n));
    }
    auto request = parseRequest(in);
    in.clear();
    in.shrink_to_fit();
    if (!request) return 2;
    try {
        // The server kills a reader whose time is up: Tesseract's own deadline is no bound here.
        const ReadReply reply = readPages(request->first, request->second, std::chrono::hours(24));
        const json answer{{"status", reply.status}, {"rows", reply.rows}, {"body", reply.body}};
        return writeAll(1, answer.dump()) ? 0 : 1;
    } catch (const std::exception&) {
        return 3;
    }
}

PageReaders::PageReaders(std::string program, int slots) : program_(std::move(program)), slots_(std::max(1, slots)) {}

PageReaders::~PageReaders() { stop(); }

void PageReaders::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (const pid_t pid : running_) ::kill(pid, SIGKILL);
    freed_.notify_all();
}

ReadReply PageReaders::read(const std::string& kind, const std::vector<std::string>& pictures,
                            std::chrono::steady_clock::time_point deadline) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!freed_.wait_until(lock, deadline, [this] { return stopping_ || busy_ < slots_; }) || stopping_)
            return refusal(503, "timeout");
        ++busy_;
    }
    struct Release {
        PageReaders& r;
        ~Release() {
            std::lock_guard<std::mutex> lock(r.mutex_);
            --r.busy_;
            r.freed_.notify_one();
        }
    } release{*this};
    return run(kind, pictures, deadline);
}

ReadReply PageReaders::run(const std::string& kind, const std::vector<std::string>& pictures,
                           std::chrono::steady_clock::time_point deadline) {
    // One socket pair carries the request in and the answer out; a socket,
    // unlike a pipe, is written without SIGPIPE when the reader has died.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw std::runtime_error("no socket for the page reader");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // no client's socket, no database connection
    std::string program = program_, argument = kReaderArgument;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    int spawned = 0;
    {
        // Started under the lock: stop() kills every reader it has started.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopping_) {
            spawned = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv, environ);
            if (spawned == 0) running_.insert(pid);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    const int fd = pair[0];
    if (pid == 0) {
        ::close(fd);
        if (spawned != 0) throw std::runtime_error("the page reader could not start: " + program_);
        return refusal(503, "timeout");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    // The request: the kind, the number of pages, then each page's length and bytes.
    std::vector<std::string> heads;
    heads.reserve(pictures.size() + 1);  // the parts point into these texts: they never move
    heads.push_back(kind + "\n" + std::to_string(pictures.size()) + "\n");
    std::vector<std::pair<const char*, std::size_t>> parts{{heads[0].data(), heads[0].size()}};
    for (const std::string& p : pictures) {
        heads.push_back(std::to_string(p.size()) + "\n");
        parts.emplace_back(heads.back().data(), heads.back().size());
        parts.emplace_back(p.data(), p.size());
    }
    std::size_t part = 0, offset = 0;
    bool writing = true, ended = false, late = false;
    std::string answer;
    while (!ended) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            break;
        }
        pollfd p{fd, short(POLLIN | (writing ? POLLOUT : 0)), 0};
        const int ready = ::poll(&p, 1, int(std::min<long long>(left.count(), 60'000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        if (writing && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
            while (part < parts.size() && offset == parts[part].second) ++part, offset = 0;
            if (part < parts.size()) {
                const ssize_t n = ::send(fd, parts[part].first + offset, parts[part].second - offset, MSG_NOSIGNAL);
                if (n > 0) offset += std::size_t(n);
                else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    writing = false;  // the reader is gone: its end of the socket says so below
            }
            while (part < parts.size() && offset == parts[part].second) ++part, offset = 0;
            if (writing && part == parts.size()) {
                ::shutdown(fd, SHUT_WR);
                writing = false;
            }
        }
        if (p.revents & (POLLIN | POLLERR | POLLHUP)) {
            char buffer[1 << 16];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                answer.append(buffer, std::size_t(n));
                if (answer.size() > kMaxAnswer) ended = true;
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                ended = true;
            }
        }
    }
    ::close(fd);
    bool stopped = false;
    {
        // Out of the list before it is reaped, so that stop() never signals
        // a process id that the system may have given to another process.
        std::lock_guard<std::mutex> lock(mutex_);
        running_.erase(pid);
        stopped = stopping_;
    }
    // Killed whether done or not: a reader past its answer or past its time
    // has nothing more to do, and its memory goes back at once.
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (late || stopped) return refusal(503, "timeout");
    const json j = json::parse(answer, nullptr, false);
    if (j.is_object() && j.contains("status") && j["status"].is_number_integer() && j.contains("body") &&
        j["body"].is_string() && j.contains("rows") && j["rows"].is_number_unsigned())
        return ReadReply{j["status"].get<int>(), j["body"].get<std::string>(), j["rows"].get<std::size_t>()};
    throw std::runtime_error("the page reader ended without an answer");
}

}  // namespace tavo::cloud

// The stock-book and invoice reader behind tavo-cloud's reading function:
// page pictures in, item rows out, with Tesseract reading the text.
//
// The pictures are untrusted: only JPEG and PNG are taken, their size is read
// from the header before anything is decoded (over 40 megapixels is refused),
// and only the decoded pixels reach Tesseract. One page is read at a time on
// the whole server, and a request has 60 seconds in all. Nothing is stored.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavo::cloud {

/// The largest picture, in pixels.
inline constexpr std::int64_t kMaxPixels = 40'000'000;

/// What the reader answers: the HTTP status and the JSON body.
struct ReadReply {
    int status = 200;
    std::string body;
    std::size_t rows = 0;  ///< rows read (for the log, which holds only counts)
};

/// One word as read, with its box and Tesseract's confidence (0 to 100).
struct ReadWord {
    std::string text;
    float confidence = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};

/// Strict standard Base64 (padding required, nothing else allowed); none when
/// the text is not that.
std::optional<std::string> decodeBase64(const std::string& text);

/// `s` with ASCII letters lower-cased.
std::string lower(std::string s);

/// Groups words into lines by their boxes and turns each line into a row:
/// a stock-book line is name, quantity, unit, price; an invoice line is
/// quantity, description, rate, amount. Headers and totals are skipped.
/// The rows as a JSON array text.
std::string rowsFromWords(const std::string& kind, const std::vector<ReadWord>& words, std::size_t* count = nullptr);

/// Reads the pictures (decoded bytes, in page order) of the kind ("book" or
/// "invoice"): 200 {"rows": [...]}, 422 {"error":"unreadable"} when no row was
/// read, 400 {"error":"bad_image"} for a picture that is not a JPEG or PNG or
/// is too large, 503 {"error":"timeout"} past the budget.
ReadReply readPages(const std::string& kind, const std::vector<std::string>& pictures,
                    std::chrono::milliseconds budget = std::chrono::seconds(60));

/// Tesseract's OpenMP runtime reads its thread limit once, when the program
/// loads: a program that reads pages calls this first thing in main. Without
/// OMP_THREAD_LIMIT set it sets it to 1 and starts the program again.
void restartWithOneReaderThread(char** argv);

}  // namespace tavo::cloud

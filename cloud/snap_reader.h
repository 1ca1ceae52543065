// The stock-book and invoice reader behind tavo-cloud's reading function:
// page pictures in, item rows out, with Tesseract reading the text.
//
// The pictures are untrusted: only JPEG and PNG are taken, their size is read
// from the header before anything is decoded (over 40 megapixels is refused),
// and only the decoded pixels reach Tesseract. The server reads each request's
// pages in a child process of its own (`PageReaders`), killed when the
// request's time is up, so a picture that takes Tesseract minutes costs the
// server neither its memory nor more than that time. Nothing is stored.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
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

/// Judges the pictures by their headers alone, nothing decoded: 422
/// {"error":"unreadable"} for one that is not a JPEG or PNG, 413
/// {"error":"image_too_large"} for one over kMaxPixels; none when all may be read.
std::optional<ReadReply> checkPictures(const std::vector<std::string>& pictures);

/// Reads the pictures (decoded bytes, in page order) of the kind ("book" or
/// "invoice") in this process: 200 {"rows": [...]}, 422 {"error":"unreadable"}
/// when no row was read, the refusals of checkPictures, 503
/// {"error":"timeout"} past the budget (Tesseract's own deadline, which its
/// layout analysis does not heed: a server reads through PageReaders).
ReadReply readPages(const std::string& kind, const std::vector<std::string>& pictures,
                    std::chrono::milliseconds budget = std::chrono::seconds(60));

/// The hidden first argument that makes tavo-cloud a page reader: it reads one
/// request from standard input, answers on standard output and ends.
inline constexpr const char* kReaderArgument = "--read-pages-child";

/// The page reader's whole life, for main when its first argument is
/// kReaderArgument: the request is the kind, a newline, the number of pages,
/// a newline, then each page as its length in bytes, a newline and the bytes;
/// the answer is {"status": n, "rows": n, "body": text}. Returns the exit code.
int readerMain();

/// Runs readings in child processes: the program (tavo-cloud) started with
/// kReaderArgument, at most `slots` at once. A reading that is not done by
/// its deadline, waiting for a slot included, is killed and answers 503
/// {"error":"timeout"}; its memory goes back to the system with the process.
class PageReaders {
public:
    PageReaders(std::string program, int slots);
    ~PageReaders();
    PageReaders(const PageReaders&) = delete;
    PageReaders& operator=(const PageReaders&) = delete;

    /// Reads the pictures as readPages does, in a child process, by the deadline.
    ReadReply read(const std::string& kind, const std::vector<std::string>& pictures,
                   std::chrono::steady_clock::time_point deadline);
    /// Kills every running reader (their requests answer 503) and refuses
    /// readings from now on: the server is stopping.
    void stop();

private:
    ReadReply run(const std::string& kind, const std::vector<std::string>& pictures,
                  std::chrono::steady_clock::time_point deadline);

    const std::string program_;
    const int slots_;
    std::mutex mutex_;
    std::condition_variable freed_;
    int busy_ = 0;
    bool stopping_ = false;
    std::set<pid_t> running_;
};

/// Tesseract's OpenMP runtime reads its thread limit once, when the program
/// loads: a program that reads pages calls this first thing in main. Without
/// OMP_THREAD_LIMIT set it sets it to 1 and starts the program again.
void restartWithOneReaderThread(char** argv);

}  // namespace tavo::cloud

// tavo-cloud functions and storage: crash reports, the page-reading function
// with its hourly allowance, and public files.
#include "cloud/server_impl.h"

namespace tavo::cloud {

// Checks the whole batch before anything is stored: at most 20 objects, each with four string
// fields. Then it charges the batch against the caller's hourly allowance, inserts it, and prunes
// old reports.
std::string Server::Impl::crash(const httplib::Request& req) {
    if (req.body.size() > kCrashBody) refuse(413, "body_too_large");
    json queue = json::parse(req.body, nullptr, false);
    // The app queues at most 20 reports of a type name and ten source
    // locations each.
    if (queue.is_discarded() || !queue.is_array() || queue.size() > 20) refuse(400, "bad_json");
    for (const json& r : queue) {
        if (!r.is_object()) refuse(400, "bad_report");
        for (const char* k : {"report", "version", "platform", "at"}) {
            auto it = r.find(k);
            // "report" may be up to 4096 bytes, and version, platform and at up to 64 bytes each.
            // A missing or non-string field refuses the whole batch.
            const std::size_t most = std::string(k) == "report" ? 4096 : 64;
            if (it == r.end() || !it->is_string() || it->get<std::string>().size() > most) refuse(400, "bad_report");
        }
    }
    // An empty batch returns before it counts toward the allowance or touches the database.
    if (queue.empty()) return "{}";
    {
        // Each address stores a bounded number of reports an hour.
        std::lock_guard<std::mutex> lock(crashMutex);
        // The allowance resets at each whole hour since the epoch, not over a sliding window.
        const std::int64_t hour = systemNowMs() / 3600000;
        // Once more than 10000 addresses are tracked, entries from earlier hours are dropped;
        // entries of the current hour stay.
        if (crashes.size() > 10000)
            for (auto it = crashes.begin(); it != crashes.end();)
                it = it->second.first != hour ? crashes.erase(it) : std::next(it);
        auto& [h, count] = crashes[req.remote_addr];
        if (h != hour) h = hour, count = 0;
        // The batch is taken whole or refused whole. Example: a limit of 50 with 45 already stored
        // refuses a batch of 10 (55 > 50) and leaves the count at 45.
        if (count + static_cast<int>(queue.size()) > opt.crashReportsPerHour) refuse(429, "over_crash_report_limit");
        count += static_cast<int>(queue.size());
    }
    auto lease = pool->take();
    pqxx::work w(*lease);
    std::int64_t last = 0;
    // last ends as the id of the final insert, the base for pruning.
    for (const json& r : queue)
        last = w.exec_params(
                    "INSERT INTO crash_reports (received_at, report, version, platform, at) VALUES ($1, $2, $3, "
                    "$4, $5) RETURNING id",
                    now(), r["report"].get<std::string>(), r["version"].get<std::string>(),
                    r["platform"].get<std::string>(), r["at"].get<std::string>())[0][0]
                   .as<std::int64_t>();
    // Only the newest reports are kept.
    w.exec_params("DELETE FROM crash_reports WHERE id <= $1", last - opt.crashReportsKept);
    // Pruning commits together with the inserts. Example: with crashReportsKept 1000 and last
    // 5000, ids up to 4000 are deleted.
    w.commit();
    return "{}";
}

// Sliding one-hour window per shop. The deque holds (time, pages) pairs, and entries older than an
// hour are dropped before summing. A refused request records nothing.
void Server::Impl::takeSnapPages(const std::string& shop, int pages) {
    std::lock_guard<std::mutex> lock(snapQuotaMutex);
    const std::int64_t t = now(), since = t - 3600 * 1000;
    const auto forget = [since](std::deque<std::pair<std::int64_t, int>>& q) {
        while (!q.empty() && q.front().first <= since) q.pop_front();
    };
    // Past 10000 shops, every queue is trimmed and shops left with an empty queue are removed.
    if (snapPages.size() > 10000)
        for (auto it = snapPages.begin(); it != snapPages.end();) {
            forget(it->second);
            it = it->second.empty() ? snapPages.erase(it) : std::next(it);
        }
    auto& taken = snapPages[shop];
    forget(taken);
    int used = 0;
    for (const auto& [when, n] : taken) used += n;
    // Example: with snapPagesPerHour 30 and 28 pages used in the last hour, a 3-page request gives
    // 31 > 30 and is refused.
    if (used + pages > opt.snapPagesPerHour) refuse(429, "over_snap_page_limit");
    taken.emplace_back(t, pages);
}

std::pair<int, std::string> Server::Impl::snap(const httplib::Request& req) {
    // The deadline is set on entry, so parsing, the wait for a reader and the read itself all
    // share opt.snapReadBudget.
    const auto deadline = std::chrono::steady_clock::now() + opt.snapReadBudget;
    json body = parseObject(req.body, kSnapBody);
    auto lease = pool->take();
    pqxx::work w(*lease);
    const std::string me = accountOf(w, req);
    const std::string shop = textField(body, "business_id", 64);
    if (!roleIn(w, me, shop)) refuse(403, "not_member");
    // The transaction ends after the membership check, before the long read.
    w.commit();
    const std::string kind = textField(body, "kind", 16);
    if (kind != "book" && kind != "invoice") refuse(400, "validation_failed");
    auto images = body.find("images");
    if (images == body.end() || !images->is_array() || images->empty()) refuse(400, "validation_failed");
    if (images->size() > kSnapPages) refuse(413, "too_many_pages");
    std::vector<std::string> pictures;
    for (const json& image : *images) {
        if (!image.is_object()) refuse(400, "validation_failed");
        const std::string type = textField(image, "media_type", 32);
        if (type != "image/jpeg" && type != "image/png") refuse(400, "validation_failed");
        auto data = image.find("data");
        if (data == image.end() || !data->is_string() || data->get<std::string>().empty())
            refuse(400, "validation_failed");
        // Padding must sit only at the end and the length must be a multiple of 4, so a malformed
        // page is refused before any quota is taken.
        std::optional<std::string> bytes = decodeBase64(data->get<std::string>());
        if (!bytes) refuse(400, "validation_failed");
        if (bytes->size() > kSnapPageBytes) refuse(413, "page_too_large");
        pictures.push_back(std::move(*bytes));
    }
    auto known = body.find("known_items");
    if (known != body.end()) {
        if (!known->is_array()) refuse(400, "validation_failed");
        for (const json& k : *known)
            if (!k.is_string()) refuse(400, "validation_failed");
    }
    // Drops the parsed body, including the base64 text, so only the decoded bytes stay in memory
    // during the read.
    body = json();
    // Pages are charged only after every check has passed, and they stay charged even when the
    // read then fails.
    takeSnapPages(shop, static_cast<int>(pictures.size()));
    if (!snapReply.empty()) return {200, snapReply};
    // The pictures are read by a reader process and forgotten; only the
    // counts reach the log.
    std::optional<ReadReply> refused = checkPictures(pictures);
    // checkPictures refuses unknown signatures and oversize pixel counts without starting a
    // reader. Otherwise readers->read waits for a free slot until the deadline.
    const ReadReply read = refused ? std::move(*refused) : readers->read(kind, pictures, deadline);
    if (opt.log) {
        char line[160];
        std::snprintf(line, sizeof line, "tavo-cloud read %zu pages: %zu rows, status %d", pictures.size(), read.rows,
                      read.status);
        // The log mutex keeps log lines from concurrent reads whole.
        std::lock_guard<std::mutex> lock(logMutex);
        if (opt.logTo) opt.logTo(line);
        else std::fprintf(stderr, "%s\n", line);
    }
    return {read.status, read.body};
}

std::pair<int, std::string> Server::Impl::storage(const std::string& rel, std::string& type) {
    // Every refusal here is 404, so a caller cannot tell a bad path from a missing file.
    if (opt.storageRoot.empty() || rel.empty() || rel.size() > 512) refuse(404, "not_found");
    namespace fs = std::filesystem;
    std::size_t start = 0;
    // Splits rel on '/' and refuses any empty, ".", ".." or backslash segment. A leading or
    // trailing '/' gives an empty segment and is refused, which also stops root / rel from turning
    // into an absolute path.
    while (start <= rel.size()) {
        const std::size_t end = rel.find('/', start);
        const std::string part = rel.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos ||
            part.find('\0') != std::string::npos)
            refuse(404, "not_found");
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::error_code ec;
    const fs::path root = fs::canonical(opt.storageRoot, ec);
    if (ec) refuse(404, "not_found");
    // canonical resolves symbolic links and fails when the file does not exist.
    const fs::path file = fs::canonical(root / rel, ec);
    if (ec) refuse(404, "not_found");
    // Links inside the root that point out of it are refused too.
    const std::string r = root.string() + "/";
    // The trailing "/" in the prefix keeps a sibling such as root + "x" from passing as inside the
    // root.
    if (file.string().compare(0, r.size(), r) != 0 || !fs::is_regular_file(file)) refuse(404, "not_found");
    if (fs::file_size(file) > 16 * 1024 * 1024) refuse(404, "not_found");
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    // type is an out-parameter: JSON files get a JSON content type, and everything else is served
    // as octet-stream.
    type = file.extension() == ".json" ? "application/json; charset=utf-8" : "application/octet-stream";
    return {200, s.str()};
}

}  // namespace tavo::cloud

// tavo-cloud sign-in: one-time codes and links, sessions, refresh and
// anonymous sign-up.
#include "cloud/server_impl.h"

namespace tavo::cloud {

// Makes a fresh access token and refresh token and stores only their SHA-256 hex digests, so the
// plain tokens exist only in the reply. Everything runs in the caller's transaction, so nothing is
// kept unless the caller commits. The access expiry is stored in milliseconds (now() +
// kAccessLifeS * 1000), while expires_in reports seconds.
json Server::Impl::issueSession(pqxx::work& w, const std::string& account, const std::optional<std::string>& parent) {
    const std::string access = newToken(), refresh = newToken();
    w.exec_params("INSERT INTO access_tokens (hash, account_id, expires_at) VALUES ($1, $2, $3)", sha256Hex(access),
                  account, now() + kAccessLifeS * 1000);
    // With a parent, the new refresh token records the token it was issued from, which refresh()
    // uses to retire that token's other successors. Sign-in and sign-up pass none and start a new
    // chain.
    if (parent)
        w.exec_params("INSERT INTO refresh_tokens (hash, account_id, parent, created_at) VALUES ($1, $2, $3, $4)",
                      sha256Hex(refresh), account, *parent, now());
    else
        w.exec_params("INSERT INTO refresh_tokens (hash, account_id, created_at) VALUES ($1, $2, $3)",
                      sha256Hex(refresh), account, now());
    pqxx::result u =
        w.exec_params("SELECT coalesce(email, ''), coalesce(phone, '') FROM accounts WHERE id = $1", account);
    // u[0] assumes the account row exists; every caller finds or inserts it earlier in the same
    // transaction. A null email or phone comes back as an empty string.
    json user = {{"id", account}, {"email", u[0][0].as<std::string>()}, {"phone", u[0][1].as<std::string>()}};
    return {{"access_token", access},
            {"token_type", "bearer"},
            {"expires_in", kAccessLifeS},
            {"refresh_token", refresh},
            {"user", user}};
}

std::string Server::Impl::linkFor(const std::string& linkToken) const {
    std::string base = opt.publicUrl;
    if (base.empty())
        base = std::string(opt.tlsCert.empty() ? "http" : "https") + "://" + opt.host + ":" + std::to_string(port);
    return base + "/auth/v1/verify?token=" + linkToken + "&type=magiclink";
}

int Server::Impl::openSink(const std::string& path) {
    // O_APPEND puts every write at the end of the file. The 0600 mode applies only when the call
    // creates the file.
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

// Precondition check on the code sink: it must open for appending (it is created if absent),
// belong to the effective user and have no group or other permission bits. Any failure throws
// runtime_error.
void Server::Impl::checkSink(const std::string& path) {
    const int fd = openSink(path);
    if (fd < 0) throw std::runtime_error("the code sink " + path + " cannot be opened");
    struct stat st {};
    const bool statted = ::fstat(fd, &st) == 0;
    ::close(fd);
    // A failed fstat counts as a failed check rather than letting an unknown owner pass.
    if (!statted || st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw std::runtime_error("the code sink " + path +
                                 " must belong to this user and be readable by no other (chmod 600)");
}

// Writes one tab-separated line (contact, code, link) per message, reopening the file on every
// call. The mutex keeps lines from concurrent requests from interleaving. A failed open or a short
// write throws.
void Server::Impl::sink(const std::string& contact, const std::string& code, const std::string& link) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    const std::string line = contact + '\t' + code + '\t' + link + '\n';
    const int fd = openSink(opt.otpSink);
    if (fd < 0) throw std::runtime_error("otp sink");
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!written) throw std::runtime_error("otp sink");
}

// The email is lowercased and must contain '@'; a phone must pass validPhone. The new code and
// link hashes are committed first, and only then are the plain values written to the sink, so the
// database never holds them.
std::string Server::Impl::otp(const httplib::Request& req) {
    json body = parseObject(req.body, kSmallBody);
    std::string contact;
    bool email = false;
    if (body.contains("email")) {
        contact = lower(textField(body, "email", 254));
        if (contact.find('@') == std::string::npos) refuse(400, "validation_failed");
        email = true;
    } else if (body.contains("phone")) {
        contact = textField(body, "phone", 32);
        if (!validPhone(contact)) refuse(400, "validation_failed");
    } else {
        refuse(400, "validation_failed");
    }
    // Refused before any database work when no sink is configured; the error names the channel
    // that was asked for.
    if (opt.otpSink.empty()) refuse(500, email ? "email_send_failed" : "sms_send_failed");
    const std::string code = newCode(), link = newToken();
    auto lease = pool->take();
    pqxx::work w(*lease);
    // FOR UPDATE locks an existing row for this contact, so concurrent requests for it take turns
    // at the resend check.
    pqxx::result r = w.exec_params("SELECT sent_at FROM otp_codes WHERE contact = $1 FOR UPDATE", contact);
    // sent_at is in milliseconds. A request within kCodeResendMs of the last send gets 429, and
    // the stored code and link stay valid.
    if (!r.empty() && now() - r[0][0].as<std::int64_t>() < kCodeResendMs)
        refuse(429, email ? "over_email_send_rate_limit" : "over_sms_send_rate_limit");
    // One row per contact: a new request replaces the previous code and link hashes, so only the
    // latest code works, and tries starts again at 0.
    w.exec_params(
        "INSERT INTO otp_codes (contact, code_hash, link_hash, expires_at, tries, sent_at) "
        "VALUES ($1, $2, $3, $4, 0, $5) ON CONFLICT (contact) DO UPDATE SET code_hash = excluded.code_hash, "
        "link_hash = excluded.link_hash, expires_at = excluded.expires_at, tries = 0, sent_at = excluded.sent_at",
        contact, sha256Hex(code), sha256Hex(link), now() + kCodeLifeMs, now());
    w.commit();
    sink(contact, code, linkFor(link));
    return "{}";
}

// The column name is one of two literals, never input. The insert uses ON CONFLICT DO NOTHING and
// is followed by a second select, so a contact inserted concurrently resolves to whichever id is
// stored, not necessarily the newly made one.
std::string Server::Impl::findOrMakeAccount(pqxx::work& w, const std::string& contact, bool email) {
    const char* column = email ? "email" : "phone";
    pqxx::result r = w.exec_params(std::string("SELECT id FROM accounts WHERE ") + column + " = $1", contact);
    if (!r.empty()) return r[0][0].as<std::string>();
    const std::string id = newToken();
    w.exec_params(
        std::string("INSERT INTO accounts (id, ") + column + ", created_at) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
        id, contact, now());
    r = w.exec_params(std::string("SELECT id FROM accounts WHERE ") + column + " = $1", contact);
    return r[0][0].as<std::string>();
}

// Two ways in. A link token is matched against link_hash. A typed code is matched against
// code_hash, with per-code tries and a per-day failure count. Both paths remove the stored row on
// success, so each code or link signs in once.
std::string Server::Impl::verify(const httplib::Request& req) {
    json body = parseObject(req.body, kSmallBody);
    const std::string type = textField(body, "type", 32);
    auto lease = pool->take();
    pqxx::work w(*lease);
    std::string contact;
    if (body.contains("token_hash")) {
        if (type != "magiclink" && type != "signup" && type != "invite" && type != "email")
            refuse(400, "validation_failed");
        // The submitted value is hashed here and compared with the stored digest. The DELETE ...
        // RETURNING finds and consumes the row in one statement, so the same link cannot succeed
        // twice.
        const std::string hash = sha256Hex(textField(body, "token_hash", 128));
        pqxx::result r = w.exec_params(
            "DELETE FROM otp_codes WHERE link_hash = $1 AND expires_at > $2 AND tries < $3 RETURNING contact", hash,
            now(), kCodeTries);
        if (r.empty()) refuse(403, "otp_expired");
        contact = r[0][0].as<std::string>();
    } else {
        if (type != "email" && type != "sms") refuse(400, "validation_failed");
        contact = type == "email" ? lower(textField(body, "email", 254)) : textField(body, "phone", 32);
        const std::string code = textField(body, "token", 64);
        pqxx::result r =
            w.exec_params("SELECT code_hash, expires_at, tries FROM otp_codes WHERE contact = $1 FOR UPDATE", contact);
        // A missing, expired or exhausted code all give the same otp_expired reply.
        if (r.empty() || r[0][1].as<std::int64_t>() <= now() || r[0][2].as<int>() >= kCodeTries)
            refuse(403, "otp_expired");
        // A contact that gave too many wrong codes today has no code accepted
        // until tomorrow; the reply does not tell it from a wrong code.
        const std::int64_t day = now() / kDayMs;
        pqxx::result f =
            w.exec_params("SELECT failures FROM otp_failures WHERE contact = $1 AND day = $2", contact, day);
        if (!f.empty() && f[0][0].as<int>() >= kDailyCodeFailures) refuse(403, "otp_expired");
        // sameSecret compares the two hex digests.
        if (!sameSecret(sha256Hex(code), r[0][0].as<std::string>())) {
            // Both counters go up, failure rows of earlier days are dropped, and the transaction
            // commits before refusing, so the counts are kept whatever refuse does with the
            // transaction.
            w.exec_params("UPDATE otp_codes SET tries = tries + 1 WHERE contact = $1", contact);
            f = w.exec_params(
                "INSERT INTO otp_failures (contact, day, failures) VALUES ($1, $2, 1) ON CONFLICT (contact, day) "
                "DO UPDATE SET failures = otp_failures.failures + 1 RETURNING failures",
                contact, day);
            w.exec_params("DELETE FROM otp_failures WHERE contact = $1 AND day < $2", contact, day);
            w.commit();
            // The test is == rather than >=, so the lock notice goes to the sink once: at the
            // failure that reaches kDailyCodeFailures.
            if (f[0][0].as<int>() == kDailyCodeFailures)
                sink(contact, "locked", "no code is accepted for this contact until the next day (UTC)");
            refuse(403, "otp_expired");
        }
        w.exec_params("DELETE FROM otp_codes WHERE contact = $1", contact);
    }
    // A contact containing '@' is taken as an email. otp() stores an email only when it contains
    // '@'.
    const std::string account = findOrMakeAccount(w, contact, contact.find('@') != std::string::npos);
    json session = issueSession(w, account, std::nullopt);
    w.commit();
    return session.dump();
}

// grant_type is read from the query string, while the token comes from the JSON body. An unknown
// or revoked token gives 400.
std::string Server::Impl::refresh(const httplib::Request& req) {
    if (req.get_param_value("grant_type") != "refresh_token") refuse(400, "unsupported_grant_type");
    json body = parseObject(req.body, kSmallBody);
    const std::string hash = sha256Hex(textField(body, "refresh_token", 128));
    auto lease = pool->take();
    pqxx::work w(*lease);
    pqxx::result r =
        w.exec_params("SELECT account_id, parent, revoked FROM refresh_tokens WHERE hash = $1 FOR UPDATE", hash);
    if (r.empty() || r[0][2].as<bool>()) refuse(400, "refresh_token_not_found");
    const std::string account = r[0][0].as<std::string>();
    // The first use of a token retires the one it replaced and that one's
    // other successors; the token itself stays good until a successor of
    // its own is used, so a reply lost on the way costs nothing.
    if (!r[0][1].is_null()) {
        const std::string parent = r[0][1].as<std::string>();
        // Example: A issued B (B's parent is A). The first use of B revokes A and every other
        // child of A, but not B, then issues C with parent B. Using B again issues another child
        // of B. Using C later revokes B and all of B's other children.
        w.exec_params("UPDATE refresh_tokens SET revoked = true WHERE (hash = $1 OR parent = $1) AND hash <> $2",
                      parent, hash);
    }
    // The used token becomes the parent of the new one.
    json session = issueSession(w, account, hash);
    w.commit();
    return session.dump();
}

// The body is parsed only for its size and JSON shape; none of its fields is read.
std::string Server::Impl::signup(const httplib::Request& req) {
    json body = parseObject(req.body, kSmallBody);
    // Every sign-up is a new anonymous account; the device id it carries
    // never selects an existing one.
    auto lease = pool->take();
    pqxx::work w(*lease);
    const std::string id = newToken();
    // The account has no email or phone, so issueSession reports both as empty strings.
    w.exec_params("INSERT INTO accounts (id, anonymous, created_at) VALUES ($1, true, $2)", id, now());
    json session = issueSession(w, id, std::nullopt);
    w.commit();
    return session.dump();
}

}  // namespace tavo::cloud

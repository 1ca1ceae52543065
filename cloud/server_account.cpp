// tavo-cloud account function: claim, join_code, mine and join, with the
// devices of each shop.
#include "cloud/server_impl.h"

namespace tavo::cloud {

namespace {

/// Eight characters without the look-alikes 0/O and 1/I, as "ABCD-EFGH".
std::string newJoinCode() {
    // The alphabet has 32 symbols, and randomBelow's rejection sampling keeps each one equally
    // likely, so a code has 32^8 possible values.
    static const std::string abc = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string code;
    for (int i = 0; i < 8; ++i) {
        // The dash goes in before the fifth symbol, so every code has nine characters, as in
        // "ABCD-EFGH".
        if (i == 4) code.push_back('-');
        code.push_back(abc[randomBelow(unsigned(abc.size()))]);
    }
    return code;
}

/// Only letters and digits, upper-cased; eight of them get the dash.
std::string normaliseJoinCode(const std::string& typed) {
    std::string s;
    // Dashes, spaces and bytes of 128 or above are dropped, so "abcd efgh" becomes "ABCDEFGH" and
    // then "ABCD-EFGH"; input of any other length gets no dash and cannot equal a stored code.
    for (char c : typed)
        if (std::isalnum((unsigned char)c) && (unsigned char)c < 128) s.push_back(char(std::toupper((unsigned char)c)));
    if (s.size() == 8) s = s.substr(0, 4) + "-" + s.substr(4);
    return s;
}

}  // namespace

void Server::Impl::addDevice(pqxx::work& w, const std::string& shop, const std::string& device,
                             const std::string& account) {
    // A device already in the shop is only moved to the calling account and never counts against
    // the limit, so claiming or joining again from the same device always passes.
    pqxx::result r = w.exec_params("SELECT 1 FROM shop_devices WHERE shop_id = $1 AND device_id = $2", shop, device);
    if (!r.empty()) {
        w.exec_params("UPDATE shop_devices SET account_id = $3 WHERE shop_id = $1 AND device_id = $2", shop, device,
                      account);
        return;
    }
    // With deviceLimit 5 and five devices stored, a sixth new device is refused with 409 and the
    // transaction is never committed.
    r = w.exec_params("SELECT count(*) FROM shop_devices WHERE shop_id = $1", shop);
    if (r[0][0].as<int>() >= opt.deviceLimit) refuse(409, "device_limit");
    w.exec_params("INSERT INTO shop_devices (shop_id, device_id, account_id) VALUES ($1, $2, $3)", shop, device,
                  account);
}

std::string Server::Impl::account(const httplib::Request& req) {
    // The body is checked before a pooled connection is taken, so oversized or malformed bodies
    // hold no database slot.
    json body = parseObject(req.body, kSmallBody);
    auto lease = pool->take();
    pqxx::work w(*lease);
    const std::string me = accountOf(w, req);
    auto it = body.find("action");
    if (it == body.end() || !it->is_string()) refuse(400, "unknown_action");
    const std::string action = *it;
    json reply = json::object();
    if (action == "claim") {
        const std::string shop = textField(body, "business_id", 64);
        const std::string device = textField(body, "device_id", 64);
        // ON CONFLICT DO NOTHING lets the first claim make the owner; FOR UPDATE then locks that
        // row, so concurrent claims of one id run one after the other.
        w.exec_params("INSERT INTO shops (id, owner_id, created_at) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING", shop,
                      me, now());
        pqxx::result r = w.exec_params("SELECT owner_id FROM shops WHERE id = $1 FOR UPDATE", shop);
        // A member who is not the owner may still register a device here without becoming owner;
        // anyone else gets 409.
        if (r[0][0].as<std::string>() != me && !roleIn(w, me, shop)) refuse(409, "owned_by_other");
        if (r[0][0].as<std::string>() == me)
            w.exec_params(
                "INSERT INTO shop_members (shop_id, account_id, role) VALUES ($1, $2, 'owner') ON CONFLICT DO "
                "NOTHING",
                shop, me);
        addDevice(w, shop, device, me);
        reply["business_id"] = shop;
    } else if (action == "join_code") {
        const std::string shop = textField(body, "business_id", 64);
        if (!roleIn(w, me, shop)) refuse(403, "not_member");
        std::string code;
        // Each try inserts a fresh code and gets no row back if that code is taken; after five
        // taken codes the request fails with 500.
        for (int i = 0; i < 5; ++i) {
            code = newJoinCode();
            pqxx::result r = w.exec_params(
                "INSERT INTO join_codes (code, shop_id, expires_at) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING "
                "RETURNING code",
                code, shop, now() + kJoinCodeLifeMs);
            if (!r.empty()) break;
            code.clear();
        }
        if (code.empty()) refuse(500, "server_error");
        reply["code"] = code;
    } else if (action == "mine") {
        pqxx::result r =
            w.exec_params("SELECT shop_id, role FROM shop_members WHERE account_id = $1 ORDER BY shop_id", me);
        json shops = json::array();
        for (const auto& row : r) {
            const std::string shop = row[0].as<std::string>();
            // Row security shows only rows of the named shop, so the scope is switched to each
            // shop before its name is read.
            shopScope(w, shop);
            pqxx::result n = w.exec_params("SELECT name FROM businesses WHERE id = $1 AND business_id = $1", shop);
            json item = {{"business_id", shop}, {"name", nullptr}, {"role", row[1].as<std::string>()}};
            // The name stays null when the shop has no businesses row or that row's name is null.
            if (!n.empty() && !n[0][0].is_null()) item["name"] = n[0][0].as<std::string>();
            shops.push_back(item);
        }
        // The scope is cleared so the rest of the transaction does not keep naming the last shop
        // listed.
        shopScope(w, "");
        reply["shops"] = shops;
    } else if (action == "join") {
        const std::string code = normaliseJoinCode(textField(body, "code", 64));
        const std::string device = textField(body, "device_id", 64);
        pqxx::result r =
            w.exec_params("SELECT shop_id, expires_at, used_by FROM join_codes WHERE code = $1 FOR UPDATE", code);
        if (r.empty()) refuse(400, "code_invalid");
        const std::string shop = r[0][0].as<std::string>();
        const bool mine = !r[0][2].is_null() && r[0][2].as<std::string>() == me;
        // A repeated join by the account that used the code answers the same
        // shop, so a retry after a failed download works.
        if (!mine && (!r[0][2].is_null() || r[0][1].as<std::int64_t>() <= now())) refuse(400, "code_invalid");
        addDevice(w, shop, device, me);
        w.exec_params(
            "INSERT INTO shop_members (shop_id, account_id, role) VALUES ($1, $2, 'staff') ON CONFLICT DO NOTHING",
            shop, me);
        // For a repeated join by the same account this writes the same value again.
        w.exec_params("UPDATE join_codes SET used_by = $2 WHERE code = $1", code, me);
        reply["business_id"] = shop;
    } else {
        refuse(400, "unknown_action");
    }
    // Reached only when nothing was refused; a refusal throws before this point, so an uncommitted
    // claim or join leaves no rows behind.
    w.commit();
    return reply.dump();
}

}  // namespace tavo::cloud

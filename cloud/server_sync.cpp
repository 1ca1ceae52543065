// tavo-cloud table interface: a shop's rows pushed (row by row refusals,
// newest wins, one sequence per shop) and pulled above a cursor.
#include "cloud/server_impl.h"

namespace tavo::cloud {

std::pair<int, std::string> Server::Impl::push(const httplib::Request& req, const TableDef& t) {
    if (req.body.size() > kPushBody) refuse(413, "body_too_large");
    json rows = json::parse(req.body, nullptr, false);
    if (rows.is_discarded() || !rows.is_array()) refuse(400, "bad_json");
    if (rows.size() > kMaxPushRows) refuse(413, "too_many_rows");
    std::set<std::string> known;
    for (const ColumnDef& c : t.columns) known.insert(c.name);
    std::string shop;
    const std::int64_t ceiling = now() + kFutureSlackMs;
    json refused = json::array(), clamped = json::array();
    std::vector<bool> storable(rows.size(), true);
    std::size_t index = 0;
    for (const json& row : rows) {
        if (!row.is_object()) refuse(400, "bad_row");
        for (auto it = row.begin(); it != row.end(); ++it)
            if (!known.count(it.key()) && it.key() != "business_id" && it.key() != "server_seq")
                refuse(400, "unknown_column");
        auto id = row.find("id");
        auto b = row.find("business_id");
        if (id == row.end() || !id->is_string() || id->get<std::string>().empty() ||
            id->get<std::string>().size() > 200)
            refuse(400, "bad_row");
        if (b == row.end() || !b->is_string() || b->get<std::string>().empty()) refuse(400, "bad_row");
        if (shop.empty()) shop = b->get<std::string>();
        // One batch belongs to one shop; a row of another shop refuses the whole batch.
        if (*b != shop) refuse(409, "wrong_shop");
        // PostgreSQL keeps no U+0000 in a text; such a row alone is refused.
        bool nul = false;
        for (auto it = row.begin(); it != row.end(); ++it)
            if (it->is_string() && it->get_ref<const std::string&>().find('\0') != std::string::npos) nul = true;
        if (nul) {
            refused.push_back({{"id", *id}, {"reason", "bad_text"}});
            storable[index] = false;
        } else if (auto u = row.find("updated_at");
                   u != row.end() && u->is_number() && u->get<double>() > double(ceiling)) {
            clamped.push_back({{"id", *id}, {"updated_at", ceiling}});
        }
        ++index;
    }
    auto lease = pool->take();
    pqxx::work w(*lease);
    const std::string me = accountOf(w, req);
    if (rows.empty()) return {201, ""};
    const std::optional<std::string> role = roleIn(w, me, shop);
    if (!role) refuse(403, "not_member");
    shopScope(w, shop);
    // A row the shop cannot take is held back alone, with its reason.
    auto holdBack = [&](std::size_t i, const char* reason) {
        if (!storable[i]) return;
        storable[i] = false;
        refused.push_back({{"id", rows[i]["id"]}, {"reason", reason}});
        clamped.erase(
            std::remove_if(clamped.begin(), clamped.end(), [&](const json& c) { return c["id"] == rows[i]["id"]; }),
            clamped.end());
    };
    // A row that belongs to a row of another shop, or to none.
    for (const auto& [column, parent] : parentsOf(t.name)) {
        json named = json::array();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto v = rows[i].find(column);
            if (storable[i] && v != rows[i].end() && v->is_string() && !v->get_ref<const std::string&>().empty())
                named.push_back(*v);
        }
        if (named.empty()) continue;
        std::set<std::string> known;
        for (const auto& r :
             w.exec_params("SELECT id FROM " + quoteIdent(parent) +
                               " WHERE business_id = $1 AND id IN (SELECT jsonb_array_elements_text($2::jsonb))",
                           shop, named.dump()))
            known.insert(r[0].as<std::string>());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto v = rows[i].find(column);
            if (storable[i] && v != rows[i].end() && v->is_string() && !v->get_ref<const std::string&>().empty() &&
                !known.count(v->get<std::string>()))
                holdBack(i, "parent_missing");
        }
    }
    // Only the account that claimed the shop makes an owner or changes the
    // owner's row; a device that joined with a code cannot make itself one.
    if (std::string(t.name) == "users" && *role != "owner") {
        json ids = json::array();
        for (const json& row : rows) ids.push_back(row["id"]);
        std::set<std::string> owners;
        for (const auto& r : w.exec_params("SELECT id FROM users WHERE business_id = $1 AND role = 'owner' AND id IN "
                                           "(SELECT jsonb_array_elements_text($2::jsonb))",
                                           shop, ids.dump()))
            owners.insert(r[0].as<std::string>());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto r = rows[i].find("role");
            if ((r != rows[i].end() && *r == "owner") || owners.count(rows[i]["id"].get<std::string>()))
                holdBack(i, "owner_row");
        }
    }
    // One sequence per shop, taken under the shop's row lock: pushes of a
    // shop commit in the order of their numbers, so no cursor passes a row
    // that commits later.
    pqxx::result r = w.exec_params("UPDATE shops SET next_seq = next_seq + $2 WHERE id = $1 RETURNING next_seq - $2",
                                   shop, static_cast<std::int64_t>(rows.size()));
    const std::int64_t base = r[0][0].as<std::int64_t>();
    std::string cols, picked, sets;
    for (const ColumnDef& c : t.columns) {
        const std::string q = quoteIdent(c.name);
        cols += q + ", ";
        picked += std::string(c.name) == "updated_at" ? "least(" + q + ", $4::bigint), " : q + ", ";
        if (std::string(c.name) == "id") continue;
        // Newest wins: an equal or later updated_at replaces the stored row;
        // an older one leaves it, and the stored winner gets the new number
        // so that the device that sent the stale row pulls the winner back.
        sets +=
            q + " = CASE WHEN excluded.updated_at >= cur.updated_at THEN excluded." + q + " ELSE cur." + q + " END, ";
    }
    const std::string name = quoteIdent(t.name);
    const std::string upsert =
        "INSERT INTO " + name + " AS cur (" + cols + "business_id, server_seq) SELECT " + picked +
        "$2::text, $3::bigint + row_number() OVER () FROM (SELECT DISTINCT ON (id) * FROM "
        "jsonb_populate_recordset(NULL::" +
        name + ", $1::jsonb) ORDER BY id, updated_at DESC) AS r ON CONFLICT (id) DO UPDATE SET " + sets +
        "server_seq = excluded.server_seq";
    // The shop's row policy refused it (42501, which the library may
    // raise without its code): its id is another shop's.
    auto idTaken = [](const pqxx::sql_error& e) {
        return dynamic_cast<const pqxx::insufficient_privilege*>(&e) != nullptr || e.sqlstate() == "42501";
    };
    auto unstorable = [&](const pqxx::sql_error& e) {
        const std::string state = e.sqlstate();
        return state.rfind("22", 0) == 0 || state.rfind("23", 0) == 0 || idTaken(e);
    };
    bool stored = false;
    {
        std::string body;
        if (refused.empty()) {
            body = req.body;
        } else {
            json rest = json::array();
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (storable[i]) rest.push_back(rows[i]);
            body = rest.dump();
        }
        w.exec("SAVEPOINT batch");
        try {
            w.exec_params(upsert, body, shop, base, ceiling);
            stored = true;
        } catch (const pqxx::sql_error& e) {
            if (!unstorable(e)) throw;
            w.exec("ROLLBACK TO SAVEPOINT batch");
        }
        w.exec("RELEASE SAVEPOINT batch");
    }
    // The batch as a whole was refused: each row is tried by itself, so
    // that only the rows the store cannot hold stay out.
    if (!stored) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!storable[i]) continue;
            w.exec("SAVEPOINT one_row");
            try {
                w.exec_params(upsert, json::array({rows[i]}).dump(), shop, base + std::int64_t(i), ceiling);
                w.exec("RELEASE SAVEPOINT one_row");
            } catch (const pqxx::sql_error& e) {
                if (!unstorable(e)) throw;
                w.exec("ROLLBACK TO SAVEPOINT one_row");
                w.exec("RELEASE SAVEPOINT one_row");
                refused.push_back({{"id", rows[i]["id"]}, {"reason", idTaken(e) ? "id_taken" : "bad_value"}});
                clamped.erase(std::remove_if(clamped.begin(), clamped.end(),
                                             [&](const json& c) { return c["id"] == rows[i]["id"]; }),
                              clamped.end());
            }
        }
    }
    w.commit();
    if (refused.empty() && clamped.empty()) return {201, ""};
    json reply{{"table", t.name}, {"clamped", clamped}};
    if (refused.empty()) return {201, reply.dump()};
    reply["error"] = "row_refused";
    reply["refused"] = refused;
    return {422, reply.dump()};
}

std::string Server::Impl::pull(const httplib::Request& req, const TableDef& t) {
    std::string shop;
    std::int64_t after = 0;
    std::int64_t limit = opt.pageLimit;
    for (const auto& [key, value] : req.params) {
        if (key == "business_id" && value.rfind("eq.", 0) == 0 && value.size() > 3) {
            shop = value.substr(3);
        } else if (key == "server_seq" && value.rfind("gt.", 0) == 0) {
            try {
                std::size_t used = 0;
                after = std::stoll(value.substr(3), &used);
                if (used != value.size() - 3) refuse(400, "bad_filter");
            } catch (const std::logic_error&) {
                refuse(400, "bad_filter");
            }
        } else if (key == "order" && value == "server_seq.asc") {
        } else if (key == "select" && value == "*") {
        } else if (key == "limit") {
            try {
                std::size_t used = 0;
                limit = std::stoll(value, &used);
                if (used != value.size() || limit < 1) refuse(400, "bad_limit");
            } catch (const std::logic_error&) {
                refuse(400, "bad_limit");
            }
            limit = std::min<std::int64_t>(limit, opt.pageLimit);
        } else {
            refuse(400, "bad_filter");
        }
    }
    if (shop.empty()) refuse(400, "bad_filter");
    auto lease = pool->take();
    pqxx::work w(*lease);
    const std::string me = accountOf(w, req);
    if (!roleIn(w, me, shop)) refuse(403, "not_member");
    shopScope(w, shop);
    pqxx::result r = w.exec_params(
        "SELECT coalesce(json_agg(r ORDER BY r.server_seq), '[]')::text FROM (SELECT * FROM " + quoteIdent(t.name) +
            " WHERE business_id = $1 AND server_seq > $2 ORDER BY server_seq LIMIT $3) "
            "AS r",
        shop, after, limit);
    w.commit();
    return r[0][0].as<std::string>();
}

}  // namespace tavo::cloud

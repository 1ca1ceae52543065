// A shop made through the real repositories, for the screenshots and for the
// tests that walk every page on a shop with a month of trade behind it: the
// shop "Mama Nkechi Stores", the owner Nkechi (PIN 1234), a manager Emeka (PIN
// 2580) and a sales person Tunde (PIN 5678); the main shop and an annex; 60
// items of every measure type, with units, variants and serial phones; 30 days
// of sales with returns, expenses, debts and payments, stock received, a
// transfer to the annex and a stock count, and the owner's drawer open.
#pragma once

#include "data/tavo_db.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <memory>

namespace tavo::seed {

struct SeededShop {
    QString ownerId;
    QString locationId;
    std::int64_t endMs = 0;  ///< the clock after the last write
};

/// Fills `db`, which holds no shop yet, on a fixed clock: the month ends on
/// `end` and moves through it hour by hour. Waits for each write by running
/// the event loop. Throws std::runtime_error when the store holds a shop
/// already or a write fails. `forScans`: a few items carry barcodes (as a
/// scanner reads them), and a delivery on top gives enough for a day of
/// scanning: thousands of each coded item, 30 of each T-shirt, 60 more phones.
SeededShop seedShop(const std::shared_ptr<TavoDb>& db, const QString& deviceId, QDate end, bool forScans = false);

}  // namespace tavo::seed

// The receipt of one recorded sale: the text on a white box, with the change
// to give right after a sale, and the ways to send it (WhatsApp, picture,
// text). "new_sale" holds the focus: Enter or Escape goes back to an empty cart.
#pragma once

#include "data/sales_repo.h"
#include "ui/kit/bar_page.h"

#include <QTextDocument>

class QPainter;

#include <cstdint>
#include <optional>

class QPushButton;

namespace tavo {

class BusySpinner;
class InfoBanner;

/// The inputs of the receipt text, gathered from a stored sale.
struct ReceiptInputs {
    /// Whether the sale's VAT sits inside its prices.
    static bool inclusive(const Sale& sale);
    /// The sale's VAT as a share of its lines in basis points, to a quarter percent.
    static std::int64_t rate(const SavedSale& sale);
};

/// The receipt text of a stored sale (with the "*" that WhatsApp shows bold).
QString receiptFor(const SavedSale& sale, const QString& shopName, const QString& phone, std::int64_t changeKobo,
                   const Tr& tr);

/// The receipt as printed on its paper: plain text in a fixed-width font that
/// wraps at the width it is given (between words, or inside a word longer than
/// a row), so every line shows whole; its height follows its width.
class ReceiptText : public QWidget {
    Q_OBJECT
public:
    explicit ReceiptText(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return _text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Draws the text wrapped at `width`, its top left at the painter's origin.
    void draw(QPainter& painter, int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layOut(int width) const;

    QString _text;
    mutable QTextDocument _doc;
};

class ReceiptScreen : public BarPage {
    Q_OBJECT
public:
    ReceiptScreen(ProviderContainer& container, QString saleId, std::int64_t changeKobo, QWidget* parent = nullptr);

    /// The text as shared (asterisks kept); empty until the sale is read.
    QString text() const { return _text; }
    bool isLoaded() const { return _sale.has_value(); }

protected:
    void retranslate() override;
    void refresh() override;

private:
    void load();
    void shareImage();

    QString _saleId;
    std::int64_t _change;
    std::optional<SavedSale> _sale;
    bool _failed = false;
    QString _text;
    BusySpinner* _spinner;
    InfoBanner* _loadError;
    QWidget* _body;
    InfoBanner* _changeBanner;
    InfoBanner* _fixBanner;  ///< a figure of the sale needs a fix: the receipt is not sent
    QWidget* _paper;
    ReceiptText* _receipt;
    QPushButton* _whatsApp;
    QPushButton* _picture;
    QPushButton* _shareText;
    QPushButton* _newSale;
    bool _openedAtTop = false;  ///< the first showing of the sale scrolled to the top
};

/// Pushes the receipt of `saleId` over `from`'s page; `changeKobo` above 0 shows the change banner.
void openReceipt(QWidget* from, ProviderContainer& container, const QString& saleId, std::int64_t changeKobo);

}  // namespace tavo

#include "ui/sell/receipt_screen.h"

#include "ui/kit/focus_rules.h"

#include "domain/money.h"
#include "domain/receipt.h"
#include "ui/kit/guarded.h"
#include "ui/kit/links.h"
#include "ui/kit/navigator.h"
#include "ui/kit/rows.h"
#include "ui/kit/share.h"
#include "ui/kit/theme.h"
#include "ui/kit/when_done.h"
#include "ui/kit/widgets.h"

#include <QBuffer>
#include <QDateTime>
#include <QFontDatabase>
#include <QLabel>
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QImage>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cmath>

namespace tavo {

bool ReceiptInputs::inclusive(const Sale& sale) {
    // In 128 bits: a stored figure past its bound never wraps the comparison.
    return sale.vatKobo > 0 &&
           wide::i128(sale.subtotalKobo) - sale.discountKobo == wide::i128(sale.totalKobo) - sale.feeKobo;
}

std::int64_t ReceiptInputs::rate(const SavedSale& sale) {
    // A held line or VAT gives no rate: the receipt marks those figures instead.
    FigureSum sum;
    for (const SaleLine& l : sale.lines) {
        if (!withinBound(Bound::amount, l.lineTotalKobo)) return 0;
        sum.add(l.lineTotalKobo);
    }
    const std::int64_t lines = sum.figure();
    if (lines == 0 || !withinBound(Bound::amount, lines) || !withinBound(Bound::amount, sale.sale.vatKobo)) return 0;
    return divRound(mulDivRound(sale.sale.vatKobo, 10000, lines), 25) * 25;
}

QString receiptFor(const SavedSale& s, const QString& shopName, const QString& phone, std::int64_t changeKobo,
                   const Tr& tr) {
    const bool inclusive = ReceiptInputs::inclusive(s.sale);
    ReceiptArgs args;
    args.shopName = shopName;
    args.change = changeKobo;
    args.discount = s.sale.discountKobo;
    args.fee = s.sale.feeKobo;
    args.feeLabel = s.sale.feeNote.isEmpty() ? tr("fee") : s.sale.feeNote;
    // Each line at its price before discounts (the stored total, plus the line's
    // share of every discount, plus its VAT when the prices hold it): the
    // "Discount" line then takes the discounts off once, so the lines, less the
    // discount, plus VAT added on top and the fee, make the total.
    // Made in 128 bits from stored figures: one past its bound makes the line's
    // amount held, printed "Needs a fix", never a wrapped sum.
    for (const SaleLine& l : s.lines) {
        const std::int64_t vat = inclusive ? l.vatKobo : 0;
        args.lines.push_back({l.productName, l.qtyMilli, l.unitName,
                              figureOf(wide::i128(l.lineTotalKobo) + l.discountKobo + vat,
                                       {l.lineTotalKobo, l.discountKobo, vat}, Bound::amount)});
    }
    args.number = s.sale.number;
    for (const Payment& p : s.payments)
        if (p.kind == QLatin1String("sale")) args.payments.push_back({parsePaymentMethod(p.method), p.amountKobo});
    args.phone = phone;
    args.servedBy = s.cashierName;  // the sale's own cashier, whoever reprints it
    args.total = s.sale.totalKobo;
    args.vat = s.sale.vatKobo;
    args.vatLabel =
        tr(inclusive ? "vat_included" : "vat_added", {{QStringLiteral("rate"), formatPercent(ReceiptInputs::rate(s))}});
    args.time = QDateTime::fromMSecsSinceEpoch(s.sale.createdAt);
    return receiptText(args);
}

ReceiptText::ReceiptText(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _doc.setDocumentMargin(0);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _doc.setDefaultTextOption(option);
    _doc.setDefaultFont(font());
}

void ReceiptText::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    _doc.setPlainText(text);
    // Rows 1.4 times the font's height apart.
    QTextCursor cursor(&_doc);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat rows;
    rows.setLineHeight(140, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(rows);
    updateGeometry();
    update();
}

void ReceiptText::layOut(int width) const {
    if (_doc.textWidth() != width) _doc.setTextWidth(std::max(width, 1));
}

int ReceiptText::heightForWidth(int width) const {
    layOut(width);
    return static_cast<int>(std::ceil(_doc.size().height()));
}

QSize ReceiptText::sizeHint() const {
    // The unwrapped width; the layout narrows it to what the paper has.
    _doc.setTextWidth(-1);
    const int width = static_cast<int>(std::ceil(_doc.idealWidth()));
    return {width, heightForWidth(width)};
}

QSize ReceiptText::minimumSizeHint() const {
    const int row = fontMetrics().height();
    return {fontMetrics().horizontalAdvance(QLatin1Char('0')) * 8, row};
}

void ReceiptText::draw(QPainter& painter, int width) const {
    layOut(width);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, QColor(0x11, 0x11, 0x11));
    _doc.documentLayout()->draw(&painter, context);
}

void ReceiptText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw(painter, width());
}

void ReceiptText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        _doc.setDefaultFont(font());
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

ReceiptScreen::ReceiptScreen(ProviderContainer& container, QString saleId, std::int64_t changeKobo, QWidget* parent)
    : BarPage(container, parent), _saleId(std::move(saleId)), _change(changeKobo) {
    setObjectName(QStringLiteral("receiptScreen"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    _spinner = new BusySpinner(40, content);
    column->addWidget(_spinner, 0, Qt::AlignHCenter);
    _loadError = new InfoBanner(
        QString(), BannerKind::problem, QString(), [this] { load(); }, content);
    _loadError->setObjectName(QStringLiteral("loadError"));
    column->addWidget(_loadError);

    _body = new QWidget(content);
    auto* body = new QVBoxLayout(_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(12);
    _changeBanner = new InfoBanner(QString(), BannerKind::ok, {}, {}, _body);
    _changeBanner->setObjectName(QStringLiteral("changeBanner"));
    body->addWidget(_changeBanner);
    _fixBanner = new InfoBanner(QString(), BannerKind::problem, {}, {}, _body);
    _fixBanner->setObjectName(QStringLiteral("receiptNeedsFix"));
    _fixBanner->hide();
    body->addWidget(_fixBanner);
    _paper = new QFrame(_body);
    _paper->setObjectName(QStringLiteral("receiptPaper"));
    _paper->setAttribute(Qt::WA_StyledBackground);
    _paper->setStyleSheet(QStringLiteral("QFrame#receiptPaper { background: white; border: none; }"));
    auto* paper = new QVBoxLayout(_paper);
    paper->setContentsMargins(20, 20, 20, 20);
    _receipt = new ReceiptText(_paper);
    _receipt->setObjectName(QStringLiteral("receiptText"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(14);
    _receipt->setFont(mono);
    paper->addWidget(_receipt);
    body->addWidget(_paper);
    _whatsApp = makeButton(QString(), theme::kFilled, _body);
    _whatsApp->setObjectName(QStringLiteral("sendWhatsApp"));
    _picture = makeButton(QString(), theme::kOutlined, _body);
    _picture->setObjectName(QStringLiteral("sharePicture"));
    _shareText = makeButton(QString(), theme::kOutlined, _body);
    _shareText->setObjectName(QStringLiteral("shareText"));
    _newSale = makeButton(QString(), theme::kText, _body);
    _newSale->setObjectName(QStringLiteral("newSale"));
    for (QPushButton* b : {_whatsApp, _picture, _shareText}) {
        b->setAutoDefault(false);
        b->setMinimumHeight(46);
        body->addWidget(b);
    }
    _newSale->setAutoDefault(true);  // Enter on it starts the next sale
    _newSale->setMinimumHeight(46);
    body->addWidget(_newSale);
    column->addWidget(_body);
    column->addStretch(1);
    setContent(new PageBody(content, 480));

    const auto expected = [this](std::exception_ptr) -> std::optional<QString> { return t()("share_failed"); };
    connect(_whatsApp, &QPushButton::clicked, this, [this, expected] {
        guardedAsync(
            this,
            [this]() -> QCoro::Task<> {
                QFuture<void> opening = openUrl(this->container(), whatsAppTextLink(_text));
                co_await opening;
            },
            expected, _whatsApp);
    });
    connect(_shareText, &QPushButton::clicked, this, [this, expected] {
        guardedAsync(
            this,
            [this]() -> QCoro::Task<> {
                QFuture<void> sharing = shareText(this->container(), _text);
                co_await sharing;
            },
            expected, _shareText);
    });
    connect(_picture, &QPushButton::clicked, this, [this] { guarded(this, [this] { shareImage(); }); });
    connect(_newSale, &QPushButton::clicked, this, [this] { guarded(this, [this] { goBack(); }); });
    retranslate();
    load();
}

void ReceiptScreen::load() {
    _failed = false;
    QPointer<ReceiptScreen> self(this);
    whenDone(this, read(salesRepoProvider)->saleDetail(_saleId), [self](QFuture<std::optional<SavedSale>> done) {
        if (!self) return;
        try {
            self->_sale = done.takeResult();
        } catch (...) {
            self->_failed = true;
        }
        self->refresh();
    });
    refresh();
}

void ReceiptScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("receipt"));
    _changeBanner->setText(
        tr("give_change", {{QStringLiteral("amount"), figureText(_change, tr("needs_fix"), Bound::amount)}}));
    _loadError->setText(tr("loading_failed"));
    _loadError->setAction(tr("retry"), [this] { load(); });
    _whatsApp->setText(tr("send_whatsapp"));
    _picture->setText(tr("share_picture"));
    _shareText->setText(tr("share_text"));
    _fixBanner->setText(tr("receipt_needs_fix"));
    _newSale->setText(tr("new_sale"));
    refresh();
}

void ReceiptScreen::refresh() {
    const AsyncValue<std::optional<Business>>& business = watch(businessProvider);
    const bool ready = _sale.has_value() && business.hasValue();
    _spinner->setVisible(!ready && !_failed);
    _loadError->setVisible(_failed);
    _body->setVisible(ready);
    if (!ready) return;
    const std::optional<Business>& shop = business.value();
    const QString name = shop ? shop->name : QString();
    const QString phone = shop ? shop->phone : QString();
    _text = receiptFor(*_sale, name, phone, _change, t());
    _receipt->setText(QString(_text).remove(QLatin1Char('*')));
    _changeBanner->setVisible(_change > 0);
    // A figure that needs a fix is never sent to a customer: the page shows
    // it marked, and says to mend the sale first.
    const bool held = _text.contains(needsFixWords());
    _fixBanner->setVisible(held);
    for (QPushButton* b : {_whatsApp, _picture, _shareText}) b->setEnabled(!held);
    if (isVisible()) {
        _newSale->setFocus();
        // The page opens at its top (its banners and the paper's head), with
        // the keyboard on New sale below for Enter.
        if (!_openedAtTop) {
            _openedAtTop = true;
            scrollIntoSight(_body, QRect(0, 0, _body->width(), 1));
        }
    }
}

void ReceiptScreen::shareImage() {
    // The picture is the paper as it shows once laid out: its margins round
    // the text wrapped at the paper's width. It is drawn from the text, not
    // grabbed from the widget, so a receipt whose text just arrived (and
    // whose paper has not grown to it yet) is still pictured whole.
    const QMargins margins = _paper->layout()->contentsMargins();
    const int width = _paper->width();
    const int textWidth = std::max(width - margins.left() - margins.right(), 1);
    QImage picture(width, margins.top() + _receipt->heightForWidth(textWidth) + margins.bottom(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.translate(margins.left(), margins.top());
        _receipt->draw(painter, textWidth);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    guardedAsync(
        this,
        [this, bytes]() -> QCoro::Task<> {
            QFuture<void> sharing =
                shareBytes(container(), QStringLiteral("receipt.png"), bytes, QStringLiteral("image/png"));
            co_await sharing;
        },
        [this](std::exception_ptr) -> std::optional<QString> { return t()("share_failed"); }, _picture);
}

void openReceipt(QWidget* from, ProviderContainer& container, const QString& saleId, std::int64_t changeKobo) {
    if (Navigator* nav = Navigator::of(from)) {
        auto* page = new ReceiptScreen(container, saleId, changeKobo);
        nav->push(page);
        page->setFocus();
    }
}

}  // namespace tavo

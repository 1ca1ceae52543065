/*
 * Builds the help page as a column of expandable cards, one per entry of kTopics, each holding an
 * animation read from the asset bundle under assets/help/<name>.gif, followed by a chat button for
 * the support number. Animation feeds the picture's bytes through a QBuffer to a QMovie, sizes
 * itself from the first frame, shrinks with its shape kept, and plays only while shown. Card
 * titles and button text are set in retranslate, which pairs each card with kTopics by index, so
 * cards must be appended in table order. The constructor enables the button before calling
 * retranslate, because the tooltip depends on that state.
 */
#include "ui/shell/help_screen.h"

#include "config.h"
#include "engine/asset_bundle.h"
#include "ui/kit/guarded.h"
#include "ui/kit/icons.h"
#include "ui/kit/links.h"
#include "ui/kit/rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QBuffer>
#include <QIcon>
#include <QPixmap>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tavo {

// Read once by the constructor; an empty number disables the chat button, and retranslate then
// gives it the explaining tooltip.
const Provider<QString> supportNumberProvider{"supportNumber",
                                              [](Ref&) { return QString::fromUtf8(config::kSupportNumber); }};

namespace {

constexpr char16_t kChatIcon = 0xe0b7;
constexpr int kBodyWidth = 1040;

struct Topic {
    const char* name;
    const char* titleKey;
};
// The order here is the order of the cards, and retranslate reads titleKey by card index.
constexpr Topic kTopics[] = {
    {"sell", trKey("help_sell")},
    {"add_item", trKey("help_add_item")},
    {"report", trKey("help_report")},
};

/// An animated picture with rounded corners, shown at its own size where the
/// page has the room, else narrower with its shape kept; it plays while shown.
/// Without a readable picture it shows nothing and takes no room.
class Animation : public QWidget {
public:
    // With no bytes, or bytes that do not decode to a frame with a size, _size stays empty: the
    // fixed size policy and zero size hint make the widget take no room.
    Animation(const std::optional<QByteArray>& bytes, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("helpAnimation"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        if (!bytes) return;
        // The movie reads from _buffer, so the bytes and buffer are members that live as long as
        // the widget.
        _bytes = *bytes;
        _buffer.setData(_bytes);
        _buffer.open(QIODevice::ReadOnly);
        _movie.setDevice(&_buffer);
        _movie.setCacheMode(QMovie::CacheAll);
        // Decoding frame 0 here is what gives the size used for layout before the movie ever
        // plays.
        if (!_movie.isValid() || !_movie.jumpToFrame(0)) return;
        _size = _movie.currentImage().size();
        if (_size.isEmpty()) return;
        // Height-for-width lets the layout give a shorter height when the page is narrower than
        // the picture.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        connect(&_movie, &QMovie::frameChanged, this, [this] { update(); });
    }
    bool hasPicture() const { return !_size.isEmpty(); }
    bool isPlaying() const { return _movie.state() == QMovie::Running; }
    QSize sizeHint() const override { return hasPicture() ? _size : QSize(0, 0); }
    QSize minimumSizeHint() const override {
        if (!hasPicture()) return {0, 0};
        // For an 800x450 picture the minimum is 240 wide and heightForWidth(240) = 450*240/800 =
        // 135 high; a picture narrower than 240 keeps its own width.
        const int w = std::min(kNarrowest, _size.width());
        return {w, heightForWidth(w)};
    }
    bool hasHeightForWidth() const override { return hasPicture(); }
    int heightForWidth(int width) const override {
        if (!hasPicture()) return 0;
        // The width is capped at the picture's own, so the height never grows past it: 800x450
        // gives 450 at width 1000 and 225 at width 400 (integer division).
        return _size.height() * std::min(width, _size.width()) / _size.width();
    }

protected:
    void showEvent(QShowEvent*) override {
        if (hasPicture()) _movie.start();
    }
    void hideEvent(QHideEvent*) override { _movie.stop(); }
    void paintEvent(QPaintEvent*) override {
        if (!hasPicture()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // For a 400x300 widget and an 800x450 picture, the bound is 400x300 and the kept shape
        // gives 400x225, centred across and placed at the top.
        const QSize shown = _size.scaled(size().boundedTo(_size), Qt::KeepAspectRatio);
        const QRectF box(QPointF((width() - shown.width()) / 2.0, 0), shown);
        QPainterPath clip;
        clip.addRoundedRect(box, 12, 12);
        p.setClipPath(clip);
        p.drawImage(box, _movie.currentImage());
    }

private:
    static constexpr int kNarrowest = 240;
    QByteArray _bytes;
    QBuffer _buffer;
    QMovie _movie;
    QSize _size;
};

}  // namespace

HelpScreen::HelpScreen(ProviderContainer& state, QWidget* parent) : BarPage(state, parent) {
    setObjectName(QStringLiteral("helpScreen"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // Without a bundle every animation gets no bytes and shows nothing.
    const AssetBundle* assets = read(assetsProvider);
    for (const Topic& topic : kTopics) {
        // Empty title here; retranslate fills it from the topic's key.
        auto* card = new ExpandableCard({}, content);
        card->setObjectName(QStringLiteral("help_") + QLatin1String(topic.name));
        card->header()->setFont(theme::font(17, 800));
        auto* body = new QWidget;
        auto* bodyLayout = new QVBoxLayout(body);
        bodyLayout->setContentsMargins(12, 12, 12, 12);
        const QString key = QStringLiteral("assets/help/") + QLatin1String(topic.name) + QStringLiteral(".gif");
        auto* animation = new Animation(assets ? assets->load(key) : std::nullopt, body);
        bodyLayout->addWidget(animation);
        card->setBody(body);
        column->addWidget(card);
        _cards.append(card);
    }
    _chat = makeButton({}, theme::kFilled, content);
    _chat->setObjectName(QStringLiteral("whatsappHelp"));
    _chat->setMinimumHeight(48);
    {
        // The chat symbol, drawn from the icon font in the button's text colour.
        QPixmap symbol(48, 48);
        symbol.fill(Qt::transparent);
        QPainter p(&symbol);
        p.setFont(theme::iconFont(40));
        p.setPen(Qt::white);
        p.drawText(symbol.rect(), Qt::AlignCenter, icons::glyph(kChatIcon));
        p.end();
        _chat->setIcon(QIcon(symbol));
        // The symbol is drawn at 48x48 and shown scaled to 22x22.
        _chat->setIconSize(QSize(22, 22));
    }
    column->addWidget(_chat);
    column->addStretch(1);
    // Wide enough for the animations' frames at their own size: a page as the
    // cashier sees it, its words readable.
    setContent(new PageBody(content, kBodyWidth));

    const QString number = read(supportNumberProvider);
    _chat->setEnabled(!number.isEmpty());
    // The number is captured by value when the page is built.
    connect(_chat, &QPushButton::clicked, this, [this, number] {
        // The page does not wait for the opener and says nothing either way.
        guarded(this, [this, &number] { (void)openUrl(container(), whatsAppChatLink(number)); });
    });
    retranslate();
}

void HelpScreen::showEvent(QShowEvent* event) {
    BarPage::showEvent(event);
    // The keyboard starts on the first lesson.
    QTimer::singleShot(0, this, [this] {
        if (!_cards.isEmpty()) _cards.first()->header()->setFocus(Qt::OtherFocusReason);
    });
}

void HelpScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("help"));
    // Cards were appended one per topic in kTopics order, so index i names the same topic in both.
    for (qsizetype i = 0; i < _cards.size(); ++i) _cards[i]->setTitle(tr(kTopics[i].titleKey));
    _chat->setText(tr("whatsapp_help"));
    // The tooltip is only set when the button is off, to say why.
    _chat->setToolTip(_chat->isEnabled() ? QString() : tr("support_number_not_set"));
}

}  // namespace tavo

// Every handler a user action starts runs its work through the kit's guarded
// helpers (guarded, guardedAsync, onClickAsync), so that no exception reaches
// the event loop. The pages' sources are read and each connect() is checked:
// a lambda's body calls a guarded helper, or is one call of a function of the
// area whose body does; a named slot (&Page::save) or a local lambda (submit)
// is followed to its definition the same way. What needs no guard is listed
// below, each with its reason.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <map>
#include <optional>

namespace {

const QString kSource = QStringLiteral(TAVO_SOURCE_DIR);

/// The areas of pages whose handlers are checked, by folder under app/ui/.
const char* const kAreas[] = {
    "sell", "money", "reports", "account", "stock", "intake", "shell", "kit",
};

/// Signals that carry no user action: a question's or a watcher's end that
/// answers the promise a guarded action awaits, an object going away, a
/// form's busy state that its page only shows (buttons on or off), a timer's
/// tick (the scanner's, which hands a code on through `scanned`, checked here).
const QStringList kPlumbingSignals = {QStringLiteral("destroyed"), QStringLiteral("finished"),
                                      QStringLiteral("busyChanged"), QStringLiteral("timeout")};

/// Slots that do no work that can fail: they only close a question, move the
/// focus, or pass a key on to a button whose own click is checked here.
const QStringList kHarmlessSlots = {
    QStringLiteral("&QDialog::reject"),     // closes a question unanswered
    QStringLiteral("&QPushButton::click"),  // Return in a field clicks its button, whose handler is checked
    QStringLiteral("&QAbstractButton::click"),
    QStringLiteral("&QDialog::accept"),         // answers a question that a guarded action awaits
    QStringLiteral("&PageBar::backRequested"),  // a signal passed on as the bar's own, whose handlers are checked
    QStringLiteral("&PinPad::backspace"),       // removes a typed digit, nothing more
};

/// Statements (whitespace removed, each may stand under an `if (...)`) that
/// do no work that can fail. A lambda whose body is only such statements
/// needs no guard.
const QStringList kHarmlessStatements = {
    // moves the focus
    QStringLiteral(R"((_?\w+(->\w+\(\))*->)?setFocus\((Qt::\w+)?\))"),
    // clears a field's error text
    QStringLiteral(R"(_?\w+->setError\((QString\(\)|\{\})\))"),
    // remembers that the cashier typed
    QStringLiteral(R"(_justSaved=false)"),
    // keeps what was typed, chosen or slid into a member, to be read and
    // checked by the guarded action that uses it (save, send, next)
    QStringLiteral(R"((\*\w+|_\w+(\.\w+|\[[\w:<>()]*\])*)=)"
                   R"((\w+(\.trimmed\(\)|\.toLower\(\))*|\w+/[\d.]+|""|QStringLiteral\(""\)|)"
                   R"(QString::fromLatin1\(\w+\)|\w+->text\(\)))"),
    // repaints
    QStringLiteral(R"(((_?\w+|viewport\(\))->)?update\(\))"),
    // changes a widget's current row, tab or chip, or passes a signal on as
    // the widget's own, or clicks a button: what that starts runs in handlers
    // that are checked here where they are connected
    QStringLiteral(R"((_\w+->)?setCurrentIndex\((\w+|_\w+->index\([\w.(),]*\))\))"),
    QStringLiteral(R"(emit\w+\(\w*\))"),
    QStringLiteral(R"(click\(\))"),
    // answers a sheet or a dialog: the guarded action that asked goes on
    QStringLiteral(R"((BottomSheet::of\(\w+\)|sheet)->answer\((\w+|QVariant\(\w*\)|\w+->text\(\)\.trimmed\(\))?\))"),
    QStringLiteral(R"(\w+->accept\(\))"),
    // shows a menu (its entries' handlers are checked), turns a button on or
    // off by what was typed, opens or closes a row
    QStringLiteral(R"(_\w+->popup\([\w\->(),]*\))"),
    QStringLiteral(R"(\w+->setEnabled\(!?\w+(\.\w+\(\))*\))"),
    QStringLiteral(R"(setExpanded\(!_\w+\))"),
    // a pin pad's key adds a digit; the whole entry goes to the pad owner's
    // callback, which runs guarded (lock and setup pages)
    QStringLiteral(R"(tap\((\w+|QStringLiteral\(""\))\))"),
};

const QRegularExpression kHarmlessBody(
    QStringLiteral(R"(^((if\([^;{}]*\))?(%1);)*$)").arg(kHarmlessStatements.join('|')));

/// Guarded helpers of the kit.
const QRegularExpression kGuard(QStringLiteral(R"(\b(guarded|guardedAsync|onClickAsync)\s*\()"));

QString readFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

/// `text` with comments blanked and string and character literals emptied,
/// so that brackets inside them count for nothing.
QString stripped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        if (c == '/' && next == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            out += '\n';
        } else if (c == '/' && next == '*') {
            i += 2;
            while (i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/')) ++i;
            ++i;
            out += ' ';
        } else if (c == 'R' && next == '"') {
            const qsizetype open = text.indexOf('(', i);
            const QString end = ')' + text.mid(i + 2, open - i - 2) + '"';
            i = text.indexOf(end, open) + end.size() - 1;
            out += QStringLiteral("\"\"");
        } else if (c == '"' || c == '\'') {
            for (++i; i < text.size() && text[i] != c; ++i)
                if (text[i] == '\\') ++i;
            out += c;
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

/// The index just past the bracket that closes the one at `open`, or -1.
qsizetype closing(const QString& text, qsizetype open) {
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0) return i + 1;
        }
    }
    return -1;
}

/// The arguments of the call whose '(' is at `open`, split at top-level commas.
QStringList arguments(const QString& text, qsizetype open) {
    const qsizetype end = closing(text, open);
    QStringList args;
    if (end < 0) return args;
    int depth = 0;
    qsizetype start = open + 1;
    for (qsizetype i = open + 1; i < end - 1; ++i) {
        const QChar c = text[i];
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') --depth;
        if (c == ',' && depth == 0) {
            args << text.mid(start, i - start).trimmed();
            start = i + 1;
        }
    }
    args << text.mid(start, end - 1 - start).trimmed();
    return args;
}

/// The body (between its braces) of the lambda that `text` starts, or none.
std::optional<QString> lambdaBody(const QString& text) {
    if (!text.startsWith('[')) return std::nullopt;
    const qsizetype brace = text.indexOf('{', closing(text, 0));
    if (brace < 0) return std::nullopt;
    const qsizetype end = closing(text, brace);
    if (end < 0) return std::nullopt;
    return text.mid(brace + 1, end - brace - 2);
}

struct Sources {
    /// Each source file of the areas, by path, stripped.
    std::map<QString, QString> files;

    /// The body of the function `Class::name` (or `name` with any class) defined
    /// in `file`, else anywhere in the areas, or none.
    std::optional<QString> function(const QString& file, const QString& qualified) const {
        const QString pattern = qualified.contains(QStringLiteral("::"))
                                    ? QRegularExpression::escape(qualified)
                                    : QStringLiteral(R"(\w+::)") + QRegularExpression::escape(qualified);
        const QRegularExpression definition(QStringLiteral(R"(\b%1\s*\()").arg(pattern));
        QStringList order{file};
        for (const auto& f : files)
            if (f.first != file) order << f.first;
        for (const QString& path : order) {
            const QString& text = files.at(path);
            for (auto it = definition.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                const qsizetype paramsEnd = closing(text, m.capturedEnd() - 1);
                // A definition: after its parameters (and const, noexcept, a return
                // type) comes its body, not a ';' or an operator.
                static const QRegularExpression tail(
                    QStringLiteral(R"(^\s*(const\s*)?(noexcept\s*)?(->\s*[\w:<>]+\s*)?\{)"));
                const QRegularExpressionMatch t = tail.match(text.mid(paramsEnd, 200));
                if (!t.hasMatch()) continue;
                const qsizetype brace = paramsEnd + t.capturedLength() - 1;
                const qsizetype end = closing(text, brace);
                if (end > 0) return text.mid(brace + 1, end - brace - 2);
            }
        }
        return std::nullopt;
    }

    /// The body of the lambda held by the local `name` in `file`, or none.
    std::optional<QString> localLambda(const QString& file, const QString& name) const {
        const QString& text = files.at(file);
        const QRegularExpression declaration(
            QStringLiteral(R"(\b(auto|std::function<[^;]*?>)\s+%1\s*=\s*)").arg(QRegularExpression::escape(name)));
        const QRegularExpressionMatch m = declaration.match(text);
        if (!m.hasMatch()) return std::nullopt;
        return lambdaBody(text.mid(m.capturedEnd()));
    }

    /// Whether `body` goes through a guarded helper: it calls one, or (after
    /// checks that only end it early) it is one call of a function of the areas
    /// that does, such as a page's own wrapper of guardedAsync.
    bool guardedBody(const QString& file, const QString& body, int depth = 0) const {
        if (kGuard.match(body).hasMatch()) return true;
        if (depth > 3) return false;
        QString rest = body.trimmed();
        static const QRegularExpression lead(
            QStringLiteral(R"(^(if\s*\([^;{}]*\)\s*return\s*;|QPointer<\w+>\s+\w+\(this\)\s*;)\s*)"));
        for (QRegularExpressionMatch m = lead.match(rest); m.hasMatch(); m = lead.match(rest))
            rest = rest.mid(m.capturedEnd());
        static const QRegularExpression call(
            QStringLiteral(R"(^(?:if\s*\([\w\s.!&|]*\)\s*)?(?:return\s+)?(?:(?:this|self|page)\s*->\s*)?(\w+)\s*\()"));
        const QRegularExpressionMatch m = call.match(rest);
        if (!m.hasMatch()) return false;
        const qsizetype end = closing(rest, m.capturedEnd() - 1);
        if (end < 0 || rest.mid(end).trimmed() != QStringLiteral(";")) return false;
        std::optional<QString> callee = function(file, m.captured(1));
        if (!callee) callee = localLambda(file, m.captured(1));
        return callee && guardedBody(file, *callee, depth + 1);
    }

    /// Why the slot `slot` connected in `file` is not guarded, or none when it is.
    std::optional<QString> problem(const QString& file, const QString& slot) const {
        if (kHarmlessSlots.contains(slot)) return std::nullopt;
        std::optional<QString> body = lambdaBody(slot);
        if (!body && slot.startsWith('&')) body = function(file, slot.mid(1));
        static const QRegularExpression identifier(QStringLiteral(R"(^\w+$)"));
        if (!body && identifier.match(slot).hasMatch()) body = localLambda(file, slot);
        if (!body) return QStringLiteral("slot not found: ") + slot;
        if (kHarmlessBody.match(QString(*body).remove(QRegularExpression(QStringLiteral(R"(\s+)")))).hasMatch())
            return std::nullopt;
        if (guardedBody(file, *body)) return std::nullopt;
        return QStringLiteral("not guarded: ") + slot.simplified().left(160);
    }
};

Sources readAreas() {
    Sources sources;
    for (const char* area : kAreas) {
        QDirIterator it(kSource + QStringLiteral("/app/ui/") + QLatin1String(area), {QStringLiteral("*.cpp")},
                        QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            sources.files[path.mid(kSource.size() + 1)] = stripped(readFile(path));
        }
    }
    return sources;
}

TEST(HandlersGuarded, EveryAreaHasSourcesToCheck) {
    const Sources sources = readAreas();
    for (const char* area : kAreas) {
        const QString folder = QStringLiteral("app/ui/") + QLatin1String(area) + '/';
        const bool found = std::any_of(sources.files.begin(), sources.files.end(),
                                       [&](const auto& file) { return file.first.startsWith(folder); });
        EXPECT_TRUE(found) << area;
    }
}

// The shapes that pass unguarded stay narrow: work beside them, or inside
// them, is still found.
TEST(HandlersGuarded, HarmlessShapesLetNoWorkThrough) {
    Sources sources;
    sources.files[QStringLiteral("page.cpp")] = stripped(QStringLiteral(
        "void Page::save() { _repo->save(_draft); }\n"
        "void Page::remove(const Item& item) { guardedAsync(this, [this, item]() -> QCoro::Task<> { co_return; }); }\n"));
    const struct {
        const char* slot;
        bool passes;
    } cases[] = {
        {"[this, i](const QString& t) { _lines[i].qtyText = t; }", true},
        {"[this, i](const QString& t) { _lines[i].qty = toMilli(t); }", false},
        {"[this](const QString& t) { _s.name = t; save(); }", false},
        {"[content] { BottomSheet::of(content)->answer(); }", true},
        {"[content] { BottomSheet::of(content)->answer(load()); }", false},
        {"[this] { if (_shown) remove(*_shown); }", true},
        {"[this] { if (_shown) save(); }", false},
        {"[this] { if (ready(load())) remove(*_shown); }", false},
        {"&Page::save", false},
        {"[this] { guarded(this, [this] { save(); }); }", true},
    };
    for (const auto& c : cases) {
        const QString slot = stripped(QString::fromLatin1(c.slot));
        EXPECT_EQ(!sources.problem(QStringLiteral("page.cpp"), slot).has_value(), c.passes) << c.slot;
    }
}

TEST(HandlersGuarded, EveryConnectedUserActionRunsThroughAGuardedHelper) {
    const Sources sources = readAreas();
    static const QRegularExpression connectCall(QStringLiteral(R"(\bconnect\s*\()"));
    int checked = 0;
    for (const auto& [path, text] : sources.files) {
        for (auto it = connectCall.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // A declaration or definition of a function named connect is no call.
            if (text.mid(0, m.capturedStart()).trimmed().endsWith(QStringLiteral("void"))) continue;
            const QStringList args = arguments(text, m.capturedEnd() - 1);
            ASSERT_GE(args.size(), 3) << path.toStdString() << ": " << args.join(',').toStdString();
            const QString signal = args[1].section(QStringLiteral("::"), -1).trimmed();
            if (kPlumbingSignals.contains(signal)) continue;
            ++checked;
            const int line = static_cast<int>(text.left(m.capturedStart()).count('\n')) + 1;
            if (const std::optional<QString> problem = sources.problem(path, args.last()))
                ADD_FAILURE() << path.toStdString() << ":" << line << ": " << signal.toStdString() << ": "
                              << problem->toStdString();
        }
    }
    EXPECT_GT(checked, 50);
}

}  // namespace

// A test's keys reach a page as a keyboard's do: through the window, where the
// key stream judges them (tests/ui/keys.h). A QTest key call goes to the widget
// straight and would test a path no cashier's key takes.
TEST(TestKeys, EveryTestTypesThroughTheWindow) {
    static const QRegularExpression direct(
        QStringLiteral(R"(\bQTest::key(Click|Clicks|Press|Release|Event|Sequence)\s*\()"));
    QStringList found;
    QDirIterator it(kSource + QStringLiteral("/tests"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String("/tests/ui/keys.h")) ||
            path.endsWith(QLatin1String("/handlers_guarded_test.cpp")))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        for (auto m = direct.globalMatch(text); m.hasNext();)
            found << path + QStringLiteral(": ") + m.next().captured(0);
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

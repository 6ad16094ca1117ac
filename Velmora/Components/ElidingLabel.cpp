#include "Velmora/Components/ElidingLabel.hpp"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

namespace {

const QChar ellipsis(0x2026);

// Line breaks of the text are kept; everything else wraps at word boundaries or, for paths, anywhere.
QString forLayout(QString text) {
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

template <class Visit>
int layoutLines(const QString& text, const QFont& font, int width, Visit&& visit) {
    QTextLayout layout(forLayout(text), font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(QGuiApplication::layoutDirection());
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        visit(line);
        ++count;
    }
    layout.endLayout();
    return count;
}

// Never cuts between the two halves of a surrogate pair.
qsizetype headLength(const QString& text, qsizetype length) {
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate()) {
        --length;
    }
    return length;
}
qsizetype tailStart(const QString& text, qsizetype start) {
    if (start > 0 && start < text.size() && text.at(start).isLowSurrogate()) {
        ++start;
    }
    return start;
}

// What closes the direction controls `text` leaves open at its end, innermost first. A record text in a
// longer one stands in an isolate (support::isolatedText); a cut inside it would otherwise take the
// ellipsis into the isolate, where a right-to-left text puts it before its own words, not after them.
// An isolate's end closes the embeddings opened inside it; an embedding's end closes no isolate.
QString closingControls(const QString& text) {
    const auto isIsolate = [](QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2068; };
    QString open;
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (isIsolate(c) || code == 0x202A || code == 0x202B || code == 0x202D || code == 0x202E) {
            open += c;
        } else if (code == 0x202C) {
            if (!open.isEmpty() && !isIsolate(open.back())) {
                open.chop(1);
            }
        } else if (code == 0x2069) {
            for (qsizetype i = open.size() - 1; i >= 0; --i) {
                if (isIsolate(open[i])) {
                    open.truncate(i);
                    break;
                }
            }
        }
    }
    QString closing;
    for (qsizetype i = open.size() - 1; i >= 0; --i) {
        closing += isIsolate(open[i]) ? QChar(0x2069) : QChar(0x202C);
    }
    return closing;
}

QString middleCut(const QString& text, qsizetype kept) {
    const qsizetype head = headLength(text, (kept + 1) / 2);
    const qsizetype tail = tailStart(text, text.size() - kept / 2);
    return text.left(head) + ellipsis + text.mid(tail);
}

}  // namespace

ElidingLabel::ElidingLabel(const QString& text, int maximumLines, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent), maximumLines_(std::max(1, maximumLines)), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setCopyable(true);
    setFullText(text);
}

void ElidingLabel::setFullText(const QString& text) {
    full_ = text;
    PlainText::setToolTip(this, text);
    setAccessibleName(text);
    relayout();
    updateGeometry();
    update();
}

void ElidingLabel::setCopyable(bool copyable) {
    setFocusPolicy(copyable ? Qt::StrongFocus : Qt::NoFocus);
    copyable_ = copyable;
}

void ElidingLabel::copy() const {
    QApplication::clipboard()->setText(full_);
}

int ElidingLabel::lineCount(const QString& text, const QFont& font, int width) {
    if (text.isEmpty()) {
        return 1;
    }
    return layoutLines(text, font, width, [](QTextLine&) {});
}

QString ElidingLabel::elided(const QString& text, const QFont& font, int width, int maximumLines,
                             Qt::TextElideMode mode) {
    if (mode == Qt::ElideNone || lineCount(text, font, width) <= maximumLines) {
        return text;
    }
    if (mode == Qt::ElideRight) {
        // The lines before the last stay whole; the last one keeps as much of the rest as fits beside the
        // ellipsis, cut between two characters as the reader sees them. Each cut is tried in the whole
        // text, as it is drawn: the rest measured as a line of its own (QFontMetrics::elidedText) may
        // start inside an isolate and keeps a closing control after its ellipsis, and the "…" added
        // after that pushed the end onto a line the label does not show.
        qsizetype lastStart = 0;
        int index = 0;
        layoutLines(text, font, width, [&](QTextLine& line) {
            if (index < maximumLines - 1) {
                lastStart = line.textStart() + line.textLength();
            }
            ++index;
        });
        const QString kept = text.left(lastStart);
        const QString rest = text.mid(lastStart).replace(QLatin1Char('\n'), QLatin1Char(' '));
        std::vector<qsizetype> cuts{0};
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, rest);
        for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
            cuts.push_back(at);
        }
        const auto cut = [&](std::size_t choice) {
            QString shown = kept + rest.left(cuts[choice]);
            while (shown.size() > kept.size() && shown.back().isSpace()) {
                shown.chop(1);
            }
            return shown + closingControls(shown) + ellipsis;
        };
        std::size_t low = 0;
        std::size_t high = cuts.size() - 1;
        while (low < high) {
            const std::size_t middle = (low + high + 1) / 2;
            if (lineCount(cut(middle), font, width) <= maximumLines) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        return cut(low);
    }
    // The longest cut that still fits; a cut at the start works from the end alike.
    qsizetype low = 0;
    qsizetype high = text.size() - 1;
    const auto cut = [&](qsizetype kept) {
        if (mode == Qt::ElideLeft) {
            return ellipsis + text.mid(tailStart(text, text.size() - kept));
        }
        return middleCut(text, kept);
    };
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (lineCount(cut(middle), font, width) <= maximumLines) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return cut(low);
}

void ElidingLabel::relayout() {
    const int width = contentsRect().width();
    const QString shown = width > 0 ? elided(full_, font(), width, maximumLines_, mode_) : full_;
    if (shown != text()) {
        QLabel::setText(shown);
    }
}

QSize ElidingLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& line : full_.split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    // Ask for the width of the text on one line; the layout decides how much it gets.
    const int width = std::min(widest, 420) + 1;
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(),
            heightForWidth(width + margins.left() + margins.right())};
}

QSize ElidingLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return {metrics.horizontalAdvance(QStringLiteral("M…M")) + margins.left() + margins.right(),
            metrics.lineSpacing() + margins.top() + margins.bottom()};
}

int ElidingLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int inner = std::max(1, width - margins.left() - margins.right());
    const int lines = std::min(maximumLines_, lineCount(full_, font(), inner));
    return lines * QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom();
}

void ElidingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect area = contentsRect();
    const int lineSpacing = QFontMetrics(font()).lineSpacing();
    QTextLayout layout(forLayout(text()), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A text that starts with right-to-left letters still reads in the window's direction, from its left.
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    int y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, area.width()));
        line.setPosition(QPointF(0, y));
        y += lineSpacing;
    }
    layout.endLayout();
    layout.draw(&painter, area.topLeft());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = area;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    relayout();
}

void ElidingLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        relayout();
        updateGeometry();
    }
}

void ElidingLabel::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy) && copyable_) {
        copy();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ElidingLabel::contextMenuEvent(QContextMenuEvent* event) {
    if (!copyable_) {
        QLabel::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    menu.addAction(PlainText::buttonText(QStringLiteral("Kopieren")), this, &ElidingLabel::copy);
    menu.exec(event->globalPos());
}

}  // namespace velmora::app

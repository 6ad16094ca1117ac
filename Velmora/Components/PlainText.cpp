#include "Velmora/Components/PlainText.hpp"

#include <cstddef>
#include <utility>
#include <vector>

#include <QEvent>
#include <QMargins>
#include <QTextDocument>
#include <QTextOption>

#include "Support/IsolatedText.hpp"

namespace velmora::app {

namespace {

// Layouts ask a wrapping label for its height at the same few widths again and again, and each answer
// lays out and shapes the whole text anew (a few milliseconds for a dialog of explanations on every
// relayout). The label keeps its last answers for as long as what they depend on stays the same.
class PlainTextLabel final : public QLabel {
  public:
    explicit PlainTextLabel(QWidget* parent) : QLabel(parent) {}

    int heightForWidth(int width) const override {
        const Key key{wordWrap(), margin(), indent(), contentsMargins(), text()};
        if (key != key_) {
            key_ = key;
            answers_.clear();
        }
        for (const auto& [askedWidth, height] : answers_) {
            if (askedWidth == width) {
                return height;
            }
        }
        const int height = QLabel::heightForWidth(width);
        if (answers_.size() == keptAnswers) {
            answers_.erase(answers_.begin());
        }
        answers_.emplace_back(width, height);
        return height;
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        followWindowDirection();
        QLabel::paintEvent(event);
    }

    void changeEvent(QEvent* event) override {
        // A new font or style lays the text out differently.
        answers_.clear();
        QLabel::changeEvent(event);
    }

  private:
    // A label whose text can be selected lays it out as a document, and a document takes the direction
    // of a line from its first strong letter, counting those inside an isolate: a record text of Hebrew
    // letters would stand at the right edge and turn the words after it to its left. Its lines read in
    // the window's direction instead, as those of a label that only draws its text do.
    void followWindowDirection() {
        auto* document = findChild<QTextDocument*>();
        if (document == nullptr || document->defaultTextOption().textDirection() == layoutDirection()) {
            return;
        }
        QTextOption option = document->defaultTextOption();
        option.setTextDirection(layoutDirection());
        document->setDefaultTextOption(option);
    }

    // The text last, so that it is compared only when all else is equal.
    struct Key {
        bool wordWrap = false;
        int margin = 0;
        int indent = 0;
        QMargins contents;
        QString text;

        bool operator==(const Key&) const = default;
    };
    static constexpr std::size_t keptAnswers = 4;

    mutable Key key_;
    mutable std::vector<std::pair<int, int>> answers_;
};

}  // namespace

QString PlainText::from(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString PlainText::isolated(std::string_view utf8) {
    return from(support::isolatedText(utf8));
}

QString PlainText::isolated(const QString& text) {
    return isolated(text.toStdString());
}

QString PlainText::message(std::string_view utf8) {
    return from(support::isolatedMessage(utf8));
}

QString PlainText::message(const QString& text) {
    return message(text.toStdString());
}

QLabel* PlainText::label(const QString& text, QWidget* parent) {
    auto* label = new PlainTextLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

void PlainText::wrap(QLabel* label, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical) {
    label->setWordWrap(true);
    QSizePolicy policy(horizontal, vertical);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
}

QString PlainText::toolTip(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    // Marked as rich text on purpose, so the escaped markup is shown literally, line breaks kept.
    return QStringLiteral("<qt style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</qt>");
}

void PlainText::setToolTip(QWidget* widget, const QString& text) {
    // The last tooltip text given here, so that a description that merely repeats it follows it.
    static constexpr const char* shownProperty = "plainToolTip";
    const QString description = widget->accessibleDescription();
    if (description.isEmpty() || description == widget->property(shownProperty).toString()) {
        widget->setAccessibleDescription(text);
    }
    widget->setProperty(shownProperty, text);
    widget->setToolTip(toolTip(text));
}

QString PlainText::buttonText(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return shown;
}

}  // namespace velmora::app

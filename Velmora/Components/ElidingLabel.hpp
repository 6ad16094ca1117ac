#pragma once

#include <QLabel>
#include <QString>

namespace velmora::app {

// A plain text in at most a given number of lines at the width it gets: a longer text loses its end or
// its middle (where the ellipsis then stands), so the start and the end of a path stay readable. Long
// words and paths wrap anywhere. The full text is always the tooltip and the accessible name, and
// copying (the copy shortcut or "Kopieren" in the context menu) yields the full text, never the
// shortened one. It never interprets markup.
class ElidingLabel : public QLabel {
    Q_OBJECT
  public:
    // As many lines as the text needs: with `Qt::ElideNone` the label only wraps, anywhere it must.
    static constexpr int anyNumberOfLines = 1 << 16;

    ElidingLabel(const QString& text, int maximumLines, Qt::TextElideMode mode, QWidget* parent = nullptr);

    QString fullText() const { return full_; }
    void setFullText(const QString& text);
    // What is drawn now, at the current width.
    QString shownText() const { return text(); }
    bool isElided() const { return shownText() != full_; }
    int maximumLines() const { return maximumLines_; }

    // Whether the user can focus the label and copy its text; on by default.
    void setCopyable(bool copyable);
    bool isCopyable() const { return copyable_; }
    // Puts the full text on the clipboard.
    void copy() const;

    // `text` shortened to fit `maximumLines` lines of `width` pixels in `font`; unchanged when it fits.
    static QString elided(const QString& text, const QFont& font, int width, int maximumLines,
                          Qt::TextElideMode mode);
    // The number of lines `text` takes at `width`.
    static int lineCount(const QString& text, const QFont& font, int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void relayout();

    QString full_;
    int maximumLines_;
    Qt::TextElideMode mode_;
    bool copyable_ = true;
};

}  // namespace velmora::app

#include "Velmora/Components/ListDetailSplit.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/WidgetDisposal.hpp"

namespace velmora::app {

namespace {

// A column that reports a fixed ideal width whatever its content asks for, within its limits.
class Column : public QWidget {
  public:
    Column(int idealWidth, QWidget* parent) : QWidget(parent), idealWidth_(idealWidth) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    QSize sizeHint() const override {
        const QSize content = QWidget::sizeHint();
        return {idealWidth_ > 0 ? idealWidth_ : content.width(), content.height()};
    }
    QSize minimumSizeHint() const override { return {minimumWidth(), 0}; }

    void put(QWidget* view) { static_cast<QVBoxLayout*>(layout())->addWidget(view); }

  private:
    int idealWidth_;
};

// The divider is drawn as a hairline; the splitter still gives it a few points on either side to grab.
class DividerHandle : public QSplitterHandle {
  public:
    using QSplitterHandle::QSplitterHandle;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(contentsRect(), Palette::separator());
    }
};

class Splitter : public QSplitter {
  public:
    explicit Splitter(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
        setHandleWidth(1);
        setChildrenCollapsible(false);
    }

  protected:
    QSplitterHandle* createHandle() override { return new DividerHandle(orientation(), this); }
};

}  // namespace

ListDetailSplit::ListDetailSplit(QWidget* list, QWidget* detail, QWidget* parent)
    : QWidget(parent), list_(list), detail_(detail) {
    setObjectName(QStringLiteral("listDetailSplit"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* listColumn = new Column(listIdealWidth, this);
    listColumn->setObjectName(QStringLiteral("listColumn"));
    listColumn->setMinimumWidth(listMinimumWidth);
    listColumn->setMaximumWidth(listMaximumWidth);
    listColumn->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    listColumn->put(list_);
    listColumn_ = listColumn;

    auto* detailColumn = new Column(0, this);
    detailColumn->setObjectName(QStringLiteral("detailColumn"));
    detailColumn->setMinimumWidth(detailMinimumWidth);
    detailColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    detailColumn->put(detail_);
    detailColumn_ = detailColumn;

    auto* splitter = new Splitter(this);
    splitter->setObjectName(QStringLiteral("listDetailSplitter"));
    splitter->addWidget(listColumn_);
    splitter->addWidget(detailColumn_);
    // Named after the widgets are in: the splitter names each handle as it adds it.
    splitter->handle(1)->setObjectName(QStringLiteral("splitDivider"));
    // The list starts at its ideal width and keeps the width it was dragged to; every point the window
    // gains or loses goes to the detail.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    row->addWidget(splitter);
}

void ListDetailSplit::setDetail(QWidget* detail) {
    if (detail == detail_) {
        return;
    }
    WidgetDisposal::discard(detail_);
    detail_ = detail;
    static_cast<Column*>(detailColumn_)->put(detail_);
}

}  // namespace velmora::app

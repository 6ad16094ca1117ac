#include "Velmora/Components/ListDetailSplit.hpp"
#include "Velmora/Components/WidgetDisposal.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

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

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("splitDivider"));
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedWidth(1);

    auto* detailColumn = new Column(0, this);
    detailColumn->setObjectName(QStringLiteral("detailColumn"));
    detailColumn->setMinimumWidth(detailMinimumWidth);
    detailColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    detailColumn->put(detail_);
    detailColumn_ = detailColumn;

    // The list keeps its ideal width; every extra point goes to the detail.
    row->addWidget(listColumn_, 0);
    row->addWidget(divider, 0);
    row->addWidget(detailColumn_, 1);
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

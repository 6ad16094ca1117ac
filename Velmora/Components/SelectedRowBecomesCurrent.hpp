#pragma once

#include <QItemSelection>
#include <QItemSelectionModel>

namespace velmora::app {

// A reader's action on a row of a list selects it without making it current, and a list's detail follows
// the current row: the first row of `selected` becomes current, as a click makes it. Called from the
// selection model's selectionChanged while the owner is not putting its own selection in place.
inline void makeSelectedRowCurrent(QItemSelectionModel* model, const QItemSelection& selected) {
    const QModelIndexList indexes = selected.indexes();
    if (!indexes.isEmpty() && indexes.front() != model->currentIndex()) {
        model->setCurrentIndex(indexes.front(), QItemSelectionModel::NoUpdate);
    }
}

}  // namespace velmora::app

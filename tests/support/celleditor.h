#pragma once

#include "programmegrid.h"

#include <gtest/gtest.h>

#include <QAbstractItemDelegate>
#include <QStyleOptionViewItem>

#include <memory>

// Opens the cell's editor as a click would, lets `edit` work on it and closes it, keeping
// what the editor accepts.
template<typename Editor, typename Edit>
void editCell(ProgrammeGrid &grid, int row, int column, Edit edit)
{
    QAbstractItemDelegate *delegate = grid.itemDelegate();
    const QModelIndex index = grid.model()->index(row, column);
    std::unique_ptr<QWidget> editor(
        delegate->createEditor(grid.viewport(), QStyleOptionViewItem(), index));
    auto *typed = qobject_cast<Editor *>(editor.get());
    ASSERT_NE(typed, nullptr);
    delegate->setEditorData(typed, index);
    edit(*typed);
    delegate->setModelData(typed, grid.model(), index);
}

/*
 * Works out a row's live state, reason and cause from the model's live-state roles on column 0 of
 * that row, whatever column the given index is in, and turns them into a painted bar and a hint
 * text. PaintMappingStateMark and MappingStateHint both go through StateOf, so a row draws a bar
 * exactly when it has hint words. The hint is built from the state's translated words, the reason,
 * and then the cause text on a line of its own.
 */
#include "app/MappingStateMark.h"

#include "app/MappingTableModel.h"
#include "model/ClientCause.h"
#include "model/MappingLiveState.h"

#include <QColor>
#include <QCoreApplication>
#include <QPainter>
#include <QRect>

namespace quillon {

namespace {

using State = MappingLiveState::State;

State StateOf(const QModelIndex& index)
{
    // Any cell of the row gives the same answer: the live roles are answered only on column 0.
    const QModelIndex cell = index.siblingAtColumn(MappingTableModel::ColRowNumber);
    return State(cell.data(MappingTableModel::LiveStateRole).toInt());
}

} // namespace

void PaintMappingStateMark(QPainter* painter, const QRect& cell, const QModelIndex& index)
{
    QColor colour;
    // State::None returns here, before save(), so a row without a mark leaves the painter
    // untouched.
    switch (StateOf(index)) {
    case State::Up:
        colour = QColor(40, 167, 69);
        break;
    case State::Failed:
        colour = QColor(220, 53, 69);
        break;
    case State::Waiting:
        colour = QColor(240, 173, 0);
        break;
    case State::None:
        return;
    }
    painter->save();
    // The bar is 4 px wide, 1 px in from the cell's left edge, with 2 px kept free above and
    // below; a 21 px row gets a bar 17 px tall.
    painter->fillRect(QRect(cell.left() + 1, cell.top() + 2, 4, cell.height() - 4), colour);
    painter->restore();
}

QString MappingUpHint()
{
    return QCoreApplication::translate("MappingStateMark",
                                       "中转服务器已接受此映射（不表示本地服务可以访问）");
}

namespace {

// The mark's words alone.
QString WordsHint(const QModelIndex& index)
{
    const QModelIndex cell = index.siblingAtColumn(MappingTableModel::ColRowNumber);
    const QString reason = cell.data(MappingTableModel::LiveReasonRole).toString();
    // An empty reason adds nothing. Otherwise the reason goes on a new line for Up and Waiting,
    // and after ": " on the same line for Failed.
    switch (StateOf(index)) {
    case State::Up:
        // "start proxy success" means the relay took the mapping on; whether
        // the local service answers shows only when someone connects.
        return MappingUpHint() + (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason);
    case State::Failed:
        return QCoreApplication::translate("MappingStateMark", "映射失败") +
               (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
    case State::Waiting:
        return QCoreApplication::translate("MappingStateMark", "等待隧道客户端") +
               (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason);
    case State::None:
        break;
    }
    return {};
}

} // namespace

QString MappingStateHint(const QModelIndex& index)
{
    const QModelIndex cell = index.siblingAtColumn(MappingTableModel::ColRowNumber);
    const QString hint = WordsHint(index);
    // What the client's words mean for the user, on a line of its own.
    const QString cause = CauseText(ClientCause(cell.data(MappingTableModel::LiveCauseRole).toInt()));
    // The cause line is added only when both texts are there, so a row with no mark gets an empty
    // hint even when it has a cause.
    return cause.isEmpty() || hint.isEmpty() ? hint : hint + QLatin1Char('\n') + cause;
}

} // namespace quillon

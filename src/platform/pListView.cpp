/*
 * Speeds up long item views. Standard style icons are built once and shared from a static map. The
 * eliding delegate caches each long cell text, cut to fit, keyed by row, column and width. Paint
 * draws the cached cut, sizeHint measures at most kShortText characters, and any model change
 * clears the cache.
 */
#include "platform/pListView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMap>
#include <QPainter>

namespace {
// Cut texts kept at most; beyond that the cache starts again (a few screens' worth).
constexpr int kCacheLimit = 20000;
} // namespace

const QIcon &ListIcons::Standard(QStyle::StandardPixmap which) {
  static QMap<int, QIcon> icons;
  auto it = icons.find(int(which));
  // Each kind is asked of the application style on its first request only.
  if (it == icons.end()) it = icons.insert(int(which), QApplication::style()->standardIcon(which));
  return *it;
}

// Only a model already set here is connected; a model set later would leave stale cut texts.
TElidingDelegate::TElidingDelegate(QAbstractItemView *view) : QStyledItemDelegate(view) {
  view->setItemDelegate(this);
  if (QAbstractItemModel *model = view->model()) {
    const auto forget = [this] { Forget(); };
    connect(model, &QAbstractItemModel::modelReset, this, forget);
    connect(model, &QAbstractItemModel::dataChanged, this, forget);
    connect(model, &QAbstractItemModel::rowsInserted, this, forget);
    connect(model, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(model, &QAbstractItemModel::rowsMoved, this, forget);
    connect(model, &QAbstractItemModel::layoutChanged, this, forget);
  }
}

QString TElidingDelegate::CutText(const QModelIndex &index, const QString &text,
                                  const QFontMetrics &metrics, Qt::TextElideMode mode,
                                  int width) const {
  if (text.size() <= kShortText) return text;
  const TKey key{index.row(), index.column(), width};
  // The text itself is not part of the key, so a changed text is only seen after Forget clears the
  // cache.
  if (auto it = FCache.constFind(key); it != FCache.cend()) return *it;
  // Cleared whole at the limit rather than trimmed; the next paints refill it.
  if (FCache.size() >= kCacheLimit) FCache.clear();
  // A character is at least a pixel wide, so a 300-pixel cell needs at most a 300-character head.
  // Newlines become spaces so the cut stays on one line.
  QString head = text.left(std::max(width, 16));
  head.replace(QLatin1Char('\n'), QLatin1Char(' '));
  // ElideNone would hand back the head uncut, so it is treated as ElideRight.
  QString cut = metrics.elidedText(head, mode == Qt::ElideNone ? Qt::ElideRight : mode, width);
  FCache.insert(key, cut);
  return cut;
}

void TElidingDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  opt.text = CutText(index, opt.text, opt.fontMetrics, opt.textElideMode, opt.rect.width());
  const QWidget *widget = opt.widget;
  QStyle *style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

QSize TElidingDelegate::sizeHint(const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  // A bounded sample is enough for the size, and it avoids measuring the whole text.
  if (opt.text.size() > kShortText) opt.text.truncate(kShortText);
  const QWidget *widget = opt.widget;
  QStyle *style = widget ? widget->style() : QApplication::style();
  return style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
}

#pragma once
// What the long lists (today's schedule, the tracks, the song lists, the media player's list,
// the as-run log) share: standard icons built once for every row, and a delegate that cuts
// a long text to what its cell can show once per row, column and width, so that a very long
// name is not measured again on every paint.
#include <QHash>
#include <QIcon>
#include <QStyle>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace ListIcons {
// The style's standard icon, built on first use and then shared by every row.
const QIcon &Standard(QStyle::StandardPixmap which);
} // namespace ListIcons

class TElidingDelegate : public QStyledItemDelegate {
public:
  // Texts up to this many characters are drawn as they are (the style elides them).
  static constexpr int kShortText = 256;

  // Installs itself on the view and forgets its cut texts whenever the view's model changes
  // (call it after the view has its model).
  explicit TElidingDelegate(QAbstractItemView *view);

  void paint(QPainter *painter, const QStyleOptionViewItem &option,
             const QModelIndex &index) const override;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

  // The text drawn for a cell of the given width: the text itself when short, otherwise its
  // head cut to at most `width` characters and elided (a character is at least a pixel wide).
  QString CutText(const QModelIndex &index, const QString &text, const QFontMetrics &metrics,
                  Qt::TextElideMode mode, int width) const;
  // How many cut texts are kept (for the tests).
  int CachedTexts() const { return int(FCache.size()); }
  void Forget() { FCache.clear(); }

private:
  struct TKey {
    int Row, Column, Width;
    bool operator==(const TKey &) const = default;
  };
  friend size_t qHash(const TKey &k, size_t seed) {
    return qHashMulti(seed, k.Row, k.Column, k.Width);
  }
  mutable QHash<TKey, QString> FCache;
};

#pragma once
// The engine fixture (tests/engine/enginefixture.h) with the main window as the engine's view:
// Show() builds the window, which owns its engine, and the helpers read what it shows.
#include "app/pMain.h"
#include "engine/enginefixture.h"

#include <QTreeWidget>

class TWindowFixture : public TEngineFixture {
public:
  using TEngineFixture::TEngineFixture;
  ~TWindowFixture() {
    DropSpies();
    if (W) {
      delete W; // the window owns its engine
      E = nullptr;
    }
    frmMain = nullptr;
  }

  TfrmMain *W = nullptr; // the main window, for tests of what it shows

  // The main window, shown for the first time; E is its engine.
  TfrmMain *Show() {
    W = new TfrmMain();
    frmMain = W;
    E = &W->Engine();
    Spy();
    W->FirstShow();
    return W;
  }

  // ---- what the window shows ----
  QTreeWidget *List() const { return Child<QTreeWidget>(W, "_RzListView"); }
  QTreeWidgetItem *Row(int itemId) const {
    QTreeWidget *list = List();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->data(0, TfrmMain::kItemIdRole).toInt() == itemId)
        return list->topLevelItem(i);
    return nullptr;
  }
  QString RowCaption(int itemId) const {
    const QTreeWidgetItem *row = Row(itemId);
    return row ? row->text(TfrmMain::colState) : QString();
  }
  // The state a row of either list shows (TRowState or TTrackState as int; -1: no row).
  static int StateShown(const QTreeWidgetItem *item) {
    return item ? item->data(0, TfrmMain::kStateRole).toInt() : -1;
  }
};

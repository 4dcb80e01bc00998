#pragma once
// The engine fixture (tests/engine/enginefixture.h) with the main window as the engine's view:
// Show() builds the window, which owns its engine, and the helpers read what it shows.
#include "app/pMain.h"
#include "engine/enginefixture.h"

#include <QTreeView>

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
    WaitForDay();
    return W;
  }

  // ---- what the window shows ----
  QTreeView *List() const { return Child<QTreeView>(W, "_RzListView"); }
  int RowCount() const { return List()->model()->rowCount(); }
  // The cell of today's list in the row of itemId (invalid: no such row).
  QModelIndex Row(int itemId, int column = 0) const {
    const QAbstractItemModel *m = List()->model();
    for (int i = 0; i < m->rowCount(); ++i)
      if (m->index(i, 0).data(TfrmMain::kItemIdRole).toInt() == itemId) return m->index(i, column);
    return {};
  }
  QString RowCaption(int itemId) const { return Row(itemId, TfrmMain::colState).data().toString(); }
  // The state a row of either list shows (TRowState or TTrackState as int; -1: no row).
  static int StateShown(const QModelIndex &index) {
    return index.isValid() ? index.data(TfrmMain::kStateRole).toInt() : -1;
  }
};

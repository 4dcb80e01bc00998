/*
 * Sends a Tab key press to the editor's window when Return or Enter is pressed, so Enter moves
 * focus like Tab.
 */
#include "platform/pFocus.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

bool EnterToTab(QObject *editor, int key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  if (auto *w = qobject_cast<QWidget *>(editor)) {
    if (QWidget *top = w->window()) {
      QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
      QCoreApplication::sendEvent(top, &tab);
      // Tab left the focus where it was, so step it along the focus chain by hand.
      if (top->focusWidget() == w) {
        if (QWidget *next = w->nextInFocusChain()) next->setFocus(Qt::TabFocusReason);
      }
    }
  }
  return true;
}

#include "services/pPassword.h"

// The stored password (parameter 2) and the window that asks for it come later; until then
// there is nothing to check against and every command goes on.
bool checkPassword(QWidget *parent) {
  (void)parent;
  return true;
}

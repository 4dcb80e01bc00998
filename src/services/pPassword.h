#pragma once
// The password check in front of the guarded commands (settings, editors, exit).
class QWidget;

// True when the command may go on. For now every command is let through: the stored
// password and the window that asks for it are still to be built.
bool checkPassword(QWidget *parent);

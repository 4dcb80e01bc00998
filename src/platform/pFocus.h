#pragma once
// Keyboard helpers for the program's forms.
class QObject;

// Enter moves the focus to the next control: returns true when the key was Enter and the
// focus was moved (the caller then drops the key).
bool EnterToTab(QObject *editor, int key);

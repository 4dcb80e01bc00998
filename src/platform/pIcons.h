#pragma once
// Small icons drawn by the program itself.
#include <QColor>
#include <QIcon>

// A 16×16 music note in the given colour (the track lists' song icon).
QIcon NoteIcon(const QColor &colour);

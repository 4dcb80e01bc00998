#pragma once
// Shared helpers for the tests: a program folder in a temporary directory with a fresh
// copy of the shipped database, and scripted answers for message boxes and dialogs.
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace TestSupport {
// Path of the schema in the source tree.
QString SchemaPath();
// Creates <dir>/Data/Data.db from the schema (as the build does), or from another schema
// file when one is given (an older version, say). Returns the db path.
QString MakeDatabase(const QString &programDir, const QString &schemaPath = {});
} // namespace TestSupport

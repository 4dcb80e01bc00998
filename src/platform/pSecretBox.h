#pragma once
// Secrets the program must keep but never store in the clear (the broker password of central
// management): sealed with libsodium's secretbox under a key of this installation, a file of
// 32 random bytes made on first use, readable by its owner only (0600), in the user's
// configuration folder ($XDG_CONFIG_HOME/sonavel/secret.key). The database holds only
// "sb1:" and the nonce and sealed bytes in base64, useless without that file.
#include <QString>
#include <optional>

namespace SecretBox {
// The key file's path.
QString KeyFile();
// The sealed text of plain; empty when the key cannot be made or read (nothing is stored then).
QString Seal(const QString &plain);
// The plain text of sealed; std::nullopt when it cannot be opened (another installation's key,
// damaged). An empty sealed text opens as an empty secret.
std::optional<QString> Open(const QString &sealed);
} // namespace SecretBox

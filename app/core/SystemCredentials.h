#pragma once

#include <QString>

#include <optional>

// Secrets handed to a service by systemd (LoadCredential=, SetCredential=):
// files named after the credential in the folder $CREDENTIALS_DIRECTORY,
// readable only by the service. An unattended station takes its passwords
// from there first, before the keyring and the settings file.
namespace SystemCredentials {

// The credential folder's file names the console reads.
constexpr const char *STREAM_LOGIN = "sorvik-login";
constexpr const char *MQTT = "sorvik-mqtt";

// The secret `name` holds, without the line end a file written by an editor
// or echo carries; nothing when there is no credential folder or no such
// file (or it cannot be read). `folder` stands in for $CREDENTIALS_DIRECTORY
// when given (tests).
std::optional<QString> read(const char *name, const QString &folder = QString());

// The folder in use ($CREDENTIALS_DIRECTORY), empty when none.
QString folder();

} // namespace SystemCredentials
